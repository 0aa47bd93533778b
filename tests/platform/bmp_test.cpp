// BMP writing and reading of our own formats, checked by Pillow; packed DIBs from memory; and
// damaged files, which must be refused with their reason and never read out of bounds.
#include "platform/bitmap.h"
#include "platform/bmp.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include "support/oracles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

using namespace animora;

namespace {

using enum TPixelFormat;

// The text labels failures and becomes part of the .bmp file name, so it must be usable in a path.
// The order of the table is tied to the order of TPixelFormat, whose integer value is the index.
std::string Name(TPixelFormat f)
{
    static const char* names[] = {"pfDevice", "pf1bit",  "pf4bit",  "pf8bit",  "pf15bit",
                                  "pf16bit",  "pf24bit", "pf32bit", "pfCustom"};
    return names[int(f)];
}

// Varies the colour with both coordinates, so that swapped rows, columns or channels show up. The
// casts keep the low eight bits: in a 7 x 5 picture pixel (6, 4) gets red 272 - 256 = 16, green 55
// and blue 384 - 256 = 128. Formats with fewer colours store an approximation, so the tests
// compare with what the bitmap reads back and not with this formula.
void Pattern(TBitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.SetPixelColor(
                x, y, RGBColor(std::uint8_t(x * 40 + y * 8), std::uint8_t(255 - y * 50), std::uint8_t(x * y * 16)));
}

std::vector<std::uint8_t> Save(TBitmap& bitmap)
{
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

// The picture as "r,g,b " text, row by row, from our reader.
std::string Colours(const TBitmap& bitmap)
{
    std::ostringstream s;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            TColor c = bitmap.PixelColor(x, y);
            s << int(GetRValue(c)) << "," << int(GetGValue(c)) << "," << int(GetBValue(c)) << " ";
        }
    return s.str();
}

// Stores the value low byte first, as BMP headers need it, whatever the byte order of the machine:
// 4000 (0x0FA0) becomes A0 0F 00 00. It overwrites four bytes and does not check that they lie
// inside the vector.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Turns the outcome into text, so that one comparison checks both that the bytes were refused and
// why. An exception other than EInvalidGraphic passes through and fails the calling test.
std::string Refusal(const std::vector<std::uint8_t>& bytes)
{
    try {
        ReadBmp(bytes.data(), bytes.size());
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "(loaded)";
}

} // namespace

TEST(Bmp, SavedPicturesLoadBackAndPillowAgrees)
{
    std::string dir = testsupport::TempDir();
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        SCOPED_TRACE(Name(format));
        TBitmap bitmap(7, 5, format); // odd width: every row has padding
        Pattern(bitmap);
        std::vector<std::uint8_t> bytes = Save(bitmap);

        TBitmap loaded;
        TMemoryStream stream(bytes);
        loaded.LoadFromStream(stream);
        // The reader must stop exactly at the end of the picture, so that data stored behind it in
        // the same stream can still be read.
        EXPECT_EQ(stream.Position(), std::int64_t(bytes.size()));
        EXPECT_EQ(loaded.PixelFormat(), format == pfDevice ? pf32bit : format);
        EXPECT_EQ(Colours(loaded), Colours(bitmap));
        if (format == pf8bit) {
            ASSERT_NE(loaded.Palette(), nullptr);
            EXPECT_EQ(loaded.Palette()->Entries, bitmap.Palette()->Entries);
        }

        // Pillow reads our file to the same colours (it shifts 5- and 6-bit channels instead of
        // scaling them, so those formats are compared by their top bits).
        std::string file = dir + "/" + Name(format) + ".bmp";
        testsupport::WriteFile(file, bytes);
        const oracle::RgbaPicture read = oracle::PillowRgba({file}).front();
        ASSERT_TRUE(read.Ok) << read.Log;
        std::string pillow;
        for (std::size_t i = 0; i + 3 < read.Rgba.size(); i += 4)
            pillow += std::to_string(read.Rgba[i]) + "," + std::to_string(read.Rgba[i + 1]) + "," +
                      std::to_string(read.Rgba[i + 2]) + " ";
        std::string ours = Colours(bitmap);
        if (format == pf15bit || format == pf16bit) {
            // Cuts the channels back to the bits the file holds: five, or six for green in
            // pf16bit. A stored 5-bit 16 reads 132 when scaled and 128 when shifted, and both give
            // 16 after >> 3. The loop ends when no further triple can be parsed.
            auto topBits = [&](std::string text) {
                std::istringstream in(text);
                std::ostringstream out;
                int r, g, b;
                char comma;
                while (in >> r >> comma >> g >> comma >> b)
                    out << (r >> 3) << "," << (g >> (format == pf16bit ? 2 : 3)) << "," << (b >> 3) << " ";
                return out.str();
            };
            EXPECT_EQ(topBits(pillow), topBits(ours));
        } else {
            while (!pillow.empty() && (pillow.back() == '\n' || pillow.back() == ' '))
                pillow.pop_back();
            ours.pop_back();
            EXPECT_EQ(pillow, ours);
        }
    }
}

TEST(Bmp, AlphaSurvivesARoundTrip)
{
    TBitmap bitmap(2, 1, pf32bit);
    bitmap.SetAlphaFormat(TAlphaFormat::afDefined);
    // The pixels are 0xAARRGGBB. The second has alpha 0 and yet a colour, so code that multiplies
    // the colour by the alpha or clears transparent pixels would be found out.
    std::uint32_t pixels[2] = {0x80112233, 0x00445566};
    bitmap.WriteRowArgb(0, pixels);
    std::vector<std::uint8_t> bytes = Save(bitmap);
    auto loaded = ReadBmp(bytes.data(), bytes.size());
    EXPECT_EQ(loaded->AlphaFormat(), TAlphaFormat::afDefined);
    std::uint32_t got[2];
    loaded->ReadRowArgb(0, got);
    EXPECT_EQ(got[0], pixels[0]);
    EXPECT_EQ(got[1], pixels[1]);
}

TEST(Bmp, PackedDibFromMemoryLoads)
{
    // An 8-bit DIB as a row writer builds it: 40-byte header, 256 colour entries of which 236
    // are used, rows bottom-up and padded to 4 bytes.
    const int width = 10, height = 3, rowBytes = 12;
    std::vector<std::uint8_t> info(1064, 0);
    PutU32(info, 0, 40);
    PutU32(info, 4, width);
    PutU32(info, 8, height);
    info[12] = 1; // planes
    info[14] = 8; // bits per pixel
    // Offset 32 holds the number of colours in the table, offset 36 the number of important ones.
    // The palette must get the 256 of the first field, not the 236 of the second.
    PutU32(info, 32, 256);
    PutU32(info, 36, 236);
    for (int i = 0; i < 236; ++i) {
        info[40 + 4 * i] = std::uint8_t(i);           // blue
        info[40 + 4 * i + 2] = std::uint8_t(255 - i); // red
    }
    std::vector<std::uint8_t> bits(std::size_t(rowBytes * height), 0);
    bits[0] = 7;                  // bottom row, first pixel
    // The height is positive, so memory starts with the bottom row, and the top row of the three
    // begins at byte 2 x 12 = 24.
    bits[2 * rowBytes + 9] = 235; // top row, last pixel

    TBitmap bitmap;
    bitmap.LoadFromDIB(info.data(), info.size(), bits.data(), bits.size());
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.Width(), width);
    EXPECT_EQ(bitmap.Height(), height);
    ASSERT_NE(bitmap.Palette(), nullptr);
    EXPECT_EQ(bitmap.Palette()->EntryCount(), 256);
    EXPECT_EQ(static_cast<std::uint8_t*>(bitmap.ScanLine(2))[0], 7);
    EXPECT_EQ(static_cast<std::uint8_t*>(bitmap.ScanLine(0))[9], 235);
    // Index 235 was built with blue 235, green 0 and red 255 - 235 = 20.
    EXPECT_EQ(bitmap.PixelColor(9, 0), RGBColor(20, 0, 235));

    // Pixel rows shorter than the header claims are refused, not over-read.
    bits.resize(bits.size() - 1);
    // The byte taken away was padding of the top row, not a pixel: 35 bytes remain of 3 x 12 = 36.
    // The padded rows must be complete all the same.
    TBitmap refused;
    try {
        refused.LoadFromDIB(info.data(), info.size(), bits.data(), bits.size());
        FAIL() << "got a picture, want EInvalidGraphic";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "BMP file is truncated in its pixel data");
    }
}

TEST(Bmp, DamagedFilesAreRefusedWithTheirReason)
{
    TBitmap source(5, 4, pf8bit);
    Pattern(source);
    const std::vector<std::uint8_t> good = Save(source);
    ASSERT_EQ(Refusal(good), "(loaded)");

    // Each case damages one field of a good file, given by its byte offset: 0 is the signature, 10
    // the pixel data offset, 14 the header size, 18 the width, 22 the height, 28 the bit depth and
    // 30 the compression. The other fields stay as saved, so the message must be the one for the
    // damaged field.
    struct Case {
        const char* What;
        std::size_t At;
        std::uint32_t Value;
        const char* Want;
    } cases[] = {
        {"signature", 0, 0x4D41, "Not a BMP file (the signature \"BM\" is missing)"},
        {"pixel offset beyond the end", 10, 100000,
         "Invalid BMP: the pixel data offset lies beyond the end of the file"},
        {"pixel offset inside the header", 10, 30, "Invalid BMP: the pixel data offset points into the header"},
        {"header size", 14, 41, "Unsupported BMP header size (41 bytes)"},
        {"zero width", 18, 0, "Invalid BMP picture size (0 x 4)"},
        {"zero height", 22, 0, "Invalid BMP picture size (5 x 0)"},
        {"huge height", 22, 0x7FFFFFFF, "BMP picture is too large (5 x 2147483647 pixels)"},
        {"bit depth", 28, 7, "Unsupported BMP bit depth (7 bits per pixel)"},
        {"compression", 30, 9, "Unsupported BMP compression (9)"},
        {"RLE4 on 8 bits", 30, 2, "Invalid BMP: RLE4 needs 4 bits per pixel, not 8"},
        {"bit fields on 8 bits", 30, 3, "Invalid BMP: bit fields need 16 or 32 bits per pixel, not 8"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        // The signature and the bit depth are two-byte fields. PutU32 would also write into the
        // field behind them, the file size or the compression.
        if (c.At == 0) {
            bytes[0] = 'B';
            bytes[1] = 'A';
        } else if (c.At == 28)
            bytes[28] = std::uint8_t(c.Value);
        else
            PutU32(bytes, c.At, c.Value);
        EXPECT_EQ(Refusal(bytes), c.Want) << c.What;
    }

    // A compressed picture must bring data in some proportion to its size before its memory
    // is taken.
    std::vector<std::uint8_t> rle = good;
    PutU32(rle, 18, 4000);
    PutU32(rle, 22, 4000);
    PutU32(rle, 30, 1); // RLE8
    // The 32 bytes are the pixel data of the 5 x 4 source, four rows of 5 pixels padded to 8,
    // while the header now claims 16 million pixels.
    EXPECT_EQ(Refusal(rle), "BMP picture is too large for its compressed data (4000 x 4000 pixels from 32 bytes)");

    // Cut anywhere, the file is refused with a reason (or, cut inside the unused padding of the
    // last row, still refused: the rows are not all there).
    for (std::size_t length = 0; length < good.size(); ++length) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        std::string got = Refusal(cut);
        EXPECT_NE(got, "(loaded)") << "cut at " << length;
    }
    // 20 bytes cover the 14-byte file header but stop inside the info header that follows it.
    EXPECT_EQ(Refusal(std::vector<std::uint8_t>(good.begin(), good.begin() + 20)),
              "BMP file is truncated in its header");
}

TEST(Bmp, FailedLoadLeavesBitmapAndStreamAsTheyWere)
{
    TBitmap bitmap(2, 2, pf24bit);
    bitmap.SetPixelColor(1, 1, RGBColor(1, 2, 3));
    // Loading starts at the stream's current position, here behind an unrelated byte. The
    // signature is good but the header is incomplete, and the failure must put the position back
    // to 1, where the load began, not to 0 or to the end.
    TMemoryStream stream(std::vector<std::uint8_t>{'x', 'B', 'M', 0, 0});
    stream.SetPosition(1);
    EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.PixelColor(1, 1), RGBColor(1, 2, 3));
}

TEST(Bmp, RowsReadBandByBandAreThoseOfTheWholePicture)
{
    const std::string dir = testsupport::TempDir();
    // Bottom-up and top-down rows, rows with padding, a core header, and pictures taller than
    // one band of rows, read top to bottom and bottom to top.
    auto noise = [](TBitmap& bitmap) {
        // Writes the three bytes of every pixel directly, so it fits pf24bit bitmaps alone, and
        // leaves the padding of the rows untouched. The products wrap in 32 bits, and the row
        // number is mixed in so that a row fetched from the wrong place can be told from the right
        // one.
        for (int y = 0; y < bitmap.Height(); ++y) {
            auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
            for (int x = 0; x < bitmap.Width() * 3; ++x)
                row[x] = std::uint8_t((std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) >> 7);
        }
    };
    // The rows of a bottom-up file in the other order, with the height negated.
    auto topDown = [](const std::vector<std::uint8_t>& bytes, int width, int height) {
        const std::size_t rowBytes = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
        const std::size_t offset = bytes[10] | bytes[11] << 8;
        std::vector<std::uint8_t> flipped = bytes;
        for (int y = 0; y < height; ++y)
            std::memcpy(flipped.data() + offset + std::size_t(y) * rowBytes,
                        bytes.data() + offset + std::size_t(height - 1 - y) * rowBytes, rowBytes);
        // A negative height marks rows stored top to bottom. The cast gives its two's complement,
        // so -9 is written as 0xFFFFFFF7.
        PutU32(flipped, 22, std::uint32_t(-height));
        return flipped;
    };
    // The same picture behind a 12-byte core header.
    auto core = [](const std::vector<std::uint8_t>& bytes, int width, int height) {
        // The 14-byte file header and the 12-byte core header make 26 bytes, which is also the
        // pixel data offset stored at byte 10. Width and height take two bytes each here, followed
        // by 1 plane and 24 bits per pixel.
        const std::uint8_t head[26] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0,
                                       std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
                                       std::uint8_t(height >> 8), 1, 0, 24, 0};
        // 54 is the size of the headers in the saved file, 14 + 40 bytes. The rows behind them are
        // taken over unchanged, since a core header also means bottom-up rows.
        std::vector<std::uint8_t> file(sizeof head + bytes.size() - 54);
        std::memcpy(file.data(), head, sizeof head);
        std::memcpy(file.data() + sizeof head, bytes.data() + 54, bytes.size() - 54);
        return file;
    };
    using TLayout = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&, int, int)>;
    struct Case {
        const char* What;
        int Width, Height;
        TLayout Layout;
    };
    const Case cases[] = {
        {"bottom-up", 5, 4, nullptr},
        {"one pixel", 1, 1, nullptr},
        {"bottom-up, several bands", 3001, 70, nullptr},
        {"top-down, several bands", 3001, 70, topDown},
        {"top-down", 7, 9, topDown},
        {"core header", 6, 5, core},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TBitmap picture(c.Width, c.Height, pf24bit);
        noise(picture);
        std::vector<std::uint8_t> bytes = Save(picture);
        if (c.Layout)
            bytes = c.Layout(bytes, c.Width, c.Height);
        const std::unique_ptr<TBitmap> whole = ReadBmp(bytes.data(), bytes.size());
        ASSERT_EQ(whole->PixelFormat(), pf24bit);
        const std::string path = dir + "/rows.bmp";
        testsupport::WriteFile(path, bytes);
        TBmp24Rows rows;
        ASSERT_TRUE(rows.Open(path));
        ASSERT_EQ(rows.Width(), c.Width);
        ASSERT_EQ(rows.Height(), c.Height);
        // One reader serves both passes, so the way up asks again for rows that the way down has
        // left behind; a reader that could move through the file in one direction alone would
        // fail. The comparison stops at three bytes per pixel and leaves the padding out.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < c.Height; ++i) {
                const int y = pass == 0 ? i : c.Height - 1 - i;
                ASSERT_EQ(std::memcmp(rows.Row(y), whole->ScanLine(y), std::size_t(c.Width) * 3), 0)
                    << "row " << y << (pass == 0 ? " going down" : " going up");
            }
    }

    // Anything else is left to the reader, which says what is wrong.
    TBitmap eight(5, 4, pf8bit), full(5, 4, pf32bit), plain(5, 4, pf24bit);
    Pattern(eight);
    Pattern(full);
    noise(plain);
    const std::vector<std::uint8_t> good = Save(plain);
    std::vector<std::uint8_t> rle = Save(eight);
    PutU32(rle, 30, 1);
    // Open must answer these with false, not with an exception. In "rows cut short" the lost byte
    // is padding, as 5 pixels fill 15 of the 16 bytes of a row, so even that much missing makes
    // the file unfit.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> others = {
        {"8 bits", Save(eight)},
        {"32 bits", Save(full)},
        {"RLE8", rle},
        {"rows cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 30)},
        {"no BMP", {'G', 'I', 'F', '8', '9', 'a'}},
    };
    for (const auto& [what, bytes] : others) {
        testsupport::WriteFile(dir + "/other.bmp", bytes);
        TBmp24Rows rows;
        EXPECT_FALSE(rows.Open(dir + "/other.bmp")) << what;
    }
    TBmp24Rows rows;
    EXPECT_FALSE(rows.Open(dir + "/missing.bmp"));
    EXPECT_FALSE(rows.Open(dir));

    // A file cut short after it was opened fails when the missing rows are asked for.
    TBitmap tall(100, 3000, pf24bit);
    noise(tall);
    const std::vector<std::uint8_t> tallBytes = Save(tall);
    testsupport::WriteFile(dir + "/cut.bmp", tallBytes);
    ASSERT_TRUE(rows.Open(dir + "/cut.bmp"));
    EXPECT_EQ(std::memcmp(rows.Row(2999), tall.ScanLine(2999), 300), 0);
    // A row takes 300 bytes, so the shortened file keeps ten rows. They are rows 2999 to 2990,
    // because the bottom row comes first, and row 0 at the far end is gone. The picture is tall so
    // that row 0 is not already in memory from the band read for row 2999; if it were, the cut
    // would go unnoticed.
    testsupport::WriteFile(dir + "/cut.bmp", std::vector<std::uint8_t>(tallBytes.begin(), tallBytes.begin() + 54 + 3000));
    try {
        rows.Row(0);
        ADD_FAILURE() << "a missing row was read";
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "BMP file is truncated in its pixel data");
    }
}
