// What the module needs to know about the display it draws on.
#pragma once

struct TDisplayCaps {
    int BitsPerPixel = 32;
    int Planes = 1;
};

// The desktop's colour depth. Animora's Linux desktops are true-colour: 32 bits in one plane.
TDisplayCaps ScreenCaps();
// Lets tests and embedders pretend to have another display (e.g. an 8-bit palette display).
void SetScreenCapsForTesting(TDisplayCaps caps);
