// A small builder of PNG files for tests, written without libpng: every chunk with its length
// and CRC, the image data as a zlib stream of stored (uncompressed) deflate blocks, so a test can
// put any chunk anywhere, damaged or not:
//
//   auto bytes = testsupport::PngBuilder()
//                    .Header(2, 1, 8, testsupport::PngGrey)   // IHDR: 2 x 1, 8-bit grey
//                    .Chunk("tEXt", {'a', 0, 'b'})           // any chunk, CRC computed
//                    .ImageData({0, 0x10, 0xF0})             // filter byte 0, then the row
//                    .End()                                  // IEND
//                    .Bytes();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace animora {

namespace testsupport {

// The colour types of the header.
inline constexpr std::uint8_t PngGrey = 0;
inline constexpr std::uint8_t PngRgb = 2;
inline constexpr std::uint8_t PngPalette = 3;
inline constexpr std::uint8_t PngGreyAlpha = 4;
inline constexpr std::uint8_t PngRgba = 6;

class PngBuilder {
public:
    // Starts with the eight signature bytes.
    PngBuilder();

    // A chunk of the given four-letter type and data; `crcDelta` is added to the right CRC, so a
    // test can spoil it.
    PngBuilder& Chunk(const std::string& type, const std::vector<std::uint8_t>& data, std::uint32_t crcDelta = 0);
    // IHDR: width, height, bit depth, colour type, compression 0, filter 0, interlacing.
    PngBuilder& Header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
                       bool interlaced = false);
    // IDAT holding `rows` (each row's filter byte, then its samples) as a zlib stream.
    PngBuilder& ImageData(const std::vector<std::uint8_t>& rows);
    // IEND.
    PngBuilder& End();

    const std::vector<std::uint8_t>& Bytes() const { return Data; }

private:
    void Big32(std::uint32_t value);

    std::vector<std::uint8_t> Data;
};

} // namespace testsupport

} // namespace animora
