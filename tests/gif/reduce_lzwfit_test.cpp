// Indexes fitted to the LZW coder: the fitting foresees the coder's codes exactly, moves only the
// pixels it may and only within the tolerance, and makes smooth gradients code much shorter in
// the quality path; what is written decodes the same in giflib and Pillow.
#include "oracle_support.h"

#include "gif/coding.h"
#include "gif/reduce/lzwfit.h"
#include "gif/reduce/quality.h"
#include "platform/bitmap.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace animora;

namespace {

// The LZW coder, counting the codes it sends (clear and end codes included).
class TCountingEncoder : public TLZWEncoder {
public:
    std::int64_t Codes = 0;

protected:
    void PutCode(std::int32_t code) override
    {
        ++Codes;
        TLZWEncoder::PutCode(code);
    }
};

int BitsFor(std::size_t colors)
{
    int bits = 1;
    while ((std::size_t(1) << bits) < colors)
        ++bits;
    return bits;
}

struct TCoded {
    std::int64_t Codes = 0;
    std::int64_t Bytes = 0;
};

TCoded Code(const std::vector<std::uint8_t>& indexes, int width, int height, std::size_t colors)
{
    TCountingEncoder encoder;
    TMemoryStream stream;
    encoder.Encode(stream, std::uint8_t(BitsFor(colors)), width, height, false, indexes.data(), std::int32_t(colors));
    return {encoder.Codes, stream.Size()};
}

// A 24-bit picture whose pixel i has colour `colors[i]`.
std::unique_ptr<TBitmap> Picture(int width, int height, const std::vector<TQualityColor>& colors)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            const TQualityColor& c = colors[std::size_t(y * width + x)];
            row[3 * x] = c.Blue, row[3 * x + 1] = c.Green, row[3 * x + 2] = c.Red;
        }
    }
    return bitmap;
}

std::int64_t Distance(const TQualityColor& a, const TQualityColor& b)
{
    return WeightedDistance(QualityColorWeights(), a.Red, a.Green, a.Blue, b.Red, b.Green, b.Blue);
}

} // namespace

TEST(LZWFit, ForeseesTheCodersCodesAndMovesOnlyWhatItMay)
{
    // Palettes of several code sizes: grey ramps, whose neighbouring entries are the ones within
    // the tolerance, or "twins", every colour twice, so that a pixel may take its twin at no extra
    // error. Pixels as noise (long enough for the coder's table to start over several times), as
    // runs, or as a noisy ramp across each row; their true colours a little off their entries.
    // Long runs of a few far-apart colours gain nothing: a string made longer there only fills
    // the table with strings that do not come again, and the fitting must then leave the
    // indexes as they were rather than code them longer.
    struct Case {
        const char* Name;
        int Colors;
        bool Twins;
        int RunLength; // 0: a ramp across each row
        std::int64_t Tolerance;
        double ErrorWeight;
        bool Gains;
        int SmoothStep = -1;
    } cases[] = {
        {"4 twins, noise, tolerance 0", 4, true, 1, 0, 0, true},
        {"5 ramp, long runs", 5, false, 9, 13000, 0, false},
        {"130 ramp, noise", 130, false, 1, 30, 0, true},
        {"256 ramp, rows of a ramp, error weighed", 256, false, 0, 30, 0.1, true},
        {"256 ramp, rows of a ramp, smooth pixels only", 256, false, 0, 30, 0, true, 3},
        {"256 twins, noise, tolerance 0", 256, true, 1, 0, 0, true},
        {"6 twins, runs", 6, true, 3, 0, 0, true},
    };
    std::mt19937 random(7);
    const int width = 230, height = 140;
    for (const Case& c : cases) {
        std::vector<TQualityColor> palette;
        for (int i = 0; i < c.Colors; ++i) {
            if (c.Twins && i % 2 == 1) {
                palette.push_back(palette.back());
            } else if (c.Twins) {
                palette.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
            } else {
                const auto grey = std::uint8_t(std::lround(i * 255.0 / (c.Colors - 1)));
                palette.push_back({grey, grey, grey});
            }
        }
        std::vector<std::uint8_t> indexes, movable;
        std::vector<TQualityColor> truth;
        for (int i = 0; i < width * height;) {
            auto index = std::uint8_t(random() % unsigned(c.Colors));
            if (c.RunLength == 0)
                index = std::uint8_t(
                    std::clamp((i % width) * (c.Colors - 1) / (width - 1) + int(random() % 5) - 2, 0, c.Colors - 1));
            for (int k = 0; k < std::max(c.RunLength, 1) && i < width * height; ++k, ++i) {
                indexes.push_back(index);
                const TQualityColor& e = palette[index];
                const auto jitter = [&](std::uint8_t v) {
                    return std::uint8_t(std::clamp(int(v) + int(random() % 5) - 2, 0, 255));
                };
                truth.push_back({jitter(e.Red), jitter(e.Green), jitter(e.Blue)});
                movable.push_back(random() % 8 != 0); // one pixel in eight stays
            }
        }
        const auto picture = Picture(width, height, truth);
        const std::vector<std::uint8_t> before = indexes;

        // Nothing may move: nothing changes, and the codes foreseen are those of the pixels as
        // they are.
        const std::vector<std::uint8_t> still(indexes.size(), 0);
        TLZWFitOptions options;
        options.Tolerance = c.Tolerance;
        options.ErrorWeight = c.ErrorWeight;
        options.SmoothStep = c.SmoothStep;
        const TLZWFit unmoved = FitIndexesToLZW(indexes, *picture, palette, still.data(), options);
        EXPECT_EQ(unmoved.Changed, 0) << c.Name;
        ASSERT_EQ(indexes, before) << c.Name;
        const TCoded plain = Code(indexes, width, height, palette.size());
        EXPECT_EQ(unmoved.Codes + 2, plain.Codes) << c.Name;

        const TLZWFit fit = FitIndexesToLZW(indexes, *picture, palette, movable.data(), options);
        const TCoded fitted = Code(indexes, width, height, palette.size());
        EXPECT_EQ(fit.Codes + 2, fitted.Codes) << c.Name;
        EXPECT_LE(fitted.Codes, plain.Codes) << c.Name;
        if (c.Gains) {
            EXPECT_GT(fit.Changed, 0) << c.Name;
            EXPECT_LT(fitted.Bytes, plain.Bytes) << c.Name;
        }
        std::int64_t changed = 0;
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (indexes[i] == before[i])
                continue;
            ++changed;
            ASSERT_NE(movable[i], 0) << c.Name << ": pixel " << i << " may not move";
            if (c.SmoothStep >= 0) {
                const auto luma = [&](std::size_t k) {
                    return (29 * truth[k].Blue + 150 * truth[k].Green + 77 * truth[k].Red) >> 8;
                };
                const std::size_t x = i % width, y = i / width;
                int step = 0;
                if (x > 0)
                    step = std::max(step, std::abs(luma(i) - luma(i - 1)));
                if (x + 1 < std::size_t(width))
                    step = std::max(step, std::abs(luma(i) - luma(i + 1)));
                if (y > 0)
                    step = std::max(step, std::abs(luma(i) - luma(i - width)));
                if (y + 1 < std::size_t(height))
                    step = std::max(step, std::abs(luma(i) - luma(i + width)));
                ASSERT_LE(step, c.SmoothStep) << c.Name << ": pixel " << i << " is not in a smooth area";
            }
            const std::int64_t extra = Distance(truth[i], palette[indexes[i]]) - Distance(truth[i], palette[before[i]]);
            ASSERT_LE(extra, c.Tolerance) << c.Name << ": pixel " << i;
        }
        EXPECT_EQ(changed, fit.Changed) << c.Name;
    }
}

TEST(LZWFit, SmoothGradientsCodeShorterInTheQualityPath)
{
    // A radial gradient: the nearest mapping cuts it into rings, which every row crosses at a
    // slightly different place. The quality path takes a nearly as near entry where that
    // continues a string: far fewer bytes, every pixel still close to its nearest entry.
    const int width = 320, height = 180;
    auto picture = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(picture->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            const double t = std::min(1.0, std::hypot(x - 160.0, y - 90.0) / 183.6);
            row[3 * x + 2] = std::uint8_t(std::lround(255 - t * (255 - 90)));
            row[3 * x + 1] = std::uint8_t(std::lround(243 - t * (243 - 26)));
            row[3 * x] = std::uint8_t(std::lround(192 - t * (192 - 122)));
        }
    }
    const auto reduced = ReduceToPaletteQuality(*picture);
    std::vector<TQualityColor> palette;
    for (const TPaletteEntry& e : reduced->Palette()->Entries)
        palette.push_back({e.peRed, e.peGreen, e.peBlue});

    std::vector<std::uint8_t> fitted, nearest;
    double fittedError = 0, nearestError = 0;
    std::int64_t largestExtra = 0;
    for (int y = 0; y < height; ++y) {
        const auto* truth = static_cast<const std::uint8_t*>(picture->ScanLine(y));
        const auto* index = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            const TQualityColor c{truth[3 * x + 2], truth[3 * x + 1], truth[3 * x]};
            const int n = TNearestColorSearch::Exhaustive(palette, QualityColorWeights(), c.Red, c.Green, c.Blue);
            fitted.push_back(index[x]);
            nearest.push_back(std::uint8_t(n));
            fittedError += double(Distance(c, palette[index[x]]));
            nearestError += double(Distance(c, palette[std::size_t(n)]));
            largestExtra =
                std::max(largestExtra, Distance(c, palette[index[x]]) - Distance(c, palette[std::size_t(n)]));
        }
    }
    const double pixels = double(width) * height;
    const TCoded mine = Code(fitted, width, height, palette.size());
    const TCoded plain = Code(nearest, width, height, palette.size());
    EXPECT_LT(double(mine.Bytes), 0.8 * double(plain.Bytes)) << mine.Bytes << " bytes, nearest " << plain.Bytes;
    // At most a level or two per channel farther than the nearest entry, under a level squared
    // per channel more on average.
    EXPECT_LE(largestExtra, 12);
    EXPECT_LT((fittedError - nearestError) / (3 * pixels), 1.0)
        << "mean squared error " << fittedError / (3 * pixels) << ", nearest " << nearestError / (3 * pixels);

    // Written as a GIF, giflib and Pillow decode the fitted indexes.
    TGIFImage document;
    document.AddFrame(*reduced);
    const std::string path = testsupport::TempDir() + "/fitted-gradient.gif";
    document.SaveToFile(path);
    const oracle::Decoded giflib = oracle::Giflib(path);
    ASSERT_TRUE(giflib.Ok) << giflib.Log;
    ASSERT_EQ(giflib.Frames.size(), 1u);
    EXPECT_EQ(oracle::FirstDifference(giflib.Frames[0].Indexes, fitted), "") << "giflib";
    const oracle::PillowView pillow = oracle::Pillow({path}).front();
    ASSERT_TRUE(pillow.Ok) << pillow.Log;
    EXPECT_EQ(oracle::FirstDifference(pillow.Indexes, fitted), "") << "Pillow";
}
