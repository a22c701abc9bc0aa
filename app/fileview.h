#pragma once

#include <QByteArray>
#include <QByteArrayList>

// The rows of the main window's file view (lstBackupFiles) and its side file
// data/<set>.sfl, without any widget. Row texts and paths are bytes; the no-break space
// that starts a row text is the byte 0xA0.
namespace fileview {

// Where a row's picture comes from: the file's own icon (the path exists), the folder
// picture, or the unknown-file picture (a missing path holding a ".").
enum class IconKind { Own, Folder, Unknown };

struct FileRow {
    QByteArray path; // the image key: the given text before its first TAB
    QByteArray text; // the row text
    IconKind icon = IconKind::Folder;
    bool isFolder = false; // path names an existing folder
};

// The row for strFile (a path, optionally followed by a TAB and more). fromFile keeps the
// path as the row text; otherwise the text is 0xA0 and the path, with a blank between
// them for an existing folder. A missing path gets the unknown-file picture when it holds
// a "." anywhere, the folder picture otherwise.
FileRow RowFor(const QByteArray& strFile, bool fromFile);

// The side file's content: each row text followed by five empty "|"-separated fields and
// CR LF, then one more CR LF (no rows: CR LF alone).
QByteArray SflText(const QByteArrayList& rowTexts);

// The row texts stored in a side file: the first field of every line that has at least
// six "|"-separated fields. Empty lines, lines of one blank and lines without "|" are
// passed over.
QByteArrayList SflRows(const QByteArray& content);

} // namespace fileview
