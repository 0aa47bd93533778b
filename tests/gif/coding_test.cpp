// The image data coders: exact bytes for the worked examples, the code sequences behind them,
// the sub-block writer's boundaries, and the decoder on well-formed data.
#include "gif/coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/streams.h"
#include "support/testsupport.h"

using namespace animora;

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::Hex;

Bytes Encode(TCodingMethod method, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height,
             const Bytes& pixels, std::int32_t colorCount, bool interlaced = false)
{
    TMemoryStream stream;
    CreateEncoder(method)->Encode(stream, bitsPerPixel, width, height, interlaced,
                                  pixels.empty() ? nullptr : pixels.data(), colorCount);
    return stream.Bytes();
}

// A code as the encoder packed it, with the width it was packed in.
struct Code {
    std::int32_t Value;
    std::int32_t Width;
    bool operator==(const Code&) const = default;
};

template <typename Base>
class Recording : public Base {
public:
    std::vector<Code> Codes;

protected:
    void PutCode(std::int32_t code) override
    {
        Codes.push_back({code, this->CodeWidth});
        Base::PutCode(code);
    }
};

template <typename Base>
std::vector<Code> CodesOf(std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height, const Bytes& pixels,
                          std::int32_t colorCount, bool interlaced = false)
{
    Recording<Base> encoder;
    TMemoryStream stream;
    encoder.Encode(stream, bitsPerPixel, width, height, interlaced, pixels.data(), colorCount);
    return encoder.Codes;
}

std::string Describe(const std::vector<Code>& codes)
{
    std::string out;
    for (const Code& c : codes)
        out += (out.empty() ? "" : " ") + std::to_string(c.Value) + "/" + std::to_string(c.Width);
    return out;
}

std::vector<Code> WithWidth(std::initializer_list<std::int32_t> values, std::int32_t width)
{
    std::vector<Code> codes;
    for (std::int32_t v : values)
        codes.push_back({v, width});
    return codes;
}

} // namespace

TEST(LZWEncoder, WorkedExamples)
{
    struct Case {
        const char* name;
        std::uint8_t bitsPerPixel;
        std::int32_t width, height;
        Bytes pixels;
        std::int32_t colors;
        const char* want;
    };
    const Case cases[] = {
        {"2x2 zeros, 8 bits", 8, 2, 2, {0, 0, 0, 0}, 256, "08 06 00 01 08 04 10 10 00"},
        {"0 1 0 1, 1 bit raised to 2", 1, 2, 2, {0, 1, 0, 1}, 2, "02 02 44 5C 00"},
        {"one pixel, 1 bit", 1, 1, 1, {0}, 2, "02 02 44 01 00"},
        {"one pixel, 0 bits", 0, 1, 1, {0}, 1, "02 02 44 01 00"},
        {"no pixels, 8 bits", 8, 0, 0, {}, 256, "08 02 01 01 00"},
        {"width 0", 8, 0, 5, {1, 2}, 256, "08 02 01 01 00"},
        {"height 0", 8, 5, 0, {1, 2}, 256, "08 02 01 01 00"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        TLZWEncoder().Encode(stream, c.bitsPerPixel, c.width, c.height, false,
                             c.pixels.empty() ? nullptr : c.pixels.data(), c.colors);
        EXPECT_EQ(Hex(stream.Bytes()), c.want) << c.name;
    }
    // Without a pixel buffer only the end code goes out, whatever the size says.
    TMemoryStream stream;
    TLZWEncoder().Encode(stream, 8, 4, 4, false, nullptr, 256);
    EXPECT_EQ(Hex(stream.Bytes()), "08 02 01 01 00");
}

TEST(LZWEncoder, CodesAndWidthsOfTheExamples)
{
    Bytes zeros(4, 0);
    EXPECT_EQ(Describe(CodesOf<TLZWEncoder>(8, 2, 2, zeros, 256)), Describe(WithWidth({256, 0, 258, 0, 257}, 9)));
    // Writing code 6 makes the next free code 8 exceed 7, so the end code is 4 bits wide.
    std::vector<Code> want = WithWidth({4, 0, 1, 6}, 3);
    want.push_back({5, 4});
    EXPECT_EQ(Describe(CodesOf<TLZWEncoder>(1, 2, 2, {0, 1, 0, 1}, 2)), Describe(want));
    // Bits per pixel 0 or 1 both become code size 2: clear code 4, end code 5.
    EXPECT_EQ(Describe(CodesOf<TLZWEncoder>(0, 1, 1, {0}, 1)), Describe(WithWidth({4, 0, 5}, 3)));
}

TEST(LZWEncoder, NoiseUsesWidthsNineToTwelveAndClearsBefore4095)
{
    Bytes noise(100 * 100);
    std::uint32_t seed = 12345;
    for (auto& p : noise) {
        seed = seed * 1103515245u + 12345u;
        p = std::uint8_t(seed >> 16);
    }
    auto codes = CodesOf<TLZWEncoder>(8, 100, 100, noise, 256);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), (Code{256, 9}));
    int clears = 0;
    int widthsSeen[13] = {};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const Code& c = codes[i];
        ASSERT_LE(c.Value, 4094) << "code " << i;
        ASSERT_GE(c.Width, 9);
        ASSERT_LE(c.Width, 12);
        ++widthsSeen[c.Width];
        if (c.Value == 256 && i > 0) {
            ++clears;
            EXPECT_EQ(c.Width, 12) << "clear code " << i;
        }
    }
    EXPECT_GE(clears, 1);
    for (int w = 9; w <= 12; ++w)
        EXPECT_GT(widthsSeen[w], 0) << "width " << w;
}

TEST(LZWEncoder, RestartsAfterCode4094)
{
    // Noise defines a new string at nearly every pixel. Count the codes between clears: after a
    // clear at 8 bits, codes 258 .. 4094 are assigned, one per code sent except the last; the
    // code that would have defined 4095 is followed directly by the clear code.
    Bytes noise(20000);
    std::uint32_t seed = 99;
    for (auto& p : noise) {
        seed = seed * 1664525u + 1013904223u;
        p = std::uint8_t(seed >> 24);
    }
    auto codes = CodesOf<TLZWEncoder>(8, 200, 100, noise, 256);
    std::vector<std::size_t> clearsAt;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i].Value == 256)
            clearsAt.push_back(i);
    ASSERT_GE(clearsAt.size(), 2u);
    // Codes 258..4094 are 3837 strings, defined by the 3838 codes after the clear.
    EXPECT_EQ(clearsAt[1] - clearsAt[0] - 1, 3838u);
    EXPECT_EQ(codes[clearsAt[1] - 1].Width, 12);
}

TEST(LZWEncoder, ColorNotInColorTable)
{
    struct Case {
        const char* name;
        Bytes pixels;
        std::int32_t colors;
    };
    const Case cases[] = {
        {"first pixel", {16, 0, 0, 0}, 16},
        {"later pixel", {0, 1, 2, 16}, 16},
        {"one colour", {0, 0, 0, 1}, 1},
    };
    for (TCodingMethod method : {TCodingMethod::LZWCoding, TCodingMethod::RunLengthCoding}) {
        for (const Case& c : cases) {
            TMemoryStream stream;
            try {
                CreateEncoder(method)->Encode(stream, 4, 2, 2, false, c.pixels.data(), c.colors);
                ADD_FAILURE() << c.name << ": no exception";
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Color not in color table") << c.name;
            }
            // The code size byte and the codes already packed stay in the stream, without the
            // end code and the terminator.
            ASSERT_GE(stream.Bytes().size(), 1u) << c.name;
            EXPECT_EQ(stream.Bytes()[0], 4) << c.name;
            EXPECT_NE(stream.Bytes().back(), 0) << c.name;
        }
    }
    // Values up to the colour count are accepted: 0..15 with 16 colours.
    Bytes all(16);
    for (int i = 0; i < 16; ++i)
        all[std::size_t(i)] = std::uint8_t(i);
    EXPECT_NO_THROW(Encode(TCodingMethod::LZWCoding, 4, 4, 4, all, 16));
}

TEST(GIFWriter, SubBlockBoundaries)
{
    // 255 packed bytes make one full block followed directly by the terminator; 256 make a
    // full block and a block of one byte. Each case feeds bytes through PutByte and Write.
    for (int total : {1, 254, 255, 256, 510, 511}) {
        for (bool byWrite : {false, true}) {
            TMemoryStream target;
            {
                TGIFWriter writer(target);
                Bytes data(static_cast<std::size_t>(total));
                for (int i = 0; i < total; ++i)
                    data[std::size_t(i)] = std::uint8_t(i * 3 + 1);
                if (byWrite)
                    EXPECT_EQ(writer.Write(data.data(), total), total);
                else
                    for (std::uint8_t b : data)
                        writer.PutByte(b);
            }
            Bytes want;
            for (int at = 0; at < total; at += 255) {
                int n = std::min(255, total - at);
                want.push_back(std::uint8_t(n));
                for (int i = at; i < at + n; ++i)
                    want.push_back(std::uint8_t(i * 3 + 1));
            }
            EXPECT_EQ(Hex(target.Bytes()), Hex(want)) << total << " bytes, write " << byWrite;
        }
    }
}

TEST(GIFWriter, FullBlocksGoOutInOneWrite)
{
    class CountingStream : public TMemoryStream {
    public:
        std::vector<std::int64_t> Writes;
        std::int64_t Write(const void* buffer, std::int64_t count) override
        {
            Writes.push_back(count);
            return TMemoryStream::Write(buffer, count);
        }
    };
    CountingStream target;
    {
        TGIFWriter writer(target);
        for (int i = 0; i < 300; ++i)
            writer.PutByte(7);
    }
    EXPECT_EQ(target.Writes, (std::vector<std::int64_t>{256, 46}));
}

TEST(GIFStream, PlainStreamOperationsAreRefused)
{
    TMemoryStream target;
    TGIFStream stream(target);
    std::uint8_t b = 0;
    auto expectRefused = [](auto&& operation, const char* name) {
        try {
            operation();
            ADD_FAILURE() << name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation") << name;
        }
    };
    expectRefused([&] { stream.Read(&b, 1); }, "Read");
    expectRefused([&] { stream.Write(&b, 1); }, "Write");
    expectRefused([&] { stream.Seek(0, TSeekOrigin::Beginning); }, "Seek");
}

TEST(LZWEncoder, InterlacedRowOrder)
{
    // Each row holds its own row number, so the coded pixel order is the row order. The RLE
    // coder sends rows of one value as runs, so we read the order back through the decoder
    // without interlacing.
    struct Case {
        std::int32_t height;
        std::vector<int> order;
    };
    const Case cases[] = {
        {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
    };
    for (TCodingMethod method : {TCodingMethod::LZWCoding, TCodingMethod::RunLengthCoding}) {
        for (const Case& c : cases) {
            const std::int32_t width = 3;
            Bytes pixels;
            for (int r = 0; r < c.height; ++r)
                pixels.insert(pixels.end(), std::size_t(width), std::uint8_t(r));
            TMemoryStream stream(Encode(method, 4, width, c.height, pixels, 16, true));
            Bytes decoded(pixels.size(), 0xEE);
            TGIFDecoder::Decode(stream, decoded.data(), width, c.height, false, {});
            Bytes want;
            for (int r : c.order)
                want.insert(want.end(), std::size_t(width), std::uint8_t(r));
            EXPECT_EQ(Hex(decoded), Hex(want)) << "height " << c.height;
        }
    }
}

TEST(LZWDecoder, WorkedExample)
{
    TMemoryStream stream(Bytes{0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00, 0x3B});
    Bytes pixels(4, 0xEE);
    std::vector<std::string> warnings;
    TGIFDecoder::Decode(stream, pixels.data(), 2, 2, false, [&](const std::string& m) { warnings.push_back(m); });
    EXPECT_EQ(Hex(pixels), "00 00 00 00");
    EXPECT_EQ(stream.Position(), 9) << "the stream ends up after the terminator";
    EXPECT_TRUE(warnings.empty());
}

TEST(RLEEncoder, Examples)
{
    struct Case {
        const char* name;
        std::uint8_t bitsPerPixel;
        Bytes pixels;
        std::vector<Code> want;
        const char* wantBytes; // empty when the example gives no bytes
    };
    auto ones = [](int n) { return Bytes(std::size_t(n), 1); };
    std::vector<Code> hundred = WithWidth({256, 1}, 9);
    for (int c = 258; c <= 269; ++c)
        hundred.push_back({c, 9});
    hundred.push_back({265, 9});
    hundred.push_back({257, 9});
    std::vector<Code> bits1 = WithWidth({4, 0, 6, 7}, 3);
    for (int c : {8, 9, 10, 11, 6, 5})
        bits1.push_back({c, 4});
    const Case cases[] = {
        {"ten 3s", 8, Bytes(10, 3), WithWidth({256, 3, 258, 259, 260, 257}, 9), "08 07 00 07 08 1C 48 30 20 00"},
        {"reused run string", 8, {1, 1, 1, 2, 2, 1, 1, 1, 1}, WithWidth({256, 1, 258, 2, 2, 258, 258, 257}, 9), ""},
        {"no runs", 8, {0, 1, 0, 1, 0, 1}, WithWidth({256, 0, 1, 0, 1, 0, 1, 257}, 9), ""},
        {"2x2 zeros as LZW", 8, Bytes(4, 0), WithWidth({256, 0, 258, 0, 257}, 9), "08 06 00 01 08 04 10 10 00"},
        {"hundred 1s", 8, ones(100), hundred, ""},
        {"thirty 0s at 1 bit", 1, Bytes(30, 0), bits1, "02 05 84 8F A9 6B 05 00"},
    };
    for (const Case& c : cases) {
        const std::int32_t width = c.name == std::string("2x2 zeros as LZW") ? 2 : std::int32_t(c.pixels.size());
        const std::int32_t height = std::int32_t(c.pixels.size()) / width;
        const std::int32_t colors = 1 << std::max<int>(c.bitsPerPixel, 1);
        EXPECT_EQ(Describe(CodesOf<TRLEEncoder>(c.bitsPerPixel, width, height, c.pixels, colors)), Describe(c.want))
            << c.name;
        if (*c.wantBytes) {
            EXPECT_EQ(Hex(Encode(TCodingMethod::RunLengthCoding, c.bitsPerPixel, width, height, c.pixels, colors)),
                      c.wantBytes)
                << c.name;
        }
    }
}

TEST(RLEEncoder, EmptyFrameGivesOnlyTheEndCode)
{
    EXPECT_EQ(Hex(Encode(TCodingMethod::RunLengthCoding, 8, 0, 0, {}, 256)), "08 02 01 01 00");
}

TEST(LZWEncoder, FailingWritePropagates)
{
    // A target that takes the code size byte and then refuses everything: the first full
    // sub-block fails with the stream's write error, which reaches the caller unchanged, and
    // the failed block is not tried a second time on the way out.
    class FullStream : public TMemoryStream {
    public:
        int Attempts = 0;
        std::int64_t Write(const void* buffer, std::int64_t count) override
        {
            if (Size() >= 1) {
                ++Attempts;
                return 0;
            }
            return TMemoryStream::Write(buffer, count);
        }
    };
    Bytes noise(2000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::uint8_t(i * 131 % 256);
    FullStream target;
    try {
        TLZWEncoder().Encode(target, 8, 40, 50, false, noise.data(), 256);
        ADD_FAILURE() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_EQ(target.Attempts, 1);
    EXPECT_EQ(Hex(target.Bytes()), "08");
}

TEST(ChildTable, FindsWhatWasPutAndClearsOnlyThat)
{
    // Strings that grow from one code with every pixel value, strings of the largest code, and
    // a table as full as the encoder ever makes it (4089 strings); a clear leaves the whole table
    // empty again, as the next frame needs it.
    TChildTable table;
    std::uint16_t* entries = table.Entries();
    const std::size_t size = std::size_t(TChildTable::CodeCount) << TChildTable::MaxPixelBits;
    std::vector<std::uint32_t> slots;
    for (std::uint32_t pixel = 0; pixel < 256; ++pixel)
        slots.push_back(TChildTable::Slot(300, std::uint8_t(pixel)));
    for (std::uint32_t pixel = 0; pixel < 256; pixel += 85)
        slots.push_back(TChildTable::Slot(4095, std::uint8_t(pixel)));
    for (std::uint32_t k = 777; slots.size() < 4089; k += 251) {
        const std::uint32_t code = k % 4096;
        if (code != 300 && code != 4095)
            slots.push_back(TChildTable::Slot(code, std::uint8_t(k / 4096)));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_EQ(entries[slots[i]], 0) << "slot " << slots[i] << " before it was put";
        table.Put(slots[i], std::int32_t(6 + i));
    }
    for (std::size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(entries[slots[i]], 6 + i) << "slot " << slots[i];
    // Clearing the upper half of the codes keeps the lower half.
    const std::int32_t half = 6 + std::int32_t(slots.size()) / 2;
    table.Clear(half, 6 + std::int32_t(slots.size()));
    for (std::size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(entries[slots[i]], 6 + std::int32_t(i) < half ? 6 + i : 0) << "slot " << slots[i];
    table.Clear(6, half);
    EXPECT_EQ(std::count(entries, entries + size, 0), std::ptrdiff_t(size));
}

TEST(LZWEncoder, FailedFramesLeaveNoStringsForTheNext)
{
    // The encoder keeps its string table for the next frame on the same thread. A frame that
    // fails part way, on a pixel outside the colour table or on a refused write, must leave it as
    // empty as a finished frame does: the frame coded after it comes out as it does the first time.
    Bytes photo(120 * 90);
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = std::uint8_t((i % 120 + i / 120) / 3 + (i * 7 % 5));
    const Bytes first = Encode(TCodingMethod::LZWCoding, 8, 120, 90, photo, 256);

    Bytes outside = photo;
    outside[5000] = 200;
    EXPECT_THROW(Encode(TCodingMethod::LZWCoding, 8, 120, 90, outside, 200), GIFException);
    EXPECT_EQ(Encode(TCodingMethod::LZWCoding, 8, 120, 90, photo, 256), first);

    class RefusingStream : public TMemoryStream {
    public:
        std::int64_t Write(const void* buffer, std::int64_t count) override
        {
            return Size() >= 600 ? 0 : TMemoryStream::Write(buffer, count);
        }
    } refusing;
    EXPECT_THROW(TLZWEncoder().Encode(refusing, 8, 120, 90, false, photo.data(), 256), EWriteError);
    EXPECT_EQ(Encode(TCodingMethod::LZWCoding, 8, 120, 90, photo, 256), first);
}
