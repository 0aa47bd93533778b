// The animation painter: plays one document's frames onto one rectangle of one canvas, waits
// each frame's delay, composes frames by their disposal methods, repeats as the looping
// extension says, and reports its progress through five events.
//
// A painter runs in one of two modes, chosen by PaintInThread in its options:
//   - threaded: the run happens on the painter's own thread; every paint and every event is
//     carried out on the main thread through TThread::Synchronize while the painter waits, so
//     the main thread must serve CheckSynchronize (a GUI toolkit does so through its wake-up
//     hook);
//   - synchronous: the whole run happens inside Execute on the caller's thread, which keeps the
//     caller's message queue moving while it waits between frames.
//
// Painters are made by the document, which keeps the running ones in its PainterList. A painter
// owns itself: a threaded one is freed when its thread ends, a synchronous one at the end of
// Execute.
#pragma once

#include "gif/document.h"

#include "platform/canvas.h"
#include "platform/devicecontext.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

// X11 defines None as a macro (<X11/X.h>); it is set aside while this header is read, so that
// a program can include X11 first.
#pragma push_macro("None")
#undef None

namespace animora {

// Playback tunables, read each time they are needed. Set them before painters start.
// Milliseconds per delay unit (delays are stored in hundredths of a second).
extern std::atomic<std::int32_t> DelayUnitMilliseconds;
// Delay units for a frame without a delay of its own.
extern std::atomic<std::int32_t> DefaultFrameDelay;
// The smallest delay, in units.
extern std::atomic<std::int32_t> MinimumFrameDelay;
// The largest delay, in units, of a synchronous painter, and its wait when the speed is not
// positive.
extern std::atomic<std::int32_t> MaximumFrameDelay;

class TGIFPainter : public TThread {
public:
    // A new painter never runs by itself: a threaded one waits for Launch, a synchronous one
    // for Execute. With an owner slot, the painter writes itself into the slot's variable, and
    // clears it again when it is released (if the variable still holds it).
    TGIFPainter(TGIFImage* document, TDrawFlags options, const TRect& rect, TCanvas* canvas,
                TGIFPainter** ownerSlot = nullptr);
    ~TGIFPainter() override;

    std::string ClassName() const override { return "TGIFPainter"; }

    // Lets a threaded painter's thread run; nothing for a synchronous painter.
    void Launch();
    // The playback run. A threaded painter's thread runs it. A synchronous painter is run by
    // calling this directly: it plays to its end, frees itself, and then raises the failure
    // that ended the run, if one did. Do not touch the painter after this call.
    void Execute() override;
    // Asks the painter to end as soon as it can; returns at once. A threaded painter that was
    // never launched is let go so that it can end and be released.
    void RequestStop();
    bool IsThreaded() const { return HasDrawFlag(Options, TDrawFlag::PaintInThread); }
    // The document is going away: the painter no longer touches it.
    void ForgetDocument() { Document = nullptr; }

    TGIFImage* PlayedDocument() const { return Document; }
    TCanvas* TargetCanvas() const { return Canvas; }
    const TRect& TargetRect() const { return Rect; }
    TDrawFlags DrawOptions() const { return Options; }
    // Whether a frame has been painted (or skipped by the composed paint) since the run began.
    bool HasPainted() const { return Painted.load(); }

    // The frame being shown; -1 outside a run. An OnFrameShown handler may set it to choose the
    // next frame.
    std::atomic<int> CurrentFrame{-1};

    // Raised with the painter as sender, on the main thread when the painter is threaded. None
    // is delivered once the painter has been asked to stop.
    TNotifyEvent OnPlaybackStart;
    TNotifyEvent OnFrameDue;
    TNotifyEvent OnFrameShown;
    TNotifyEvent OnLoopRestart;
    TNotifyEvent OnPlaybackEnd;

    // The buffers of the composed playback; none when the document needs no composing.
    TBitmap* BackupBitmap() const { return Backup.get(); }
    TBitmap* ComposeBitmap() const { return Compose.get(); }
    TBitmap* BackgroundSnapshot() const { return Snapshot.get(); }

private:
    // Where a run stands: the loops still to play (-1: for ever), the frame each loop starts
    // from, whether the frame that sets them was seen (only the first looping extension counts),
    // and the wait before the next frame.
    struct TRunState {
        int LoopsLeft = 1;
        int LoopStart = 0;
        bool LoopSeen = false;
        int Delay = 0;
    };

    void Run();
    void PlayLoop(TRunState& state);
    bool ShowFrame(TRunState& state);
    void ReadFrameExtensions(TGIFSubImage& frame, TRunState& state);
    int FrameDelay(const TGIFSubImage& frame) const;
    void WaitBeforeFrame(TGIFSubImage& frame, int& delay);
    void PumpMessages();
    void SynchronizedCall(void (TGIFPainter::*operation)());
    void RaiseEvent(const TNotifyEvent& handler);
    void DeliverPendingEvent();
    void PlainPaint();
    void ComposedPaint();
    void EraseFrameArea(TGIFSubImage& frame);
    void WatchCanvas();
    bool WatchedCanvasAlive() const;
    TGIFSubImage& Frame() const;
    // The end handler: leaves the document's list, clears the owner slot, frees the buffers.
    void ReleaseOnEnd();

    TGIFImage* Document;
    TCanvas* Canvas;
    TRect Rect;
    TDrawFlags Options;
    std::int32_t Speed;
    std::uint8_t CurrentDisposal = 1;
    std::uint8_t PreviousDisposal = 1;
    std::unique_ptr<TBitmap> Backup;
    std::unique_ptr<TBitmap> Compose;
    std::unique_ptr<TBitmap> Snapshot;
    HDC WatchedDC = HDC::None;
    std::atomic<bool> Painted{false};
    TGIFPainter** OwnerSlot;
    std::unique_ptr<TEvent> WakeEvent;
    std::exception_ptr KeptFailure;
    const TNotifyEvent* PendingEvent = nullptr;
    TColor BackgroundColor = 0;
    std::uint32_t TimerStart = 0;
    std::int32_t LastWait = 0;
    bool Released = false;
};

} // namespace animora

#pragma pop_macro("None")
