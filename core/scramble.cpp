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

bool LooksScrambled(const QByteArray& password)
{
    static const QByteArray punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_{}~";
    for (const char c : password) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || punctuation.contains(c))
            return false;
    }
    return true;
}

} // namespace modSettings
