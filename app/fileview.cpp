#include "fileview.h"

#include <sys/stat.h>

namespace fileview {

FileRow RowFor(const QByteArray& strFile, bool fromFile)
{
    FileRow row;
    const qsizetype tab = strFile.indexOf('\t');
    row.path = tab < 0 ? strFile : strFile.left(tab);

    struct stat st {};
    const bool exists = !row.path.isEmpty() && !row.path.contains('\0') && ::stat(row.path.constData(), &st) == 0;
    row.isFolder = exists && S_ISDIR(st.st_mode);
    if (exists)
        row.icon = IconKind::Own;
    else
        row.icon = row.path.contains('.') ? IconKind::Unknown : IconKind::Folder;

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
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line == " " || !line.contains('|'))
            continue;
        const QByteArrayList fields = line.split('|');
        if (fields.size() < 6)
            continue;
        rows << fields.first();
    }
    return rows;
}

} // namespace fileview
