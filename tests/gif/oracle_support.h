// What the oracle, corpus and damaged-input tests share: our reader's view of a GIF in the terms
// of the independent decoders (support/oracles.h: giflib and Pillow), the frames' bounds, colour
// indexes and colour tables, and a comparison of two such views.
#pragma once

#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include "platform/streams.h"

#include "support/oracles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace animora {

namespace oracle {

// Our reader's view: the document as far as it was read, the warnings in order and the
// message of a failed load.
struct Loaded {
    std::unique_ptr<TGIFImage> Document = std::make_unique<TGIFImage>();
    std::vector<std::string> Warnings;
    bool Failed = false;
    std::string Error;
    std::int64_t PositionAfter = 0;
};

inline Loaded LoadOurs(const std::vector<std::uint8_t>& bytes)
{
    Loaded loaded;
    loaded.Document->WarningHandler = [&warnings = loaded.Warnings](TObject*, int, const std::string& text) {
        warnings.push_back(text);
    };
    TMemoryStream stream(bytes);
    try {
        loaded.Document->LoadFromStream(stream);
    } catch (const Exception& e) {
        loaded.Failed = true;
        loaded.Error = e.Message;
    }
    loaded.PositionAfter = stream.Position();
    return loaded;
}

inline Frame OurFrame(const TGIFSubImage& frame)
{
    Frame out;
    out.Left = frame.OriginLeft();
    out.Top = frame.OriginTop();
    out.Width = frame.FrameWidth();
    out.Height = frame.FrameHeight();
    out.Interlaced = frame.IsInterlaced();
    out.LocalColors = frame.LocalColorTable().EntryCount();
    if (frame.Pixels())
        out.Indexes.assign(frame.Pixels(), frame.Pixels() + frame.PixelCount());
    const TGIFColorMap& table = frame.EffectiveColorTable();
    for (int i = 0; i < table.EntryCount(); ++i) {
        const TGIFColor& c = table.Entries()[i];
        out.Palette.insert(out.Palette.end(), {c.Red, c.Green, c.Blue});
    }
    return out;
}

// Only the frames that carry an image: giflib reports no frame for extensions in front of the
// trailer, which our model keeps as a frame without pixels.
inline std::vector<Frame> OurImageFrames(const TGIFImage& document)
{
    std::vector<Frame> frames;
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().FrameAt(i);
        if (!frame.IsBlank())
            frames.push_back(OurFrame(frame));
    }
    return frames;
}

// "" when the frames agree in bounds, interlacing, local table size, indexes and palette;
// otherwise the first disagreement.
inline std::string CompareFrames(const std::vector<Frame>& got, const std::vector<Frame>& want)
{
    if (got.size() != want.size())
        return "frame count: got " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Frame& g = got[i];
        const Frame& w = want[i];
        const std::string at = "frame " + std::to_string(i) + " ";
        auto bounds = [](const Frame& f) {
            return std::to_string(f.Left) + "," + std::to_string(f.Top) + " " + std::to_string(f.Width) + "x" +
                   std::to_string(f.Height) + (f.Interlaced ? " interlaced" : "") + " local " +
                   std::to_string(f.LocalColors);
        };
        if (bounds(g) != bounds(w))
            return at + "descriptor: got " + bounds(g) + ", want " + bounds(w);
        if (std::string d = FirstDifference(g.Indexes, w.Indexes); !d.empty())
            return at + "indexes " + d;
        if (std::string d = FirstDifference(g.Palette, w.Palette); !d.empty())
            return at + "palette " + d;
    }
    return "";
}

} // namespace oracle

} // namespace animora
