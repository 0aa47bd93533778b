#include "platform/display.h"

#include <array>
#include <atomic>

namespace animora {

namespace {
std::atomic<int> ScreenBits{32};
std::atomic<int> ScreenPlanes{1};
// The desktop's colours by system colour index.
constexpr std::array<TColor, 31> SystemColors = {
    RGBColor(200, 200, 200), // 0 scroll bar
    RGBColor(0, 0, 0),       // 1 desktop background
    RGBColor(153, 180, 209), // 2 active caption
    RGBColor(191, 205, 219), // 3 inactive caption
    RGBColor(240, 240, 240), // 4 menu
    RGBColor(255, 255, 255), // 5 window background
    RGBColor(100, 100, 100), // 6 window frame
    RGBColor(0, 0, 0),       // 7 menu text
    RGBColor(0, 0, 0),       // 8 window text
    RGBColor(0, 0, 0),       // 9 caption text
    RGBColor(180, 180, 180), // 10 active border
    RGBColor(244, 247, 252), // 11 inactive border
    RGBColor(171, 171, 171), // 12 application workspace
    RGBColor(0, 120, 215),   // 13 highlight
    RGBColor(255, 255, 255), // 14 highlighted text
    RGBColor(240, 240, 240), // 15 button face
    RGBColor(160, 160, 160), // 16 button shadow
    RGBColor(109, 109, 109), // 17 grey text
    RGBColor(0, 0, 0),       // 18 button text
    RGBColor(0, 0, 0),       // 19 inactive caption text
    RGBColor(255, 255, 255), // 20 button highlight
    RGBColor(105, 105, 105), // 21 dark 3-D shadow
    RGBColor(227, 227, 227), // 22 light 3-D face
    RGBColor(0, 0, 0),       // 23 tooltip text
    RGBColor(255, 255, 225), // 24 tooltip background
    RGBColor(0, 0, 0),       // 25 (not used)
    RGBColor(0, 102, 204),   // 26 hot-tracked item
    RGBColor(185, 209, 234), // 27 active caption gradient
    RGBColor(215, 228, 242), // 28 inactive caption gradient
    RGBColor(51, 153, 255),  // 29 menu highlight
    RGBColor(240, 240, 240), // 30 menu bar
};
} // namespace

TColor SystemColor(int index)
{
    if (index < 0 || index >= int(SystemColors.size()))
        return SystemColors[SystemColorWindow];
    return SystemColors[std::size_t(index)];
}

TColor ColorToRGB(TColor color)
{
    if ((color & 0xFF000000u) == SystemColorFlag)
        return SystemColor(int(color & 0xFFu));
    return color & 0x00FFFFFFu;
}

TDisplayCaps ScreenCaps()
{
    return TDisplayCaps{ScreenBits.load(), ScreenPlanes.load()};
}

void SetScreenCapsForTesting(TDisplayCaps caps)
{
    ScreenBits = caps.BitsPerPixel;
    ScreenPlanes = caps.Planes;
}

} // namespace animora
