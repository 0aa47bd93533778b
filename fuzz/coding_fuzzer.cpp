// Round trips arbitrary indexes through both coders: the LZW and the run-length encoder each
// write the frame, and the decoder must give back exactly the indexes that went in, with no
// warning. The first input bytes choose the frame: byte 0 the bits per pixel (1 to 8, low three
// bits) and interlacing (bit 3), byte 1 the width (1 to 256); the rest are the pixels, each taken
// modulo the colour count, in rows as far as they fill.
#include "gif/coding.h"

#include "platform/errors.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace animora;

namespace {

void RoundTrip(TCodingMethod method, int bitsPerPixel, int width, int height, bool interlaced,
               const std::vector<std::uint8_t>& pixels)
{
    TMemoryStream data;
    CreateEncoder(method)->Encode(data, std::uint8_t(bitsPerPixel), width, height, interlaced, pixels.data(),
                                  1 << bitsPerPixel);
    data.SetPosition(0);
    std::vector<std::uint8_t> decoded(pixels.size(), 0);
    bool warned = false;
    TGIFDecoder::Decode(data, decoded.data(), width, height, interlaced,
                        [&warned](const std::string&) { warned = true; });
    const std::int64_t stopped = data.Position();
    // The decoder stops after the terminator; only when the data ends with a clear code right
    // before the end code (the run-length coder writes that at small code sizes) is the
    // terminator left for the block reader, which skips zero bytes between blocks.
    const std::int64_t size = data.Size();
    data.SetPosition(size - 1);
    std::uint8_t last = 0xFF;
    data.ReadBuffer(&last, 1);
    const bool stoppedAtTheEnd = stopped == size || (stopped == size - 1 && last == 0);
    if (warned || decoded != pixels || !stoppedAtTheEnd)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int bitsPerPixel = (data[0] & 7) + 1;
    const bool interlaced = (data[0] & 8) != 0;
    const int width = data[1] + 1;
    const int height = int((size - 2) / std::size_t(width));
    if (height == 0)
        return 0;
    std::vector<std::uint8_t> pixels(data + 2, data + 2 + std::size_t(width) * std::size_t(height));
    for (std::uint8_t& pixel : pixels)
        pixel = std::uint8_t(pixel % (1u << bitsPerPixel));
    RoundTrip(TCodingMethod::LZWCoding, bitsPerPixel, width, height, interlaced, pixels);
    RoundTrip(TCodingMethod::RunLengthCoding, bitsPerPixel, width, height, interlaced, pixels);
    return 0;
}
