/*
 * Turns typed digits into a port; the digit loop stops the plus sign and blanks that toUInt
 * accepts.
 */
#include "portnumber.h"

#include <QByteArray>

std::optional<quint16> PortNumber(QByteArrayView port)
{
    for (const char c : port) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const uint value = port.toByteArray().toUInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}
