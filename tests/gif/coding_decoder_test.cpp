// The LZW decoder on crafted and damaged image data: every way the data can fail, and the edge
// cases of the string table. Image data is spelled as codes with their widths and packed here,
// least significant bit first, so each case reads as the code sequence it is.
#include "gif/coding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "support/imagedata.h"
#include "support/testsupport.h"

using namespace animora;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Code {
    std::int32_t Value;
    std::int32_t Width;
};

// The codes packed into bytes, without framing.
Bytes Pack(const std::vector<Code>& codes)
{
    Bytes out;
    std::uint64_t bits = 0;
    int count = 0;
    for (const Code& c : codes) {
        bits |= std::uint64_t(c.Value) << count;
        count += c.Width;
        while (count >= 8) {
            out.push_back(std::uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        out.push_back(std::uint8_t(bits));
    return out;
}

// Code size byte, `data` cut into sub-blocks of `blockSize` bytes, and the terminator.
Bytes ImageData(std::uint8_t codeSize, const Bytes& data, std::size_t blockSize = 255, bool terminator = true)
{
    Bytes out{codeSize};
    for (std::size_t at = 0; at < data.size(); at += blockSize) {
        std::size_t n = std::min(blockSize, data.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    }
    if (terminator)
        out.push_back(0);
    return out;
}

std::vector<Code> Codes(std::initializer_list<std::int32_t> values, std::int32_t width)
{
    std::vector<Code> codes;
    for (std::int32_t v : values)
        codes.push_back({v, width});
    return codes;
}

using testsupport::Hex;

using testsupport::DecodeImageData;
using testsupport::TDecodedImageData;

// Codes 4 (clear), 1, 2, 1 in 3 bits and 2 in 4 bits (entry 7 made the next free code 8): 16
// bits, so no padding bits follow that could be read as more codes. Four pixels, no end code.
const std::vector<Code> PastTerminator{{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}};

std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& s : items)
        out += (out.empty() ? "" : " | ") + s;
    return out;
}

} // namespace

// One row per failure the decoder knows, with the pixels, warnings, error and the stream
// position it leaves behind.
TEST(LZWDecoder, FailureTable)
{
    // Noise coded at 8 bits: long enough for several sub-blocks.
    Bytes noise(1500);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::uint8_t((i * 7919 + (i >> 3) * 31) % 251);
    TMemoryStream coded;
    TLZWEncoder().Encode(coded, 8, 50, 30, false, noise.data(), 256);
    const Bytes full = coded.Bytes();
    ASSERT_GT(full.size(), 600u);
    // The stream cut inside the third sub-block, and exactly after the second one.
    const Bytes cutInBlock(full.begin(), full.begin() + 1 + 256 * 2 + 100);
    const Bytes cutAfterBlock(full.begin(), full.begin() + 1 + 256 * 2);

    struct Case {
        const char* name;
        Bytes data;
        std::int32_t width, height;
        const char* warnings;
        const char* error;
        std::int64_t position; // -1: the end of the data
    };
    const Case cases[] = {
        {"no code size byte", {}, 2, 2, "", "", 0},
        {"sub-block longer than the stream", cutInBlock, 50, 30, "Premature end of data", "", -1},
        {"no count byte where a sub-block should start", cutAfterBlock, 50, 30, "", "", -1},
        // Codes that fill whole bytes, then the terminator: the fifth pixel finds no bits left.
        {"codes run past the terminator", ImageData(2, Pack(PastTerminator)), 8, 1, "Decoder bit buffer under-run", "",
         -1},
        // 2x2 zeros with end code, read into a 3x3 frame, then sub-blocks after the end code
        // and the next block's introducer, which must stay unread.
        {"end code before the last pixel",
         {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x03, 0xAA, 0xBB, 0xCC, 0x00, 0x3B},
         3,
         3,
         "",
         "",
         13},
        // After the clear, code 6 (the first free code) is taken as the first value; code 0
        // then defines entry 6 as prefix 6 plus 0, and code 6 refers to itself.
        // The closing read still runs and takes the value already on the output stack, so the
        // terminator stays unread; the failed load puts the stream back anyway.
        {"entry that is its own prefix", ImageData(2, Pack(Codes({4, 6, 0, 6}, 3))), 8, 1, "",
         "Circular decoder table entry", 4},
        // Entry 6 = 7 + 0 (code 6 after first value 7), entry 7 = 6 + 0 (the next code): the
        // chain 6, 7, 6, ... loops through two entries until the output stack is full.
        {"prefix chain looping through two entries", ImageData(2, Pack({{4, 3}, {7, 3}, {6, 3}, {0, 3}, {6, 4}})), 20,
         1, "", "Circular decoder table entry", -1},
        // Pixels 0 1 0 1 read into a 1x1 frame: one more value is read, the end code is not.
        {"more values than pixels", {0x02, 0x02, 0x44, 0x5C, 0x00, 0x3B}, 1, 1, "", "", 4},
        {"code size 12",
         {0x0C, 0x02, 0x00, 0x58, 0x01, 0x77, 0x00, 0x3B},
         2,
         2,
         "Unsupported LZW code size in image data",
         "",
         7},
        {"code size 255 without data", {0xFF}, 2, 2, "Unsupported LZW code size in image data", "", 1},
    };
    for (const Case& c : cases) {
        TDecodedImageData r = DecodeImageData(c.data, c.width, c.height);
        EXPECT_EQ(Join(r.Warnings), c.warnings) << c.name;
        EXPECT_EQ(r.Error, c.error) << c.name;
        EXPECT_EQ(r.Position, c.position < 0 ? std::int64_t(c.data.size()) : c.position) << c.name;
    }
}

TEST(LZWDecoder, PixelsAfterEachFailure)
{
    // A damaged frame keeps what was decoded before the damage; the rest keeps the fill value.
    struct Case {
        const char* name;
        Bytes data;
        std::int32_t width, height;
        const char* want;
    };
    const Case cases[] = {
        {"no code size byte", {}, 2, 1, "EE EE"},
        {"codes run past the terminator", ImageData(2, Pack(PastTerminator)), 6, 1, "01 02 01 02 EE EE"},
        {"end code before the last pixel",
         {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00},
         3,
         2,
         "00 00 00 00 EE EE"},
        {"entry that is its own prefix", ImageData(2, Pack(Codes({4, 6, 0, 6}, 3))), 4, 1, "06 00 EE EE"},
        {"more values than pixels", {0x02, 0x02, 0x44, 0x5C, 0x00}, 1, 1, "00"},
        {"code size 12", {0x0C, 0x02, 0x00, 0x58, 0x00}, 2, 1, "EE EE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(DecodeImageData(c.data, c.width, c.height).Pixels), c.want) << c.name;
}

TEST(LZWDecoder, TruncatedDataKeepsTheDecodedPrefix)
{
    Bytes pixels(1500);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t((i * 13) % 200);
    TMemoryStream coded;
    TLZWEncoder().Encode(coded, 8, 50, 30, false, pixels.data(), 256);
    for (std::size_t cut : {std::size_t(10), std::size_t(257), std::size_t(300), std::size_t(700)}) {
        Bytes data(coded.Bytes().begin(), coded.Bytes().begin() + std::ptrdiff_t(cut));
        TDecodedImageData r = DecodeImageData(data, 50, 30);
        std::size_t decoded = 0;
        while (decoded < pixels.size() && r.Pixels[decoded] == pixels[decoded])
            ++decoded;
        EXPECT_GT(decoded, 0u) << "cut at " << cut;
        EXPECT_LT(decoded, pixels.size()) << "cut at " << cut;
        for (std::size_t i = decoded; i < pixels.size(); ++i)
            ASSERT_EQ(r.Pixels[i], 0xEE) << "cut at " << cut << ", pixel " << i << " (decoded " << decoded << ")";
    }
}

TEST(LZWDecoder, CodeCutByTheTerminatorHasZeroBits)
{
    // Codes 4 (clear), 1 and 3 in 3 bits each fill bits 0-8; only byte 0 is sent, so bit 8, the
    // high bit of code 3, is missing. It is taken as zero: the second pixel is 3, not 7. The
    // next code finds nothing and reports the under-run.
    Bytes packed = Pack(Codes({4, 1, 3}, 3));
    ASSERT_EQ(Hex(packed), "CC 00");
    TDecodedImageData r = DecodeImageData(ImageData(2, {packed[0]}), 3, 1);
    EXPECT_EQ(Hex(r.Pixels), "01 03 EE");
    EXPECT_EQ(Join(r.Warnings), "Decoder bit buffer under-run");
    // Had the missing bit been 1, the code would be 7; show that it decodes differently.
    TDecodedImageData withBit = DecodeImageData(ImageData(2, {packed[0], 0x01}), 3, 1);
    EXPECT_EQ(Hex(withBit.Pixels), "01 01 01");
}

TEST(LZWDecoder, EdgeCases)
{
    struct Case {
        const char* name;
        Bytes data;
        std::int32_t width, height;
        bool interlaced;
        const char* want;
    };
    const Case cases[] = {
        {"no leading clear code", ImageData(8, Pack(Codes({0, 258, 0, 257}, 9))), 2, 2, false, "00 00 00 00"},
        {"several clear codes", ImageData(8, Pack(Codes({256, 256, 256, 0, 258, 0, 257}, 9))), 2, 2, false,
         "00 00 00 00"},
        {"code equal to the next free code", ImageData(8, Pack(Codes({256, 7, 258, 257}, 9))), 3, 1, false, "07 07 07"},
        {"code above the next free code", ImageData(8, Pack(Codes({256, 7, 300, 257}, 9))), 3, 1, false, "07 07 07"},
        {"code size 11", ImageData(11, Pack(Codes({2048, 5, 2049}, 12))), 1, 1, false, "05"},
        {"one-byte sub-blocks and 12-bit codes", ImageData(11, Pack(Codes({2048, 5, 6, 2050, 2049}, 12)), 1), 4, 1,
         false, "05 06 05 06"},
        // Rows in coded order hold 0, 1, 2: display rows 0, 2, 1 for 3 rows.
        {"interlaced 3 rows", ImageData(2, Pack(Codes({4, 0, 1, 2, 5}, 3))), 1, 3, true, "00 02 01"},
        {"interlaced 2 rows", ImageData(2, Pack(Codes({4, 0, 1, 5}, 3))), 1, 2, true, "00 01"},
        {"interlaced 1 row", ImageData(2, Pack(Codes({4, 2, 2, 5}, 3))), 2, 1, true, "02 02"},
    };
    for (const Case& c : cases) {
        TDecodedImageData r = DecodeImageData(c.data, c.width, c.height, c.interlaced);
        EXPECT_EQ(Hex(r.Pixels), c.want) << c.name;
        EXPECT_EQ(Join(r.Warnings), "") << c.name;
        EXPECT_EQ(r.Error, "") << c.name;
        EXPECT_EQ(r.Position, std::int64_t(c.data.size())) << c.name;
    }
}

TEST(LZWDecoder, FillValueStaysWhereTheDataEnds)
{
    // The caller fills with the transparent index 5; data for half the frame leaves the rest 5.
    TDecodedImageData r = DecodeImageData(ImageData(2, Pack(PastTerminator)), 4, 2, false, 5);
    EXPECT_EQ(Hex(r.Pixels), "01 02 01 02 05 05 05 05");
}

TEST(LZWDecoder, ClearCodeDirectlyBeforeTheEndCode)
{
    // The last pixel is followed by a clear code and the end code. The closing read takes the
    // end code as the first value after the clear, so the terminator stays unread for the
    // block reader, which skips zero bytes between blocks.
    Bytes data = ImageData(8, Pack(Codes({256, 0, 258, 0, 256, 257}, 9)));
    TDecodedImageData r = DecodeImageData(data, 2, 2);
    EXPECT_EQ(Hex(r.Pixels), "00 00 00 00");
    EXPECT_EQ(r.Position, std::int64_t(data.size()) - 1);
    EXPECT_EQ(Join(r.Warnings), "");
}

TEST(LZWDecoder, FullTableKeepsTwelveBitCodes)
{
    // After the clear, literal codes define entries 258 up to 4095; each entry is the pixel of
    // one code and the pixel of the next. Then the table is full: more literals define nothing
    // and the width stays 12, so code 4095 still means the entry it got first.
    std::vector<Code> codes{{256, 9}};
    std::vector<std::uint8_t> literals;
    std::int32_t nextFree = 258, limit = 512, width = 9;
    for (int i = 0; i < 3839 + 5; ++i) {
        const std::uint8_t literal = std::uint8_t((i * 37 + 11) % 256);
        literals.push_back(literal);
        codes.push_back({literal, width});
        if (i > 0 && nextFree < 4096) {
            ++nextFree;
            if (nextFree >= limit && limit < 4096) {
                limit *= 2;
                ++width;
            }
        }
    }
    ASSERT_EQ(nextFree, 4096);
    ASSERT_EQ(width, 12);
    codes.push_back({4095, 12});
    codes.push_back({257, 12});
    Bytes data = ImageData(8, Pack(codes));
    Bytes want(literals.begin(), literals.end());
    // Entry 4095 was defined by literal 3838: literal 3837 followed by literal 3838.
    want.push_back(literals[3837]);
    want.push_back(literals[3838]);
    TDecodedImageData r = DecodeImageData(data, std::int32_t(want.size()), 1);
    EXPECT_TRUE(r.Pixels == want) << "decoded pixels differ";
    EXPECT_EQ(Join(r.Warnings), "");
    EXPECT_EQ(r.Position, std::int64_t(data.size()));
}

TEST(LZWDecoder, ZeroSizedFrameTakesOneValue)
{
    // No pixel is written; the closing read takes one value. For the data our encoder writes
    // for such a frame (only the end code) that is the end code taken as the first value after
    // the implied clear, so the terminator stays for the block reader.
    Bytes data{0x08, 0x02, 0x01, 0x01, 0x00, 0x3B};
    TMemoryStream stream(data);
    TGIFDecoder::Decode(stream, nullptr, 0, 3, false, {});
    EXPECT_EQ(stream.Position(), 4);
}

// Bare LZW streams with known output from the public corpus: byte 0 is the code size, the rest
// the codes without sub-block framing.
TEST(LZWDecoder, CorpusStreams)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs/real");
    const std::string dir = testsupport::CorporaDir() + "/gif/wuffs/real/";
    for (const char* name : {"pi.txt", "bricks-dither.indexes", "bricks-gray.indexes", "bricks-nodither.indexes"}) {
        const Bytes bare = testsupport::ReadFile(dir + name + ".giflzw");
        const Bytes want = testsupport::ReadFile(dir + name);
        ASSERT_GE(bare.size(), 2u) << name;
        Bytes data = ImageData(bare[0], Bytes(bare.begin() + 1, bare.end()));
        TDecodedImageData r = DecodeImageData(data, std::int32_t(want.size()), 1);
        EXPECT_TRUE(r.Pixels == want) << name << ": decoded bytes differ";
        EXPECT_EQ(Join(r.Warnings), "") << name;
        EXPECT_EQ(r.Position, std::int64_t(data.size())) << name;
    }
}

TEST(LZWDecoder, SurvivesRandomDamage)
{
    // Valid image data with random bytes changed, removed or cut off. Whatever the damage, the
    // decoder stays inside its tables and the frame (the sanitizer builds check that), and the
    // only failure it may raise is the looping table.
    std::uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<Bytes> originals;
    for (int bits : {1, 2, 4, 8}) {
        for (TCodingMethod method : {TCodingMethod::LZWCoding, TCodingMethod::RunLengthCoding}) {
            Bytes pixels(40 * 30);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = std::uint8_t((i % 7 < 3 ? next() : i / 9) % (1u << bits));
            TMemoryStream stream;
            CreateEncoder(method)->Encode(stream, std::uint8_t(bits), 40, 30, false, pixels.data(), 1 << bits);
            originals.push_back(stream.Bytes());
        }
    }
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes data = originals[next() % originals.size()];
        const int changes = 1 + int(next() % 6);
        for (int k = 0; k < changes && !data.empty(); ++k) {
            const std::size_t at = next() % data.size();
            switch (next() % 4) {
            case 0: data[at] = std::uint8_t(next()); break;
            case 1: data[at] ^= std::uint8_t(1u << (next() % 8)); break;
            case 2: data.erase(data.begin() + std::ptrdiff_t(at)); break;
            case 3: data.resize(at); break;
            }
        }
        if (!data.empty() && next() % 4 == 0)
            data[0] = std::uint8_t(next() % 13); // any code size, also refused ones
        const std::int32_t width = 1 + std::int32_t(next() % 60);
        const std::int32_t height = 1 + std::int32_t(next() % 40);
        TDecodedImageData r = DecodeImageData(data, width, height, next() % 2 == 0);
        if (!r.Error.empty()) {
            ASSERT_EQ(r.Error, "Circular decoder table entry") << "round " << round;
            ++failures;
        }
        ASSERT_LE(r.Position, std::int64_t(data.size())) << "round " << round;
    }
    EXPECT_LT(failures, 3000);
}
