/*
 * Backs the fuzz targets with an application object, input splitting and a fatal report for a
 * failed check.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "tarvex-fuzz";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv); // lives as long as the process
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// With n = 3, "a\x01b" gives "a", "b" and "", while "a\x01b\x01c\x01d" gives "a", "b" and
// "c\x01d".
QByteArrayList fields(const uint8_t* data, size_t size, int n)
{
    const QByteArray all = bytes(data, size);
    QByteArrayList parts;
    qsizetype from = 0;
    while (parts.size() < n - 1) {
        const qsizetype at = all.indexOf('\x01', from);
        if (at < 0)
            break;
        parts << all.mid(from, at - from);
        from = at + 1;
    }
    parts << all.mid(from);
    while (parts.size() < n)
        parts << QByteArray();
    return parts;
}

void broken(const char* invariant, const QByteArray& detail)
{
    std::fprintf(stderr, "broken invariant: %s\n%s\n", invariant, detail.toPercentEncoding(" /:=<>|").constData());
    std::abort();
}

} // namespace fuzzsupport
