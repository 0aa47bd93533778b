// The animation painter: passes and loops, the events, the wait arithmetic (on a clock that
// only moves when the painter sleeps or waits), composing by disposal, stopping, failures, and
// both modes: synchronous, and threaded with this test's main thread serving the paints.
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/playback.h"
#include "model_helpers.h"
#include "support/gifbuilder.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/devicecontext.h"
#include "platform/errors.h"
#include "platform/messagequeue.h"
#include "platform/thread.h"
#include "support/scriptedqueue.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace animora;

using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

// Each constant is a mask made by DrawFlagBit, so options are built by or-ing them together, and 0
// adds nothing. PlayOn relies on this when it adds Threaded to whatever the test passed.
const TDrawFlags Honour = DrawFlagBit(TDrawFlag::HonourTransparency);
const TDrawFlags Play = DrawFlagBit(TDrawFlag::PlayAnimation);
const TDrawFlags Repeat = DrawFlagBit(TDrawFlag::RepeatAnimation);
const TDrawFlags Forever = DrawFlagBit(TDrawFlag::RepeatForever);
const TDrawFlags Threaded = DrawFlagBit(TDrawFlag::PaintInThread);
const TDrawFlags CheckAlive = DrawFlagBit(TDrawFlag::CheckCanvasAlive);
const TDrawFlags ClearPass = DrawFlagBit(TDrawFlag::ClearEachPass);

enum class Mode { Synchronous, Threaded };
// Gives SCOPED_TRACE a label, so a failure inside a loop over both modes says which mode it came
// from.
std::string Name(Mode mode)
{
    return mode == Mode::Threaded ? "threaded" : "synchronous";
}

// A clock that moves only when the painter sleeps or waits on its event, so waits are exact
// and can be compared as numbers. A wait without limit really waits (for RequestStop).
class StepClock : public TTimeSource {
public:
    // Both counters are atomic because the painter's thread may move them while the main thread
    // reads them or, as the overrun test does, adds to Time from a handler.
    std::atomic<std::uint32_t> Time{5000};
    std::atomic<int> UnlimitedWaits{0};
    std::uint32_t Now() override { return Time.load(); }
    void Sleep(std::uint32_t ms) override
    {
        // A sleep of 0 is neither recorded nor moves the clock, so a bare yield does not alter the
        // waits a test compares.
        if (ms == 0)
            return;
        Record(ms);
        Time += ms;
    }
    TWaitResult Wait(TEvent& event, std::int32_t ms) override
    {
        // The full length is recorded before the event is looked at, so a wait cut short by a
        // signal still counts as requested although Time stays where it was.
        Record(ms);
        // A negative length really blocks until the event is signalled. The counter goes up before
        // blocking, which lets another thread see that the painter has arrived here and then stop
        // it. Counting afterwards would leave that thread waiting for a number that cannot change.
        if (ms < 0) {
            ++UnlimitedWaits;
            return event.WaitFor(-1);
        }
        // Polls without blocking. A signalled event wins over the timeout, so a stop request is
        // noticed before the clock is moved on.
        if (event.WaitFor(0) == TWaitResult::wrSignaled)
            return TWaitResult::wrSignaled;
        Time += std::uint32_t(ms);
        return TWaitResult::wrTimeout;
    }
    // The time waited since the last call, -1 for a wait without limit.
    std::int64_t TakeWaited()
    {
        std::lock_guard guard(Lock);
        // Reading and resetting happen under one lock, so a wait recorded by the painter's thread
        // is counted in exactly one call. Waits of 5 and 7 ms since the last call give 12, and an
        // immediate second call gives 0.
        return std::exchange(Waited, 0);
    }

private:
    void Record(std::int64_t ms)
    {
        std::lock_guard guard(Lock);
        // A wait without limit replaces the sum by -1 instead of adding to it, so the marker
        // cannot be hidden by finite waits recorded earlier.
        Waited = ms < 0 ? -1 : Waited + ms;
    }
    std::mutex Lock;
    std::int64_t Waited = 0;
};

// Installs the clock for the lifetime of the scope. The time source is a plain pointer to the
// caller's object, so the clock has to be declared before the scope; it is then destroyed after
// the pointer has been taken back.
struct ClockScope {
    explicit ClockScope(StepClock& clock) { SetTimeSource(&clock); }
    ~ClockScope() { SetTimeSource(nullptr); }
};

// Tunables back to their initial values after each test.
struct TunablesScope {
    // The tunables are globals shared by all tests in the program. Restoring them in a destructor
    // also covers a test that leaves early through a failed ASSERT.
    ~TunablesScope()
    {
        DelayUnitMilliseconds = 12;
        DefaultFrameDelay = 10;
        MinimumFrameDelay = 3;
        MaximumFrameDelay = 1000;
    }
};

std::unique_ptr<TGIFImage> LoadDocument(const std::vector<std::uint8_t>& bytes)
{
    auto document = std::make_unique<TGIFImage>();
    modeltest::Load(*document, bytes);
    return document;
}

// The frames made by Animation store indexes into this table, and the composing test uses index 0
// as its transparent index, so the order of the entries matters.
const std::vector<Rgb> Colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// `count` frames of 2 x 2 pixels on a 2 x 2 screen, each with the given delay and disposal, the
// first one carrying a looping extension when `loop` is not negative.
std::vector<std::uint8_t> Animation(int count, int loop = -1, std::vector<int> delays = {}, int disposal = 1)
{
    GifBuilder gif;
    gif.Header(2, 2, Colors);
    for (int i = 0; i < count; ++i) {
        // The extension goes in before the first frame's graphic control. A loop of 0 is still
        // written, because count 0 and no extension at all are different cases for the painter.
        if (i == 0 && loop >= 0)
            gif.Loop(std::uint16_t(loop));
        // Frames beyond the end of `delays` get 10 units. With delays {0, 5} and three frames the
        // stored delays are 0, 5 and 10.
        gif.GraphicControl(std::uint16_t(i < int(delays.size()) ? delays[std::size_t(i)] : 10), -1, disposal);
        // Each frame is filled with one colour index, and the index wraps after four frames: frame
        // 5 uses index 1 again.
        const auto c = std::uint8_t(i % 4);
        gif.Frame(0, 0, 2, 2, {c, c, c, c});
    }
    return gif.Trailer().Bytes();
}

// One playback: what the events saw.
struct Playback {
    std::vector<std::string> Events;
    std::vector<int> Shown;          // CurrentFrame at every OnFrameShown
    std::vector<std::int64_t> Waits; // the time waited before every OnFrameDue
    bool EventsOnMainThread = true;
    std::exception_ptr Failure;
    // Counts passes begun, not passes completed: the first event stands for the first pass and
    // each "restart" adds one. The events start, restart, restart, end give 3, and a run stopped
    // in its second restart also gives 3. No events at all give 0.
    int Passes() const
    {
        int passes = Events.empty() ? 0 : 1;
        for (const std::string& e : Events)
            passes += e == "restart";
        return passes;
    }
};

// Plays `document` with a painter made directly, with `configure` adding handlers; a threaded
// painter is launched and served by this thread until it has been released.
void PlayOn(TGIFImage& document, TDrawFlags options, Mode mode, TCanvas& canvas, const TRect& rect, Playback& out,
            StepClock* clock = nullptr, const std::function<void(TGIFPainter&, Playback&)>& configure = {},
            const std::function<void(TGIFPainter&)>& whileServing = {})
{
    if (mode == Mode::Threaded)
        options |= Threaded;
    // Without a clock of the test's own, waits still take no time.
    StepClock ownClock;
    // The scope is filled only when the caller gave no clock, since a caller with its own clock
    // has already installed it. It is declared after ownClock so that it is destroyed first and
    // the time source does not outlive the clock behind it.
    std::optional<ClockScope> scope;
    if (clock == nullptr)
        scope.emplace(ownClock);
    // The painter keeps the address of this pointer and clears it on release. It is the one sign
    // here that the object is gone, so the loop below tests `slot` and not `painter`, which may
    // dangle by then.
    TGIFPainter* slot = nullptr;
    auto* painter = new TGIFPainter(&document, options, rect, &canvas, &slot);
    // The painter has to be in the list before it runs. The count checked at the end proves that
    // its release also took it out of the list again.
    document.PainterList().Add(painter);
    // Makes a handler that appends `name` to the events. The name is kept as a bare pointer, which
    // is fine for the string literals passed here. One call off the main thread turns
    // EventsOnMainThread false for the rest of the run.
    auto note = [&out](const char* name) {
        return [&out, name](TObject*) {
            out.EventsOnMainThread = out.EventsOnMainThread && IsMainThread();
            out.Events.push_back(name);
        };
    };
    painter->OnPlaybackStart = note("start");
    painter->OnLoopRestart = note("restart");
    painter->OnPlaybackEnd = note("end");
    // Taking the time here gives each frame the waits since the previous frame fell due. Without a
    // clock from the caller nothing is collected and Waits stays empty.
    painter->OnFrameDue = [&out, clock](TObject*) {
        if (clock != nullptr)
            out.Waits.push_back(clock->TakeWaited());
    };
    painter->OnFrameShown = [&out](TObject* sender) {
        out.EventsOnMainThread = out.EventsOnMainThread && IsMainThread();
        out.Shown.push_back(static_cast<TGIFPainter*>(sender)->CurrentFrame);
    };
    // Runs after the default handlers are set, so a handler assigned in `configure` replaces the
    // default one. A replacement for OnFrameShown must therefore fill Shown itself if the test
    // looks at it, and a replacement for OnLoopRestart must note "restart" or Passes counts too
    // few.
    if (configure)
        configure(*painter, out);
    // A threaded painter cannot throw into this function, so its failure is collected through this
    // handler. A synchronous one throws out of Execute and is caught below; both paths end in
    // out.Failure.
    SetThreadFailureHandler([&out](std::exception_ptr failure) { out.Failure = failure; });
    try {
        if (mode == Mode::Threaded) {
            painter->Launch();
            // The slot holds the painter until it has been released, which happens on this thread.
            while (slot != nullptr) {
                // Dereferencing the slot is valid because the release happens on this same thread,
                // inside CheckSynchronize, so it cannot slip in between the loop test and this
                // call.
                if (whileServing)
                    whileServing(*slot);
                // Serves the calls the painter's thread has handed to the main thread, which
                // include its events and paints. Without this the painter would wait for the main
                // thread and the loop would not end. When nothing was pending the time slice is
                // given up.
                if (!CheckSynchronize())
                    std::this_thread::yield();
            }
        } else {
            painter->Execute();
        }
    } catch (const Exception&) {
        out.Failure = std::current_exception();
    }
    // The handler holds a reference to `out`, which belongs to the caller, so it must be removed
    // before this function returns.
    SetThreadFailureHandler(nullptr);
    // Holds in both modes and after a failure too: however the run ended, the painter has released
    // itself, cleared the slot and left the list.
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(document.PainterList().Count(), 0u);
}

// A 32-bit bitmap with defined alpha, so that Pixels can read a meaningful alpha byte for each
// pixel along with the colours.
struct Screen {
    explicit Screen(int width = 2, int height = 2) : Bitmap(width, height, TPixelFormat::pf32bit)
    {
        Bitmap.SetAlphaFormat(TAlphaFormat::afDefined);
    }
    TRect Rect() const { return TRect{0, 0, Bitmap.Width(), Bitmap.Height()}; }
    TBitmap Bitmap;
};

Playback PlayDocument(TGIFImage& document, TDrawFlags options, Mode mode, StepClock* clock = nullptr,
                      const std::function<void(TGIFPainter&, Playback&)>& configure = {})
{
    // The rectangle has the size of the document, so frames are drawn one to one. The screen lives
    // only for this call, which is enough because PlayOn returns after the painter has been
    // released.
    Screen screen(document.Width(), document.Height());
    Playback out;
    PlayOn(document, options, mode, screen.Bitmap.Canvas(), screen.Rect(), out, clock, configure);
    return out;
}

// Stops the painter when pass `passes` + 1 would begin.
std::function<void(TGIFPainter&, Playback&)> StopAfterPasses(int passes)
{
    return [passes](TGIFPainter& painter, Playback& out) {
        // Replaces the default restart handler. The event is noted first and then counted, so with
        // `passes` 4 the fourth restart makes Passes 5 and requests the stop: four passes were
        // shown in full and the fifth was begun but shows nothing.
        painter.OnLoopRestart = [&out, passes](TObject* sender) {
            out.Events.push_back("restart");
            if (out.Passes() > passes)
                static_cast<TGIFPainter*>(sender)->RequestStop();
        };
    };
}

TEST(PainterLoops, PassesFollowTheLoopCountAndTheOptions)
{
    struct Case {
        const char* Name;
        int Loop; // -1: no looping extension
        TDrawFlags Options;
        Mode PlayMode;
        int StopAfter; // 0: let it end by itself
        int WantPasses;
        bool WantEnd;
    };
    // The count 0 rows differ by mode: a synchronous painter plays such a document once unless
    // RepeatForever is given, since an endless run would block its caller, while a threaded one
    // repeats until stopped. The stopped rows want StopAfter + 1 passes because the restart that
    // triggers the stop is counted as well.
    const Case cases[] = {
        {"count 3, synchronous", 3, Play | Repeat, Mode::Synchronous, 0, 3, true},
        {"count 3, threaded", 3, Play | Repeat, Mode::Threaded, 0, 3, true},
        {"count 0 plays once, synchronous", 0, Play | Repeat, Mode::Synchronous, 0, 1, true},
        {"count 0 without end, threaded", 0, Play | Repeat, Mode::Threaded, 6, 7, false},
        {"count 0 with RepeatForever, synchronous", 0, Play | Repeat | Forever, Mode::Synchronous, 4, 5, false},
        {"RepeatForever overrides count 2", 2, Play | Repeat | Forever, Mode::Threaded, 4, 5, false},
        {"no looping extension: one pass", -1, Play | Repeat, Mode::Synchronous, 0, 1, true},
        {"without RepeatAnimation: one pass", 3, Play, Mode::Threaded, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto document = LoadDocument(Animation(3, c.Loop));
        // An empty function is passed for runs that end by themselves, and PlayOn then leaves its
        // default handlers in place.
        Playback out = PlayDocument(*document, c.Options, c.PlayMode, nullptr,
                                    c.StopAfter > 0 ? StopAfterPasses(c.StopAfter) : nullptr);
        EXPECT_EQ(out.Failure, nullptr);
        EXPECT_EQ(out.Passes(), c.WantPasses);
        // A pass cut off at its restart shows no frames, so it is left out for runs that were
        // stopped. Three full passes of three frames give 9; a run stopped after 6 has 7 passes
        // and gives 3 * (7 - 1) = 18.
        EXPECT_EQ(int(out.Shown.size()), 3 * (c.WantPasses - (c.WantEnd ? 0 : 1)));
        EXPECT_EQ(out.Events.front(), "start");
        EXPECT_EQ(out.Events.back() == "end", c.WantEnd);
        EXPECT_TRUE(out.EventsOnMainThread);
    }
}

TEST(PainterLoops, WithoutPlayAnimationTheLoopStartFrameIsShownOnce)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(3, 2));
        // Repeat is passed without Play on a document with loop count 2. The missing Play decides:
        // one frame is shown, no restart is reported, and the run still ends naturally with "end".
        Playback out = PlayDocument(*document, Repeat, mode);
        EXPECT_EQ(out.Shown, std::vector<int>{0});
        EXPECT_EQ(out.Events, (std::vector<std::string>{"start", "end"}));
    }
}

TEST(PainterLoops, BlankMiddleFrameEndsEachPass)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(2, 2));
        document->AddFrame(std::make_unique<TGIFSubImage>(document.get())); // no pixels: blank
        // A frame placed behind the blank one. If the painter merely skipped the blank frame,
        // index 3 would turn up in Shown.
        auto last = std::make_unique<TGIFSubImage>(document.get());
        last->Reposition(0, 0, 2, 2);
        document->AddFrame(std::move(last));
        ASSERT_TRUE(document->Frames().FrameAt(2)->IsBlank());
        Playback out = PlayDocument(*document, Play | Repeat, mode);
        // Two passes of frames 0 and 1: the blank frame at index 2 ends the pass, not the whole
        // playback, so the loop count of 2 is still honoured.
        EXPECT_EQ(out.Shown, (std::vector<int>{0, 1, 0, 1}));
        EXPECT_EQ(out.Events.back(), "end");
    }
}

TEST(PainterEvents, FrameShownHandlerChoosesTheNextFrame)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(8));
        Playback out = PlayDocument(*document, Play, mode, nullptr, [](TGIFPainter& painter, Playback& out) {
            painter.OnFrameShown = [&out](TObject* sender) {
                auto* p = static_cast<TGIFPainter*>(sender);
                out.Shown.push_back(p->CurrentFrame);
                // The value set here is the frame shown next, not the one before it: after 1 comes
                // 5 itself, and then the order goes on with 6 and 7.
                if (p->CurrentFrame == 1)
                    p->CurrentFrame = 5;
            };
        });
        EXPECT_EQ(out.Shown, (std::vector<int>{0, 1, 5, 6, 7}));
    }
}

TEST(PainterEvents, RequestStopSuppressesPlaybackEndAndNaturalEndDeliversIt)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(4));
        // 99 is no frame index of this document, so the -1 expected below must have been read by
        // the handler when the playback ended.
        int endFrame = 99;
        Playback natural = PlayDocument(*document, Play, mode, nullptr, [&endFrame](TGIFPainter& painter, Playback&) {
            painter.OnPlaybackEnd = [&endFrame](TObject* sender) {
                endFrame = static_cast<TGIFPainter*>(sender)->CurrentFrame;
            };
        });
        EXPECT_EQ(endFrame, -1);
        EXPECT_EQ(natural.Shown.size(), 4u);

        Playback stopped = PlayDocument(*document, Play, mode, nullptr, [](TGIFPainter& painter, Playback& out) {
            painter.OnFrameShown = [&out](TObject* sender) {
                auto* p = static_cast<TGIFPainter*>(sender);
                out.Shown.push_back(p->CurrentFrame);
                // The stop comes from inside the handler, while the painter is running. Frame 1
                // has already been noted, so Shown ends with 1 and frame 2 is not reached.
                if (p->CurrentFrame == 1)
                    p->RequestStop();
            };
        });
        EXPECT_EQ(stopped.Shown, (std::vector<int>{0, 1}));
        // OnPlaybackEnd still has its default handler in this run, so a missing "end" means that
        // the painter did not call it.
        EXPECT_EQ(stopped.Events, std::vector<std::string>{"start"});
    }
}

TEST(PainterEvents, ThreadedPainterStoppedBeforeLaunchSkipsTheRunAndIsReleased)
{
    auto document = LoadDocument(Animation(3));
    Screen screen;
    TGIFPainter* slot = nullptr;
    // Built by hand and not through PlayOn, because PlayOn would launch it. The constructor
    // already fills the slot, as the check below shows.
    auto* painter = new TGIFPainter(document.get(), Threaded | Play, screen.Rect(), &screen.Bitmap.Canvas(), &slot);
    document->PainterList().Add(painter);
    bool anyEvent = false;
    painter->OnPlaybackStart = [&](TObject*) { anyEvent = true; };
    painter->OnPlaybackEnd = [&](TObject*) { anyEvent = true; };
    EXPECT_EQ(slot, painter);
    // No Launch is called: the stop alone must bring the painter to its release. From here on
    // `painter` may be gone, so only the slot is looked at.
    painter->RequestStop();
    ASSERT_TRUE(testsupport::ServeUntil([&] { return slot == nullptr; }));
    EXPECT_FALSE(anyEvent);
    EXPECT_EQ(document->PainterList().Count(), 0u);
}

// Waits before each frame, in ms, for frames whose stored delays are 0 (no delay: 10 units),
// 1 and 2 (raised to 3 units), 5000 (lowered to 1000 units for a synchronous painter only),
// and a last frame that shows the wait after the 5000.
TEST(PainterTiming, WaitArithmeticForDelaysAndSpeeds)
{
    struct Case {
        const char* Name;
        Mode PlayMode;
        int Speed;
        std::vector<std::int64_t> Want; // -1: waited without limit
    };
    // A wait is units * 12 ms * 100 / speed and belongs to the frame before it. At speed 100 the
    // stored 0 gives 10 * 12 = 120, the 1 and the 2 give 3 * 12 = 36, and the 5000 gives 1000 * 12
    // = 12000 when lowered or 5000 * 12 = 60000 when not. Speed 200 halves these figures. At speed
    // 0 or below a synchronous painter uses the upper limit, 1000 * 12 = 12000, for each wait.
    const Case cases[] = {
        // A synchronous painter starts with a delay of 1 unit, a threaded one with none.
        {"speed 100, synchronous", Mode::Synchronous, 100, {12, 120, 36, 36, 12000}},
        {"speed 100, threaded", Mode::Threaded, 100, {0, 120, 36, 36, 60000}},
        {"speed 200 halves the waits", Mode::Synchronous, 200, {6, 60, 18, 18, 6000}},
        {"speed 200, threaded", Mode::Threaded, 200, {0, 60, 18, 18, 30000}},
        {"speed 50 doubles them", Mode::Synchronous, 50, {24, 240, 72, 72, 24000}},
        {"speed 0, synchronous: 12 s each", Mode::Synchronous, 0, {12000, 12000, 12000, 12000, 12000}},
        {"negative speed, synchronous: 12 s each", Mode::Synchronous, -5, {12000, 12000, 12000, 12000, 12000}},
        {"negative speed, threaded: no waits", Mode::Threaded, -5, {0, 0, 0, 0, 0}},
    };
    TunablesScope tunables;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StepClock clock;
        ClockScope scope(clock);
        // The last frame's own delay of 10 does not show up in Waits, since a single pass has no
        // later frame to wait for.
        auto document = LoadDocument(Animation(5, -1, {0, 1, 2, 5000, 10}));
        document->PlaybackSpeedPercent = c.Speed;
        Playback out = PlayDocument(*document, Play, c.PlayMode, &clock);
        EXPECT_EQ(out.Waits, c.Want);
        EXPECT_EQ(out.Shown.size(), 5u);
    }
}

TEST(PainterTiming, ThreadedSpeedZeroShowsTheFirstFrameAndWaitsUntilStopped)
{
    StepClock clock;
    ClockScope scope(clock);
    auto document = LoadDocument(Animation(3));
    document->PlaybackSpeedPercent = 0;
    Screen screen;
    Playback out;
    // The speed of 0 makes the painter block after frame 0, so the stop has to come from outside
    // its events. The serving loop provides it, and may ask more than once before the slot is
    // cleared.
    PlayOn(*document, Play, Mode::Threaded, screen.Bitmap.Canvas(), screen.Rect(), out, &clock, {},
           [&clock](TGIFPainter& painter) {
               // Only a stop ends a wait without limit.
               if (clock.UnlimitedWaits > 0)
                   painter.RequestStop();
           });
    EXPECT_EQ(out.Shown, std::vector<int>{0});
    // Exactly one wait without limit: the stop ended it and the painter did not begin another.
    EXPECT_EQ(clock.UnlimitedWaits.load(), 1);
    EXPECT_EQ(out.Events, std::vector<std::string>{"start"});
}

// A clock whose long waits on the painter's event last until the event is set, and whose long
// sleeps are only counted: nothing could have cut them short.
class LongWaitClock : public StepClock {
public:
    static constexpr std::int32_t Long = 1000;
    std::atomic<int> LongWaits{0};
    std::atomic<int> LongSleeps{0};
    void Sleep(std::uint32_t ms) override
    {
        if (ms >= std::uint32_t(Long))
            ++LongSleeps;
        StepClock::Sleep(ms);
    }
    TWaitResult Wait(TEvent& event, std::int32_t ms) override
    {
        if (ms < Long)
            return StepClock::Wait(event, ms);
        ++LongWaits;
        return event.WaitFor(-1);
    }
};

// Every wait of a threaded painter can be cut short by RequestStop, also that of a painter that
// plays a single frame over and over.
TEST(PainterTiming, AThreadedPainterOfOneFrameIsStoppedDuringItsWait)
{
    LongWaitClock clock;
    ClockScope scope(clock);
    auto document = LoadDocument(Animation(1, 0, {5000}));
    Screen screen;
    Playback out;
    PlayOn(*document, Play | Repeat | Forever, Mode::Threaded, screen.Bitmap.Canvas(), screen.Rect(), out, &clock, {},
           [&clock](TGIFPainter& painter) {
               if (clock.LongWaits > 0 || clock.LongSleeps > 0)
                   painter.RequestStop();
           });
    EXPECT_EQ(clock.LongSleeps.load(), 0);
    EXPECT_EQ(clock.LongWaits.load(), 1);
    EXPECT_EQ(out.Shown, std::vector<int>{0});
    EXPECT_EQ(out.Events, (std::vector<std::string>{"start", "restart"}));
}

TEST(PainterTiming, HalfOfAnOverrunIsTakenOffTheNextWait)
{
    TunablesScope tunables;
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        StepClock clock;
        ClockScope scope(clock);
        auto document = LoadDocument(Animation(4, -1, {10, 10, 10, 10}));
        // Showing frame 1 takes 40 ms more than its wait.
        Playback out = PlayDocument(*document, Play, mode, &clock, [&clock](TGIFPainter& painter, Playback& out) {
            painter.OnFrameShown = [&out, &clock](TObject* sender) {
                out.Shown.push_back(static_cast<TGIFPainter*>(sender)->CurrentFrame);
                // Moves the clock directly and not through Sleep, so the 40 ms count as time that
                // passed but do not appear in the recorded waits.
                if (out.Shown.back() == 1)
                    clock.Time += 40;
            };
        });
        const std::int64_t first = mode == Mode::Threaded ? 0 : 12;
        // The wait before frame 2 is 120 - 40 / 2 = 100 ms. The one before frame 3 is back at 120,
        // so the rest of the overrun is not carried further. The first figure is the starting
        // delay, 1 unit or none.
        EXPECT_EQ(out.Waits, (std::vector<std::int64_t>{first, 120, 100, 120}));
    }
}

TEST(PainterTiming, TunablesAreReadEachTime)
{
    TunablesScope tunables;
    StepClock clock;
    ClockScope scope(clock);
    // Set after the tunables have their initial values and changed again between the two
    // playbacks, so a painter that kept values from an earlier run would give the wrong waits
    // below.
    DelayUnitMilliseconds = 0;
    auto document = LoadDocument(Animation(3, -1, {100, 100, 100}));
    Playback out = PlayDocument(*document, Play, Mode::Synchronous, &clock);
    // A unit of 0 ms leaves only the smallest wait a synchronous painter makes.
    EXPECT_EQ(out.Waits, (std::vector<std::int64_t>{1, 1, 1}));
    DelayUnitMilliseconds = 10;
    MinimumFrameDelay = 20;
    DefaultFrameDelay = 7;
    auto second = LoadDocument(Animation(3, -1, {0, 5, 5}));
    out = PlayDocument(*second, Play, Mode::Threaded, &clock);
    // The stored 0 becomes the default of 7 units, 70 ms, and is not raised to the minimum of 20.
    // The stored 5 is raised to 20 units, 200 ms. The leading 0 is the threaded painter's start
    // without a delay.
    EXPECT_EQ(out.Waits, (std::vector<std::int64_t>{0, 70, 200}));
}

TEST(PainterMessages, SynchronousPainterPumpsTheCallersQueueAndEndsOnQuit)
{
    StepClock clock;
    ClockScope scope(clock);
    // A message for the caller's window, then a quit, then another message.
    TScriptedQueue queue;
    // Three messages in order: one that must be dispatched, the quit with exit code 7, and one
    // that must be left for the caller's own loop.
    queue.Waiting = {{0x0200, 0, 0}, {WM_QUIT, 7, 0}, {0x0201, 0, 0}};
    SetMessageQueue(&queue);
    auto document = LoadDocument(Animation(3));
    Playback out = PlayDocument(*document, Play, Mode::Synchronous, &clock);
    // The queue is a local object, so it is taken out before the checks and before it goes out of
    // scope.
    SetMessageQueue(nullptr);
    // The first wait meets the quit: it is posted again with its exit code, and nothing is shown.
    EXPECT_EQ(queue.Dispatched, std::vector<std::uint32_t>{0x0200});
    EXPECT_EQ(queue.QuitsPosted, std::vector<int>{7});
    // The message behind the quit is still there: pumping stopped at the quit instead of draining
    // the queue.
    EXPECT_EQ(queue.Waiting.size(), 1u);
    EXPECT_TRUE(out.Shown.empty());
    EXPECT_EQ(out.Events, std::vector<std::string>{"start"});
}

TEST(PainterFailures, KeptFailureReachesTheCallerOrTheApplication)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(3));
        Playback out = PlayDocument(*document, Play, mode, nullptr, [](TGIFPainter& painter, Playback& out) {
            painter.OnFrameShown = [&out](TObject* sender) {
                out.Shown.push_back(static_cast<TGIFPainter*>(sender)->CurrentFrame);
                // Thrown after the frame has been noted, so Shown holds 0 and nothing more if the
                // run ends at this point.
                throw EOutOfResources("Out of system resources");
            };
        });
        // A synchronous painter's failure comes out of Execute; a threaded painter's goes to the
        // thread failure handler on the main thread. Either way the run ended at once.
        ASSERT_NE(out.Failure, nullptr);
        // The check for null above has to be an ASSERT, because rethrowing a null exception
        // pointer is undefined. The type and the message must both survive the way from the
        // painter's thread.
        EXPECT_THROW_MESSAGE(std::rethrow_exception(out.Failure), EOutOfResources, "Out of system resources");
        EXPECT_EQ(out.Shown, std::vector<int>{0});
        EXPECT_EQ(out.Events, std::vector<std::string>{"start"});
    }
}

// A silent abort raised in a threaded painter's event ends the run and reaches nobody: no error
// is shown for it.
TEST(PainterFailures, ASilentAbortEndsAThreadedRunQuietly)
{
    auto document = LoadDocument(Animation(3));
    Playback out = PlayDocument(*document, Play, Mode::Threaded, nullptr, [](TGIFPainter& painter, Playback& out) {
        painter.OnFrameShown = [&out](TObject* sender) {
            out.Shown.push_back(static_cast<TGIFPainter*>(sender)->CurrentFrame);
            throw EAbort();
        };
    });
    EXPECT_EQ(out.Failure, nullptr);
    EXPECT_EQ(out.Shown, std::vector<int>{0});
    EXPECT_EQ(out.Events, std::vector<std::string>{"start"});
}

// Composing.
// Composing.

// Reads the screen as "RGBA" hex per pixel, rows separated by "|".
std::string Pixels(const TBitmap& bitmap)
{
    std::string text;
    std::vector<std::uint32_t> row(std::size_t(bitmap.Width()) + 1);
    static const char* digits = "0123456789abcdef";
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowArgb(y, row.data());
        if (y > 0)
            text += "|";
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t p = row[std::size_t(x)];
            if (x > 0)
                text += " ";
            // A row holds pixels as 0xAARRGGBB. Shifting by 16, 8, 0 and then 24 writes red,
            // green, blue and alpha, so 0xffff0000 becomes "ff0000ff".
            for (int shift : {16, 8, 0, 24}) {
                const int v = int((p >> shift) & 255);
                text += digits[v >> 4];
                text += digits[v & 15];
            }
        }
    }
    return text;
}

TEST(PainterCompose, BuffersExistOnlyForDisposalsThatNeedThem)
{
    struct Case {
        const char* Name;
        int Disposal;
        TDrawFlags Options;
        bool WantBuffers;
        bool WantSnapshot;
    };
    // Backup and compose bitmaps come as a pair, for disposals 2 and 3 and for ClearEachPass. The
    // snapshot of the background appears where an area must be restored to what lay under the
    // document, which is why disposal 2 loses it without HonourTransparency and disposal 3 has
    // none.
    const Case cases[] = {
        {"disposal 0", 0, Honour | Play, false, false},
        {"disposal 1", 1, Honour | Play, false, false},
        {"disposal 2", 2, Honour | Play, true, true},
        {"disposal 2 without transparency", 2, Play, true, false},
        {"disposal 3", 3, Honour | Play, true, false},
        {"ClearEachPass", 1, Honour | Play | ClearPass, true, true},
        {"reserved disposal 5", 5, Honour | Play, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto document = LoadDocument(Animation(2, -1, {}, c.Disposal));
        Screen screen;
        auto* painter = new TGIFPainter(document.get(), c.Options, screen.Rect(), &screen.Bitmap.Canvas());
        // Checked straight after construction, so the buffers are made by the constructor and not
        // by the first paint.
        EXPECT_EQ(painter->BackupBitmap() != nullptr, c.WantBuffers);
        EXPECT_EQ(painter->ComposeBitmap() != nullptr, c.WantBuffers);
        EXPECT_EQ(painter->BackgroundSnapshot() != nullptr, c.WantSnapshot);
        delete painter; // never run: it owns itself only once it runs
    }
}

TEST(PainterCompose, CheckCanvasAliveEndsTheRunOnABitmapCanvas)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(3, -1, {}, 2));
        Screen screen;
        // Taken before the run and compared afterwards. Disposal 2 gives the painter its buffers,
        // and still nothing may reach the canvas.
        const std::string before = Pixels(screen.Bitmap);
        Playback out;
        PlayOn(*document, Honour | Play | CheckAlive, mode, screen.Bitmap.Canvas(), screen.Rect(), out);
        EXPECT_TRUE(out.Shown.empty());
        EXPECT_EQ(out.Events, std::vector<std::string>{"start"});
        EXPECT_EQ(Pixels(screen.Bitmap), before);
    }
}

TEST(PainterCompose, CheckCanvasAliveFollowsADisplayContextUntilItGoes)
{
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        SCOPED_TRACE(Name(mode));
        auto document = LoadDocument(Animation(4, -1, {}, 2));
        Screen screen;
        // Makes the canvas count as a display context, so the check for a living canvas passes at
        // first. On the plain bitmap canvas of the previous test it fails before the first frame.
        screen.Bitmap.Canvas().SetDeviceKind(TDeviceKind::Display);
        Playback out;
        PlayOn(*document, Honour | Play | CheckAlive, mode, screen.Bitmap.Canvas(), screen.Rect(), out, nullptr,
               [&screen](TGIFPainter& painter, Playback& out) {
                   painter.OnFrameShown = [&screen, &out](TObject* sender) {
                       out.Shown.push_back(static_cast<TGIFPainter*>(sender)->CurrentFrame);
                       // The window closes: its context is gone, and the painter ends quietly.
                       if (out.Shown.size() == 2)
                           screen.Bitmap.Canvas().ReleaseHandle();
                   };
               });
        EXPECT_EQ(out.Shown, (std::vector<int>{0, 1}));
        EXPECT_EQ(out.Events, std::vector<std::string>{"start"});
        EXPECT_EQ(out.Failure, nullptr);
    }
}

TEST(PainterCompose, ClearEachPassErasesTheFirstFramesAreaEachTimeItIsPainted)
{
    // Screen 4 x 1. Frame 0 covers x 0-1 with (transparent, red); frame 1 covers the whole row
    // with (green, transparent, transparent, green). On the second pass frame 0's area is erased
    // first, so x = 0 goes back to what lay under the document (white) instead of keeping green.
    auto bytes = GifBuilder()
                     .Header(4, 1, Colors)
                     .Loop(2)
                     .GraphicControl(10, 0)
                     .Frame(0, 0, 2, 1, {0, 1})
                     .GraphicControl(10, 0)
                     .Frame(0, 0, 4, 1, {2, 0, 0, 2})
                     .Trailer()
                     .Bytes();
    const std::string white = "ffffffff", red = "ff0000ff", green = "00ff00ff";
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        for (bool clear : {false, true}) {
            SCOPED_TRACE(Name(mode) + (clear ? " with ClearEachPass" : " without"));
            auto document = LoadDocument(bytes);
            Screen screen(4, 1);
            screen.Bitmap.Canvas().Brush.Color = RGBColor(255, 255, 255);
            // The white must be on the canvas before PlayOn creates the painter, because the
            // painter takes its picture of the background from there.
            screen.Bitmap.Canvas().FillRect(screen.Rect());
            std::vector<std::string> seen;
            Playback out;
            PlayOn(*document, Honour | Play | Repeat | (clear ? ClearPass : 0), mode, screen.Bitmap.Canvas(),
                   screen.Rect(), out, nullptr, [&](TGIFPainter& painter, Playback&) {
                       // Replaces the default handler, so out.Shown stays empty here. Reading the
                       // bitmap inside the event catches it right after each frame, which a look
                       // at the end of the run could not do.
                       painter.OnFrameShown = [&](TObject*) { seen.push_back(Pixels(screen.Bitmap)); };
                   });
            // Only x = 0 depends on ClearEachPass. The green at x = 3 stays in both cases, since
            // it lies outside frame 0's area, and x = 1 is painted red again by frame 0 itself.
            const std::string third = (clear ? white : green) + " " + red + " " + white + " " + green;
            EXPECT_EQ(seen, (std::vector<std::string>{
                                white + " " + red + " " + white + " " + white,
                                green + " " + red + " " + white + " " + green,
                                third,
                                green + " " + red + " " + white + " " + green,
                            }));
        }
    }
}

const TDrawFlags Tile = DrawFlagBit(TDrawFlag::TileFrames);

// A 2 x 1 screen (or 0 x 0, which its frames then make 2 x 1): frame 0 is red at x = 0 and
// restores the background, frame 1 is green at x = 1 and stays. Without transparency, the
// erase fills with colour B.
std::vector<std::uint8_t> EraseAnimation(std::uint16_t width, std::uint16_t height, const std::vector<Rgb>& global,
                                         std::uint8_t background = 0, const std::vector<Rgb>& local = {})
{
    return GifBuilder()
        .Header(width, height, global, "89a", background)
        .GraphicControl(10, -1, 2)
        .Frame(0, 0, 1, 1, {1}, local)
        .GraphicControl(10, -1, 1)
        .Frame(1, 0, 1, 1, {2}, local)
        .Trailer()
        .Bytes();
}

// The screen after each frame, playing `bytes` onto a `width` x 1 target that starts white.
std::vector<std::string> Showings(const std::vector<std::uint8_t>& bytes, TDrawFlags options, int width = 2,
                                  TColor paintBackground = clNone)
{
    std::vector<std::string> seen;
    for (Mode mode : {Mode::Synchronous, Mode::Threaded}) {
        auto document = LoadDocument(bytes);
        document->PaintBackgroundColor = paintBackground;
        Screen screen(width, 1);
        screen.Bitmap.Canvas().Brush.Color = RGBColor(255, 255, 255);
        screen.Bitmap.Canvas().FillRect(screen.Rect());
        std::vector<std::string> pass;
        Playback out;
        PlayOn(*document, options, mode, screen.Bitmap.Canvas(), screen.Rect(), out, nullptr,
               [&](TGIFPainter& painter, Playback&) {
                   painter.OnFrameShown = [&](TObject*) { pass.push_back(Pixels(screen.Bitmap)); };
               });
        if (mode == Mode::Synchronous)
            seen = pass;
        else
            EXPECT_EQ(pass, seen) << "the threaded painter shows what the synchronous one shows";
    }
    return seen;
}

// Colour B, which the erase fills with when transparency is not honoured: the document's
// PaintBackgroundColor (a system colour resolved by the desktop's table), else the screen's
// background colour from the global table, else the window background.
TEST(PainterCompose, EraseWithoutTransparencyFillsWithColourB)
{
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    const std::string green = "00ff00ff";
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        TColor PaintBackground;
        std::string WantB;
    };
    const Case cases[] = {
        {"a plain colour", EraseAnimation(2, 1, global, 3), RGBColor(1, 2, 3), "010203ff"},
        {"system colour 15, button face", EraseAnimation(2, 1, global, 3), 0x8000000Fu, "f0f0f0ff"},
        {"system colour 13, highlight", EraseAnimation(2, 1, global, 3), 0x8000000Du, "0078d7ff"},
        {"system colour 8, window text", EraseAnimation(2, 1, global, 3), 0x80000008u, "000000ff"},
        {"no colour: the screen's background", EraseAnimation(2, 1, global, 3), clNone, "0a141eff"},
        {"no colour, no global table: the window", EraseAnimation(2, 1, {}, 0, global), clNone, "ffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Showings(c.Bytes, Play, 2, c.PaintBackground),
                  (std::vector<std::string>{"ff0000ff ffffffff", c.WantB + " " + green}));
    }
}

// Tiled composed playback: every frame is repeated one screen apart, and the erase of a frame
// that restores the background clears every tile of it. A screen declared 0 x 0 is the extent
// of its frames, here 2 x 1, for placing and for erasing alike.
TEST(PainterCompose, TiledPlaybackDrawsAndErasesEveryTile)
{
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    for (std::uint16_t size : {2, 0}) {
        SCOPED_TRACE(size == 2 ? "screen 2 x 1" : "screen 0 x 0");
        const auto bytes = EraseAnimation(size, size / 2, global);
        const std::string red = "ff0000ff", white = "ffffffff", green = "00ff00ff", b = "000000ff";
        EXPECT_EQ(Showings(bytes, Play | Tile, 4),
                  (std::vector<std::string>{red + " " + white + " " + red + " " + white,
                                            b + " " + green + " " + b + " " + green}));
        // With transparency honoured, the erase brings back what lay under the document.
        EXPECT_EQ(Showings(bytes, Honour | Play | Tile, 4),
                  (std::vector<std::string>{red + " " + white + " " + red + " " + white,
                                            white + " " + green + " " + white + " " + green}));
    }
}

// Disposals 4 to 7 are reserved: such a frame is shown and stays, as with disposal 1 (other
// players show it too).
TEST(PainterCompose, ReservedDisposalsShowTheFrameAndKeepIt)
{
    for (int disposal : {4, 5, 6, 7}) {
        SCOPED_TRACE(disposal);
        auto bytes = GifBuilder()
                         .Header(2, 1, Colors)
                         .GraphicControl(10, -1, 2)
                         .Frame(0, 0, 1, 1, {1})
                         .GraphicControl(10, -1, disposal)
                         .Frame(0, 0, 2, 1, {2, 2})
                         .GraphicControl(10, -1, 1)
                         .Frame(1, 0, 1, 1, {3})
                         .Trailer()
                         .Bytes();
        EXPECT_EQ(Showings(bytes, Honour | Play),
                  (std::vector<std::string>{"ff0000ff ffffffff", "00ff00ff 00ff00ff", "00ff00ff 0000ffff"}));
    }
}

} // namespace
