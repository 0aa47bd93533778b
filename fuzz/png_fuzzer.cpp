// Feeds arbitrary bytes to the PNG reader: the size read from the header as the app's input
// check reads it, then the whole decode with its warnings. Every failure must be one of our
// exceptions; a decoded picture has the header's size and four bytes for each of its pixels.
#include "platform/errors.h"
#include "platform/png.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace animora;

// Pictures of more pixels are only checked for their size: a few bytes of a compressed stream
// can fill the whole MaxPNGPixels, which is legal but would only slow the fuzzer down. The
// limit itself is covered by the tests.
static constexpr std::int64_t FuzzMaxPixels = std::int64_t(1) << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool signature = HasPNGSignature(data, size);
    bool sized = false;
    TPNGSize header;
    try {
        header = ReadPNGSize(data, size);
        sized = true;
    } catch (const Exception&) {
        // Whatever the header check refuses, the decoder must refuse as well, without taking the
        // memory a declared size would need.
    }
    if (sized) {
        if (!signature || header.Width < 1 || header.Height < 1 ||
            std::int64_t(header.Width) * header.Height > MaxPNGPixels)
            __builtin_trap();
        if (std::int64_t(header.Width) * header.Height > FuzzMaxPixels)
            return 0;
    }
    // Warnings are texts of their own, at most MaxPNGWarningTexts and one that counts the rest.
    int warnings = 0;
    const auto warned = [&warnings](const std::string& text) {
        if (text.empty() || ++warnings > MaxPNGWarningTexts + 1)
            __builtin_trap();
    };
    try {
        const TPNGPixels pixels = DecodePNG(data, size, warned);
        if (!sized || pixels.Width != header.Width || pixels.Height != header.Height ||
            pixels.RGBA.size() != std::size_t(pixels.Width) * std::size_t(pixels.Height) * 4)
            __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
