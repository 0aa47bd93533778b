/*
 * Reduces and encodes animation frames in parallel while keeping their output in order. The frame
 * work builds a list of pipeline stages over a fixed set of reused slots; the encoder runs batches
 * of frames through them on a thread of its own and passes finished slots, in order, to the stream
 * writer or to a document that is optimised and saved at the end. Palette, screen and last-written
 * state live in the frame work, so they carry over from batch to batch. Joining the batch thread
 * lets the caller's thread use the batch and failure state without a lock.
 */
#include "gif/animationencoder.h"

#include "gif/colortable.h"
#include "gif/frame.h"
#include "gif/optimize.h"
#include "gif/reduce/driver.h"
#include "platform/errors.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <utility>

namespace animora {

TAnimationFrameWork::TAnimationFrameWork(const TAnimationEncoding& encoding, int window, TMake make,
                                         TGIFImage* importInto)
    : Encoding(encoding), Make(std::move(make)), ImportInto(importInto), Slots(std::size_t(std::max(1, window))),
      Reducer(encoding.Colors, TStillPixels::Transparent)
{
    const bool encode = importInto == nullptr;
    auto finishFrame = [this](TAnimationFrameSlot& s) {
        if (ImportInto != nullptr)
            Import(s);
        else
            Encode(s);
    };
    if (Encoding.Quality == TAnimationQuality::Standard) {
        // Repeats are skipped only when encoding: a document needs a frame for each item, since
        // AddImported moves one out of the slot every time.
        SkipsRepeats = encode;
        // Fixed palettes are not cut down. For them, and at the full 256 colours, Reduced stays
        // null and the 24-bit picture goes on to finishFrame.
        const bool fewerColors = Encoding.Colors < 256 && MakesPaletteFromPicture(Encoding.Reduction.Reduction);
        StageList.push_back({[this, finishFrame, fewerColors](int item, int slot) {
            TAnimationFrameSlot& s = Slot(slot);
            Make(item, s);
            // The first frame has none before it to repeat.
            if (SkipsRepeats && s.RepeatsPrevious && item > 0)
                return;
            // Reduced here, the frame's 8-bit picture is taken as it is by the encoding and by
            // the optimised document alike.
            if (fewerColors)
                s.Reduced = ReduceToColorCount(s.Frame, Encoding.Colors, Encoding.Reduction.Dither);
            finishFrame(s);
        }});
        return;
    }
    // Three stages of comparable length before the ordered one rather than one, so that when
    // fewer frames are left than workers, the stages of those frames still spread over all of
    // them.
    StageList.push_back({[this](int item, int slot) { Make(item, Slot(slot)); }});
    StageList.push_back({[this](int, int slot) {
        TAnimationFrameSlot& s = Slot(slot);
        s.Analysis = AnalyseForQuality(s.Frame, Reducer.PaletteLimit());
    }});
    StageList.push_back({[this](int, int slot) {
        // A fresh reducer is used because the shared one carries state between frames and belongs
        // to the ordered stage. LastKept may be out of date here; it only decides whether this
        // work is done ahead, and the ordered stage passes Reduce a null pointer when it was not.
        TAnimationFrameSlot& s = Slot(slot);
        s.Alone.reset();
        if (!LastKept.load(std::memory_order_relaxed))
            s.Alone = TQualityReducer(Encoding.Colors, TStillPixels::Transparent).Reduce(s.Frame, &s.Analysis);
    }});
    StageList.push_back({[this, encode](int, int slot) {
                             TAnimationFrameSlot& s = Slot(slot);
                             // Pixels show what is on screen only over a frame left there whole;
                             // an animation optimised whole finds them in the optimiser, which
                             // also folds repeated frames.
                             if (!encode || !LastStaysWhole || !s.Transparent.empty())
                                 Reducer.ForgetScreen();
                             s.Reduced = Reducer.Reduce(s.Frame, &s.Analysis, s.Alone.get());
                             s.ShownIndex = Reducer.TransparentIndex();
                             LastKept.store(Reducer.KeptPalette(), std::memory_order_relaxed);
                             // Set only after the check above has used the old value, which
                             // describes the frame before. A frame with transparent pixels forgets
                             // the screen itself and, through this flag, makes the next frame
                             // forget it too.
                             LastStaysWhole =
                                 s.Transparent.empty() && (s.Disposal == TFrameDisposal::UnspecifiedDisposal ||
                                                           s.Disposal == TFrameDisposal::KeepFrame);
                             s.Analysis = {};
                             s.Alone.reset();
                         },
                         true});
    // Not marked as ordered, so this last step spreads over the workers again.
    StageList.push_back({[this, finishFrame](int, int slot) { finishFrame(Slot(slot)); }});
}

const TBitmap& TAnimationFrameWork::Picture(int slot)
{
    // Import and Encode must call this before they drop Reduced; afterwards it falls back to the
    // 24-bit picture.
    TAnimationFrameSlot& s = Slot(slot);
    return s.Reduced ? *s.Reduced : s.Frame;
}

TAnimationFrameBlocks TAnimationFrameWork::Blocks(int slot) const
{
    const TAnimationFrameSlot& s = Slots[std::size_t(slot)];
    TAnimationFrameBlocks blocks;
    blocks.LoopCount = Encoding.LoopCount;
    blocks.DelayHundredths = s.DelayHundredths;
    blocks.Disposal = s.Disposal;
    if (s.ShownIndex >= 0)
        blocks.TransparentIndex = s.ShownIndex;
    return blocks;
}

void TAnimationFrameWork::Import(TAnimationFrameSlot& slot)
{
    // The index comes from the slot's address, so the argument must be an element of Slots and not
    // a copy.
    const int index = int(&slot - Slots.data());
    // An 8-bit picture is taken over as it is; a 24-bit one is reduced by the document's
    // reduction and dithering.
    slot.Imported = std::make_unique<TGIFSubImage>(ImportInto);
    slot.Imported->Assign(&Picture(index));
    slot.Reduced.reset();
    FitFrameToLossyLZW(*slot.Imported, slot.Frame, Encoding.Reduction.Lossy, slot.ShownIndex);
    slot.TransparentIndex.reset();
    if (!slot.Transparent.empty())
        slot.TransparentIndex = MakeFrameTransparent(*slot.Imported, slot.Transparent);
}

int TAnimationFrameWork::AddImported(int slot)
{
    TAnimationFrameSlot& s = Slot(slot);
    // The reference is taken before the pointer is moved into the document, which then owns the
    // frame; the blocks are attached through it afterwards.
    TGIFSubImage& frame = *s.Imported;
    const int k = ImportInto->AddFrame(std::move(s.Imported));
    TAnimationFrameBlocks blocks = Blocks(slot);
    // A frame with its own transparency mask uses the index made for that mask, in place of the
    // one for pixels that stand still.
    if (!s.Transparent.empty())
        blocks.TransparentIndex = s.TransparentIndex;
    AttachAnimationBlocks(frame, blocks);
    s.ShownIndex = -1;
    return k;
}

const TEncodedFrame& TAnimationFrameWork::Written(int slot)
{
    TAnimationFrameSlot& s = Slot(slot);
    // HasWritten covers a first frame wrongly marked as a repeat: there are no earlier bytes, and
    // the stage has encoded it because item 0 is never skipped. For frames A, A again, B, the
    // second call returns A's bytes untouched and the third swaps in B's. The reference holds
    // these bytes only until the next call.
    if (SkipsRepeats && s.RepeatsPrevious && HasWritten)
        return LastWritten;
    // The slot keeps the older buffer, whose memory its next frame reuses.
    std::swap(LastWritten, s.Encoded);
    HasWritten = true;
    return LastWritten;
}

void TAnimationFrameWork::Encode(TAnimationFrameSlot& slot)
{
    const int index = int(&slot - Slots.data());
    EncodeAnimationFrame(Picture(index), Encoding.Reduction, Blocks(index), slot.Encoded, slot.Transparent,
                         &slot.Frame);
    slot.Reduced.reset();
    slot.ShownIndex = -1;
}

TAnimationEncoder::TAnimationEncoder(TStream& stream, const TAnimationEncoding& encoding, int workers)
    : Stream(stream), Encoding(encoding), Workers(workers > 0 ? workers : DefaultWorkerCount()), Window(Workers + 2),
      Writer(stream)
{
    // A batch is twice the window: 4 workers give a window of 6 and batches of 12 frames.
    Filling.reserve(std::size_t(2 * Window));
    if (Encoding.Optimize) {
        Whole = std::make_unique<TGIFImage>();
        Whole->Reduction = Encoding.Reduction.Reduction;
        Whole->Dither = Encoding.Reduction.Dither;
    }
    Work = std::make_unique<TAnimationFrameWork>(
        Encoding, Window, [this](int item, TAnimationFrameSlot& slot) { Running[std::size_t(item)](slot); },
        Whole.get());
}

// Frames still in Filling are dropped here, and a failure of the last batch is not reported. The
// join has to come before the members are destroyed, since the thread uses them.
TAnimationEncoder::~TAnimationEncoder()
{
    // An encoder given up on (a failure elsewhere, no Finish) still lets its batch end first.
    if (BatchThread.joinable())
        BatchThread.join();
}

void TAnimationEncoder::Add(TFill fill)
{
    if (Failed || Finished)
        throw Exception(Failed ? "The animation failed earlier and takes no more frames"
                               : "The animation is finished and takes no more frames");
    Filling.push_back(std::move(fill));
    if (int(Filling.size()) == 2 * Window)
        StartBatch();
}

void TAnimationEncoder::StartBatch()
{
    // Running may be swapped only once the thread that reads it has ended. If the earlier batch
    // failed, this throws and no new one starts.
    WaitForBatch();
    Running.swap(Filling);
    Filling.clear();
    // The encoder's thread takes no asynchronous signals: they stay with the caller's threads,
    // as they do for the pool's workers.
    sigset_t all, previous;
    sigfillset(&all);
    // A new thread inherits the signal mask of its creator, so the signals are blocked before it
    // starts and the caller's mask is put back on both paths below.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        BatchThread = std::thread([this] {
            try {
                RunBatch();
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for WaitForBatch to throw on the caller's thread.
                BatchFailure = std::current_exception();
            }
        });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        Failed = true;
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TAnimationEncoder::WaitForBatch()
{
    if (BatchThread.joinable())
        BatchThread.join();
    Running.clear();
    if (BatchFailure) {
        Failed = true;
        // The exchange clears the stored failure, so it comes out once; later calls to Add or
        // Finish meet Failed instead.
        std::rethrow_exception(std::exchange(BatchFailure, nullptr));
    }
}

void TAnimationEncoder::RunBatch()
{
    // Item numbers start at 0 again in each batch, as indexes into Running.
    RunOrderedPipeline(
        int(Running.size()), Work->Stages(),
        [this](int, int slot) {
            if (Whole)
                Work->AddImported(slot);
            else
                Writer.Write(Work->Written(slot));
        },
        Workers, Window);
}

int TAnimationEncoder::Finish()
{
    if (Failed || Finished)
        throw Exception(Failed ? "The animation failed earlier and cannot be finished"
                               : "The animation is finished already");
    if (!Filling.empty())
        StartBatch();
    WaitForBatch();
    // Set before the closing writes, so if one of them fails, a second Finish is refused rather
    // than writing again.
    Finished = true;
    if (!Whole) {
        Writer.Finish();
        return Writer.FrameCount();
    }
    if (Whole->Frames().ItemCount() > 0)
        Whole->OptimizeAnimation(AllOptimizeSteps, Encoding.Reduction.Reduction, 8, Encoding.Reduction.Dither);
    Whole->SaveToStream(Stream);
    // Counted after the optimiser has run, so folded frames are left out.
    return Whole->Frames().ItemCount();
}

} // namespace animora
