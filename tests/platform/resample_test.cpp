// The stretchers of the save path: the box stretcher against the canvas it stands in for, and
// the sharp resampler of the quality path.
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace animora;

namespace {

std::unique_ptr<TBitmap> Picture(int width, int height, std::uint8_t (*value)(int x, int y, int channel))
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = value(x, y, c);
    }
    return bitmap;
}

// The Lanczos-3 filter written plainly: for each target position the source positions around
// its centre (edge pixels repeated past the borders), weighted by the filter widened by the
// shrink factor, the weights made to add up to one in doubles and then taken as floats. Rows are
// filtered across first, then down, every sum in floats tap by tap; the result rounded to the
// nearest level.
struct PlainTaps {
    std::vector<std::vector<int>> Index;
    std::vector<std::vector<float>> Weight;
};

PlainTaps PlainLanczosTaps(int source, int target)
{
    const double pi = 3.14159265358979323846;
    auto sinc = [pi](double x) { return x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x); };
    const double scale = double(source) / double(target), widen = std::max(scale, 1.0), support = 3.0 * widen;
    const int count = int(std::ceil(2 * support)) + 1;
    PlainTaps taps;
    for (int t = 0; t < target; ++t) {
        const double center = (t + 0.5) * scale - 0.5;
        const int first = int(std::floor(center - support)) + 1;
        std::vector<double> w;
        double sum = 0;
        for (int k = 0; k < count; ++k) {
            const double x = std::abs((first + k - center) / widen);
            w.push_back(x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0);
            sum += w.back();
        }
        taps.Index.emplace_back();
        taps.Weight.emplace_back();
        for (int k = 0; k < count; ++k) {
            taps.Index.back().push_back(std::clamp(first + k, 0, source - 1));
            taps.Weight.back().push_back(float(sum != 0 ? w[std::size_t(k)] / sum : 0));
        }
    }
    return taps;
}

std::vector<std::uint8_t> PlainLanczos(const TBitmap& source, int width, int height)
{
    const PlainTaps across = PlainLanczosTaps(source.Width(), width);
    const PlainTaps down = PlainLanczosTaps(source.Height(), height);
    std::vector<float> rows(std::size_t(source.Height()) * std::size_t(width) * 3);
    for (int y = 0; y < source.Height(); ++y) {
        const auto* in = static_cast<const std::uint8_t*>(source.ScanLine(y));
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (std::size_t k = 0; k < across.Index[std::size_t(x)].size(); ++k)
                    sum += across.Weight[std::size_t(x)][k] * float(in[3 * across.Index[std::size_t(x)][k] + c]);
                rows[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)] = sum;
            }
    }
    std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) {
            float v = 0;
            for (std::size_t k = 0; k < down.Index[std::size_t(y)].size(); ++k)
                v += down.Weight[std::size_t(y)][k] *
                     rows[std::size_t(down.Index[std::size_t(y)][k]) * std::size_t(width) * 3 + i];
            out[std::size_t(y) * std::size_t(width) * 3 + i] = std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f));
        }
    return out;
}

} // namespace

TEST(StretchLanczos, GivesThePlainFilterExactly)
{
    // Noise, so that every tap and every rounding shows, at whole and broken scales, shrinking
    // and enlarging, with widths below and above the few pixels that are read in one go; one
    // stretcher for all and a row source for some, so that kept weights and rows never leak from
    // one size into the next.
    struct Case {
        int SourceWidth, SourceHeight, TargetWidth, TargetHeight;
        bool Rows;
    };
    TLanczosStretcher stretcher;
    for (const Case s : {Case{960, 540, 320, 180, false}, Case{600, 338, 448, 252, true}, Case{96, 54, 64, 36, false},
                         Case{5, 3, 13, 11, true}, Case{64, 48, 17, 13, false}, Case{1, 1, 9, 4, false},
                         Case{7, 300, 3, 1, true}, Case{300, 2, 1, 5, false}, Case{64, 48, 17, 13, true},
                         Case{33, 17, 33, 17, false}}) {
        SCOPED_TRACE(std::to_string(s.SourceWidth) + "x" + std::to_string(s.SourceHeight) + " > " +
                     std::to_string(s.TargetWidth) + "x" + std::to_string(s.TargetHeight));
        auto source = Picture(s.SourceWidth, s.SourceHeight, [](int x, int y, int c) {
            return std::uint8_t(((x * 2654435761u) ^ (y * 40503u) ^ (c * 977u)) >> 5);
        });
        TBitmap stretched(s.TargetWidth, s.TargetHeight, TPixelFormat::pf24bit);
        if (s.Rows) {
            int next = 0;
            stretcher.Stretch(
                s.SourceWidth, s.SourceHeight,
                [&](int y) {
                    EXPECT_GE(y, next) << "rows asked for out of order";
                    next = y + 1;
                    return static_cast<const std::uint8_t*>(source->ScanLine(y));
                },
                stretched);
        } else {
            stretcher.Stretch(*source, stretched);
        }
        const std::vector<std::uint8_t> plain = PlainLanczos(*source, s.TargetWidth, s.TargetHeight);
        for (int y = 0; y < s.TargetHeight; ++y)
            ASSERT_EQ(std::memcmp(stretched.ScanLine(y), plain.data() + std::size_t(y) * std::size_t(s.TargetWidth) * 3,
                                  std::size_t(s.TargetWidth) * 3),
                      0)
                << "row " << y;
    }
}

TEST(StretchLanczos, KeepsWhatNeedsNoFilteringAndAveragesWhatShrinks)
{
    // The same size copies exactly, even fine detail.
    auto detail = Picture(13, 7, [](int x, int y, int c) { return std::uint8_t((x * 37 + y * 91 + c * 50) & 0xFF); });
    TBitmap copy(13, 7, TPixelFormat::pf24bit);
    StretchLanczos(*detail, copy);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(std::memcmp(copy.ScanLine(y), detail->ScanLine(y), 13 * 3), 0) << "row " << y;

    // A flat colour stays exactly that colour at any size: the weights add up to one and the
    // edges are extended, not darkened.
    auto flat = Picture(50, 30, [](int, int, int c) { return std::uint8_t(c == 0 ? 10 : c == 1 ? 200 : 255); });
    for (auto [w, h] : {std::pair{7, 3}, std::pair{50, 1}, std::pair{123, 77}, std::pair{1, 1}}) {
        TBitmap out(w, h, TPixelFormat::pf24bit);
        StretchLanczos(*flat, out);
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(out.ScanLine(y));
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(row[3 * x] == 10 && row[3 * x + 1] == 200 && row[3 * x + 2] == 255)
                    << w << " x " << h << " at " << x << ", " << y;
        }
    }

    // A one-pixel checkerboard shrunk four-fold becomes its average grey: every source pixel
    // counts, none is skipped (the edge pixels, repeated past the border, tilt the border a little).
    auto checker = Picture(64, 64, [](int x, int y, int) { return std::uint8_t((x + y) % 2 ? 255 : 0); });
    TBitmap small(16, 16, TPixelFormat::pf24bit);
    StretchLanczos(*checker, small);
    for (int y = 0; y < 16; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(small.ScanLine(y));
        for (int x = 0; x < 16 * 3; ++x)
            ASSERT_LE(std::abs(int(row[x]) - 128), 4) << "at " << x / 3 << ", " << y;
    }

    TBitmap eightBit(4, 4, TPixelFormat::pf8bit);
    EXPECT_THROW(StretchLanczos(eightBit, small), EInvalidGraphicOperation);
}

TEST(BoxStretcher, GivesTheCanvasStretchPixelForPixelAtEverySize)
{
    // Noise, so that every tap and every rounding shows; one stretcher for the whole run, so that
    // kept weights and rows never leak from one size into the next.
    struct Size {
        int SourceWidth, SourceHeight, TargetWidth, TargetHeight;
    };
    TBoxStretcher box;
    TLanczosStretcher lanczos;
    for (const Size s : {Size{64, 48, 17, 13}, Size{64, 48, 64, 48}, Size{64, 48, 100, 90}, Size{64, 48, 64, 20},
                         Size{64, 48, 30, 48}, Size{7, 5, 64, 3}, Size{1, 1, 9, 4}, Size{300, 200, 1, 1},
                         Size{64, 48, 17, 13}, Size{1280, 720, 640, 480}, Size{41, 1000, 40, 7}}) {
        SCOPED_TRACE(std::to_string(s.SourceWidth) + "x" + std::to_string(s.SourceHeight) + " > " +
                     std::to_string(s.TargetWidth) + "x" + std::to_string(s.TargetHeight));
        auto source = Picture(s.SourceWidth, s.SourceHeight, [](int x, int y, int c) {
            return std::uint8_t(((x * 2654435761u) ^ (y * 40503u) ^ (c * 977u)) >> 5);
        });
        TBitmap canvas(s.TargetWidth, s.TargetHeight, TPixelFormat::pf24bit);
        canvas.Canvas().StretchDraw(TRect{0, 0, s.TargetWidth, s.TargetHeight}, *source);
        TBitmap stretched(s.TargetWidth, s.TargetHeight, TPixelFormat::pf24bit);
        box.Stretch(*source, stretched);
        for (int y = 0; y < s.TargetHeight; ++y)
            ASSERT_EQ(std::memcmp(stretched.ScanLine(y), canvas.ScanLine(y), std::size_t(s.TargetWidth) * 3), 0)
                << "row " << y;

        TBitmap fresh(s.TargetWidth, s.TargetHeight, TPixelFormat::pf24bit);
        StretchLanczos(*source, fresh);
        lanczos.Stretch(*source, stretched);
        for (int y = 0; y < s.TargetHeight; ++y)
            ASSERT_EQ(std::memcmp(stretched.ScanLine(y), fresh.ScanLine(y), std::size_t(s.TargetWidth) * 3), 0)
                << "Lanczos, row " << y;
    }
    TBitmap palette(4, 4, TPixelFormat::pf8bit), target(2, 2, TPixelFormat::pf24bit);
    EXPECT_THROW(box.Stretch(palette, target), EInvalidGraphicOperation);
}
