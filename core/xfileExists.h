#pragma once

#include <QByteArray>

// Whether a file exists, and the file-name part of a path.
namespace xfileExists {

// True when path names an existing entry that is not a folder (hidden files, whose names
// begin with ".", included; a symbolic link counts as what it points to). Folders, empty
// paths and every failure answer false.
bool FileExists(const QByteArray& path);

// The last "/"-part of path ("" for "" and after a trailing "/").
QByteArray GetFileName(const QByteArray& path);

} // namespace xfileExists
