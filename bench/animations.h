// Animations for measuring and testing the animation optimiser, made with the module itself:
// every frame is stored whole (full screen, opaque, one global colour table), as a program that
// knows nothing of optimisation writes them.
//
// - MovingObject: a small object moves over a still, detailed background.
// - RepeatingPictures: the same scene, but the object stands at only three places, each held
//   for three frames, so whole pictures repeat.
// - Pan: the background moves under a window, so every pixel changes.
//
// `colors` is the size of the global table: the background uses all but 8 entries, the object
// the last 8. With 256 the table is full.
#pragma once

#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include "platform/streams.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace animora {

namespace animations {

inline void FillTable(TGIFImage& document, int colors)
{
    const int background = colors - 8;
    for (int i = 0; i < background; ++i) {
        // A ramp through earthy colours: every entry distinct.
        const int r = 40 + (i * 215) / background;
        const int g = 30 + ((i * 7) % 64) * 3;
        const int b = 20 + ((i * 13) % 48) * 4;
        document.GlobalColorTable().AppendColor(TColor(r | (g << 8) | (b << 16)));
    }
    for (int i = 0; i < 8; ++i)
        document.GlobalColorTable().AppendColor(TColor((255 - i * 20) | ((i * 30) << 8) | (200 << 16)));
}

// The still background: broad diagonal bands broken up by fine, regular texture.
inline std::uint8_t BackgroundAt(int x, int y, int colors)
{
    const int background = colors - 8;
    const unsigned texture = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 29; // 0..7
    const int band = (x / 3 + y / 5 + int(12.0 * std::sin(x / 37.0) + 9.0 * std::cos(y / 23.0))) & 0x3FF;
    return std::uint8_t((band + int(texture)) % background);
}

// A round object of 8 colours in rings, `size` pixels across, centred at (cx, cy).
inline void DrawObject(std::uint8_t* pixels, int width, int height, int cx, int cy, int size, int colors)
{
    const int radius = size / 2;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 <= radius * radius)
                pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    std::uint8_t(colors - 8 + (int(std::sqrt(double(d2))) / 3) % 8);
        }
}

// Where the object of frame `i` stands.
inline void ObjectPlace(int i, int frames, int width, int height, int& cx, int& cy)
{
    cx = width / 10 + (i * (width * 8 / 10)) / std::max(1, frames - 1);
    cy = height / 2 + int(double(height) / 4 * std::sin(i * 0.45));
}

inline void AddWholeFrame(TGIFImage& document, const std::vector<std::uint8_t>& pixels, int width, int height,
                          std::uint16_t delay, bool first)
{
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Reposition(0, 0, std::uint16_t(width), std::uint16_t(height));
    std::memcpy(frame->Pixels(), pixels.data(), pixels.size());
    if (first)
        frame->ExtensionBlocks().Append(std::make_unique<TGIFAppExtNSLoop>(frame.get()));
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    control->SetDelayHundredths(delay);
    frame->ExtensionBlocks().Append(std::move(control));
    document.AddFrame(std::move(frame));
}

inline std::unique_ptr<TGIFImage> Make(int width, int height, int frames, int colors, bool repeating)
{
    auto document = std::make_unique<TGIFImage>();
    FillTable(*document, colors);
    std::vector<std::uint8_t> still(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            still[std::size_t(y) * std::size_t(width) + std::size_t(x)] = BackgroundAt(x, y, colors);
    const int size = std::max(4, width / 13);
    for (int i = 0; i < frames; ++i) {
        std::vector<std::uint8_t> pixels = still;
        // Repeating: the object stands at three places in turn, three frames at each.
        const int place = repeating ? ((i / 3) % 3) * (frames / 3) : i;
        int cx = 0, cy = 0;
        ObjectPlace(place, frames, width, height, cx, cy);
        DrawObject(pixels.data(), width, height, cx, cy, size, colors);
        AddWholeFrame(*document, pixels, width, height, 4, i == 0);
    }
    return document;
}

inline std::unique_ptr<TGIFImage> MovingObject(int width = 640, int height = 480, int frames = 30, int colors = 248)
{
    return Make(width, height, frames, colors, false);
}

inline std::unique_ptr<TGIFImage> RepeatingPictures(int width = 640, int height = 480, int frames = 30,
                                                    int colors = 248)
{
    return Make(width, height, frames, colors, true);
}

// The still background seen through a window that moves `step` pixels to the right each frame:
// every pixel changes, as in a pan of a camera.
inline std::unique_ptr<TGIFImage> Pan(int width = 640, int height = 480, int frames = 30, int colors = 248,
                                      int step = 4)
{
    auto document = std::make_unique<TGIFImage>();
    FillTable(*document, colors);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height));
    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = BackgroundAt(x + i * step, y, colors);
        // The object's colours are used too, in a corner that stays.
        DrawObject(pixels.data(), width, height, width / 20, height / 20, std::max(4, width / 13), colors);
        AddWholeFrame(*document, pixels, width, height, 4, i == 0);
    }
    return document;
}

inline std::vector<std::uint8_t> Encode(TGIFImage& document)
{
    TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

} // namespace animations

} // namespace animora
