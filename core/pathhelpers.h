#pragma once

#include <QByteArray>

// Path helpers shared by the backup run, the restore chain and the main window. Paths
// are bytes; local paths use "/", and so do remote (FTP) paths.
namespace modGeneral {

// The part after the last "/" (the whole text when there is none; "" after a trailing
// "/"). Reports its failures through the error framework.
QByteArray Basename(const QByteArray& FullName);

// The part before the last "/" ("" when there is none): "/x/y" gives "/x", "/x" gives "".
QByteArray Basedir(const QByteArray& FullName);

// "/" followed by every "/"-part but the last, each after a "/": "dir/sub/file" gives
// "/dir/sub", "file" gives "/", "/a/b/c" gives "//a/b". Never empty.
QByteArray FtpParentFolder(const QByteArray& path);

// Deletes the folder (one trailing "/" dropped) with everything in it, read-only entries
// included, and answers true when it is gone. Symbolic links inside are removed, never
// followed; a folder argument that is itself a link, that is missing, or that is "/", the
// user's home, the base folder or a folder holding one of them is left alone: false.
// Failures inside are ignored (the deletion goes on) and make the answer false.
bool DeleteFolder(const QByteArray& folder);

} // namespace modGeneral
