// The quality reduction: its palette refinement, its exact nearest-colour search, its dithering
// of flat areas and its steadiness across the frames of an animation.
#include "gif/reduce/driver.h"
#include "gif/reduce/quality.h"
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

using namespace animora;

namespace {

using TPixelRule = std::function<void(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b)>;

std::unique_ptr<TBitmap> MakePicture(int width, int height, const TPixelRule& rule)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x)
            rule(x, y, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return bitmap;
}

// Smooth colour gradients with a soft disc and a little noise, like a photo: far more than 256
// colours.
void PhotoLike(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b)
{
    const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28;
    const double d = std::hypot(x - 40.0, y - 30.0);
    r = std::uint8_t(std::min(255.0, x * 2.0 + noise));
    g = std::uint8_t(std::min(255.0, y * 3.0 + (d < 20 ? 90 : 0)));
    b = std::uint8_t(std::min(255.0, 128 + 60 * std::sin(x * 0.05 + y * 0.03) + noise));
}

std::vector<std::uint8_t> Indexes(TBitmap& bitmap)
{
    std::vector<std::uint8_t> all;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        all.insert(all.end(), row, row + bitmap.Width());
    }
    return all;
}

std::vector<TPaletteEntry> Entries(const TBitmap& bitmap)
{
    return bitmap.Palette()->Entries;
}

// The mean squared error over red, green and blue between a 24-bit picture and an 8-bit one.
double MeanSquaredError(TBitmap& truth, TBitmap& reduced)
{
    const TPalette* palette = reduced.Palette();
    double sum = 0;
    for (int y = 0; y < truth.Height(); ++y) {
        const auto* t = static_cast<const std::uint8_t*>(truth.ScanLine(y));
        const auto* r = static_cast<const std::uint8_t*>(reduced.ScanLine(y));
        for (int x = 0; x < truth.Width(); ++x) {
            const TPaletteEntry& e = palette->Entries[r[x]];
            const double dr = t[3 * x + 2] - e.peRed, dg = t[3 * x + 1] - e.peGreen, db = t[3 * x] - e.peBlue;
            sum += dr * dr + dg * dg + db * db;
        }
    }
    return sum / (3.0 * truth.Width() * truth.Height());
}

} // namespace

TEST(QualityReduction, RefinedPaletteIsNeverWorseThanTheOctree)
{
    struct Case {
        const char* Name;
        int Width, Height;
        TPixelRule Rule;
    } cases[] = {
        {"photo-like", 120, 90, PhotoLike},
        {"noise", 64, 64,
         [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
             const unsigned h = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
             r = std::uint8_t(h), g = std::uint8_t(h >> 8), b = std::uint8_t(h >> 16);
         }},
        {"grey ramp", 300, 2,
         [](int x, int, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
             r = g = b = std::uint8_t(x * 255 / 299);
         }},
        {"one column", 1, 200,
         [](int, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
             r = std::uint8_t(y), g = std::uint8_t(255 - y), b = 7;
         }},
    };
    // Both ways the quality path refines: every pixel alike by plain distance, and smooth areas
    // favoured by the palette's weights.
    for (const bool favourSmooth : {false, true}) {
        const TColorWeights weights = favourSmooth ? PaletteColorWeights() : QualityColorWeights();
        for (const Case& c : cases) {
            for (int colors : {256, 16, 2}) {
                auto picture = MakePicture(c.Width, c.Height, c.Rule);
                const TColorHistogram histogram = BuildColorHistogram(*picture, favourSmooth);
                const std::vector<TQualityColor> octree = OctreePalette(*picture, colors);
                ASSERT_FALSE(octree.empty()) << c.Name;
                double reported = -1;
                const std::vector<TQualityColor> refined = RefinePalette(histogram, octree, weights, &reported);
                EXPECT_EQ(refined.size(), octree.size()) << c.Name;
                const double before = PaletteError(histogram, octree, weights);
                const double after = PaletteError(histogram, refined, weights);
                EXPECT_LE(after, before) << c.Name << ", " << colors << " colours, favouring smooth areas "
                                         << favourSmooth;
                // The error the refinement reports is the palette's, to the last bit.
                EXPECT_EQ(reported, after) << c.Name << ", " << colors << " colours";
            }
        }
    }
    // Where the octree is poor, refining gains a lot: 16 colours for a photo-like picture.
    auto picture = MakePicture(120, 90, PhotoLike);
    const TColorHistogram histogram = BuildColorHistogram(*picture);
    const std::vector<TQualityColor> octree = OctreePalette(*picture, 16);
    EXPECT_LT(PaletteError(histogram, RefinePalette(histogram, octree, QualityColorWeights()), QualityColorWeights()),
              0.8 * PaletteError(histogram, octree, QualityColorWeights()));
}

// The palette's histogram counts pixels by how much their errors show: a pixel in a flat or
// smooth area fully, one in noise hardly at all.
TEST(QualityReduction, SmoothAreasCountMostInThePaletteHistogram)
{
    constexpr int Width = 128, Height = 64;
    auto picture = MakePicture(Width, Height, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        if (x < Width / 2) {
            r = std::uint8_t(60 + x * 2), g = std::uint8_t(40 + y), b = std::uint8_t(200 - x);
        } else {
            const unsigned h = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            r = std::uint8_t(h), g = std::uint8_t(h >> 8), b = std::uint8_t(h >> 16);
        }
    });
    const TColorHistogram plain = BuildColorHistogram(*picture);
    const TColorHistogram favoured = BuildColorHistogram(*picture, true);
    EXPECT_EQ(plain.Total, double(Width * Height));
    // The ramp (half of the pixels) counts almost fully, the noise next to nothing.
    EXPECT_LT(favoured.Total, 0.52 * plain.Total);
    EXPECT_GT(favoured.Total, 0.47 * plain.Total);
    // Every bin's mean is still a colour of the picture's range: the weights scale a bin's
    // pixels alike.
    for (const TColorHistogram::TBin& bin : favoured.Bins) {
        EXPECT_GT(bin.Count, 0.0);
        EXPECT_GE(bin.Red, 0.0);
        EXPECT_LE(bin.Red, 255.0);
    }
}

// The histogram is found through a hash table, sorted by a radix sort and weighted four pixels at
// a time; written plainly (bins of two levels in a map, each pixel's weight from the brightness
// variance of its 3 x 3 neighbourhood, edges repeated, weight 1 / (1 + v / 16)), it is the same to
// the last bit. The picture's width leaves a remainder for the vector loops, and its thousands
// of colours make the hash table grow.
TEST(QualityReduction, HistogramEqualsThePlainSums)
{
    constexpr int Width = 67, Height = 45;
    auto picture = MakePicture(Width, Height, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        if (y < Height / 3) {
            r = std::uint8_t(3 * x), g = std::uint8_t(100 + y), b = 90;
        } else {
            const unsigned h = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            r = std::uint8_t(h), g = std::uint8_t(h >> 9), b = std::uint8_t(h >> 17);
        }
    });
    auto luma = [&](int x, int y) {
        x = std::clamp(x, 0, Width - 1), y = std::clamp(y, 0, Height - 1);
        const auto* p = static_cast<const std::uint8_t*>(picture->ScanLine(y)) + 3 * x;
        return float((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    };
    for (const bool favourSmooth : {false, true}) {
        struct TSums {
            double Count = 0, Red = 0, Green = 0, Blue = 0;
        };
        std::map<std::uint32_t, TSums> bins;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                float weight = 1.0f;
                if (favourSmooth) {
                    float sum = 0, squares = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            sum += luma(x + dx, y + dy);
                            squares += luma(x + dx, y + dy) * luma(x + dx, y + dy);
                        }
                    const float variance = std::max(0.0f, squares / 9.0f - (sum / 9.0f) * (sum / 9.0f));
                    weight = 1.0f / (1.0f + variance / 16.0f);
                }
                const auto* p = static_cast<const std::uint8_t*>(picture->ScanLine(y)) + 3 * x;
                TSums& s =
                    bins[std::uint32_t(p[2] >> 1) << 14 | std::uint32_t(p[1] >> 1) << 7 | std::uint32_t(p[0] >> 1)];
                const double w = weight;
                s.Count += w;
                s.Red += w * p[2];
                s.Green += w * p[1];
                s.Blue += w * p[0];
            }
        const TColorHistogram histogram = BuildColorHistogram(*picture, favourSmooth);
        ASSERT_EQ(histogram.Bins.size(), bins.size());
        double total = 0;
        std::size_t i = 0;
        for (const auto& [bin, s] : bins) {
            const TColorHistogram::TBin& got = histogram.Bins[i++];
            EXPECT_EQ(got.Count, s.Count) << "bin " << bin;
            EXPECT_EQ(got.Red, s.Red / s.Count) << "bin " << bin;
            EXPECT_EQ(got.Green, s.Green / s.Count) << "bin " << bin;
            EXPECT_EQ(got.Blue, s.Blue / s.Count) << "bin " << bin;
            total += s.Count;
        }
        EXPECT_EQ(histogram.Total, total);
    }
}

// Lloyd iterations leave an entry where it holds a few pixels alone, however crowded a cluster
// elsewhere is: three entries sit on three small patches of pure colour and one on a large grey
// ramp. Refining moves one of them to the ramp, which more than halves the error.
TEST(QualityReduction, RefinementMovesIdleEntriesToCrowdedColours)
{
    auto picture = MakePicture(64, 64, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        if (y < 60) {
            r = g = b = std::uint8_t(x * 4);
        } else {
            r = x < 21 ? 255 : 0, g = x >= 21 && x < 42 ? 255 : 0, b = x >= 42 ? 255 : 0;
        }
    });
    const TColorHistogram histogram = BuildColorHistogram(*picture);
    const std::vector<TQualityColor> start = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    const std::vector<TQualityColor> refined = RefinePalette(histogram, start, QualityColorWeights());
    ASSERT_EQ(refined.size(), start.size());
    // Entries on the ramp are grey but for the few coloured pixels that may join them.
    int greys = 0;
    for (const TQualityColor& c : refined)
        greys += std::max({c.Red, c.Green, c.Blue}) - std::min({c.Red, c.Green, c.Blue}) <= 16;
    EXPECT_GE(greys, 2);
    EXPECT_LT(PaletteError(histogram, refined, QualityColorWeights()),
              0.5 * PaletteError(histogram, start, QualityColorWeights()));
}

TEST(QualityReduction, NearestSearchEqualsExhaustiveSearch)
{
    std::mt19937 random(13);
    auto byte = [&] { return std::uint8_t(random() & 0xFF); };
    struct Case {
        const char* Name;
        std::vector<TQualityColor> Palette;
    };
    std::vector<Case> cases;
    cases.push_back({"one entry", {{200, 10, 90}}});
    {
        std::vector<TQualityColor> full;
        for (int i = 0; i < 256; ++i)
            full.push_back({byte(), byte(), byte()});
        cases.push_back({"256 random", full});
    }
    {
        // Close clusters and repeated colours: ties must go to the lowest index.
        std::vector<TQualityColor> clustered;
        for (int i = 0; i < 120; ++i)
            clustered.push_back({std::uint8_t(100 + i % 5), std::uint8_t(100 + i % 7), std::uint8_t(100 + i % 3)});
        for (int i = 0; i < 40; ++i)
            clustered.push_back({0, 0, 0});
        clustered.push_back({255, 255, 255});
        cases.push_back({"clustered with repeats", clustered});
    }
    cases.push_back({"two symmetric", {{0, 0, 0}, {2, 2, 2}, {2, 2, 2}}});

    const TColorWeights weightings[] = {{1, 1, 1}, {2, 4, 1}, {3, 5, 3}, {16, 0, 0}};
    for (const Case& c : cases)
        for (const TColorWeights& w : weightings)
            for (int shift : {1, 4, 5, 7}) {
                TNearestColorSearch search(c.Palette, w, shift);
                int mismatches = 0;
                auto check = [&](int r, int g, int b) {
                    const int want = TNearestColorSearch::Exhaustive(c.Palette, w, r, g, b);
                    if (search.Nearest(r, g, b) != want && ++mismatches < 4)
                        ADD_FAILURE() << c.Name << " weights " << w.Red << "," << w.Green << "," << w.Blue << " shift "
                                      << shift << ": (" << r << ", " << g << ", " << b << ")";
                };
                // Twice: the second time many answers come from the search's cache of recent
                // colours, some of them pushed out by others with the same hash.
                for (int pass = 0; pass < 2; ++pass)
                    for (int r = 0; r < 256; r += 15)
                        for (int g = 0; g < 256; g += 15)
                            for (int b = 0; b < 256; b += 15)
                                check(r, g, b);
                for (int i = 0; i < 3000; ++i)
                    check(byte(), byte(), byte());
                for (const TQualityColor& e : c.Palette)
                    check(e.Red, e.Green, e.Blue);
            }
}

TEST(QualityReduction, FlatAreasGetNoDitherNoise)
{
    // A single colour that no fixed palette holds: one entry, one index everywhere.
    auto flat = MakePicture(
        37, 23, [](int, int, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) { r = 123, g = 45, b = 67; });
    auto reduced = ReduceToPaletteQuality(*flat);
    ASSERT_EQ(reduced->PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(Entries(*reduced).size(), 1u);
    EXPECT_EQ(Entries(*reduced)[0], (TPaletteEntry{123, 45, 67, 0}));
    for (std::uint8_t index : Indexes(*reduced))
        ASSERT_EQ(index, 0);

    // A flat area beside a busy one (far more than 256 colours in all): the flat part stays one
    // index, whatever error the busy part diffuses towards it.
    auto mixed = MakePicture(160, 60, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        r = 181, g = 77, b = 33;
        if (x >= 80)
            PhotoLike(x, y, r, g, b);
    });
    reduced = ReduceToPaletteQuality(*mixed);
    const std::vector<std::uint8_t> indexes = Indexes(*reduced);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(indexes[std::size_t(y * 160 + x)], indexes[0]) << "at " << x << ", " << y;
}

TEST(QualityReduction, GradientsAreDitheredWithoutBands)
{
    // Slow ramps in red across and green down: 40,000 colours, so that entries lie several
    // levels apart. A pixel near an entry must not take it and drop the error it carries, or
    // the ramps turn into flat bands (long runs of one index) joined by dithered seams.
    constexpr int Width = 400, Height = 300;
    auto ramp = MakePicture(Width, Height, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        r = std::uint8_t(30 + x / 2), g = std::uint8_t(20 + y * 2 / 3), b = 128;
    });
    auto reduced = ReduceToPaletteQuality(*ramp);
    // What the eye sees from a little way off: the mean colour of each block of 8 x 8 pixels,
    // which dithering keeps and a band shifts (4.0 levels squared when pixels within 5 levels
    // of an entry snap to it).
    constexpr int Block = 8;
    const TPalette* palette = reduced->Palette();
    double sum = 0;
    int blocks = 0;
    for (int top = 0; top + Block <= Height; top += Block)
        for (int left = 0; left + Block <= Width; left += Block) {
            double error[3] = {0, 0, 0};
            for (int y = top; y < top + Block; ++y) {
                const auto* t = static_cast<const std::uint8_t*>(ramp->ScanLine(y));
                const auto* r = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
                for (int x = left; x < left + Block; ++x) {
                    const TPaletteEntry& e = palette->Entries[r[x]];
                    error[0] += double(t[3 * x + 2]) - e.peRed;
                    error[1] += double(t[3 * x + 1]) - e.peGreen;
                    error[2] += double(t[3 * x]) - e.peBlue;
                }
            }
            for (double channel : error)
                sum += (channel / (Block * Block)) * (channel / (Block * Block));
            ++blocks;
        }
    EXPECT_LT(sum / (3.0 * blocks), 1.0);
}

TEST(QualityReduction, StillFramesKeepTheirIndexes)
{
    TQualityReducer reducer;
    auto first = MakePicture(96, 64, PhotoLike);
    auto same = MakePicture(96, 64, PhotoLike);
    auto a = reducer.Reduce(*first);
    auto b = reducer.Reduce(*same);
    EXPECT_TRUE(reducer.KeptPalette());
    EXPECT_EQ(Entries(*b), Entries(*a));
    EXPECT_EQ(Indexes(*b), Indexes(*a));

    // A small change in a corner (a little brighter, as when the light changes a little in the
    // scene; colours the palette still serves): the palette is kept, and the pixels that did not
    // change keep their index (the still area does not flicker).
    auto changed = MakePicture(96, 64, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& bl) {
        PhotoLike(x, y, r, g, bl);
        if (x >= 80 && y >= 50) {
            r = std::uint8_t(std::min(255, r + 2));
            g = std::uint8_t(std::min(255, g + 2));
        }
    });
    auto c = reducer.Reduce(*changed);
    EXPECT_TRUE(reducer.KeptPalette());
    EXPECT_EQ(Entries(*c), Entries(*a));
    const std::vector<std::uint8_t> before = Indexes(*a), after = Indexes(*c);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            if (x < 80 || y < 50) {
                ASSERT_EQ(after[std::size_t(y * 96 + x)], before[std::size_t(y * 96 + x)]) << "at " << x << ", " << y;
            }

    // A different picture gets a palette of its own.
    auto other = MakePicture(96, 64, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        r = std::uint8_t(255 - x), g = std::uint8_t(x ^ y), b = std::uint8_t(y * 4);
    });
    reducer.Reduce(*other);
    EXPECT_FALSE(reducer.KeptPalette());
}

TEST(QualityReduction, ASmallMovingObjectIsJudgedByItsOwnPixels)
{
    // A small square moves over a still, photo-like picture and takes a colour the first frame
    // does not have (its blue lies far below the photo's). Its pixels are a small part of the picture, so the first
    // frame's palette serves the whole second frame almost as well as the second frame's own; but not the square, which
    // would be drawn in the nearest of the photo's colours. The second frame must draw the square about as closely as
    // the first frame drew it.
    constexpr int Width = 320, Height = 240, Side = 10;
    auto frame = [&](int left, int top, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return MakePicture(Width, Height, [=](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
            PhotoLike(x, y, r, g, b);
            if (x >= left && x < left + Side && y >= top && y < top + Side)
                r = red, g = green, b = blue;
        });
    };
    // The mean squared error over the square's pixels.
    auto squareError = [&](TBitmap& truth, TBitmap& reduced, int left, int top) {
        const TPalette* palette = reduced.Palette();
        double sum = 0;
        for (int y = top; y < top + Side; ++y) {
            const auto* t = static_cast<const std::uint8_t*>(truth.ScanLine(y));
            const auto* r = static_cast<const std::uint8_t*>(reduced.ScanLine(y));
            for (int x = left; x < left + Side; ++x) {
                const TPaletteEntry& e = palette->Entries[r[x]];
                const double dr = t[3 * x + 2] - e.peRed, dg = t[3 * x + 1] - e.peGreen, db = t[3 * x] - e.peBlue;
                sum += dr * dr + dg * dg + db * db;
            }
        }
        return sum / (3.0 * Side * Side);
    };
    TQualityReducer reducer;
    auto first = frame(20, 20, 180, 120, 170);
    auto a = reducer.Reduce(*first);
    auto second = frame(120, 80, 100, 100, 40);
    auto b = reducer.Reduce(*second);
    const double before = squareError(*first, *a, 20, 20), after = squareError(*second, *b, 120, 80);
    EXPECT_LE(after, std::max(2.0 * before, 4.0)) << "first frame's square: " << before;
}

TEST(QualityReduction, FramesReducedAloneBeforehandChangeNothing)
{
    // An animation reduced frame after frame, once plainly and once with every frame also
    // reduced alone beforehand (as the save does on other threads): the same palettes and
    // indexes, whether a frame keeps the palette of the one before (the same picture, a small
    // change) or gets its own (a new picture, a new size).
    auto other = [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        r = std::uint8_t(255 - x), g = std::uint8_t(x ^ y), b = std::uint8_t(y * 4);
    };
    auto brighter = [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        PhotoLike(x, y, r, g, b);
        if (x >= 80 && y >= 50)
            r = std::uint8_t(std::min(255, r + 6));
    };
    auto twoColours = [](int x, int, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        r = x < 40 ? 200 : 20, g = 30, b = x < 40 ? 30 : 160;
    };
    const std::vector<std::unique_ptr<TBitmap>> frames = [&] {
        std::vector<std::unique_ptr<TBitmap>> all;
        all.push_back(MakePicture(96, 64, PhotoLike));
        all.push_back(MakePicture(96, 64, other));
        all.push_back(MakePicture(96, 64, other));
        all.push_back(MakePicture(96, 64, PhotoLike));
        all.push_back(MakePicture(96, 64, brighter));
        all.push_back(MakePicture(80, 64, twoColours));
        all.push_back(MakePicture(80, 64, twoColours));
        all.push_back(MakePicture(96, 70, PhotoLike));
        return all;
    }();
    TQualityReducer plain, helped;
    std::vector<bool> kept;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        TBitmap a, b;
        a.Assign(frames[i].get());
        b.Assign(frames[i].get());
        const auto want = plain.Reduce(a);
        const TQualityAnalysis analysis = AnalyseForQuality(b);
        const auto alone = TQualityReducer().Reduce(b, &analysis);
        const auto got = helped.Reduce(b, &analysis, alone.get());
        EXPECT_EQ(helped.KeptPalette(), plain.KeptPalette());
        EXPECT_EQ(Entries(*got), Entries(*want));
        EXPECT_EQ(Indexes(*got), Indexes(*want));
        kept.push_back(plain.KeptPalette());
    }
    // Both ways were taken.
    EXPECT_NE(std::find(kept.begin(), kept.end(), true), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), false), kept.end());
}

TEST(QualityReduction, ResultIsAPaletteBitmapCloserThanTheStandardPath)
{
    // A pf32bit source is converted to 24 bits like ReduceToPalette converts it; the result has
    // no fixed colours and comes clearly closer to the picture than the standard road.
    auto photo = MakePicture(120, 90, PhotoLike);
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(photo.get());
    copy->SetPixelFormat(TPixelFormat::pf32bit);
    auto best = ReduceToPaletteQuality(*copy);
    EXPECT_EQ(copy->PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(best->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(best->Width(), 120);
    EXPECT_EQ(best->Height(), 90);
    EXPECT_LE(Entries(*best).size(), 256u);
    for (std::uint8_t index : Indexes(*best))
        ASSERT_LT(index, Entries(*best).size());
    auto standard =
        ReduceToPalette(*photo, TReductionMethod::QuantizeWithSystemColors, TDitherKind::Stucki, nullptr, 8);
    const double bestError = MeanSquaredError(*photo, *best), standardError = MeanSquaredError(*photo, *standard);
    EXPECT_LT(bestError, 0.7 * standardError) << "best " << bestError << ", standard " << standardError;

    // A picture of at most 256 colours keeps exactly its colours.
    auto few = MakePicture(50, 50, [](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        r = std::uint8_t((x / 5) * 25), g = std::uint8_t((y / 5) * 25), b = 3;
    });
    auto exact = ReduceToPaletteQuality(*few);
    EXPECT_EQ(MeanSquaredError(*few, *exact), 0.0);
    EXPECT_EQ(Entries(*exact).size(), 100u);

    TBitmap empty;
    EXPECT_THROW(ReduceToPaletteQuality(empty), std::exception);
}

TEST(QualityReduction, FlatGraphicsGetAHalfPalette)
{
    // Three flat colours meeting along slanted edges softened over a few pixels, as shapes drawn
    // with smoothing and then shrunk: hundreds of colours, but all on the lines between the
    // three, so 128 of them are enough and compress better. A photo keeps its full palette.
    const std::uint8_t colors[3][3] = {{244, 241, 232}, {31, 111, 235}, {229, 83, 75}};
    auto graphic = MakePicture(300, 160, [&](int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
        const double edge = x * 0.37 + y * 0.61 - 90 - 60 * (x / 100); // a new edge every 100 pixels
        const double t = std::clamp(edge / 6.0, 0.0, 1.0);
        const std::uint8_t* from = colors[(x / 100) % 3];
        const std::uint8_t* to = colors[(x / 100 + 1) % 3];
        r = std::uint8_t(std::lround(from[0] + t * (to[0] - from[0])));
        g = std::uint8_t(std::lround(from[1] + t * (to[1] - from[1])));
        b = std::uint8_t(std::lround(from[2] + t * (to[2] - from[2])));
    });
    auto reduced = ReduceToPaletteQuality(*graphic);
    EXPECT_LE(reduced->Palette()->Entries.size(), 128u);
    EXPECT_LT(MeanSquaredError(*graphic, *reduced), 1.0);

    auto photo = MakePicture(120, 90, PhotoLike);
    EXPECT_GT(ReduceToPaletteQuality(*photo)->Palette()->Entries.size(), 128u);
}
