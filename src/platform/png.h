// PNG pictures, decoded with libpng. Only decoding is needed: PNG files are
// one of the kinds of picture the program takes as input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace animora {

// The largest picture (in pixels) that is decoded, the same limit as for BMP and JPEG files.
inline constexpr std::int64_t MaxPNGPixels = std::int64_t(1) << 27;

// A decoded picture: Width × Height pixels, rows top to bottom, four bytes per pixel in the
// order red, green, blue, alpha (straight, not premultiplied), no row padding.
struct TPNGPixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> RGBA;
};

struct TPNGSize {
    int Width = 0;
    int Height = 0;
};

// True when the bytes start with the PNG signature.
bool HasPNGSignature(const std::uint8_t* data, std::size_t size);

// Reads the size from the IHDR chunk at the start of the file (the first 24 bytes are enough).
// A file that is no PNG, a missing IHDR or a picture beyond MaxPNGPixels fails with
// EInvalidGraphic.
TPNGSize ReadPNGSize(const std::uint8_t* data, std::size_t size);

// Receives the warnings of a decoding, one text each ("PNG: " and libpng's words, such as a bad
// checksum of a chunk that is not needed): damage libpng read past. At most MaxPNGWarningTexts
// texts are kept; one more then says how many were left out.
using TPNGWarningHandler = std::function<void(const std::string& text)>;
inline constexpr int MaxPNGWarningTexts = 4;

// Decodes the whole picture: every colour type and bit depth becomes 8-bit RGBA (palette and
// grey pictures expanded, 16-bit samples cut to their upper byte, tRNS turned into alpha, no
// gamma conversion; the ancillary chunks other than tRNS are passed over unread). A file that
// ReadPNGSize refuses fails with its message; other failures are EInvalidGraphic with libpng's
// message; pixel memory that cannot be had is EOutOfMemory. Warnings go to `warned` once the
// picture is read.
TPNGPixels DecodePNG(const std::uint8_t* data, std::size_t size, const TPNGWarningHandler& warned = {});

} // namespace animora
