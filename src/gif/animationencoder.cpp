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

TAnimationFrameWork::TAnimationFrameWork(const TAnimationEncoding& encoding, int window, TMake make, bool encode)
    : Encoding(encoding), Make(std::move(make)), Slots(std::size_t(std::max(1, window))),
      Reducer(encoding.Colors, TStillPixels::Transparent)
{
    if (Encoding.Quality == TAnimationQuality::Standard) {
        SkipsRepeats = encode;
        const bool fewerColors = Encoding.Colors < 256 && MakesPaletteFromPicture(Encoding.Reduction.Reduction);
        StageList.push_back({[this, encode, fewerColors](int item, int slot) {
            TAnimationFrameSlot& s = Slot(slot);
            Make(item, s);
            // The first frame has none before it to repeat.
            if (encode && s.RepeatsPrevious && item > 0)
                return;
            // Reduced here, the frame's 8-bit picture is taken as it is by the encoding and by
            // the optimised document alike.
            if (fewerColors)
                s.Reduced = ReduceToColorCount(s.Frame, Encoding.Colors, Encoding.Reduction.Dither);
            if (encode)
                Encode(s);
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
                             LastStaysWhole =
                                 s.Transparent.empty() && (s.Disposal == TFrameDisposal::UnspecifiedDisposal ||
                                                           s.Disposal == TFrameDisposal::KeepFrame);
                             s.Analysis = {};
                             s.Alone.reset();
                         },
                         true});
    if (encode)
        StageList.push_back({[this](int, int slot) { Encode(Slot(slot)); }});
}

const TBitmap& TAnimationFrameWork::Picture(int slot)
{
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

const TEncodedFrame& TAnimationFrameWork::Written(int slot)
{
    TAnimationFrameSlot& s = Slot(slot);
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

namespace {

bool SamePicture(TGIFSubImage& a, TGIFSubImage& b)
{
    if (a.FrameRect() != b.FrameRect() || a.PixelCount() != b.PixelCount())
        return false;
    const TGIFColorMap& ta = a.EffectiveColorTable();
    const TGIFColorMap& tb = b.EffectiveColorTable();
    if (ta.EntryCount() != tb.EntryCount() ||
        std::memcmp(ta.Entries(), tb.Entries(), std::size_t(ta.EntryCount()) * sizeof(TGIFColor)) != 0)
        return false;
    return a.PixelCount() == 0 || std::memcmp(a.Pixels(), b.Pixels(), std::size_t(a.PixelCount())) == 0;
}

} // namespace

bool FoldIntoPrevious(TGIFImage& document, int k, int delayHundredths)
{
    if (k == 0)
        return false;
    TGIFSubImage* frame = document.Frames().FrameAt(k);
    TGIFSubImage* before = document.Frames().FrameAt(k - 1);
    TGIFGraphicControlExtension* control = before->ControlBlock();
    if (control == nullptr || !SamePicture(*frame, *before) ||
        int(control->DelayHundredths()) + delayHundredths > 0xFFFF)
        return false;
    control->SetDelayHundredths(std::uint16_t(control->DelayHundredths() + delayHundredths));
    document.Frames().DeleteAt(k);
    return true;
}

TAnimationEncoder::TAnimationEncoder(TStream& stream, const TAnimationEncoding& encoding, int workers)
    : Stream(stream), Encoding(encoding), Workers(workers > 0 ? workers : DefaultWorkerCount()), Window(Workers + 2),
      Writer(stream)
{
    Filling.reserve(std::size_t(2 * Window));
    Work = std::make_unique<TAnimationFrameWork>(
        Encoding, Window, [this](int item, TAnimationFrameSlot& slot) { Running[std::size_t(item)](slot); },
        !Encoding.Optimize);
    if (Encoding.Optimize) {
        Whole = std::make_unique<TGIFImage>();
        Whole->Reduction = Encoding.Reduction.Reduction;
        Whole->Dither = Encoding.Reduction.Dither;
    }
}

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
    WaitForBatch();
    Running.swap(Filling);
    Filling.clear();
    // The encoder's thread takes no asynchronous signals: they stay with the caller's threads,
    // as they do for the pool's workers.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        BatchThread = std::thread([this] {
            try {
                RunBatch();
            } catch (...) {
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
        std::rethrow_exception(std::exchange(BatchFailure, nullptr));
    }
}

void TAnimationEncoder::RunBatch()
{
    RunOrderedPipeline(
        int(Running.size()), Work->Stages(),
        [this](int, int slot) {
            if (!Whole) {
                Writer.Write(Work->Written(slot));
                return;
            }
            TAnimationFrameSlot& s = Work->Slot(slot);
            const int k = Whole->AddFrame(Work->Picture(slot));
            s.Reduced.reset();
            TGIFSubImage& frame = *Whole->Frames().FrameAt(k);
            FitFrameToLossyLZW(frame, s.Frame, Encoding.Reduction.Lossy, s.ShownIndex);
            TAnimationFrameBlocks blocks = Work->Blocks(slot);
            if (!s.Transparent.empty())
                blocks.TransparentIndex = MakeFrameTransparent(frame, s.Transparent);
            if (!FoldIntoPrevious(*Whole, k, s.DelayHundredths))
                AttachAnimationBlocks(frame, blocks);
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
    Finished = true;
    if (!Whole) {
        Writer.Finish();
        return Writer.FrameCount();
    }
    if (Whole->Frames().ItemCount() > 0)
        Whole->OptimizeAnimation(AllOptimizeSteps, Encoding.Reduction.Reduction, 8, Encoding.Reduction.Dither);
    Whole->SaveToStream(Stream);
    return Whole->Frames().ItemCount();
}

} // namespace animora
