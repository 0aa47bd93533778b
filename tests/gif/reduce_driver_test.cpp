// The colour reduction driver: the palette each reduction method gives, the pixels it writes
// in serpentine order, and the empty results and errors of unusable arguments.
#include "gif/reduce/driver.h"

#include "gif/messages.h"
#include "gif/reduce/dither.h"
#include "gif/reduce/lookup.h"
#include "gif/reduce/octree.h"
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <sstream>

using namespace animora;

namespace {

// A 24-bit picture of `width` x `height` whose pixel (x, y) has the colour `color(x, y)`.
std::unique_ptr<TBitmap> Picture24(int width, int height, const std::function<TColor(int, int)>& color)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixelColor(x, y, color(x, y));
    return bitmap;
}

TColor Gradient(int x, int y)
{
    return RGBColor(std::uint8_t(x * 17), std::uint8_t(y * 17), std::uint8_t(255 - x * 8));
}

std::uint8_t IndexAt(TBitmap& bitmap, int x, int y)
{
    return static_cast<const std::uint8_t*>(bitmap.ScanLine(y))[x];
}

std::vector<std::vector<int>> Indexes(TBitmap& bitmap)
{
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < bitmap.Width(); ++x)
            rows.back().push_back(IndexAt(bitmap, x, y));
    }
    return rows;
}

bool SameColours(const TPaletteEntry& a, const TPaletteEntry& b)
{
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

// Each method's palette: the result's colour table starts with exactly the method's palette,
// has 256 entries, and every pixel indexes one of the method's entries.
TEST(ReduceToPalette, EachMethodGivesItsPalette)
{
    TPalette custom({{1, 2, 3, 0}, {200, 100, 50, 0}, {9, 9, 9, 0}, {255, 255, 255, 0}, {0, 128, 0, 0}});
    struct Case {
        TReductionMethod Method;
        int Entries;
        std::function<TPaletteHandle(TBitmap&)> Expected; // from a copy of the source
    };
    const std::vector<Case> cases = {
        {TReductionMethod::SystemColors20, 20, [](TBitmap&) { return MakeSystemColorsPalette(); }},
        {TReductionMethod::Halftone256, 256, [](TBitmap&) { return MakeHalftonePalette(); }},
        {TReductionMethod::SystemGrayScale, 4, [](TBitmap&) { return MakeFourGrayPalette(); }},
        {TReductionMethod::Monochrome, 2, [](TBitmap&) { return MakeBlackWhitePalette(); }},
        {TReductionMethod::GrayScale, 256, [](TBitmap&) { return MakeGrayRampPalette(); }},
        {TReductionMethod::Netscape216, 216, [](TBitmap&) { return MakeCubePalette(); }},
        {TReductionMethod::Quantize, 8,
         [](TBitmap& copy) {
             TDIBReader reader(&copy, TPixelFormat::pf24bit);
             return BuildOptimizedPalette(reader, 8, 8, false);
         }},
        {TReductionMethod::QuantizeWithSystemColors, 256,
         [](TBitmap& copy) { return BuildOptimizedPaletteFromBitmap(copy, 256, 8, true); }},
        {TReductionMethod::CustomPalette, 5, [&](TBitmap&) { return MakePaletteCopy(&custom); }},
    };
    for (const Case& c : cases) {
        auto source = Picture24(16, 12, Gradient);
        auto copy = Picture24(16, 12, Gradient);
        TPaletteHandle expected = c.Expected(*copy);
        ASSERT_EQ(expected->EntryCount(), c.Entries) << int(c.Method);

        auto result = ReduceToPalette(*source, c.Method, TDitherKind::Stucki, &custom, 3);
        ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit) << int(c.Method);
        ASSERT_EQ(result->Width(), 16);
        ASSERT_EQ(result->Height(), 12);
        const TPalette* table = result->Palette();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->EntryCount(), 256) << int(c.Method);
        for (int i = 0; i < 256; ++i) {
            TPaletteEntry want = i < c.Entries ? expected->Entries[std::size_t(i)] : TPaletteEntry{};
            EXPECT_TRUE(SameColours(table->Entries[std::size_t(i)], want))
                << "method " << int(c.Method) << " entry " << i << ": got " << int(table->Entries[i].peRed) << ","
                << int(table->Entries[i].peGreen) << "," << int(table->Entries[i].peBlue) << " want " << int(want.peRed)
                << "," << int(want.peGreen) << "," << int(want.peBlue);
        }
        for (const auto& row : Indexes(*result))
            for (int index : row)
                EXPECT_LT(index, c.Entries) << int(c.Method);
        // The source was converted to 24 bits in place; its picture is the same.
        EXPECT_EQ(source->PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(source->PixelColor(3, 4), Gradient(3, 4));
    }
}

// The driver walks each row in the engine's direction and stores every index at its own
// column: the result equals a direct run of the same engine and lookup over the pixels, for
// every dither kind, on a picture wide and tall enough for every kernel.
TEST(ReduceToPalette, PixelsFollowTheEngineInSerpentineOrder)
{
    std::mt19937 random(7);
    std::vector<TColor> colours(9 * 6);
    for (TColor& colour : colours)
        colour = random() & 0xFFFFFF;
    for (TDitherKind kind : AllDitherKinds) {
        auto source = Picture24(9, 6, [&](int x, int y) { return colours[std::size_t(y * 9 + x)]; });
        auto result = ReduceToPalette(*source, TReductionMethod::Netscape216, kind, nullptr, 8);

        TNetscapeColorLookup lookup(nullptr);
        auto engine = CreateDitherEngine(kind, 9, lookup);
        std::vector<std::vector<int>> want(6, std::vector<int>(9));
        for (int y = 0; y < 6; ++y) {
            for (int x = engine->CurrentColumn(); x >= 0 && x < 9; x = engine->CurrentColumn()) {
                TColor c = colours[std::size_t(y * 9 + x)];
                std::uint8_t mr, mg, mb;
                want[std::size_t(y)][std::size_t(x)] =
                    engine->QuantizePixel(GetRValue(c), GetGValue(c), GetBValue(c), mr, mg, mb);
            }
            engine->StartNextRow();
        }
        EXPECT_EQ(Indexes(*result), want) << engine->ClassName();
    }
}

// Stucki with the nearest-entry search (the standard save's pair) has a loop of its own in the
// driver: it must give exactly the engine's indexes, on noise that spreads large errors, at widths
// and heights from one pixel up, and on palettes that leave the errors at their extremes (a
// white picture under black alone piles up the largest sums the kernel can spread, a black one
// under white the most negative; black and white alone under flat grays swing between both).
TEST(ReduceToPalette, StuckiWithTheNearestSearchFollowsTheEngine)
{
    std::mt19937 random(11);
    std::vector<TPaletteEntry> entries(200);
    for (TPaletteEntry& e : entries)
        e = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0};
    const struct {
        const char* Name;
        TPalette Palette;
        std::function<TColor()> Colour;
    } cases[] = {
        {"random palette, noise", TPalette(entries), [&] { return TColor(random() & 0xFFFFFF); }},
        {"four dark entries, noise", TPalette({{0, 0, 0, 0}, {40, 0, 10, 0}, {0, 30, 20, 0}, {20, 20, 0, 0}}),
         [&] { return TColor(random() & 0xFFFFFF); }},
        {"four light entries, noise",
         TPalette({{255, 255, 255, 0}, {215, 255, 245, 0}, {255, 225, 235, 0}, {235, 235, 255, 0}}),
         [&] { return TColor(random() & 0xFFFFFF); }},
        {"black and white, grays", TPalette({{0, 0, 0, 0}, {255, 255, 255, 0}}),
         [&] {
             auto v = std::uint8_t(random() % 256);
             return RGBColor(v, std::uint8_t(255 - v), v);
         }},
    };
    struct Size {
        int Width, Height;
    };
    for (const auto& c : cases) {
        for (const Size size : {Size{1, 1}, Size{1, 7}, Size{7, 1}, Size{2, 2}, Size{37, 23}, Size{200, 150}}) {
            std::vector<TColor> colours(std::size_t(size.Width * size.Height));
            for (TColor& colour : colours)
                colour = c.Colour();
            auto source = Picture24(size.Width, size.Height,
                                    [&](int x, int y) { return colours[std::size_t(y * size.Width + x)]; });
            auto result = ReduceToPalette(*source, TReductionMethod::CustomPalette, TDitherKind::Stucki, &c.Palette, 8);

            TSlowColorLookup lookup(&c.Palette);
            TStuckiDitherer engine(size.Width, lookup);
            std::vector<std::vector<int>> want(std::size_t(size.Height), std::vector<int>(std::size_t(size.Width)));
            for (int y = 0; y < size.Height; ++y) {
                for (int x = engine.CurrentColumn(); x >= 0 && x < size.Width; x = engine.CurrentColumn()) {
                    TColor colour = colours[std::size_t(y * size.Width + x)];
                    std::uint8_t mr, mg, mb;
                    want[std::size_t(y)][std::size_t(x)] =
                        engine.QuantizePixel(GetRValue(colour), GetGValue(colour), GetBValue(colour), mr, mg, mb);
                }
                engine.StartNextRow();
            }
            EXPECT_EQ(Indexes(*result), want) << c.Name << ", " << size.Width << " x " << size.Height;
        }
    }
}

// Hand-computed: mid gray (128) under black and white with Floyd-Steinberg. Row 0 runs left to
// right: white (error -127); 128 + (7 x -127 + 8) div 16 = 73, black (error 73);
// 128 + (7 x 73 + 8) div 16 = 160, white (error -95).
TEST(ReduceToPalette, MonochromeFloydSteinbergOnMidGray)
{
    // Next-row errors: column 0: 5(-127) + 3(73) = -416; column 1: -127 + 5(73) + 3(-95) = -47;
    // column 2: 73 + 5(-95) = -402. Row 1, right to left: column 2: 128 + (-402 + 8) div 16 =
    // 104 black (error 104, carry 728); column 1: 128 + (-47 + 728 + 8) div 16 = 171 white
    // (error -84, carry -588); column 0: 128 + (-416 - 588 + 8) div 16 = 66 black.
    auto source = Picture24(3, 2, [](int, int) { return RGBColor(128, 128, 128); });
    auto result = ReduceToPalette(*source, TReductionMethod::Monochrome, TDitherKind::FloydSteinberg, nullptr, 8);
    EXPECT_EQ(Indexes(*result), (std::vector<std::vector<int>>{{1, 0, 1}, {0, 1, 0}}));
    const TPalette* table = result->Palette();
    EXPECT_TRUE(SameColours(table->Entries[0], TPaletteEntry{0, 0, 0, 0}));
    EXPECT_TRUE(SameColours(table->Entries[1], TPaletteEntry{255, 255, 255, 0}));
    EXPECT_TRUE(SameColours(table->Entries[2], TPaletteEntry{}));
}

TEST(ReduceToPalette, NetscapeNearestAndSingleColumn)
{
    // Pure red is cube entry 36 x 5 = 180; a picture one pixel wide runs every row on column 0.
    auto source = Picture24(1, 3, [](int, int y) { return y == 1 ? RGBColor(0, 0, 255) : RGBColor(255, 0, 0); });
    auto result = ReduceToPalette(*source, TReductionMethod::Netscape216, TDitherKind::Nearest, nullptr, 8);
    EXPECT_EQ(Indexes(*result), (std::vector<std::vector<int>>{{180}, {5}, {180}}));
    auto dithered = ReduceToPalette(*source, TReductionMethod::Netscape216, TDitherKind::StevensonArce, nullptr, 8);
    EXPECT_EQ(Indexes(*dithered), (std::vector<std::vector<int>>{{180}, {5}, {180}}));
}

TEST(ReduceToPalette, NoReductionCopiesAt24BitsAndLeavesTheSource)
{
    TBitmap source(2, 2, TPixelFormat::pf8bit);
    source.SetPalette(std::make_unique<TPalette>(std::vector<TPaletteEntry>{{10, 20, 30, 0}, {40, 50, 60, 0}}));
    static_cast<std::uint8_t*>(source.ScanLine(1))[1] = 1;
    auto result = ReduceToPalette(source, TReductionMethod::NoReduction, TDitherKind(99), nullptr, 0);
    EXPECT_EQ(result->PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(result->PixelColor(0, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(result->PixelColor(1, 1), RGBColor(40, 50, 60));
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf8bit);
}

// Unusable arguments give an empty bitmap and no error; the source is 24-bit afterwards all
// the same, since it is converted before the palette is made.
TEST(ReduceToPalette, UnusableArgumentsGiveAnEmptyBitmap)
{
    struct Case {
        TReductionMethod Method;
        TDitherKind Dither;
        const char* What;
    };
    for (Case c : std::vector<Case>{
             {TReductionMethod(10), TDitherKind::Nearest, "method 10"},
             {TReductionMethod::Netscape216, TDitherKind(std::size(AllDitherKinds)), "a dither kind after the last"},
             {TReductionMethod::CustomPalette, TDitherKind::Stucki, "no custom palette"}}) {
        TBitmap source(4, 3, TPixelFormat::pf32bit);
        auto result = ReduceToPalette(source, c.Method, c.Dither, nullptr, 8);
        ASSERT_NE(result, nullptr) << c.What;
        EXPECT_TRUE(result->Empty()) << c.What;
        EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit) << c.What;
    }
    TPalette empty;
    TBitmap source(4, 3, TPixelFormat::pf24bit);
    EXPECT_TRUE(ReduceToPalette(source, TReductionMethod::CustomPalette, TDitherKind::Stucki, &empty, 8)->Empty());
}

TEST(ReduceToPalette, RefusedArguments)
{
    // PaletteBits counts for Quantize only, and is refused there before the source changes.
    for (int bits : {0, 9, -1, 32}) {
        TBitmap source(4, 3, TPixelFormat::pf32bit);
        try {
            ReduceToPalette(source, TReductionMethod::Quantize, TDitherKind::Nearest, nullptr, bits);
            ADD_FAILURE() << "bits " << bits << ": no error";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "PaletteBits must be from 1 to 8") << "bits " << bits;
        }
        EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf32bit);
    }
    TBitmap other(4, 3, TPixelFormat::pf24bit);
    EXPECT_EQ(ReduceToPalette(other, TReductionMethod::Netscape216, TDitherKind::Nearest, nullptr, 0)->Width(), 4);

    // A picture without pixels has no dimensions to reduce.
    for (auto [width, height] : std::vector<std::pair<int, int>>{{0, 0}, {5, 0}, {0, 5}}) {
        TBitmap source(width, height, TPixelFormat::pf24bit);
        try {
            ReduceToPalette(source, TReductionMethod::QuantizeWithSystemColors, TDitherKind::Stucki, nullptr, 8);
            ADD_FAILURE() << width << " x " << height << ": no error";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Invalid image dimensions");
        }
    }
}

} // namespace
