#include "restorerequest.h"

#include <QList>

FtpDetails ParseFtpDetails(const QByteArray& details)
{
    QList<QByteArray> fields;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = details.indexOf("~!~", start);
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
