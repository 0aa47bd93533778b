// Making an animation from pictures as they come: each frame's 24-bit picture is reduced to its
// own palette and encoded on a pool of workers, and the frames are written in order as soon as
// each is done (TAnimationStreamWriter), so the memory held grows with the workers, not with the
// frames. The save runs the frame work (TAnimationFrameWork) in its own pipeline; the library's
// AnimationWriter adds frames one at a time through TAnimationEncoder.
#pragma once

#include "gif/animationstream.h"
#include "gif/frame.h"
#include "gif/reduce/quality.h"
#include "platform/bitmap.h"
#include "platform/pipeline.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace animora {

struct TAnimationEncoding {
    TAnimationQuality Quality = TAnimationQuality::Standard;
    TFrameReduction Reduction;
    // The looping extension's count on every frame (0 repeats without end); none writes none.
    std::optional<int> LoopCount = 0;
    // Runs the animation optimiser (all its steps) before the animation is written, which needs
    // every frame at once: frames that repeat the picture before them fold into it.
    bool Optimize = false;
    // The most colours a frame's palette holds, 2 to 256. Below 256 the best path's palettes
    // hold at most that many, and so do the standard path's octree palettes (without the system
    // colours then: ReduceToColorCount); the standard path's fixed palettes keep theirs.
    int Colors = 256;
};

// What one frame in flight holds; a slot is reused by the frames that come after it. The frame's
// maker fills the first four fields; the rest is the work's own.
struct TAnimationFrameSlot {
    TBitmap Frame;                         // the picture, 24 bits, at the animation's size
    std::vector<std::uint8_t> Transparent; // empty, or a byte a pixel: not 0 where transparent
    int DelayHundredths = 0;
    TFrameDisposal Disposal = TFrameDisposal::UnspecifiedDisposal;
    // Set by the maker when the frame is the frame before it again, with the same blocks: on the
    // standard path, where a frame's reduction depends on its picture alone, it is then neither
    // made, reduced nor encoded, and TAnimationFrameWork::Written gives the bytes of the frame
    // before it once more, which are those its own encoding would give. The other paths ignore
    // it (the maker fills the picture there all the same).
    bool RepeatsPrevious = false;

    TQualityAnalysis Analysis;        // the best path's palette of the frame alone
    std::unique_ptr<TBitmap> Alone;   // the best path's frame reduced alone, when worked out
    std::unique_ptr<TBitmap> Reduced; // the best path's 8-bit picture
    int ShownIndex = -1;              // its transparent index, for the pixels that stand still
    TEncodedFrame Encoded;            // the frame as a document of its own writes it
    // For an animation built whole: the frame made for its document, and its transparent index.
    std::unique_ptr<TGIFSubImage> Imported;
    std::optional<int> TransparentIndex;
};

// The stages that take a frame from its maker to its encoded bytes, for RunOrderedPipeline with
// `window` slots. `make(item, slot)` runs first, on a worker, and fills the slot's picture.
// The standard path makes and encodes in one stage. The best path's reducer carries each frame's
// palette to the next, so its frames pass it in order; the palette each frame would have on its
// own is worked out before, in parallel, and so is the frame reduced alone, which is what a frame
// that keeps nothing of the one before gets. That is left out while frames keep their palettes
// (the last one decided did), as they do in animations of frames alike. Given a document
// (`importInto`), the last stage makes the frame of that document instead of encoding it, still
// on the workers (the standard path's reduction is there), for an animation that is optimised
// whole; AddImported then adds it, in order.
class TAnimationFrameWork {
public:
    using TMake = std::function<void(int item, TAnimationFrameSlot& slot)>;

    TAnimationFrameWork(const TAnimationEncoding& encoding, int window, TMake make, TGIFImage* importInto = nullptr);
    TAnimationFrameWork(const TAnimationFrameWork&) = delete;
    TAnimationFrameWork& operator=(const TAnimationFrameWork&) = delete;

    const std::vector<TPipelineStage>& Stages() const { return StageList; }
    TAnimationFrameSlot& Slot(int slot) { return Slots[std::size_t(slot)]; }
    // The picture a finished slot gives the frame: the best path's 8-bit one, or the 24-bit one.
    const TBitmap& Picture(int slot);
    // The frame's blocks with the encoding's loop count.
    TAnimationFrameBlocks Blocks(int slot) const;
    // Adds the frame a finished slot made to the document, with its blocks; returns its index.
    int AddImported(int slot);
    // The bytes to write for a finished slot, asked for every frame in order: the slot's own
    // encoding, or for a frame that repeats the one before it (RepeatsPrevious), that frame's.
    const TEncodedFrame& Written(int slot);

private:
    void Encode(TAnimationFrameSlot& slot);
    void Import(TAnimationFrameSlot& slot);

    TAnimationEncoding Encoding;
    TMake Make;
    TGIFImage* ImportInto;
    std::vector<TAnimationFrameSlot> Slots;
    std::vector<TPipelineStage> StageList;
    TQualityReducer Reducer;
    std::atomic<bool> LastKept{false};
    // Whether the frame reduced last leaves its whole picture on screen: it has no transparency
    // of its own and is not disposed of.
    bool LastStaysWhole = false;
    // Whether frames that repeat the one before are skipped (standard path, encoding).
    bool SkipsRepeats = false;
    // The bytes Written gave last, for the frames that repeat them.
    TEncodedFrame LastWritten;
    bool HasWritten = false;
};

// Writes an animation to a stream from frames added one at a time. A frame is added with the
// function that fills its slot's picture (and its delay, disposal and transparency); that runs on
// a worker, as does the reduction and the encoding. Frames are taken in batches of a few per
// worker: a full batch is worked off on the pool, and written in order by a thread of the
// encoder's own, while the caller fills the next one; Add waits only when that next batch is full
// too and the one before is not done. So at most two batches of frames are held. The stream is
// written by the encoder's thread between Add calls and must not be touched until Finish
// returns. A failure of a frame's maker, reduction or write comes out of the next Add or of
// Finish; after a failure the encoder takes no more frames.
class TAnimationEncoder {
public:
    using TFill = std::function<void(TAnimationFrameSlot& slot)>;

    // `workers` 0: one per core.
    TAnimationEncoder(TStream& stream, const TAnimationEncoding& encoding, int workers = 0);
    ~TAnimationEncoder();
    TAnimationEncoder(const TAnimationEncoder&) = delete;
    TAnimationEncoder& operator=(const TAnimationEncoder&) = delete;

    void Add(TFill fill);
    // Works off the last batch and ends the animation; returns the number of frames written
    // (fewer than added when an optimised animation folded repeats). Without any frame it fails
    // with "Unsupported GIF version" and writes nothing.
    int Finish();

private:
    // Hands the filled batch to the encoder's thread, once the batch before it is done.
    void StartBatch();
    // Waits for the batch in flight; its failure comes out here.
    void WaitForBatch();
    // Works off Running (on the encoder's thread).
    void RunBatch();

    TStream& Stream;
    TAnimationEncoding Encoding;
    int Workers;
    int Window;
    std::vector<TFill> Filling; // frames added and not yet handed over
    std::vector<TFill> Running; // the batch the encoder's thread works off
    std::thread BatchThread;
    std::exception_ptr BatchFailure;
    bool Failed = false;
    bool Finished = false;
    TAnimationStreamWriter Writer;
    std::unique_ptr<TGIFImage> Whole; // the animation to optimise, frame by frame
    std::unique_ptr<TAnimationFrameWork> Work;
};

} // namespace animora
