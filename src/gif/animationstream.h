// Writing an animation one frame at a time, without a document that holds every frame: each
// frame is encoded as a document of its own, and the frames' blocks are written one after another
// under one screen header, which is made right when the last frame is in. The save writes its
// frames this way from a pool of workers, and so does the library's AnimationWriter.
#pragma once

#include "gif/document.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#include <cstdint>
#include <vector>

class TGIFSubImage;

// Gives `frame` the blocks every frame of an animation carries: the looping extension with
// `loopCount` (0 repeats without end), then the graphic control extension with the frame's delay.
void AttachAnimationBlocks(TGIFSubImage& frame, int loopCount, int delayHundredths);

// One frame encoded on its own: the one-frame document's bytes and what its screen header needs.
struct TEncodedFrame {
    std::vector<std::uint8_t> Bytes; // screen header, the frame's blocks, trailer
    TGIFVersion Version = TGIFVersion::NoVersion;
    int Resolution = 0;
    int Depth = 0;
};

// Encodes `picture` into `encoded` (whose memory is kept from one frame to the next) as a frame
// with AttachAnimationBlocks' blocks. A 24-bit picture is reduced with the module's settings
// (DocumentDefaults' Reduction and Dither); an 8-bit one, such as the quality reducer gives, is
// taken as it is, its colour table and indexes becoming the frame's.
void EncodeAnimationFrame(const TBitmap& picture, int loopCount, int delayHundredths, TEncodedFrame& encoded);

// Writes encoded frames to a stream as one animation. The screen header is written with the
// first frame and, when a later frame needs a newer version or a deeper colour resolution, written
// again over it at Finish: the bytes are those of one document holding every frame, as long as
// each frame brings its own colour table (every encoded frame does).
class TAnimationStreamWriter {
public:
    explicit TAnimationStreamWriter(TStream& stream);

    void Write(const TEncodedFrame& frame);
    // Ends the animation with the trailer. Without any frame it fails as the writer of an empty
    // document does ("Unsupported GIF version"), having written nothing.
    void Finish();
    int FrameCount() const { return Frames; }

private:
    TStream& Stream;
    std::int64_t Start = 0;
    int Frames = 0;
    TGIFVersion Version = TGIFVersion::NoVersion;
    int Resolution = -1;
    int Depth = 0;
    std::vector<std::uint8_t> FirstHeader;
};
