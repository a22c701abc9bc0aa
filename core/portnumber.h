#pragma once

#include <QByteArrayView>
#include <optional>

// A port typed by the user (a server's port in a dialog or the preferences): digits only,
// 1 to 65535; anything else is no port.
std::optional<quint16> PortNumber(QByteArrayView port);
