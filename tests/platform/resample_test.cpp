// The stretchers of the save path: the box stretcher against the canvas it stands in for, and
// the sharp resampler of the quality path.
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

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

} // namespace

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
