/*
 * Turns what a restore is described by into usable values: the joined FTP details into named
 * fields, and the loaded set's lines into source paths.
 */
#include "restorerequest.h"

#include "core/setfile.h"
#include "core/sourcelist.h"
#include "core/views.h"

#include <QList>

FtpDetails ParseFtpDetails(const QByteArray& details)
{
    QList<QByteArray> fields;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = details.indexOf("~!~", start);
        // Empty details still give one empty field, and "h~!~21" gives "h" and "21".
        if (at < 0) {
            fields << details.mid(start);
            break;
        }
        fields << details.mid(start, at - start);
        start = at + 3;
    }
    const auto get = [&](int n) { return n < fields.size() ? fields[n] : QByteArray(); };
    return { get(0), get(1), get(2), get(3), get(4) };
}

QByteArrayList LoadedSetSources()
{
    QByteArrayList sources;
    for (const QByteArray& line : std::as_const(globalfiles))
        if (!line.isEmpty())
            sources << sourcelist::Plain(setfile::FilesLinePath(line));
    return sources;
}
