// The independent decoders every test program compares against: giflib (the small programs in
// tests/oracles, built beside the tests) and Pillow (tests/oracles/pillow_oracle.py, run by the
// system python). The build names both folders (ANIMORA_ORACLE_PROGRAMS, ANIMORA_ORACLE_SCRIPTS);
// every call to an oracle goes through here.
#pragma once

#include "support/testsupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace animora {

namespace oracle {

using testsupport::ShellQuote;

// The path of a giflib oracle program (giflib_dump, giflib_write, giflib_compose).
std::string Program(const std::string& name);
// The path of an oracle script in tests/oracles.
std::string Script(const std::string& name);

// Runs pillow_oracle.py with `arguments` (see the script for its commands); stdout goes to
// `output`, and so does stderr unless `shellTail` says otherwise. Returns the exit status.
int RunPillow(const std::vector<std::string>& arguments, std::string* output, const std::string& shellTail = "2>&1");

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

// giflib's view of a file: every frame's raw indexes (de-interlaced) and its colour map.
Decoded Giflib(const std::string& path);

// Pillow's view of a file: the first frame's indexes over the whole logical screen with its
// palette (for pictures Pillow keeps as indexes, modes P and L), and every frame as Pillow
// composes it (RGB over the whole screen).
struct PillowView {
    bool Ok = false;
    int Width = 0, Height = 0, FrameCount = 0;
    std::string Mode, Log;
    std::vector<std::uint8_t> Indexes, Palette;
    std::vector<std::vector<std::uint8_t>> Rgb;
};

// Decodes several files in one run of Python, which is much quicker than one run per file.
std::vector<PillowView> Pillow(const std::vector<std::string>& paths);

// A picture as Pillow converts it to RGBA (any format Pillow reads: BMP, PNG, ICO, GIF...).
struct RgbaPicture {
    bool Ok = false;
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgba;
    std::string Log;
};

// Converts several files in one run of Python.
std::vector<RgbaPicture> PillowRgba(const std::vector<std::string>& paths);

// The file's bytes, or none when an oracle did not write it.
std::vector<std::uint8_t> ReadIfPresent(const std::string& path);

// "" when equal, otherwise where the two first differ, in the "got X, want Y" form.
std::string FirstDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want);

} // namespace oracle

} // namespace animora
