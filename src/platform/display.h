// What the module needs to know about the display it draws on.
#pragma once

#include "platform/types.h"

namespace animora {

struct TDisplayCaps {
    int BitsPerPixel = 32;
    int Planes = 1;
};

// The desktop's colour depth. Animora's Linux desktops are true-colour: 32 bits in one plane.
TDisplayCaps ScreenCaps();
// Lets tests and embedders pretend to have another display (e.g. an 8-bit palette display).
void SetScreenCapsForTesting(TDisplayCaps caps);

// System colours: a colour value whose top byte is 0x80 names one of the desktop's colours by the
// index in its low byte (0 scroll bar, 5 window background, 8 window text, 15 button face, up to
// 30 menu bar).
inline constexpr TColor SystemColorFlag = 0x80000000u;
inline constexpr int SystemColorWindow = 5;
// The desktop's colour for a system colour index: the light theme of our desktops. An index the
// desktop does not know gives the window background.
TColor SystemColor(int index);
// A colour value as a plain colour (0x00BBGGRR): a system colour resolved through SystemColor,
// any other value without its top byte.
TColor ColorToRGB(TColor color);

} // namespace animora
