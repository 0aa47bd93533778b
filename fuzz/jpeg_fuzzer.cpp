// Feeds arbitrary bytes to the JPEG picture: header reading, then decoding at a scale chosen by
// the input, so every DCT scaling path is reached, either into RGB pixels or straight into a
// bitmap. Every failure must be one of our exceptions.
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace animora;

// Pictures are decoded at the first scale, from the one the input picks, whose output has at most
// this many pixels. Larger outputs are legal but would only slow the fuzzer down; the library's
// own size limit is covered by the tests.
static constexpr std::int64_t FuzzMaxPixels = std::int64_t(1) << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    int scale = size > 0 ? data[size - 1] & 3 : 0;
    for (; scale < 4; ++scale) {
        jpeg.SetScale(static_cast<TJPEGScale>(scale));
        if (std::int64_t(jpeg.Width()) * jpeg.Height() <= FuzzMaxPixels)
            break;
    }
    if (scale == 4)
        return 0;
    const bool intoBitmap = size > 0 && (data[size - 1] & 4) != 0;
    try {
        if (intoBitmap) {
            TBitmap bitmap;
            bitmap.Assign(&jpeg);
            if (bitmap.Width() != jpeg.Width() || bitmap.Height() != jpeg.Height() ||
                bitmap.PixelFormat() != TPixelFormat::pf24bit)
                __builtin_trap();
            return 0;
        }
        TJPEGPixels pixels = jpeg.DecodeRGB();
        if (pixels.Width != jpeg.Width() || pixels.Height != jpeg.Height() ||
            pixels.RGB.size() != std::size_t(pixels.Width) * pixels.Height * 3)
            __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
