// What the oracle, corpus and damaged-input tests share: the same GIF decoded by our reader, by
// giflib (tests/oracles/giflib_dump) and by Pillow (tests/oracles/pillow_oracle.py), each
// reduced to the frames' bounds, colour indexes and colour tables, and a comparison that says
// where two byte strings first differ.
#pragma once

#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include "platform/streams.h"

#include "support/testsupport.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace oracle {

// One frame as a decoder reports it. `Palette` is the colour table the frame's indexes refer
// to, as RGB triples; `LocalColors` the size of the frame's own table (0 without one).
struct Frame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    int LocalColors = 0;
    std::vector<std::uint8_t> Indexes;
    std::vector<std::uint8_t> Palette;
};

struct Decoded {
    bool Ok = false;
    int Width = 0, Height = 0;
    std::vector<Frame> Frames;
    std::string Log; // what the decoder printed, for failure messages
};

inline std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::vector<std::uint8_t> ReadIfPresent(const std::string& path)
{
    return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::vector<std::uint8_t>{};
}

// "" when equal, otherwise where the two first differ, in the "got X, want Y" form.
inline std::string FirstDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want)
{
    const std::size_t common = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < common; ++i)
        if (got[i] != want[i]) {
            std::ostringstream out;
            out << "byte " << i << ": got " << int(got[i]) << ", want " << int(want[i]);
            return out.str();
        }
    if (got.size() != want.size())
        return "size: got " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    return "";
}

// giflib's view of a file: every frame's raw indexes (de-interlaced) and its colour map.
inline Decoded Giflib(const std::string& path)
{
    const std::string dir = testsupport::TempDir();
    Decoded decoded;
    const int status = testsupport::RunCommand(ShellQuote(std::string(ANIMORA_TESTS_BIN) + "/giflib_dump") + " " +
                                                   ShellQuote(path) + " " + ShellQuote(dir) + " 2>&1",
                                               &decoded.Log);
    decoded.Ok = status == 0;
    std::istringstream lines(decoded.Log);
    std::string word;
    while (lines >> word) {
        if (word == "screen") {
            int colors = 0, background = 0;
            lines >> decoded.Width >> decoded.Height >> colors >> background;
        } else if (word == "frame") {
            Frame frame;
            int n = 0, interlaced = 0;
            lines >> n >> frame.Left >> frame.Top >> frame.Width >> frame.Height >> interlaced >> frame.LocalColors;
            frame.Interlaced = interlaced != 0;
            const std::string base = dir + "/frame-" + std::to_string(n);
            frame.Indexes = ReadIfPresent(base + ".idx");
            frame.Palette = ReadIfPresent(base + ".pal");
            decoded.Frames.push_back(std::move(frame));
        }
    }
    return decoded;
}

// Pillow's view of a file: the first frame's indexes over the whole logical screen with its
// palette, and every frame as Pillow composes it (RGB over the whole screen).
struct PillowView {
    bool Ok = false;
    int Width = 0, Height = 0, FrameCount = 0;
    std::string Mode, Log;
    std::vector<std::uint8_t> Indexes, Palette;
    std::vector<std::vector<std::uint8_t>> Rgb;
};

inline std::string PillowScript()
{
    return (std::filesystem::path(testsupport::DataDir()) / ".." / "oracles" / "pillow_oracle.py").lexically_normal().string();
}

// Decodes several files in one run of Python, which is much quicker than one run per file.
inline std::vector<PillowView> Pillow(const std::vector<std::string>& paths)
{
    std::vector<std::string> dirs;
    std::string command = ShellQuote(testsupport::SystemPython()) + " " + ShellQuote(PillowScript()) + " dump";
    for (const std::string& path : paths) {
        dirs.push_back(testsupport::TempDir());
        command += " " + ShellQuote(path) + " " + ShellQuote(dirs.back());
    }
    std::string out;
    testsupport::RunCommand(command + " 2>&1", &out);
    std::vector<PillowView> views(paths.size());
    std::istringstream lines(out);
    std::string line;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        PillowView& view = views[i];
        if (!std::getline(lines, line)) {
            view.Log = out;
            continue;
        }
        view.Log = line;
        std::istringstream fields(line);
        std::string status;
        fields >> status;
        if (status != "ok")
            continue;
        fields >> view.Width >> view.Height >> view.Mode >> view.FrameCount;
        view.Ok = true;
        view.Indexes = ReadIfPresent(dirs[i] + "/frame-0.idx");
        view.Palette = ReadIfPresent(dirs[i] + "/frame-0.pal");
        for (int n = 0; n < view.FrameCount; ++n)
            view.Rgb.push_back(ReadIfPresent(dirs[i] + "/frame-" + std::to_string(n) + ".rgb"));
    }
    return views;
}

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
