#pragma once

#include <QByteArray>

// Whether a file exists, and the file-name part of a path.
namespace xfileExists {

// The program's one file-existence test: true when path names a regular file (hidden
// files, whose names begin with ".", included; a symbolic link counts as what it points
// to). Folders, devices, pipes, sockets, empty paths and every failure answer false.
bool FileExists(const QByteArray& path);

// The program's one "last path part": the last "/"-part of path ("" for "" and after a
// trailing "/"). modGeneral::Basename and modTreeViewHandler::LastPathPart use it.
QByteArray GetFileName(const QByteArray& path);

} // namespace xfileExists
