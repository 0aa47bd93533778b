// Feeds arbitrary bytes through the video reader from memory: the container's headers, the
// codec and the conversion to 24-bit frames. Every failure must be one of our exceptions; every
// frame has the size the headers gave, within the pixel limit.
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/video.h"

#include <cstddef>
#include <cstdint>

using namespace animora;

// Clips of more pixels or frames are only opened: a few bytes can declare an hour of frames at
// the full MaxVideoPixels, which is legal but would only slow the fuzzer down. The limit itself
// is covered by the tests.
static constexpr std::int64_t FuzzMaxPixels = std::int64_t(1) << 20;
static constexpr int FuzzMaxFrames = 16;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        TVideoReader reader(data, size, (size & 1) != 0);
        const TVideoInfo info = reader.Info();
        if (info.Width < 1 || info.Height < 1 || std::int64_t(info.Width) * info.Height > MaxVideoPixels)
            __builtin_trap();
        if (std::int64_t(info.Width) * info.Height > FuzzMaxPixels)
            return 0;
        const double step = info.FrameRate > 0 ? 1.0 / info.FrameRate : 0.04;
        TBitmap picture;
        for (int frame = 0; frame < FuzzMaxFrames; ++frame) {
            if (!reader.FrameAt(frame * step, picture))
                break;
            if (picture.Width() != info.Width || picture.Height() != info.Height ||
                picture.PixelFormat() != TPixelFormat::pf24bit)
                __builtin_trap();
        }
    } catch (const Exception&) {
    }
    return 0;
}
