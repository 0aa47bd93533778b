/*
 * Holds the reported colour depth and plane count in process-wide atomics, 32 bits and one plane
 * until replaced.
 */
#include "platform/display.h"

#include <atomic>

namespace {
std::atomic<int> ScreenBits{32};
std::atomic<int> ScreenPlanes{1};
} // namespace

TDisplayCaps ScreenCaps()
{
    return TDisplayCaps{ScreenBits.load(), ScreenPlanes.load()};
}

void SetScreenCapsForTesting(TDisplayCaps caps)
{
    ScreenBits = caps.BitsPerPixel;
    ScreenPlanes = caps.Planes;
}
