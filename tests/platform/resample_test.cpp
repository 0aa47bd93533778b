// The sharp resampler of the quality path.
#include "platform/bitmap.h"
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
