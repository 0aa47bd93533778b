/*
 * Checks the lookups that turn an RGB colour into a palette index and the colour stored there,
 * along with the functions that build fixed palettes. Three lookups compute their answer by
 * formula; a fourth searches a palette handed to it. Queries go through one helper that gathers
 * index and colour, and the result is held against worked values, the matching generated palette,
 * or the palette's own nearest-entry search. The random tests use fixed seeds.
 */
#include "gif/reduce/lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace animora;

namespace {

// Channels are held as int rather than bytes so that they print as numbers and so that an index
// outside the byte range would still be visible.
struct Match {
    int Index;
    int Red, Green, Blue;
};

Match Ask(TColorLookup& lookup, int red, int green, int blue)
{
    // The outputs start at 1, 2, 3 so that a lookup that fails to write them shows up as a wrong
    // colour instead of passing by chance where black is expected.
    std::uint8_t r = 1, g = 2, b = 3;
    int index = lookup.MatchColor(std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue), r, g, b);
    return {index, r, g, b};
}

std::string Describe(const Match& m)
{
    return std::to_string(m.Index) + " (" + std::to_string(m.Red) + ", " + std::to_string(m.Green) + ", " +
           std::to_string(m.Blue) + ")";
}

struct FormulaCase {
    const char* Lookup;
    int Red, Green, Blue;
    Match Want;
};

// Any name other than the two tested here gives the monochrome lookup, so a new kind of case needs
// its own branch. The null palette means the answers must come from the formula alone.
std::unique_ptr<TColorLookup> MakeLookup(const std::string& name)
{
    if (name == "netscape")
        return std::make_unique<TNetscapeColorLookup>(nullptr);
    if (name == "gray")
        return std::make_unique<TGrayScaleLookup>(nullptr);
    return std::make_unique<TMonochromeLookup>(nullptr);
}

TPalette PaletteOf(std::vector<TPaletteEntry> entries)
{
    return TPalette(std::move(entries));
}

} // namespace

TEST(FormulaLookups, MatchTheirPalettesByFormula)
{
    // The cube index is 36 x red level + 6 x green level + blue level: (251, 98, 0) has levels 4,
    // 1, 0, giving 150. The gray answers fit (77 r + 150 g + 29 b) / 256 rounded down: pure red
    // gives 19635 / 256, hence 76. On the same scale pure green is 38250 and becomes white, while
    // red at 19635 and blue at 7395 stay black.
    const FormulaCase cases[] = {
        // The cube's levels switch 3 above each multiple of 51: 47 -> 0, 48 -> 1, 98 -> 1, 99 -> 2.
        {"netscape", 47, 48, 99, {8, 0, 51, 102}},
        {"netscape", 255, 0, 0, {180, 255, 0, 0}},
        {"netscape", 252, 252, 252, {215, 255, 255, 255}},
        {"netscape", 251, 98, 0, {4 * 36 + 6, 204, 51, 0}},
        {"netscape", 0, 0, 0, {0, 0, 0, 0}},
        {"gray", 0, 0, 255, {28, 28, 28, 28}},
        {"gray", 255, 255, 255, {255, 255, 255, 255}},
        {"gray", 255, 0, 0, {76, 76, 76, 76}},
        {"gray", 0, 255, 0, {149, 149, 149, 149}},
        // Brightness 32512 (127 x 256) is not above the threshold; 32768 is.
        {"mono", 127, 127, 127, {0, 0, 0, 0}},
        {"mono", 128, 128, 128, {1, 255, 255, 255}},
        {"mono", 0, 255, 0, {1, 255, 255, 255}},
        {"mono", 255, 0, 0, {0, 0, 0, 0}},
        {"mono", 0, 0, 255, {0, 0, 0, 0}},
    };
    for (const FormulaCase& c : cases) {
        auto lookup = MakeLookup(c.Lookup);
        Match got = Ask(*lookup, c.Red, c.Green, c.Blue);
        // The whole answer is compared in one expectation, so a failure prints both matches once
        // and the remaining cases still run.
        EXPECT_TRUE(got.Index == c.Want.Index && got.Red == c.Want.Red && got.Green == c.Want.Green &&
                    got.Blue == c.Want.Blue)
            << c.Lookup << " (" << c.Red << ", " << c.Green << ", " << c.Blue << "): got " << Describe(got) << ", want "
            << Describe(c.Want);
    }
    EXPECT_EQ(TNetscapeColorLookup(nullptr).ColorCount, 216);
    EXPECT_EQ(TGrayScaleLookup(nullptr).ColorCount, 256);
    EXPECT_EQ(TMonochromeLookup(nullptr).ColorCount, 2);
}

// Ties each formula to its generator: if either changed its levels or its order alone, the
// returned colour would no longer be the entry at the returned index.
TEST(FormulaLookups, MatchedColourIsTheEntryOfTheirOwnPalette)
{
    auto cube = MakeCubePalette();
    auto ramp = MakeGrayRampPalette();
    auto blackWhite = MakeBlackWhitePalette();
    TNetscapeColorLookup netscape(cube.get());
    TGrayScaleLookup gray(ramp.get());
    TMonochromeLookup mono(blackWhite.get());
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        int r = int(random() & 255), g = int(random() & 255), b = int(random() & 255);
        // Only the first element spells out its pair type; the list's element type is deduced from
        // it, and the other braced pairs convert to that.
        for (auto [lookup, palette] : {std::pair<TColorLookup*, TPalette*>{&netscape, cube.get()},
                                       {&gray, ramp.get()},
                                       {&mono, blackWhite.get()}}) {
            Match m = Ask(*lookup, r, g, b);
            // This has to stop the test before the element access below, which would otherwise
            // read past the end of the entries. Only the colour is compared after that, not the
            // entry's flags.
            ASSERT_LT(m.Index, palette->EntryCount());
            const TPaletteEntry& e = palette->Entries[std::size_t(m.Index)];
            ASSERT_TRUE(e.peRed == m.Red && e.peGreen == m.Green && e.peBlue == m.Blue)
                << "colour (" << r << ", " << g << ", " << b << "): got " << Describe(m) << ", palette entry is ("
                << int(e.peRed) << ", " << int(e.peGreen) << ", " << int(e.peBlue) << ")";
        }
    }
}

TEST(PaletteGenerators, GiveTheirExactEntries)
{
    auto cube = MakeCubePalette();
    ASSERT_EQ(cube->EntryCount(), 216);
    EXPECT_EQ(cube->Entries[215], (TPaletteEntry{255, 255, 255, 0}));
    // 43 = 36 + 6 + 1, level 1 in each channel. The next index, 101, has levels 2, 4 and 5, hence
    // 102, 204, 255.
    EXPECT_EQ(cube->Entries[43], (TPaletteEntry{51, 51, 51, 0}));
    EXPECT_EQ(cube->Entries[36 * 2 + 6 * 4 + 5], (TPaletteEntry{102, 204, 255, 0}));

    auto ramp = MakeGrayRampPalette();
    ASSERT_EQ(ramp->EntryCount(), 256);
    for (int i = 0; i < 256; ++i) {
        auto v = std::uint8_t(i);
        ASSERT_EQ(ramp->Entries[std::size_t(i)], (TPaletteEntry{v, v, v, PC_NOCOLLAPSE})) << "entry " << i;
    }

    EXPECT_EQ(MakeBlackWhitePalette()->Entries,
              (std::vector<TPaletteEntry>{{0, 0, 0, PC_NOCOLLAPSE}, {255, 255, 255, PC_NOCOLLAPSE}}));
    EXPECT_EQ(MakeFourGrayPalette()->Entries, (std::vector<TPaletteEntry>{{0, 0, 0, PC_NOCOLLAPSE},
                                                                          {128, 128, 128, PC_NOCOLLAPSE},
                                                                          {192, 192, 192, PC_NOCOLLAPSE},
                                                                          {255, 255, 255, PC_NOCOLLAPSE}}));

    auto system = MakeSystemColorsPalette();
    ASSERT_EQ(system->EntryCount(), 20);
    EXPECT_EQ(system->Entries, DefaultPalette().Entries);
    EXPECT_EQ(MakeHalftonePalette()->EntryCount(), 256);

    // A null source and an empty one both give null, so callers must check the result before using
    // it. A filled source gives a separate object with equal entries, flags included in the
    // sample.
    TPalette empty;
    EXPECT_EQ(MakePaletteCopy(nullptr), nullptr);
    EXPECT_EQ(MakePaletteCopy(&empty), nullptr);
    TPalette two = PaletteOf({{1, 2, 3, 0}, {4, 5, 6, PC_NOCOLLAPSE}});
    auto copy = MakePaletteCopy(&two);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &two);
    EXPECT_EQ(copy->Entries, two.Entries);
}

TEST(SlowColorLookup, CountsAndCopiesAtMost256Entries)
{
    TPalette empty;
    EXPECT_EQ(TSlowColorLookup(nullptr).ColorCount, 0);
    EXPECT_EQ(TSlowColorLookup(&empty).ColorCount, 0);
    EXPECT_TRUE(TSlowColorLookup(&empty).EntryCopy.empty());

    std::vector<TPaletteEntry> entries;
    // Red wraps after 255 but green keeps rising, so no two entries are equal: entry 24 is (24,
    // 12, 7) and entry 280 is (24, 140, 7). Among the first 256 entries green stops at 127.
    for (int i = 0; i < 300; ++i)
        entries.push_back({std::uint8_t(i), std::uint8_t(i / 2), 7, 0});
    TPalette big(entries);
    TSlowColorLookup lookup(&big);
    EXPECT_EQ(lookup.ColorCount, 256);
    // The lookup keeps the caller's pointer to the full palette, while its own copy of the entries
    // is cut to 256.
    EXPECT_EQ(lookup.SourcePalette, &big);
    EXPECT_EQ(lookup.EntryCopy, std::vector<TPaletteEntry>(entries.begin(), entries.begin() + 256));
    // Entry 280 is (24, 140, 7) exactly, but an index byte cannot name it: the nearest of the
    // first 256 entries is chosen instead, never an index that wrapped around.
    Match m = Ask(lookup, 24, 140, 7);
    EXPECT_LT(m.Index, 256);
    // The reference search runs on a palette made from the copied entries, so both sides choose
    // among the same 256 colours.
    EXPECT_EQ(m.Index, TPalette(lookup.EntryCopy).NearestIndex(RGBColor(24, 140, 7)));
}

TEST(SlowColorLookup, PicksTheNearestEntryAndTheLowestIndexOnTies)
{
    TPalette palette = PaletteOf({
        {0, 0, 0, 0},       // 0
        {10, 0, 0, 0},      // 1
        {200, 200, 200, 0}, // 2
        {0, 0, 0, 0},       // 3: repeats entry 0
        {255, 255, 255, 4}, // 4
        {200, 200, 200, 0}, // 5: repeats entry 2
        {100, 0, 255, 0},   // 6
    });
    // Distances are sums of squared channel differences. (5, 0, 0) is 25 away from entries 0, 1
    // and 3, so index 0 wins; (6, 0, 0) is 16 from entry 1 and 36 from entry 0.
    const struct {
        int Red, Green, Blue;
        Match Want;
    } cases[] = {
        {0, 0, 0, {0, 0, 0, 0}},             // exact colour held twice: the first entry
        {5, 0, 0, {0, 0, 0, 0}},             // halfway between 0 and 1: the lower index
        {6, 0, 0, {1, 10, 0, 0}},            // nearer to entry 1
        {200, 200, 200, {2, 200, 200, 200}}, // exact, before its repeat at 5
        {228, 228, 228, {4, 255, 255, 255}}, // 3 x 27^2 = 2187 to entry 4, 3 x 28^2 = 2352 to entry 2
        {100, 10, 240, {6, 100, 0, 255}},
    };
    TSlowColorLookup lookup(&palette);
    // Repeated colours are counted, so indexes keep the positions of the source palette.
    ASSERT_EQ(lookup.ColorCount, 7);
    for (const auto& c : cases) {
        Match got = Ask(lookup, c.Red, c.Green, c.Blue);
        const Match& want = c.Want;
        EXPECT_TRUE(got.Index == want.Index && got.Red == want.Red && got.Green == want.Green && got.Blue == want.Blue)
            << "colour (" << c.Red << ", " << c.Green << ", " << c.Blue << "): got " << Describe(got) << ", want "
            << Describe(want);
    }
}

// The pruned search must give exactly the exhaustive search's index on any palette, including
// palettes that repeat colours (quantized palettes fill up with black) and tight clusters where
// many entries are nearly equally near.
TEST(SlowColorLookup, AgreesWithExhaustiveSearch)
{
    // One generator feeds both palettes and queries, so adding or reordering a palette changes the
    // data drawn after it.
    std::mt19937 random(20261215);
    auto byte = [&](int lo, int hi) { return std::uint8_t(std::uniform_int_distribution<int>(lo, hi)(random)); };

    // The list is complete before the first lookup is built. Lookups hold a pointer to their
    // palette, and growing the vector could move its elements.
    std::vector<std::pair<std::string, TPalette>> palettes;
    {
        std::vector<TPaletteEntry> e;
        for (int i = 0; i < 256; ++i)
            e.push_back({byte(0, 255), byte(0, 255), byte(0, 255), 0});
        palettes.emplace_back("random 256", TPalette(e));
    }
    {
        // Twenty system colours around 100 picture colours and 136 blacks, as a quantized
        // palette of a simple picture looks.
        std::vector<TPaletteEntry> e(DefaultPalette().Entries.begin(), DefaultPalette().Entries.begin() + 10);
        for (int i = 0; i < 100; ++i)
            e.push_back({byte(0, 255), byte(0, 255), byte(0, 255), 0});
        // Pads the 110 entries so far to 246 with 136 blacks; the last ten system colours then
        // bring the total to 256.
        e.resize(246, TPaletteEntry{0, 0, 0, PC_NOCOLLAPSE});
        e.insert(e.end(), DefaultPalette().Entries.begin() + 10, DefaultPalette().Entries.end());
        palettes.emplace_back("system framed", TPalette(e));
    }
    {
        std::vector<TPaletteEntry> e;
        // The ranges allow only 5 x 4 x 4 = 80 colours, so at least 176 of the 256 entries are
        // repeats and the lowest-index rule is put to work.
        for (int i = 0; i < 256; ++i)
            e.push_back({byte(120, 124), byte(60, 63), byte(0, 3), 0});
        palettes.emplace_back("tight cluster with repeats", TPalette(e));
    }
    {
        std::vector<TPaletteEntry> e;
        // Grays 0 to 234 in steps of 6, each held twice. Gray 3 is equally far from entries 0 to 3
        // and must give 0.
        for (int i = 0; i < 40; ++i) {
            auto v = std::uint8_t(i * 6);
            e.push_back({v, v, v, 0});
            e.push_back({v, v, v, 0});
        }
        palettes.emplace_back("repeated grays", TPalette(e));
    }
    // With a single entry the answer must be index 0 however far away the colour is.
    palettes.emplace_back("one entry", PaletteOf({{9, 200, 31, 0}}));
    palettes.emplace_back("two entries", PaletteOf({{0, 0, 0, 0}, {255, 255, 255, 0}}));
    palettes.emplace_back("cube", *MakeCubePalette());

    for (const auto& [name, palette] : palettes) {
        TSlowColorLookup lookup(&palette);
        // A failed assertion returns from this lambda only, so the loops go on to the next colour.
        // Arguments must lie in 0 to 255 because the casts wrap; the loop around the entries
        // therefore clamps, and black with d = 1 asks for (1, 0, 1).
        auto check = [&](int r, int g, int b) {
            Match got = Ask(lookup, r, g, b);
            int want = palette.NearestIndex(RGBColor(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
            const TPaletteEntry& e = palette.Entries[std::size_t(want)];
            ASSERT_TRUE(got.Index == want && got.Red == e.peRed && got.Green == e.peGreen && got.Blue == e.peBlue)
                << name << ", colour (" << r << ", " << g << ", " << b << "): got " << Describe(got) << ", want "
                << want;
        };
        for (int i = 0; i < 100000; ++i)
            check(byte(0, 255), byte(0, 255), byte(0, 255));
        // Colours on and right beside the entries, where ties and cube borders meet.
        for (const TPaletteEntry& e : palette.Entries)
            for (int d = -2; d <= 2; ++d)
                check(std::clamp(e.peRed + d, 0, 255), std::clamp(e.peGreen - d, 0, 255),
                      std::clamp(e.peBlue + d, 0, 255));
    }
}
