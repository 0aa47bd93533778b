// Writing an animation one frame at a time, without a document that holds every frame: each
// frame is encoded as a document of its own, and the frames' blocks are written one after another
// under one screen header, which is made right when the last frame is in. The save writes its
// frames this way from a pool of workers, and so does the library's AnimationWriter.
#pragma once

#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/settings.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace animora {

class TGIFSubImage;

// The blocks every frame of an animation carries, besides its picture.
struct TAnimationFrameBlocks {
    // The looping extension's count (0 repeats without end); none writes no looping extension.
    std::optional<int> LoopCount = 0;
    int DelayHundredths = 0;
    // The colour index that is transparent in this frame, if any.
    std::optional<int> TransparentIndex = std::nullopt;
    TFrameDisposal Disposal = TFrameDisposal::UnspecifiedDisposal;
};

// Gives `frame` its animation blocks: the looping extension first (unless there is none), then
// the graphic control extension with the delay, the disposal and the transparent index.
void AttachAnimationBlocks(TGIFSubImage& frame, const TAnimationFrameBlocks& blocks);

// The colour reduction a 24-bit frame picture goes through (the quality reducer's 8-bit pictures
// bring their own palette).
struct TFrameReduction {
    TReductionMethod Reduction = TReductionMethod::QuantizeWithSystemColors;
    TDitherKind Dither = TDitherKind::Stucki;
    // The LZW coder's loss, on either path (FitFrameToLossyLZW); 0 codes the indexes as they are.
    int Lossy = 0;
};

// The largest loss FitFrameToLossyLZW takes: a pixel may then be up to about 40 levels per
// channel off, past which the pictures are no longer worth looking at.
inline constexpr int MaxLossy = 500;

// Lets the pixels of `frame` take another entry of its colour table where that makes the LZW
// coder's strings longer, so that the frame codes in fewer codes: an entry whose squared RGB
// distance to the pixel's true colour, from `truth` (the picture the frame was made from, of the
// frame's size), is at most 10 x `lossy` more than that of the pixel's own entry. The scale
// follows gifsicle's --lossy (20 is its default and a light loss, 200 a heavy one), which bounds
// the squared distance between the entry the string brings and the pixel's own entry by the same
// 10 x lossy; here the bound is on what the pixel loses against its true colour, so dithered
// pixels, whose own entry is already off, may move no farther than smooth ones. Nothing moves for
// a loss of 0 or less, nor when `truth` is not of the frame's size. Pixels of index
// `transparent` (-1: none) show what is under them: they keep it, and no other pixel takes it.
void FitFrameToLossyLZW(TGIFSubImage& frame, const TBitmap& truth, int lossy, int transparent = -1);

// One frame encoded on its own: the one-frame document's bytes and what its screen header needs.
struct TEncodedFrame {
    std::vector<std::uint8_t> Bytes; // screen header, the frame's blocks, trailer
    TGIFVersion Version = TGIFVersion::NoVersion;
    int Resolution = 0;
    int Depth = 0;
};

// Encodes `picture` into `encoded` (whose memory is kept from one frame to the next) as a frame
// with AttachAnimationBlocks' blocks. A 24-bit picture is reduced by `reduction`; an 8-bit one,
// such as the quality reducer gives, is taken as it is, its colour table and indexes becoming
// the frame's. With a loss (reduction.Lossy) the indexes are fitted to the LZW coder against
// `truth`, the 24-bit picture an 8-bit `picture` was reduced from (a 24-bit `picture` is its own).
//
// `transparent`, when not empty, has a byte for each pixel of the picture, rows top to bottom,
// not 0 where the frame is to be transparent. Those pixels take one colour index of their own:
// a free entry of the frame's table when it has one, else the entry the opaque pixels use
// least, whose pixels take the nearest other entry instead.
void EncodeAnimationFrame(const TBitmap& picture, const TFrameReduction& reduction, TAnimationFrameBlocks blocks,
                          TEncodedFrame& encoded, const std::vector<std::uint8_t>& transparent = {},
                          const TBitmap* truth = nullptr);

// Gives the pixels of `frame` marked in `transparent` (as in EncodeAnimationFrame) their colour
// index and returns it; none when no pixel is marked.
std::optional<int> MakeFrameTransparent(TGIFSubImage& frame, const std::vector<std::uint8_t>& transparent);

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

} // namespace animora
