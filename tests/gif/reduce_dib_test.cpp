/*
 * Tests the row-level access to device-independent bitmaps from both sides. A writer hands out raw
 * rows of a block it builds on the first row request, and passes the finished picture to its
 * target bitmap when it is destroyed; a reader converts a bitmap in place and hands out its rows
 * for reading. The writer tests therefore end the writer's scope before they look at the target,
 * and the reader tests look at the bitmap as soon as the reader exists. Expected sizes, offsets
 * and pixels are literal values, and one stored file is also decoded by Pillow as an independent
 * check.
 */
#include "gif/messages.h"
#include "gif/reduce/dib.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

using namespace animora;

namespace {

// Runs `action` and checks that it fails with exactly this exception type and message.
template <typename E>
void ExpectFailure(const std::function<void()>& action, const std::string& want, const std::string& what)
{
    try {
        action();
        // Reached only when the action returned normally. ADD_FAILURE records the failure without
        // throwing, so a caller that loops over cases goes on to the next one.
        ADD_FAILURE() << what << ": no failure, want " << want;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), want) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": got another exception type with \"" << e.what() << "\", want " << want;
    }
}

// Builds a palette whose red value is unique among the first 256 entries, so a shifted table shows
// up. Entry 10 is (10, 245, 5): the channels mostly differ, which exposes a swapped order as well.
// The non-zero flag lets the writer test prove that the fourth byte is stored as 0. Past 255 the
// casts wrap, so entry 256 is (0, 255, 128).
TPalette Ramp(int count)
{
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), PC_NOCOLLAPSE});
    return TPalette(entries);
}

} // namespace

TEST(AlignedRowBytes, PadsRowsToWholeAlignmentUnits)
{
    // The last argument of the call is the alignment in bits, the result is in bytes. 10 pixels of
    // 24 bits are 240 bits, which take 8 units of 32, so 32 bytes. 33 and 32 pixels of 1 bit sit
    // on either side of a unit boundary, and an empty row takes no unit at all.
    const struct {
        int Count, Bits, Want;
    } cases[] = {{10, 8, 12}, {10, 24, 32}, {33, 1, 8}, {32, 1, 4}, {1, 24, 4}, {3, 4, 4}, {0, 8, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AlignedRowBytes(c.Count, c.Bits, 32), c.Want) << c.Count << " pixels of " << c.Bits << " bits";
}

// The sizes and the header fields of the blocks a writer builds, and the BMP file it stores.
TEST(DIBWriter, BuildsInfoAndPixelBlocksOfTheStoredLayout)
{
    TPalette palette236 = Ramp(236);
    TPalette palette300 = Ramp(300);
    // An 8-bit info block is the 40-byte header plus 256 entries of 4 bytes, 1064 in all, however
    // many entries the palette has. Three rows of 12 bytes give 36 pixel bytes. The file puts 14
    // bytes in front, so the pixels start at 14 + 1064 = 1078 and the size is 1078 + 36 = 1114.
    // The important count is the palette's size, capped at 256.
    const struct {
        const char* Name;
        TPixelFormat Format;
        const TPalette* Palette;
        int Bits, InfoSize, PixelBlockSize, FileSize, PixelOffset, ColorsUsed, Important;
    } cases[] = {
        {"8-bit without palette", TPixelFormat::pf8bit, nullptr, 8, 1064, 36, 1114, 1078, 256, 0},
        {"8-bit with 236 entries", TPixelFormat::pf8bit, &palette236, 8, 1064, 36, 1114, 1078, 256, 236},
        {"8-bit with 300 entries", TPixelFormat::pf8bit, &palette300, 8, 1064, 36, 1114, 1078, 256, 256},
        {"24-bit", TPixelFormat::pf24bit, &palette236, 24, 40, 96, 150, 54, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the writer so that it is destroyed after it: the writer still loads its
        // target when it goes away.
        TBitmap target;
        TDIBWriter writer(&target, c.Format, 10, 3, c.Palette);
        EXPECT_EQ(writer.InfoBlock, nullptr);
        EXPECT_EQ(writer.PixelBlock, nullptr);
        // Called for its side effect: both blocks are null until the first row is requested.
        writer.RowAt(0);
        ASSERT_NE(writer.InfoBlock, nullptr);
        EXPECT_EQ(writer.InfoSize, c.InfoSize);
        EXPECT_EQ(writer.PixelBlockSize, c.PixelBlockSize);

        const std::uint8_t* info = writer.InfoBlock.get();
        // The height is stored as positive 3, which in this format means that the bottom row comes
        // first. The offsets jump from 8 to 16 because two 16-bit fields lie between them; they
        // are checked on their own below.
        const std::uint32_t want[] = {40, 10, 3, 0, 0, 0, 0, std::uint32_t(c.ColorsUsed), std::uint32_t(c.Important)};
        const int offsets[] = {0, 4, 8, 16, 20, 24, 28, 32, 36};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(LoadLE32(info + offsets[i]), want[i]) << "header field at offset " << offsets[i];
        EXPECT_EQ(LoadLE16(info + 12), 1) << "planes";
        EXPECT_EQ(LoadLE16(info + 14), c.Bits) << "bits per pixel";
        // The 24-bit case is given a palette too, yet its info block is only the 40-byte header,
        // so there is no table to read.
        if (c.Format == TPixelFormat::pf8bit) {
            // Entry i is palette entry i as (blue, green, red, 0); the rest are zero.
            for (int i = 0; i < 256; ++i) {
                const std::uint8_t* e = info + 40 + i * 4;
                std::uint8_t wantEntry[4] = {0, 0, 0, 0};
                // For 300 entries the bound is 256, so the surplus entries are not expected
                // anywhere; without a palette it is 0 and the whole table must be zero.
                if (c.Palette != nullptr && i < c.Important) {
                    const TPaletteEntry& p = c.Palette->Entries[std::size_t(i)];
                    wantEntry[0] = p.peBlue;
                    wantEntry[1] = p.peGreen;
                    wantEntry[2] = p.peRed;
                }
                ASSERT_EQ(std::memcmp(e, wantEntry, 4), 0) << "colour table entry " << i;
            }
        }

        TMemoryStream file;
        writer.WriteBMPFile(file);
        const std::uint8_t* bytes = file.Memory();
        // Stops the case on a wrong size, so the header reads below stay inside the stored bytes.
        ASSERT_EQ(file.Size(), c.FileSize);
        // Read low byte first, this is the byte 0x42 followed by 0x4D, the letters "BM".
        EXPECT_EQ(LoadLE16(bytes), 0x4D42);
        EXPECT_EQ(LoadLE32(bytes + 2), std::uint32_t(c.FileSize));
        EXPECT_EQ(LoadLE32(bytes + 6), 0u) << "reserved words";
        EXPECT_EQ(LoadLE32(bytes + 10), std::uint32_t(c.PixelOffset));
    }
}

// Rows count from the top while the block holds the bottom row first; the stored bitmap has the
// writer's format, size, colour table and pixels, also as Pillow decodes the BMP file.
TEST(DIBWriter, StoresTopRowLastAndLoadsTheTarget)
{
    TPalette palette({{255, 0, 0, PC_NOCOLLAPSE}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    // Starts with another size and format than the writer's, so that both the untouched state and
    // the later load can be seen.
    TBitmap target(4, 4, TPixelFormat::pf24bit);
    std::string bmpPath = testsupport::TempDir() + "/writer.bmp";
    {
        // The enclosing braces matter: the writer's destruction at their end is what loads the
        // target.
        TDIBWriter writer(&target, TPixelFormat::pf8bit, 5, 2, &palette);
        auto* top = static_cast<std::uint8_t*>(writer.RowAt(0));
        auto* bottom = static_cast<std::uint8_t*>(writer.RowAt(1));
        // Five 8-bit pixels are 40 bits, padded to 64, so a row is 8 bytes. Of two rows, row 0
        // starts at (2 - 1 - 0) x 8 = 8 and row 1 at 0.
        EXPECT_EQ(top, writer.PixelBlock.get() + 8) << "row 0 is the last row of the block";
        EXPECT_EQ(bottom, writer.PixelBlock.get());
        // The rows differ from each other, which exposes a vertical flip, and the bottom one is
        // not symmetric, which exposes a mirrored row.
        const std::uint8_t topRow[5] = {0, 1, 2, 1, 0}, bottomRow[5] = {2, 2, 1, 0, 0};
        std::memcpy(top, topRow, 5);
        std::memcpy(bottom, bottomRow, 5);
        TMemoryStream file;
        writer.WriteBMPFile(file);
        file.SaveToFile(bmpPath);
        EXPECT_EQ(target.Width(), 4) << "the target is loaded only when the writer is done";
    }
    ASSERT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(target.Width(), 5);
    ASSERT_EQ(target.Height(), 2);
    ASSERT_NE(target.Palette(), nullptr);
    // Three entries were given, but the table is always stored in full; the unused ones read back
    // as black.
    ASSERT_EQ(target.Palette()->EntryCount(), 256);
    EXPECT_EQ(target.Palette()->Entries[0], (TPaletteEntry{255, 0, 0, 0})) << "the palette's flags are dropped";
    EXPECT_EQ(target.Palette()->Entries[2], (TPaletteEntry{0, 0, 255, 0}));
    EXPECT_EQ(target.Palette()->Entries[3], (TPaletteEntry{0, 0, 0, 0}));
    // Compared by length, since the indexes include zero bytes that would end a string comparison.
    EXPECT_EQ(std::memcmp(target.ScanLine(0), "\0\1\2\1\0", 5), 0);
    EXPECT_EQ(std::memcmp(target.ScanLine(1), "\2\2\1\0\0", 5), 0);

    const oracle::PillowView pillow = oracle::Pillow({bmpPath}).front();
    ASSERT_TRUE(pillow.Ok) << pillow.Log;
    EXPECT_EQ(pillow.Mode, "P");
    EXPECT_EQ(pillow.Width, 5);
    EXPECT_EQ(pillow.Height, 2);
    // Rows run from the top and hold 5 indexes each: the 3 padding bytes per stored row must not
    // appear.
    EXPECT_EQ(pillow.Indexes, (std::vector<std::uint8_t>{0, 1, 2, 1, 0, 2, 2, 1, 0, 0}));
    // Guards the iterator range below, which reads three entries of three bytes each.
    ASSERT_GE(pillow.Palette.size(), 9u);
    EXPECT_EQ(std::vector<std::uint8_t>(pillow.Palette.begin(), pillow.Palette.begin() + 9),
              (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(DIBWriter, StoresA24BitImage)
{
    TBitmap target;
    {
        TDIBWriter writer(&target, TPixelFormat::pf24bit, 2, 2, nullptr);
        // Two pixels fill 6 of the 8 bytes in a padded row, so the copy leaves the padding alone.
        std::memcpy(writer.RowAt(0), "\x01\x02\x03\x04\x05\x06", 6);
        std::memcpy(writer.RowAt(1), "\x07\x08\x09\x0a\x0b\x0c", 6);
    }
    ASSERT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(target.PixelColor(0, 0), RGBColor(3, 2, 1)) << "pixels are blue, green, red";
    // The second pixel of the lower row is the bytes 0a 0b 0c, hence red 12, green 11, blue 10.
    EXPECT_EQ(target.PixelColor(1, 1), RGBColor(12, 11, 10));
}

TEST(DIBWriter, LeavesTheTargetAloneWhenNoRowWasAskedFor)
{
    TBitmap target(3, 1, TPixelFormat::pf24bit);
    // A marked pixel shows whether the contents survive, not just the size and format.
    target.SetPixelColor(1, 0, RGBColor(9, 8, 7));
    {
        // Created and destroyed without a row request, so no blocks exist and there is nothing to
        // load.
        TDIBWriter writer(&target, TPixelFormat::pf8bit, 5, 5, nullptr);
    }
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.PixelColor(1, 0), RGBColor(9, 8, 7));
}

TEST(DIBWriter, RefusesUnusableArguments)
{
    TBitmap target;
    const struct {
        const char* Name;
        TPixelFormat Format;
        int Width, Height;
        const char* Want;
    } cases[] = {
        // The format is tested before the size.
        {"4-bit with width 0", TPixelFormat::pf4bit, 0, 3, GIFMessages::UnsupportedPixelFormat},
        {"32-bit", TPixelFormat::pf32bit, 2, 2, GIFMessages::UnsupportedPixelFormat},
        {"device format", TPixelFormat::pfDevice, 2, 2, GIFMessages::UnsupportedPixelFormat},
        {"width 0", TPixelFormat::pf8bit, 0, 3, GIFMessages::InvalidDimensions},
        {"height 0", TPixelFormat::pf24bit, 3, 0, GIFMessages::InvalidDimensions},
        {"negative width", TPixelFormat::pf8bit, -4, 3, GIFMessages::InvalidDimensions},
        {"negative height", TPixelFormat::pf8bit, 4, -3, GIFMessages::InvalidDimensions},
    };
    // No row is requested here: the refusal has to come from the constructor itself.
    for (const auto& c : cases)
        ExpectFailure<GIFException>([&] { TDIBWriter(&target, c.Format, c.Width, c.Height, nullptr); }, c.Want, c.Name);

    TDIBWriter writer(&target, TPixelFormat::pf8bit, 4, 3, nullptr);
    // The nearest invalid values on either side of the valid rows 0 to 2.
    for (int row : {-1, 3})
        ExpectFailure<EInvalidGraphicOperation>([&] { writer.RowAt(row); }, "Scan line index out of range",
                                                "writer row " + std::to_string(row));

    // 65535 rows of 65536 bytes: more than an image's 32-bit block size can describe.
    TDIBWriter huge(&target, TPixelFormat::pf8bit, 65535, 65535, nullptr);
    // The constructor accepts this size, and the failure comes with the first row request. The
    // block would need 65536 x 65535 = 4,294,901,760 bytes, about twice the largest signed 32-bit
    // value.
    ExpectFailure<EOutOfMemory>([&] { huge.RowAt(0); }, "Failed to allocate memory for GIF DIB", "huge writer");
    EXPECT_EQ(huge.InfoBlock, nullptr) << "no half-built blocks are kept";
    EXPECT_EQ(huge.PixelBlock, nullptr);
}

// A reader converts the caller's bitmap to its row format and hands out rows in that layout.
TEST(DIBReader, ConvertsTheBitmapToEachRowFormat)
{
    const TPixelFormat formats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                    TPixelFormat::pf24bit};
    for (TPixelFormat format : formats) {
        SCOPED_TRACE(BitsPerPixelOf(format));
        // Black and white survive every conversion, so every pixel can be checked.
        TBitmap bitmap(11, 2, TPixelFormat::pfDevice);
        // White falls on columns 0, 3, 6 and 9 of row 0 and on 2, 5 and 8 of row 1, so swapped
        // rows are noticed. A width of 11 ends in the middle of a byte at both 1 and 4 bits per
        // pixel.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 11; ++x)
                bitmap.SetPixelColor(x, y, (x + y) % 3 == 0 ? RGBColor(255, 255, 255) : RGBColor(0, 0, 0));
        TDIBReader reader(&bitmap, format);
        // The reader works on the caller's object, not on a copy, which is why the format check on
        // the bitmap itself holds.
        EXPECT_EQ(reader.TargetBitmap, &bitmap);
        ASSERT_EQ(bitmap.PixelFormat(), format) << "the caller's bitmap is converted";
        for (int y = 0; y < 2; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(reader.RowAt(y));
            for (int x = 0; x < 11; ++x) {
                TColor want = (x + y) % 3 == 0 ? RGBColor(255, 255, 255) : RGBColor(0, 0, 0);
                TColor got;
                if (format == TPixelFormat::pf24bit) {
                    got = RGBColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
                } else {
                    // Packed pixels start at the high end of a byte. At 4 bits, x = 3 is the low
                    // half of byte 1; at 1 bit, x = 10 is byte 1 shifted right by 7 - 2 = 5.
                    int index = format == TPixelFormat::pf8bit   ? row[x]
                                : format == TPixelFormat::pf4bit ? (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15
                                                                 : (row[x / 8] >> (7 - x % 8)) & 1;
                    // The index is resolved through the bitmap's palette, so the test does not
                    // depend on which entries the conversion gives to black and white.
                    const TPaletteEntry& e = bitmap.Palette()->Entries[std::size_t(index)];
                    got = RGBColor(e.peRed, e.peGreen, e.peBlue);
                }
                ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << ")";
            }
        }
        ExpectFailure<EInvalidGraphicOperation>([&] { reader.RowAt(2); }, "Scan line index out of range",
                                                "reader row 2");
    }
}

TEST(DIBReader, A24BitReaderConvertsAPaletteBitmapKeepingItsColours)
{
    TBitmap bitmap(3, 1, TPixelFormat::pf8bit);
    bitmap.SetPalette(std::make_unique<TPalette>(std::vector<TPaletteEntry>{{10, 20, 30, 0}, {40, 50, 60, 0}}));
    // Used only before the reader exists: the conversion changes a pixel from one byte to three,
    // so later reads go through the reader.
    auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(0));
    row[0] = 1;
    row[1] = 0;
    row[2] = 1;
    TDIBReader reader(&bitmap, TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Indexes 1, 0, 1 become (40, 50, 60), (10, 20, 30), (40, 50, 60), stored blue first: 0x3c,
    // 0x32, 0x28 is 60, 50, 40.
    EXPECT_EQ(std::memcmp(reader.RowAt(0), "\x3c\x32\x28\x1e\x14\x0a\x3c\x32\x28", 9), 0);
}
