// GIF streams whose declared sizes are far out of proportion to the data they carry, for the
// resource test and the load benchmark: huge frames with a transparent index and no image data,
// many tiny frames, and image data that expands as much as LZW allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace animora {

namespace testsupport {

// Image data (code size byte, sub-blocks, terminator) that decodes to `pixels` zeros with as few
// bytes as LZW allows: every code names the longest string in the table (each new entry one
// pixel longer than the last), and once the table is full every code names its longest entry,
// about 4095 pixels for 12 bits. The last code is shortened so the count comes out exactly,
// then the end code follows.
std::vector<std::uint8_t> MaxExpansionData(std::int64_t pixels, int codeSize = 2);

struct HostileGif {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    // What the frames declare in all, in pixels.
    std::int64_t DeclaredPixels = 0;
    int Frames = 0;
};

// `frames` frames of width x height, each after a graphic control extension with transparent
// index 1, whose image data is only a code size byte and the terminator.
HostileGif TransparentFramesWithoutData(int frames, std::uint16_t width, std::uint16_t height);
// `frames` frames of 1 x 1 with one literal pixel each.
HostileGif TinyFrames(int frames);
// One width x height frame (interlaced when asked) with transparent index 1 and
// maximal-expansion data for `pixels` zeros, fewer than or as many as the frame holds.
HostileGif MaxExpansionFrame(std::uint16_t width, std::uint16_t height, std::int64_t pixels, bool interlaced = false);
// `frames` complete frames of width x height, each coded with maximal expansion: a large
// legitimate animation in few bytes.
HostileGif CompleteFrames(int frames, std::uint16_t width, std::uint16_t height);

} // namespace testsupport

} // namespace animora
