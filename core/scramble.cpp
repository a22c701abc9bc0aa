#include "modSettings.h"

namespace modSettings {

QByteArray ScramblePassword(QByteArray& strPassword)
{
    for (char& ch : strPassword) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 128)
            ch = static_cast<char>(c + 128);
        else if (c > 128)
            ch = static_cast<char>(c - 128);
    }
    return strPassword;
}

} // namespace modSettings
