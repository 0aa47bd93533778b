// The PNG reader on files written chunk by chunk: what the size check refuses the decoder
// refuses too, and chunks that do not make the picture are passed over, damaged or not.
#include "platform/errors.h"
#include "platform/png.h"

#include "support/pngbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace animora;

namespace {

using testsupport::PngBuilder;

// A 2 x 1 grey picture (0x10, 0xF0) with `before` ahead of its header and `after` behind it.
std::vector<std::uint8_t> GreyPicture(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& before,
                                      const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& after,
                                      std::uint32_t afterCrcDelta = 0)
{
    PngBuilder png;
    for (const auto& [type, data] : before)
        png.Chunk(type, data);
    png.Header(2, 1, 8, testsupport::PngGrey);
    for (const auto& [type, data] : after)
        png.Chunk(type, data, afterCrcDelta);
    return png.ImageData({0, 0x10, 0xF0}).End().Bytes();
}

TEST(Png, ChunksAheadOfTheHeaderAreRefusedByTheSizeCheckAndTheDecoderAlike)
{
    // libpng itself passes over a chunk it does not know even there.
    for (const std::string type : {"abCD", "tEXt", "gAMA"}) {
        const std::vector<std::uint8_t> bytes = GreyPicture({{type, {'a', 0, 'b', 'c'}}}, {});
        EXPECT_THROW(ReadPNGSize(bytes.data(), bytes.size()), EInvalidGraphic) << type;
        try {
            DecodePNG(bytes.data(), bytes.size());
            ADD_FAILURE() << type << " ahead of the header was decoded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.Message, "PNG: IHDR chunk missing") << type;
        }
    }
}

TEST(Png, ChunksThatDoNotMakeThePictureArePassedOverDamagedOrNot)
{
    // Compressed text whose data is no zlib stream, a gamma of the wrong length, a profile that
    // does not inflate, a time past the calendar, an unknown chunk: with right CRCs and with
    // wrong ones, the picture is the same.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks = {
        {"zTXt", {'k', 0, 0, 0x78, 0x9C, 0xFF, 0xFF}}, {"gAMA", {1, 2}},    {"iCCP", {'p', 0, 0, 0x78, 0x01, 0x07}},
        {"tIME", {0xFF, 0xFF, 13, 32, 25, 61, 61}},    {"prIv", {1, 2, 3}},
    };
    for (const std::uint32_t crcDelta : {0u, 1u}) {
        const std::vector<std::uint8_t> bytes = GreyPicture({}, chunks, crcDelta);
        const TPNGPixels pixels = DecodePNG(bytes.data(), bytes.size());
        EXPECT_EQ(pixels.Width, 2);
        EXPECT_EQ(pixels.RGBA, (std::vector<std::uint8_t>{0x10, 0x10, 0x10, 0xFF, 0xF0, 0xF0, 0xF0, 0xFF}))
            << "CRC off by " << crcDelta;
    }
}

} // namespace
