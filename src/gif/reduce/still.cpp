#include "gif/reduce/still.h"

#include "gif/reduce/quality.h"

namespace animora {

namespace {

// A frame writes its still pixels as transparent from this share of its pixels on (1 in N);
// the reducer then still writes the frame whole when that takes no more codes.
constexpr std::size_t StillShare = 8;

} // namespace

void TStillScreen::Draw(const std::vector<std::uint8_t>& indexes, const std::vector<TQualityColor>& palette, int width,
                        int height, int transparent)
{
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (!Holds(width, height) || transparent < 0) {
        Colors.resize(3 * pixels);
        Width = width;
        Height = height;
        transparent = -1;
    }
    for (std::size_t i = 0; i < pixels; ++i)
        if (int(indexes[i]) != transparent && indexes[i] < palette.size()) {
            const TQualityColor& c = palette[indexes[i]];
            Colors[3 * i] = c.Red;
            Colors[3 * i + 1] = c.Green;
            Colors[3 * i + 2] = c.Blue;
        }
}

TQualityColor TStillScreen::Color(std::size_t at) const
{
    return {Colors[3 * at], Colors[3 * at + 1], Colors[3 * at + 2]};
}

bool WritesStillAsTransparent(std::size_t stillCount, std::size_t pixelCount)
{
    return stillCount * StillShare >= pixelCount;
}

} // namespace animora
