#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// The widget-free rules of the FTP folder browser and its new-folder dialog: the port
// typed in the destination dialog, remote path joins, the parent folder, the list's
// image per file name, the size and date columns, and the folder-name check. Pure
// functions; no socket.
namespace ftpbrowse {

// The list's image of an entry.
enum Image : int {
    imgParent = 1, // the parent entry
    imgFolder = 2,
    imgText = 3,   // a text document
    imgBinary = 4, // any other document
};

// The port typed: a decimal number from 1 to 65535 (surrounding blanks allowed); nullopt
// leaves the client's default.
std::optional<int32_t> PortFromText(const QString& text);

// The remote path of name inside folder, joined with one "/": the root gives "/name".
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);

// The parent of a remote folder: the text before its last "/" when that is not the
// first character, else "/".
QByteArray ParentFolder(const QByteArray& folder);

// The folder to change to at the start: the trimmed typed text, "/" when that is empty.
QByteArray StartFolder(const QString& typed);

// imgText or imgBinary for a file name by its extension (the text after the last ".",
// lower case; a name without "." counts whole as its extension).
Image GetFileIconIndex(const QByteArray& name);

// A size in groups of three digits separated by blanks ("1 234 567").
QString FormatSize(int64_t size);

// A date-time value in the general date form; empty for a date outside the years that
// can be shown.
QString FormatDate(double value);

// The check of a new folder's name: not empty, at most 250 characters, and none of
// < > \ / : " * ? | nor CR, LF or NUL.
bool ValidateFolderName(const QString& name);

// The message of a refused folder name.
QString InvalidFolderNameMessage();

} // namespace ftpbrowse
