#pragma once

// The web window's layout in twips (15 to a pixel): which sizes follow the window's size.
// Every other position and size keeps its design value (the constants below).
namespace websitelayout {

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kAddressLeft = 540; // address box Text1
inline constexpr int kAddressTop = 240;
inline constexpr int kAddressHeight = 315;
inline constexpr int kGoWidth = 795;     // "Go" Command3
inline constexpr int kBrowserLeft = 120; // WebBrowser1
inline constexpr int kBrowserTop = 1140;
inline constexpr int kStatusHeight = 315; // StatusBar1

struct Sizes {
    int panel1 = 0;      // width of status panel 1
    int panel2 = 0;      // width of status panel 2
    int frameHeight = 0; // the frame frmBrowser, at 0,0
    int frameWidth = 0;
    int addressWidth = 0; // Text1
    int goLeft = 0;       // Command3
    int browserWidth = 0; // WebBrowser1
    int browserHeight = 0;
};

// The sizes for a window whose outer width and height (frame and title bar included) are
// W and H, with a status bar S high. Sizes are absolute values, so that a window made very
// small gives no negative size; only the Go button's left is taken as computed.
Sizes Arrange(int W, int H, int S);

} // namespace websitelayout
