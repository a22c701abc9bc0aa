/*
 * Draws each character by its index, kept below sizeof minus one so the closing zero is never
 * picked.
 */
#include "randomname.h"

#include <QRandomGenerator>

namespace platform {

std::string randomName()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    for (int n = 0; n < 6; ++n)
        name += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)];
    return name;
}

} // namespace platform
