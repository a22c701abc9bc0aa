#include "ftppassword.h"

#include "core/modSettings.h"

namespace ftppassword {

bool HoldsOrdinaryCharacter(const QByteArray& password)
{
    for (const char c : password) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '!' && u <= '_'))
            return true; // "!" to "_" holds the digits, the capitals and the 27 marks
    }
    return false;
}

QByteArray LoginPassword(const QByteArray& stored)
{
    if (HoldsOrdinaryCharacter(stored)) return stored;
    QByteArray plain = stored;
    return modSettings::ScramblePassword(plain);
}

} // namespace ftppassword
