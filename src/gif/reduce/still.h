// What an animation shows after each frame the quality reducer gave, pixel by pixel, so that the
// pixels of the next frame that stand still can be written as transparent: they show what is on
// screen already, which costs far less than writing them again when the picture around a moving
// thing stands still, and keeps them from flickering when the palette changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace animora {

struct TQualityColor;

class TStillScreen {
public:
    // Whether the screen holds a picture of this size.
    bool Holds(int width, int height) const { return !Colors.empty() && width == Width && height == Height; }
    // The colour shown at pixel `at` (rows top to bottom), while the screen holds a picture.
    TQualityColor Color(std::size_t at) const;
    // The frame of `indexes` through `palette` drawn over the screen: pixels of index
    // `transparent` (-1: none) leave what was there, which the screen must then hold.
    void Draw(const std::vector<std::uint8_t>& indexes, const std::vector<TQualityColor>& palette, int width,
              int height, int transparent);
    // Nothing is known of the screen any more (a frame drawn that the reducer did not give).
    void Forget() { Colors.clear(); }

private:
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Colors;
};

// Whether a frame of `pixelCount` pixels, `stillCount` of them as they were in the frame before,
// writes those as transparent: when they are enough of it that the transparent runs pay for the
// entry they take.
bool WritesStillAsTransparent(std::size_t stillCount, std::size_t pixelCount);

} // namespace animora
