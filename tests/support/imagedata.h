// Decoding LZW image data in tests: what the decoder makes of the bytes, gathered in one value
// that tests compare and print. Header-only, so that the test programs that do not link the GIF
// module (the platform's) do not need it.
#pragma once

#include "gif/coding.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace animora {

namespace testsupport {

// What decoding gave: the pixels (the fill value where the data gave none), the warnings, the
// message of the GIFException it failed with (empty when none) and where it left the stream.
struct TDecodedImageData {
    std::vector<std::uint8_t> Pixels;
    std::vector<std::string> Warnings;
    std::string Error;
    std::int64_t Position = 0;
    bool operator==(const TDecodedImageData&) const = default;
};

// Decodes image data (code size byte, sub-blocks, terminator) into a frame of `width` x
// `height` pixels filled with `fill` beforehand.
inline TDecodedImageData DecodeImageData(const std::vector<std::uint8_t>& data, std::int32_t width, std::int32_t height,
                                         bool interlaced = false, std::uint8_t fill = 0xEE)
{
    TDecodedImageData r;
    r.Pixels.assign(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), fill);
    TMemoryStream stream(data);
    try {
        TGIFDecoder::Decode(stream, r.Pixels.data(), width, height, interlaced,
                            [&](const std::string& m) { r.Warnings.push_back(m); });
    } catch (const GIFException& e) {
        r.Error = e.what();
    }
    r.Position = stream.Position();
    return r;
}

} // namespace testsupport

} // namespace animora
