/*
 * Turns a file line and the result of its look-up into a row's text and picture kind, and converts
 * row texts to the side file's format and back. Nothing here touches the disk: the caller does the
 * look-up and the file access.
 */
#include "fileview.h"

namespace fileview {

QByteArray PathOf(const QByteArray& strFile)
{
    const qsizetype tab = strFile.indexOf('\t');
    return tab < 0 ? strFile : strFile.left(tab);
}

FileRow RowFor(const QByteArray& strFile, bool fromFile, platform::PathKind found)
{
    FileRow row;
    row.path = PathOf(strFile);
    row.isFolder = found == platform::PathKind::Folder;
    switch (found) {
    case platform::PathKind::File:
    case platform::PathKind::Folder: row.icon = IconKind::Own; break;
    // The whole path is searched, so a missing /a.b/c counts as an unknown file.
    case platform::PathKind::Missing: row.icon = row.path.contains('.') ? IconKind::Unknown : IconKind::Folder; break;
    case platform::PathKind::NoAnswer: row.icon = IconKind::NoAnswer; break;
    }

    if (fromFile)
        row.text = row.path;
    else
        row.text = (row.isFolder ? QByteArray("\xA0 ") : QByteArray("\xA0")) + row.path;
    return row;
}

QByteArray SflText(const QByteArrayList& rowTexts)
{
    QByteArray content;
    for (const QByteArray& text : rowTexts)
        content += text + "|||||\r\n";
    return content + "\r\n";
}

QByteArrayList SflRows(const QByteArray& content)
{
    QByteArrayList rows;
    for (QByteArray line : content.split('\n')) {
        // Splitting at LF leaves the CR of each CR LF on its line.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line == " " || !line.contains('|'))
            continue;
        const QByteArrayList fields = line.split('|');
        // A row text followed by five "|" splits into exactly six fields.
        if (fields.size() < 6)
            continue;
        rows << fields.first();
    }
    return rows;
}

} // namespace fileview
