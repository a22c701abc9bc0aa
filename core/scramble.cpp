#include "modSettings.h"

#include <QList>
#include <QString>

namespace modSettings {

namespace {

// True when text could have been typed as a password: valid UTF-8 without control characters.
bool typedText(const QByteArray& text)
{
    if (!text.isValidUtf8())
        return false;
    for (const uint c : QString::fromUtf8(text).toUcs4())
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    return true;
}

} // namespace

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

QByteArray PlainPassword(const QByteArray& stored)
{
    QByteArray unscrambled = stored;
    ScramblePassword(unscrambled);
    return typedText(stored) && !typedText(unscrambled) ? stored : unscrambled;
}

} // namespace modSettings
