#pragma once

#include <QByteArray>

// The reversible byte shift applied to stored passwords (the FTP and mail passwords of
// the preferences, the FTP passwords of set files and version lines). It hides a password
// from a casual reader only; it uses no key. Applying it twice gives the text back for
// every byte but 0, which becomes 128 and stays 128.
namespace modSettings {

// Shifts every byte of strPassword in place (0..127 -> +128, 128 stays, 129..255 -> -128)
// and returns the shifted text as well.
QByteArray ScramblePassword(QByteArray& strPassword);

} // namespace modSettings
