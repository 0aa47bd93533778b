#include "gif/playback.h"

#include "gif/extensions.h"
#include "gif/frame.h"

#include "platform/bitmap.h"
#include "platform/devicecontext.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/messagequeue.h"

#include <utility>

namespace animora {

std::atomic<std::int32_t> DelayUnitMilliseconds{12};
std::atomic<std::int32_t> DefaultFrameDelay{10};
std::atomic<std::int32_t> MinimumFrameDelay{3};
std::atomic<std::int32_t> MaximumFrameDelay{1000};

namespace {

constexpr std::uint8_t KeepFrame = std::uint8_t(TFrameDisposal::KeepFrame);
constexpr std::uint8_t RestoreBackground = std::uint8_t(TFrameDisposal::RestoreBackground);
constexpr std::uint8_t RestorePrevious = std::uint8_t(TFrameDisposal::RestorePrevious);

// A buffer of the target rectangle's size that keeps whatever the target keeps: 32 bits per
// pixel, with the target's alpha when it has one (so that a target that starts transparent stays
// transparent where nothing is painted).
std::unique_ptr<TBitmap> MakeBuffer(const TCanvas& target, const TRect& rect, TColor brush)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf32bit);
    bitmap->SetAlphaFormat(target.Bitmap().AlphaFormat());
    bitmap->SetHeight(rect.Height());
    bitmap->SetWidth(rect.Width());
    bitmap->Canvas().CopyMode = TCopyMode::cmSrcCopy;
    bitmap->Canvas().Brush.Color = brush;
    bitmap->Canvas().Brush.Style = TBrushStyle::bsSolid;
    return bitmap;
}

// Copies `sourceRect` of one canvas to the same-sized `destRect` of another, alpha included.
void CopyArea(TCanvas& dest, const TRect& destRect, TCanvas& source, const TRect& sourceRect)
{
    BitBlt(dest.Handle(), destRect.Left, destRect.Top, destRect.Width(), destRect.Height(), source.Handle(),
           sourceRect.Left, sourceRect.Top, SRCCOPY);
    dest.Changed();
}

// The tiles of a frame repeated over an area of `area` size with the size of the document's
// screen as the step (the one drawing tiles by): columns from the frame's left origin, rows from
// its top origin.
template <typename F>
void ForEachTile(const TGIFSubImage& frame, const TRect& screen, const TRect& area, F&& visit)
{
    const int stepX = screen.Width();
    const int stepY = screen.Height();
    if (stepX <= 0 || stepY <= 0)
        return;
    for (int x = frame.OriginLeft(); x < area.Right; x += stepX)
        for (int y = frame.OriginTop(); y < area.Bottom; y += stepY)
            visit(TRect{x, y, x + frame.FrameWidth(), y + frame.FrameHeight()});
}

} // namespace

TGIFPainter::TGIFPainter(TGIFImage* document, TDrawFlags options, const TRect& rect, TCanvas* canvas,
                         TGIFPainter** ownerSlot)
    : Document(document), Canvas(canvas), Rect(rect), Options(options), OwnerSlot(ownerSlot)
{
    FreeOnTerminate = true;
    OnTerminate = [this](TObject*) { ReleaseOnEnd(); };
    Speed = document->PlaybackSpeedPercent;
    const int frameCount = document->Frames().ItemCount();

    // Every threaded painter waits on its event, whatever it plays, so that a stop cuts any of
    // its waits short.
    if (HasDrawFlag(options, TDrawFlag::PaintInThread))
        WakeEvent = std::make_unique<TEvent>();

    if (document->PaintBackgroundColor != clNone)
        BackgroundColor = ColorToRGB(document->PaintBackgroundColor);
    else if (document->GlobalColorTable().EntryCount() > 0)
        BackgroundColor = document->ScreenBackgroundColor();
    else
        BackgroundColor = SystemColor(SystemColorWindow);

    bool restoreBackground = HasDrawFlag(options, TDrawFlag::ClearEachPass);
    bool restorePrevious = false;
    for (int i = 0; i < frameCount; ++i) {
        if (const TGIFGraphicControlExtension* control = document->Frames().FrameAt(i)->ControlBlock()) {
            restoreBackground = restoreBackground || control->DisposalMode() == RestoreBackground;
            restorePrevious = restorePrevious || control->DisposalMode() == RestorePrevious;
        }
    }
    const TRect whole{0, 0, rect.Width(), rect.Height()};
    if (restoreBackground && HasDrawFlag(options, TDrawFlag::HonourTransparency)) {
        Snapshot = MakeBuffer(*canvas, rect, BackgroundColor);
        CopyArea(Snapshot->Canvas(), whole, *canvas, rect);
    }
    if (restoreBackground || restorePrevious) {
        Backup = MakeBuffer(*canvas, rect, BackgroundColor);
        CopyArea(Backup->Canvas(), whole, *canvas, rect);
        Compose = MakeBuffer(*canvas, rect, BackgroundColor);
    }
    // Only now, when nothing above can fail any more, does the caller's variable hold the painter.
    if (OwnerSlot != nullptr)
        *OwnerSlot = this;
}

TGIFPainter::~TGIFPainter()
{
    ReleaseOnEnd();
}

void TGIFPainter::Launch()
{
    if (IsThreaded())
        Resume();
}

void TGIFPainter::RequestStop()
{
    Terminate();
    if (!IsThreaded())
        return;
    if (WakeEvent)
        WakeEvent->SetEvent();
    SetPriority(TThreadPriority::Normal);
    if (Suspended())
        Resume();
}

void TGIFPainter::Execute()
{
    try {
        Run();
    } catch (const Exception&) {
        // The run ends; the failure is kept and raised where someone can receive it.
        Terminate();
        KeptFailure = std::current_exception();
        CurrentFrame = -1;
    }
    if (IsThreaded())
        return;
    // A synchronous painter ends with its run: it releases and frees itself, and its failure
    // comes out of the call that ran it.
    std::exception_ptr failure = std::exchange(KeptFailure, nullptr);
    delete this;
    if (failure)
        std::rethrow_exception(failure);
}

TGIFSubImage& TGIFPainter::Frame() const
{
    return *Document->Frames().FrameAt(CurrentFrame);
}

void TGIFPainter::Run()
{
    const bool repeatForever = HasDrawFlag(Options, TDrawFlag::RepeatForever);
    if (HasDrawFlag(Options, TDrawFlag::CheckCanvasAlive))
        SynchronizedCall(&TGIFPainter::WatchCanvas);

    CurrentFrame = 0;
    RaiseEvent(OnPlaybackStart);
    Painted = false;
    TRunState state;
    state.Delay = IsThreaded() ? 0 : 1;
    PreviousDisposal = KeepFrame;
    TimerStart = timeGetTime();
    LastWait = 0;

    while ((state.LoopsLeft != 0 || repeatForever) && !Terminated() && Document != nullptr) {
        CurrentFrame = state.LoopStart;
        if (Painted)
            RaiseEvent(OnLoopRestart);
        PlayLoop(state);
        if (state.LoopsLeft > 0)
            --state.LoopsLeft;
        if (!HasDrawFlag(Options, TDrawFlag::PlayAnimation) || !HasDrawFlag(Options, TDrawFlag::RepeatAnimation))
            break;
    }
    CurrentFrame = -1;
    RaiseEvent(OnPlaybackEnd);
}

// One pass through the frames from the loop's start; without PlayAnimation, the first frame only.
void TGIFPainter::PlayLoop(TRunState& state)
{
    const bool playAnimation = HasDrawFlag(Options, TDrawFlag::PlayAnimation);
    while (!Terminated() && Document != nullptr && CurrentFrame < Document->Frames().ItemCount()) {
        if (!ShowFrame(state) || !playAnimation)
            break;
    }
}

// Shows the current frame once the wait before it is over, and moves on to the next unless an
// OnFrameShown handler chose another. False when the pass ends here: a blank frame, or the
// painter was stopped.
bool TGIFPainter::ShowFrame(TRunState& state)
{
    TGIFSubImage& frame = Frame();
    if (frame.IsBlank()) {
        // A looping extension after the last image comes in a frame without pixels, where the
        // pass ends; players read it there all the same and repeat from the first frame.
        const std::uint8_t disposal = CurrentDisposal;
        const bool loopSeen = state.LoopSeen;
        ReadFrameExtensions(frame, state);
        CurrentDisposal = disposal;
        if (!loopSeen && state.LoopSeen)
            state.LoopStart = 0;
        return false;
    }
    if (state.Delay >= 1)
        WaitBeforeFrame(frame, state.Delay);
    else
        Sleep(0);
    if (Terminated())
        return false;
    RaiseEvent(OnFrameDue);
    if (Terminated())
        return false;

    ReadFrameExtensions(frame, state);
    SynchronizedCall(Backup ? &TGIFPainter::ComposedPaint : &TGIFPainter::PlainPaint);
    PreviousDisposal = CurrentDisposal;
    if (Terminated())
        return false;

    state.Delay = FrameDelay(frame);
    const int shown = CurrentFrame;
    RaiseEvent(OnFrameShown);
    if (Terminated())
        return false;
    if (CurrentFrame == shown)
        ++CurrentFrame;
    return true;
}

// The frame's disposal, and the loop count and start from the first looping extension.
void TGIFPainter::ReadFrameExtensions(TGIFSubImage& frame, TRunState& state)
{
    CurrentDisposal = KeepFrame;
    TGIFExtensionList& extensions = frame.ExtensionBlocks();
    for (int i = 0; i < extensions.ItemCount(); ++i) {
        TGIFExtension* extension = extensions.ItemAt(i);
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
            if (!state.LoopSeen) {
                state.LoopSeen = true;
                state.LoopsLeft = loop->LoopCount;
                state.LoopStart = CurrentFrame;
                if ((state.LoopsLeft == 0 || HasDrawFlag(Options, TDrawFlag::RepeatForever)) && IsThreaded())
                    state.LoopsLeft = -1;
            }
        } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
            // The reserved values 4 to 7 leave the frame in place, as 0 and 1 do: other players
            // show such a frame, and so does the composer.
            CurrentDisposal = control->DisposalMode() <= RestorePrevious ? control->DisposalMode() : KeepFrame;
        }
    }
}

// The frame's delay in hundredths of a second, kept from the minimum (and, painting on the
// caller's thread, to the maximum); the default one for a frame without a delay.
int TGIFPainter::FrameDelay(const TGIFSubImage& frame) const
{
    const TGIFGraphicControlExtension* control = frame.ControlBlock();
    if (control == nullptr || control->DelayHundredths() == 0)
        return DefaultFrameDelay;
    int delay = control->DelayHundredths();
    if (delay < MinimumFrameDelay)
        delay = MinimumFrameDelay;
    if (!IsThreaded() && delay > MaximumFrameDelay)
        delay = MaximumFrameDelay;
    return delay;
}

void TGIFPainter::WaitBeforeFrame(TGIFSubImage& frame, int& delay)
{
    // The frame is rendered before its wait is measured, so that rendering eats into the wait
    // instead of adding to it. A threaded painter renders on its own thread.
    frame.RenderedBitmap();
    const bool threaded = IsThreaded();
    const std::uint32_t now = timeGetTime();
    if (Speed >= 1) {
        // Half of the time by which the previous frame overran its wait is taken off this one.
        const std::int64_t overrun = std::int64_t(std::int32_t(now - TimerStart)) - LastWait;
        delay = MulDiv(int(delay * std::int64_t(DelayUnitMilliseconds) - overrun / 2), 100, Speed);
        LastWait = delay;
    } else {
        delay = threaded ? -1 : MaximumFrameDelay * DelayUnitMilliseconds;
    }
    TimerStart = now;

    if (threaded) {
        if ((delay > 0 || Speed == 0) && WaitForEvent(*WakeEvent, delay) == TWaitResult::wrSignaled) {
            LastWait = 0;
            TimerStart = timeGetTime();
        }
        return;
    }

    if (delay < 1)
        delay = 1;
    std::uint32_t mark = timeGetTime();
    while (delay > 0 && !Terminated()) {
        Sleep(std::uint32_t(delay >= 100 ? 100 : delay));
        delay -= int(timeGetTime() - mark);
        mark = timeGetTime();
        PumpMessages();
    }
}

void TGIFPainter::PumpMessages()
{
    TMessageQueue& queue = CurrentMessageQueue();
    TMessage message;
    while (!Terminated() && queue.PeekMessage(message)) {
        if (message.Message == WM_QUIT) {
            // The quit belongs to the caller's own message loop: it goes back on the queue, and
            // the playback ends so that the loop can see it.
            queue.PostQuitMessage(int(message.WParam));
            Terminate();
        } else {
            queue.TranslateMessage(message);
            queue.DispatchMessage(message);
        }
    }
}

void TGIFPainter::SynchronizedCall(void (TGIFPainter::*operation)())
{
    if (Terminated())
        return;
    if (!IsThreaded()) {
        (this->*operation)();
        return;
    }
    // The painter may have been stopped while the call waited for the main thread; a stopped
    // painter never touches the canvas again.
    Synchronize([this, operation] {
        if (!Terminated())
            (this->*operation)();
    });
}

void TGIFPainter::RaiseEvent(const TNotifyEvent& handler)
{
    if (!handler)
        return;
    struct ClearPending {
        const TNotifyEvent*& Pending;
        ~ClearPending() { Pending = nullptr; }
    } clear{PendingEvent};
    PendingEvent = &handler;
    SynchronizedCall(&TGIFPainter::DeliverPendingEvent);
}

void TGIFPainter::DeliverPendingEvent()
{
    if (PendingEvent != nullptr && *PendingEvent)
        (*PendingEvent)(this);
}

void TGIFPainter::PlainPaint()
{
    if (Document == nullptr)
        return;
    Frame().PaintFrame(*Canvas, Rect, HasDrawFlag(Options, TDrawFlag::TileFrames),
                       HasDrawFlag(Options, TDrawFlag::HonourTransparency));
    Painted = true;
}

void TGIFPainter::WatchCanvas()
{
    // The canvas makes its context on first use, so it is asked on the thread that draws on it.
    WatchedDC = Canvas->Handle();
}

bool TGIFPainter::WatchedCanvasAlive() const
{
    // Only a display context counts: a memory context, such as a bitmap's canvas, does not, and
    // neither does a context that is gone.
    return GetObjectType(WatchedDC) == TObjectType::DC;
}

void TGIFPainter::ComposedPaint()
{
    if (Document == nullptr)
        return;
    if (HasDrawFlag(Options, TDrawFlag::CheckCanvasAlive) && !WatchedCanvasAlive()) {
        Terminate();
        return;
    }
    TGIFSubImage& frame = Frame();
    const bool clearFirst = HasDrawFlag(Options, TDrawFlag::ClearEachPass) && CurrentFrame == 0;
    const TRect whole{0, 0, Rect.Width(), Rect.Height()};

    // Where the frame goes, by its own disposal and the previous frame's.
    TCanvas* paintOn = nullptr;
    TRect paintRect = whole;
    bool copyToTarget = true;
    bool startFromBackup = false;
    if (CurrentDisposal <= KeepFrame || CurrentDisposal == RestoreBackground) {
        paintOn = &Backup->Canvas();
    } else if (CurrentDisposal == RestorePrevious) {
        if (PreviousDisposal <= KeepFrame) {
            // The backup keeps the picture before this frame, for the frame after it.
            paintOn = Canvas;
            paintRect = Rect;
            copyToTarget = false;
        } else if (PreviousDisposal == RestoreBackground || PreviousDisposal == RestorePrevious) {
            paintOn = &Compose->Canvas();
            startFromBackup = true;
        }
    }

    if (paintOn != nullptr) {
        const TPalette* palette = frame.FramePalette();
        const HDC dc = paintOn->Handle();
        const TPalette* previous = SelectPalette(dc, palette != nullptr ? palette : &SystemPalette16(), false);
        RealizePalette(dc);
        struct RestorePalette {
            HDC Dc;
            const TPalette* Previous;
            ~RestorePalette() { SelectPalette(Dc, Previous, false); }
        } restore{dc, previous};

        if (clearFirst)
            EraseFrameArea(frame);
        if (startFromBackup)
            CopyArea(Compose->Canvas(), whole, Backup->Canvas(), whole);
        frame.PaintFrame(*paintOn, paintRect, HasDrawFlag(Options, TDrawFlag::TileFrames),
                         HasDrawFlag(Options, TDrawFlag::HonourTransparency));
        if (copyToTarget) {
            Canvas->CopyMode = TCopyMode::cmSrcCopy;
            CopyArea(*Canvas, Rect, *paintOn, paintRect);
        }
    }
    if (CurrentDisposal == RestoreBackground)
        EraseFrameArea(frame);
    Painted = true;
}

void TGIFPainter::EraseFrameArea(TGIFSubImage& frame)
{
    TCanvas& backup = Backup->Canvas();
    const TRect area{0, 0, Backup->Width(), Backup->Height()};
    const bool tile = HasDrawFlag(Options, TDrawFlag::TileFrames);
    if (HasDrawFlag(Options, TDrawFlag::HonourTransparency) && Snapshot) {
        // What lay under the document when the painter started comes back.
        TCanvas& snapshot = Snapshot->Canvas();
        if (!tile) {
            const TRect r = frame.MapToTarget(area);
            CopyArea(backup, r, snapshot, r);
        } else {
            ForEachTile(frame, Document->DrawingScreen(), area,
                        [&](const TRect& r) { CopyArea(backup, r, snapshot, r); });
        }
        return;
    }
    // Without transparency the background colour fills what the frame covered: its one place,
    // or every tile of it when the frames are tiled.
    backup.Brush.Color = BackgroundColor;
    backup.Brush.Style = TBrushStyle::bsSolid;
    if (!tile)
        backup.FillRect(frame.MapToTarget(area));
    else
        ForEachTile(frame, Document->DrawingScreen(), area, [&](const TRect& r) { backup.FillRect(r); });
}

void TGIFPainter::ReleaseOnEnd()
{
    if (Released)
        return;
    Released = true;
    if (Document != nullptr) {
        auto painters = Document->PainterList().LockList();
        if (OwnerSlot != nullptr && *OwnerSlot == this)
            *OwnerSlot = nullptr;
        std::erase(*painters, this);
        Document = nullptr;
    }
    Backup.reset();
    Compose.reset();
    Snapshot.reset();
    WakeEvent.reset();
    // A threaded painter's failure has no caller to come out of: it goes to the application's
    // handler on the main thread, where this end handler runs.
    if (KeptFailure)
        HandleThreadFailure(std::exchange(KeptFailure, nullptr));
}

} // namespace animora
