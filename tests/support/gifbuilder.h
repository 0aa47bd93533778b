// A small builder of GIF byte streams for tests. It writes every block itself, including a
// plain LZW coder of its own (every pixel as a literal code), so fixtures do not depend on the
// module under test:
//
//   auto bytes = testsupport::GifBuilder()
//                    .Header(2, 2, {{0, 0, 0}, {255, 255, 255}})   // "GIF89a", screen, table
//                    .GraphicControl(10)                           // delay 10/100 s
//                    .Frame(0, 0, 2, 2, {0, 1, 1, 0})              // pixels by index
//                    .Trailer()
//                    .Bytes();
//
// Raw() appends any bytes, so a test can spell out a damaged block field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace animora {

namespace testsupport {

struct Rgb {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
};

class GifBuilder {
public:
    // "GIF" + version, the logical screen descriptor and, when `globalTable` is not empty, the
    // global colour table padded with black to a power of two (at least 2 entries).
    GifBuilder& Header(std::uint16_t width, std::uint16_t height, const std::vector<Rgb>& globalTable = {},
                       const std::string& version = "89a", std::uint8_t backgroundIndex = 0,
                       std::uint8_t pixelAspect = 0);

    // Graphic control extension: 21 F9 04 packed delay(2) index 00. A negative transparent
    // index means "no transparency".
    GifBuilder& GraphicControl(std::uint16_t delay, int transparentIndex = -1, int disposal = 0);
    // Looping application extension "NETSCAPE2.0" with sub-block 03 01 count(2).
    GifBuilder& Loop(std::uint16_t loopCount);
    // Comment extension: the text cut into sub-blocks of at most 255 bytes.
    GifBuilder& Comment(const std::string& text);
    // Any extension: 21 label, then `data` cut into sub-blocks, then the terminator.
    GifBuilder& Extension(std::uint8_t label, const std::vector<std::uint8_t>& data);

    // An image block: descriptor, optional local table, LZW image data of `pixels` (one index
    // per pixel, rows top to bottom in display order). Interlaced frames are written in the
    // four-pass row order. `codeSize` 0 picks the smallest valid minimum code size.
    GifBuilder& Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                      const std::vector<std::uint8_t>& pixels, const std::vector<Rgb>& localTable = {},
                      bool interlaced = false, int codeSize = 0);

    GifBuilder& Trailer();

    // Appends bytes as given; pair each with a comment naming its field.
    GifBuilder& Raw(std::initializer_list<std::uint8_t> bytes);
    GifBuilder& Raw(const std::vector<std::uint8_t>& bytes);
    GifBuilder& Word(std::uint16_t value);

    const std::vector<std::uint8_t>& Bytes() const { return Data; }

    // Helpers usable on their own.
    // `data` cut into sub-blocks of at most 255 bytes, followed by the 0 terminator.
    static std::vector<std::uint8_t> SubBlocks(const std::vector<std::uint8_t>& data);
    // The colour table bytes, padded with black to 2 shl (SizeField) entries.
    static std::vector<std::uint8_t> TableBytes(const std::vector<Rgb>& table);
    // The size field (bits 2-0 of a packed byte) for a table of `count` entries.
    static std::uint8_t SizeField(std::size_t count);
    // Code size byte, sub-blocks and terminator for `indexes` coded with literal codes only.
    static std::vector<std::uint8_t> LzwData(const std::vector<std::uint8_t>& indexes, int codeSize);

private:
    std::vector<std::uint8_t> Data;
};

} // namespace testsupport

} // namespace animora
