// Feeds arbitrary bytes to the icon reader, then draws and writes what it accepted. The reader
// must never read outside the bytes it was given.
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/icon.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace animora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    // What was read must draw, and must read back the same after writing.
    TBitmap target(icon.Width(), icon.Height(), TPixelFormat::pf24bit);
    target.Canvas().Draw(0, 0, icon);
    TMemoryStream written;
    icon.SaveToStream(written);
    written.SetPosition(0);
    TIcon reread;
    reread.LoadFromStream(written);
    if (reread.Width() != icon.Width() || reread.Height() != icon.Height())
        __builtin_trap();
    return 0;
}
