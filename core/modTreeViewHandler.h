#pragma once

#include <QByteArray>
#include <QString>

// Path helpers of the restore chain, the tools and the wizard. Paths are bytes with "/"
// as separator; nothing is normalised, quoted or trimmed.
namespace modTreeViewHandler {

// Cuts strItem in place at its first NUL (modFTPBackup::TrimNull) and returns it. Reports
// its failures through the error framework.
QByteArray StripNulls(QByteArray& strItem);

// Replaces path by its last "/"-part (xfileExists::GetFileName) and returns it ("" after
// a trailing "/"). The empty path has no parts: throws VbError 9 to the caller.
QByteArray LastPathPart(QByteArray& path);

// Every "/"-part but the last, joined by "/": "/a/b/file" gives "/a/b", "/a/b/" gives
// "/a/b", "/file" gives "". A path without "/" (the empty one included) throws VbError 5.
QByteArray ParentFolder(const QByteArray& path);

// Creates the folder; every failure (it exists, no parent, no access) is ignored.
void MakeDir(const QByteArray& path);

// Creates the folders of a path whose last part is a file name: "/a/b/file" and "/a/b/"
// both create /a/ and /a/b/; "/x/y" creates only /x/. Failures end it silently.
void MakePath(const QByteArray& path);

// The file's last-modified time as a general date text ("dd/MM/yyyy HH:mm:ss", the date
// alone at midnight), local time. A missing file throws VbError 53 to the caller.
QString GetFileDate(const QByteArray& path);

} // namespace modTreeViewHandler
