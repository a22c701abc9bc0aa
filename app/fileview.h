#pragma once

#include "platform/lookup.h"

#include <QByteArray>
#include <QByteArrayList>

// The rows of the main window's file view (lstBackupFiles) and its side file
// data/<set>.sfl, without any widget. Row texts and paths are bytes; the no-break space
// that starts a row text is the byte 0xA0.
namespace fileview {

// Where a row's picture comes from: the file's own icon (the path exists), the folder
// picture, the unknown-file picture (a missing path holding a "."), or the picture of a
// path whose disk or share did not answer.
enum class IconKind { Own, Folder, Unknown, NoAnswer };

struct FileRow {
    QByteArray path; // the image key: the given text before its first TAB
    QByteArray text; // the row text
    IconKind icon = IconKind::Folder;
    bool isFolder = false; // path names an existing folder
};

// The path of strFile (a path, optionally followed by a TAB and more): the text before its
// first TAB.
QByteArray PathOf(const QByteArray& strFile);

// The row for strFile, whose path a look-up found to be found (platform::LookUp). fromFile
// keeps the path as the row text; otherwise the text is 0xA0 and the path, with a blank
// between them for an existing folder. A missing path gets the unknown-file picture when it
// holds a "." anywhere, the folder picture otherwise; one that did not answer is shown as
// that, by its name alone.
FileRow RowFor(const QByteArray& strFile, bool fromFile, platform::PathKind found);

// The side file's content: each row text followed by five empty "|"-separated fields and
// CR LF, then one more CR LF (no rows: CR LF alone).
QByteArray SflText(const QByteArrayList& rowTexts);

// The row texts stored in a side file: the first field of every line that has at least
// six "|"-separated fields. Empty lines, lines of one blank and lines without "|" are
// passed over.
QByteArrayList SflRows(const QByteArray& content);

} // namespace fileview
