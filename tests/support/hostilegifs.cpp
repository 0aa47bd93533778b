/*
 * Generates GIF streams that ask much of a decoder for few bytes, and returns each with a name,
 * its declared pixel total and its frame count. The fixture functions open a stream with Start,
 * append descriptors and ready-made image data, and close it with the trailer. Descriptors are
 * written raw because GifBuilder::Frame throws unless the pixels fill the frame, which short or
 * absent data cannot do.
 */
#include "support/hostilegifs.h"

#include "support/gifbuilder.h"

#include "platform/bytes.h"

#include <algorithm>

namespace animora {

namespace testsupport {

// For 10 pixels at code size 2 the codes are clear 4, then 0, 6, 7 and 8 for runs of 1, 2, 3 and 4
// zeros, then end code 5. For 9 pixels the last run is 3, so 7 is sent again. Zero pixels give
// just the clear and end codes.
std::vector<std::uint8_t> MaxExpansionData(std::int64_t pixels, int codeSize)
{
    const int clear = 1 << codeSize;
    std::vector<std::uint8_t> packed;
    std::uint64_t bits = 0;
    int bitCount = 0;
    int width = codeSize + 1;
    auto put = [&](int code) {
        bits |= std::uint64_t(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            packed.push_back(std::uint8_t(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    // The decoder's table as it grows: entry clear + 1 + n holds n + 1 zeros (n >= 1), code 0
    // one zero. After every code but the first following a clear, the decoder adds an entry and
    // widens the codes when the next free entry reaches the width limit.
    int nextFree = clear + 2;
    int limit = 2 * clear;
    auto lengthOf = [&](int code) -> std::int64_t { return code == 0 ? 1 : code - clear; };
    // Length 1 must map to the literal 0, since length + clear would be clear + 1, the end code.
    auto codeFor = [&](std::int64_t length) { return length == 1 ? 0 : int(length + clear); };
    put(clear);
    bool first = true;
    std::int64_t left = pixels;
    while (left > 0) {
        int code;
        if (first) {
            code = 0;
        } else {
            // The entry being defined (nextFree) is one longer than the newest; when the table is
            // full the longest entry is 4095.
            const int longest = nextFree < 4096 ? nextFree : 4095;
            // A code equal to the decoder's next free entry is legal before that entry exists: it
            // means the previous string plus its own first pixel, here one more zero.
            code = lengthOf(longest) <= left ? longest : codeFor(left);
        }
        put(code);
        left -= lengthOf(code);
        if (first) {
            first = false;
            continue;
        }
        if (nextFree < 4096) {
            ++nextFree;
            // The width must change in step with the decoder's: at code size 2, filling entry 7
            // makes nextFree 8, and codes go from 3 to 4 bits. The limit stops at 4096, which
            // holds the width at 12 bits.
            if (nextFree >= limit && limit < 4096) {
                limit *= 2;
                ++width;
            }
        }
    }
    put(clear + 1);
    if (bitCount > 0)
        packed.push_back(std::uint8_t(bits));
    std::vector<std::uint8_t> out{std::uint8_t(codeSize)};
    const auto blocks = GifBuilder::SubBlocks(packed);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

namespace {

std::vector<std::uint8_t> Descriptor(std::uint16_t width, std::uint16_t height, bool interlaced)
{
    std::vector<std::uint8_t> bytes{0x2C, 0, 0, 0, 0};
    AppendLE16(bytes, width);
    AppendLE16(bytes, height);
    bytes.push_back(interlaced ? 0x40 : 0x00);
    return bytes;
}

// The frames carry no local tables, so these two colours serve both pixel values, 0 and 1, and the
// transparent index 1.
GifBuilder Start(std::uint16_t width, std::uint16_t height)
{
    GifBuilder gif;
    gif.Header(width, height, {{0, 0, 0}, {255, 255, 255}});
    return gif;
}

} // namespace

HostileGif TransparentFramesWithoutData(int frames, std::uint16_t width, std::uint16_t height)
{
    GifBuilder gif = Start(width, height);
    // A frame costs 20 bytes whatever its size: 8 for the graphic control, 10 for the descriptor
    // and 2 for the data.
    for (int i = 0; i < frames; ++i)
        gif.GraphicControl(0, 1).Raw(Descriptor(width, height, false)).Raw({0x02, 0x00});
    gif.Trailer();
    return {std::to_string(frames) + " frames of " + std::to_string(width) + " x " + std::to_string(height) +
                ", transparent index, no data",
            gif.Bytes(), std::int64_t(frames) * width * height, frames};
}

HostileGif TinyFrames(int frames)
{
    GifBuilder gif = Start(1, 1);
    // One pixel of index 1 codes to hex 02 02 4C 01 00, so a frame takes 15 bytes with its
    // descriptor.
    const std::vector<std::uint8_t> data = GifBuilder::LzwData({1}, 2);
    for (int i = 0; i < frames; ++i)
        gif.Raw(Descriptor(1, 1, false)).Raw(data);
    gif.Trailer();
    return {std::to_string(frames) + " frames of 1 x 1", gif.Bytes(), frames, frames};
}

HostileGif MaxExpansionFrame(std::uint16_t width, std::uint16_t height, std::int64_t pixels, bool interlaced)
{
    GifBuilder gif = Start(width, height);
    gif.GraphicControl(0, 1).Raw(Descriptor(width, height, interlaced)).Raw(MaxExpansionData(pixels));
    gif.Trailer();
    // The declared total is the frame's area, not `pixels`, so the two differ when the data stops
    // short.
    return {std::string(interlaced ? "interlaced " : "") + std::to_string(width) + " x " + std::to_string(height) +
                ", maximal LZW expansion to " + std::to_string(pixels) + " pixels",
            gif.Bytes(), std::int64_t(width) * height, 1};
}

HostileGif CompleteFrames(int frames, std::uint16_t width, std::uint16_t height)
{
    GifBuilder gif = Start(width, height);
    // Coded once for the full area and reused, as the frames are identical.
    const std::vector<std::uint8_t> data = MaxExpansionData(std::int64_t(width) * height);
    for (int i = 0; i < frames; ++i)
        gif.GraphicControl(4).Raw(Descriptor(width, height, false)).Raw(data);
    gif.Trailer();
    return {std::to_string(frames) + " complete frames of " + std::to_string(width) + " x " + std::to_string(height),
            gif.Bytes(), std::int64_t(frames) * width * height, frames};
}

} // namespace testsupport

} // namespace animora
