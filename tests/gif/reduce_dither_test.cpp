// The dithering engines: where each kernel puts a pixel's error, in both directions of travel,
// how the accumulated error is rounded and clamped, and the Floyd-Steinberg carries.
#include "gif/reduce/dither.h"
#include "gif/reduce/lookup.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

using namespace animora;

namespace {

// A lookup that hands every colour back unchanged, so that a pixel makes no error, except for
// the red value planted: a pixel asked with such a red gets a matched red that
// much lower, which plants that error at exactly that pixel. It records the colours it is asked,
// i.e. each pixel's colour after error correction.
class TEchoLookup : public TColorLookup {
public:
    explicit TEchoLookup(int plantedRed = -1, int error = 0) : TColorLookup(nullptr)
    {
        if (plantedRed >= 0)
            RedErrors[plantedRed] = error;
        ColorCount = 256;
    }

    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override
    {
        Asked.push_back({red, green, blue});
        auto planted = RedErrors.find(red);
        matchedRed = std::uint8_t(planted == RedErrors.end() ? red : red - planted->second);
        matchedGreen = green;
        matchedBlue = blue;
        return red;
    }

    struct Rgb {
        int R, G, B;
    };
    std::map<int, int> RedErrors;
    std::vector<Rgb> Asked;
};

// Black (index 0) or white (index 1) per pixel, by the mean of the channels.
class TBlackWhiteLookup : public TColorLookup {
public:
    TBlackWhiteLookup() : TColorLookup(nullptr) { ColorCount = 2; }
    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override
    {
        bool white = red + green + blue >= 3 * 128;
        matchedRed = matchedGreen = matchedBlue = white ? 255 : 0;
        return white ? 1 : 0;
    }
};

using Picture = std::vector<std::vector<int>>; // gray values by row and column

// Drives `engine` over the gray picture `red` by the calling protocol and returns, per row and
// column, the indexes it gave (the echo lookup gives the corrected red as index).
Picture Dither(TDitherEngine& engine, const Picture& red)
{
    Picture out(red.size(), std::vector<int>(red[0].size(), -1));
    for (std::size_t row = 0; row < red.size(); ++row) {
        int width = int(red[row].size());
        int expectedStart = row % 2 == 0 ? 0 : width - 1;
        EXPECT_EQ(engine.CurrentColumn(), expectedStart) << "row " << row;
        while (engine.CurrentColumn() >= 0 && engine.CurrentColumn() < width) {
            int column = engine.CurrentColumn();
            std::uint8_t v = std::uint8_t(red[row][std::size_t(column)]);
            std::uint8_t mr, mg, mb;
            out[row][std::size_t(column)] = engine.QuantizePixel(v, v, v, mr, mg, mb);
        }
        engine.StartNextRow();
    }
    return out;
}

std::string Show(const Picture& picture)
{
    std::ostringstream text;
    for (const auto& row : picture) {
        for (int value : row)
            text << value << ' ';
        text << '\n';
    }
    return text.str();
}

struct KernelCase {
    TDitherKind Kind;
    int Denominator;
    // Weights by (rows below, pixels ahead), d from -3 to +3; row 0 holds only the weights ahead.
    std::vector<std::vector<int>> Weights;
};

const std::vector<KernelCase> Kernels = {
    {TDitherKind::FloydSteinberg, 16, {{0, 0, 0, 0, 7, 0, 0}, {0, 0, 3, 5, 1, 0, 0}}},
    {TDitherKind::Stucki, 42, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}, {0, 1, 2, 4, 2, 1, 0}}},
    {TDitherKind::Sierra, 32, {{0, 0, 0, 0, 5, 3, 0}, {0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}}},
    {TDitherKind::JarvisJudiceNinke, 48, {{0, 0, 0, 0, 7, 5, 0}, {0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}}},
    {TDitherKind::StevensonArce,
     200,
     {{0, 0, 0, 0, 0, 32, 0}, {12, 0, 26, 0, 30, 0, 16}, {0, 12, 0, 26, 0, 12, 0}, {5, 0, 12, 0, 12, 0, 5}}},
    {TDitherKind::Burkes, 32, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}}},
};

// One planted error of exactly the denominator at column 3 of a 7-pixel-wide picture, in a
// left-to-right row (row 0) and in a right-to-left row (row 1). Every other pixel matches its
// colour exactly, so each later pixel's corrected red is its own 100 plus exactly the kernel
// weight at its position: the whole kernel can be read off the output, mirrored on the
// right-to-left row.
TEST(DitherKernels, OnePlantedErrorSpreadsByTheKernelInBothDirections)
{
    for (const KernelCase& kernel : Kernels) {
        for (int plantedRow : {0, 1}) {
            const int width = 7, height = 6, column = 3, planted = 250;
            Picture red(height, std::vector<int>(width, 100));
            red[std::size_t(plantedRow)][column] = planted;
            TEchoLookup lookup(planted, kernel.Denominator);
            auto engine = CreateDitherEngine(kernel.Kind, width, lookup);
            ASSERT_NE(engine, nullptr);
            Picture got = Dither(*engine, red);

            Picture want = red;
            int ahead = plantedRow % 2 == 0 ? 1 : -1;
            for (std::size_t r = 0; r < kernel.Weights.size(); ++r)
                for (int d = -3; d <= 3; ++d) {
                    int c = column + d * ahead;
                    if (c >= 0 && c < width)
                        want[std::size_t(plantedRow) + r][std::size_t(c)] += kernel.Weights[r][std::size_t(d + 3)];
                }
            EXPECT_EQ(got, want) << engine->ClassName() << ", planted in row " << plantedRow << "\ngot:\n"
                                 << Show(got) << "want:\n"
                                 << Show(want);
        }
    }
}

// Nearest keeps nothing: the planted error is forgotten.
TEST(DitherKernels, NearestStoresNoError)
{
    Picture red(3, std::vector<int>(4, 100));
    red[0][0] = 250;
    TEchoLookup lookup(250, 40);
    TDitherEngine engine(4, lookup);
    EXPECT_EQ(Dither(engine, red), red);
}

// A picture made of palette colours only comes out the same under every engine, and a picture
// one pixel wide works: the sideways errors fall into the margins and are never read.
TEST(DitherKernels, ExactColoursAndSingleColumnPictures)
{
    for (TDitherKind kind : AllDitherKinds) {
        TBlackWhiteLookup lookup;
        Picture bw = {{0, 255, 0}, {255, 255, 0}, {0, 0, 255}};
        auto engine = CreateDitherEngine(kind, 3, lookup);
        Picture got = Dither(*engine, bw);
        Picture want = {{0, 1, 0}, {1, 1, 0}, {0, 0, 1}};
        EXPECT_EQ(got, want) << engine->ClassName();

        // A column of mid gray: the errors passed straight down alternate black and white; the
        // Stevenson-Arce kernel has no weight straight below on the next row.
        auto narrow = CreateDitherEngine(kind, 1, lookup);
        Picture column = Dither(*narrow, Picture(4, std::vector<int>(1, 128)));
        Picture wantColumn = kind == TDitherKind::Nearest         ? Picture{{1}, {1}, {1}, {1}}
                             : kind == TDitherKind::StevensonArce ? Picture{{1}, {1}, {0}, {0}}
                                                                  : Picture{{1}, {0}, {1}, {0}};
        EXPECT_EQ(column, wantColumn) << narrow->ClassName() << "\n" << Show(column);
    }
}

// Every listed kind has an engine and the value after the last one listed has none, so a kind
// added to the engines but not to AllDitherKinds (which the other tests iterate) fails here.
TEST(DitherKernels, CreateDitherEngineRefusesUnknownKinds)
{
    TEchoLookup lookup;
    for (TDitherKind kind : AllDitherKinds)
        EXPECT_NE(CreateDitherEngine(kind, 4, lookup), nullptr) << int(kind);
    EXPECT_EQ(CreateDitherEngine(TDitherKind(std::size(AllDitherKinds)), 4, lookup), nullptr);
    EXPECT_EQ(CreateDitherEngine(TDitherKind(255), 4, lookup), nullptr);
}

// The accumulated error is rounded by adding half the denominator and dividing with truncation
// toward zero: under Stucki a planted error e reaches the next pixel as 8e, read as
// (8e + 21) div 42.
TEST(DitherRounding, HalfTheDenominatorThenTruncation)
{
    struct Case {
        int Error;
        int Want; // corrected red of the next pixel (value 100)
    };
    // 8 * 10 = 80 -> (80 + 21) div 42 = 2; 8 * -5 = -40 -> (-19) div 42 = 0;
    // 8 * -8 = -64 -> (-43) div 42 = -1; 8 * 3 = 24 -> 45 div 42 = 1; 8 * 2 = 16 -> 37 div 42 = 0.
    for (Case c : std::vector<Case>{{10, 102}, {-5, 100}, {-8, 99}, {3, 101}, {2, 100}}) {
        TEchoLookup lookup(200, c.Error);
        TStuckiDitherer engine(3, lookup);
        Picture got = Dither(engine, {{200, 100, 100}});
        EXPECT_EQ(got[0][1], c.Want) << "error " << c.Error;
    }
}

// A corrected value beyond 0..255 is clamped before the lookup, and the error is taken from the
// clamped value: 250 + 8 lands at 255, and with an exact match no error is left over.
TEST(DitherRounding, ClampsBeforeTheLookup)
{
    // 250 + (8 * 42 + 21) div 42 = 258 is clamped to 255 and matched exactly, so the next pixel
    // gets only the planted error's 4/42 share.
    TEchoLookup lookup(100, 42);
    TStuckiDitherer engine(3, lookup);
    Picture got = Dither(engine, {{100, 250, 250}, {5, 5, 5}});
    EXPECT_EQ(got, Picture({{100, 255, 254}, {13, 9, 7}})) << Show(got);
    ASSERT_EQ(lookup.Asked.size(), 6u);
    EXPECT_EQ(lookup.Asked[1].G, 250); // the other channels carried nothing

    // 3 - 37 is clamped to 0.
    TEchoLookup negative(10, -200);
    TStuckiDitherer down(2, negative);
    EXPECT_EQ(Dither(down, {{10, 3}}), Picture({{10, 0}}));
}

// Floyd-Steinberg gathers the next row's error in three carries per channel; errors of every
// pixel of a row land on the nominal columns of the next row, the row's last column included,
// and an error meant for beyond the edge is dropped, not read back later.
TEST(DitherFloydSteinberg, CarriesLandEveryErrorOnItsColumn)
{
    // Errors of 16 at columns 0 and 3 of a 4-pixel left-to-right row.
    TEchoLookup lookup(200, 16);
    TFloydSteinbergDitherer engine(4, lookup);
    Picture got = Dither(engine, {{200, 100, 100, 200}, {100, 100, 100, 100}, {100, 100, 100, 100}});
    // Row 0: column 1 gets 7. Row 1 from column 0: 5 + 0 (column 0), 1 (column 1) from the
    // first error; 3 (column 2), 5 (column 3) from the last one; its 1/16 falls off the edge.
    EXPECT_EQ(got, Picture({{200, 107, 100, 200}, {105, 101, 103, 105}, {100, 100, 100, 100}})) << Show(got);

    // The same in a right-to-left row: errors of 16 at columns 3 (first pixel) and 0.
    TEchoLookup back(200, 16);
    TFloydSteinbergDitherer rtl(4, back);
    got = Dither(rtl, {{100, 100, 100, 100}, {200, 100, 100, 200}, {100, 100, 100, 100}, {100, 100, 100, 100}});
    EXPECT_EQ(got, Picture({{100, 100, 100, 100}, {200, 100, 107, 200}, {105, 103, 101, 105}, {100, 100, 100, 100}}))
        << Show(got);
}

// With the 6 x 6 x 6 cube a flat area of (25, 25, 25) comes out as black and (51, 51, 51): the
// first row stays black, since the error carried along one row never reaches the threshold 48.
TEST(DitherFloydSteinberg, FlatDarkGrayMixesBlackAndTheFirstCubeGray)
{
    TNetscapeColorLookup lookup(nullptr);
    TFloydSteinbergDitherer engine(8, lookup);
    Picture got = Dither(engine, Picture(4, std::vector<int>(8, 25)));
    EXPECT_EQ(got[0], std::vector<int>(8, 0));
    std::map<int, int> counts;
    for (const auto& row : got)
        for (int index : row)
            ++counts[index];
    EXPECT_EQ(counts.size(), 2u) << Show(got);
    EXPECT_GT(counts[43], 0) << Show(got); // entry 43 is (51, 51, 51)
}

// A skipped (transparent) pixel takes no error and spreads none, and it does not shift the
// errors of the pixels after it: they keep reading the slots of their own columns.
TEST(DitherSkipPixel, KeepsLaterPixelsOnTheirOwnColumns)
{
    for (TDitherKind kind :
         {TDitherKind::FloydSteinberg, TDitherKind::Stucki, TDitherKind::StevensonArce, TDitherKind::Burkes}) {
        // Row 0 plants an error at column 0; row 1 skips column 2 (right to left: its second pixel).
        TEchoLookup plain(250, 32);
        auto reference = CreateDitherEngine(kind, 5, plain);
        Picture full = Dither(*reference, {{250, 100, 100, 100, 100}, {100, 100, 100, 100, 100}});

        TEchoLookup lookup(250, 32);
        auto engine = CreateDitherEngine(kind, 5, lookup);
        Picture got(2, std::vector<int>(5, -1));
        for (int row = 0; row < 2; ++row) {
            while (engine->CurrentColumn() >= 0 && engine->CurrentColumn() < 5) {
                int column = engine->CurrentColumn();
                if (row == 1 && column == 3) {
                    engine->SkipPixel();
                    continue;
                }
                std::uint8_t v = row == 0 && column == 0 ? 250 : 100, mr, mg, mb;
                got[std::size_t(row)][std::size_t(column)] = engine->QuantizePixel(v, v, v, mr, mg, mb);
            }
            engine->StartNextRow();
        }
        Picture want = full;
        want[1][3] = -1;
        EXPECT_EQ(got, want) << engine->ClassName() << "\n" << Show(got) << "want\n" << Show(want);
    }
}

} // namespace
