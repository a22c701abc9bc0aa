/*
 * Derives the sizes in twips, frame first, because the address box and browser are measured from
 * it.
 */
#include "websitelayout.h"

#include <cstdlib>

namespace websitelayout {

Sizes Arrange(int W, int H, int S)
{
    Sizes s;
    s.panel1 = std::abs(W / 2);
    s.panel2 = std::abs(W / 2);
    s.frameHeight = std::abs(H - S);
    s.frameWidth = std::abs(W - 300);
    // W = 12000 gives frameWidth 11700, addressWidth 10065 and goLeft 10705.
    s.addressWidth = std::abs(s.frameWidth - kAddressLeft - 300 - kGoWidth);
    s.goLeft = kAddressLeft + s.addressWidth + 100;
    s.browserWidth = std::abs(s.frameWidth - kBrowserLeft - 100);
    s.browserHeight = std::abs(s.frameHeight - kBrowserTop - 800 - S);
    return s;
}

} // namespace websitelayout
