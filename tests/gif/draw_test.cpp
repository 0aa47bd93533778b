// The document as a graphic: Draw (still, synchronous and threaded painters, PaintOnTarget),
// the document bitmap, the palette query and setter, the size setters, assignment, the
// clipboard, WriteData, and starting and stopping painters.
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/messages.h"
#include "gif/oracle_support.h"
#include "gif/playback.h"

#include "model_helpers.h"
#include "support/testsupport.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/streams.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace animora;

namespace {

using modeltest::Save;

// Test targets start out filled with this colour. No frame colour used here equals it, so a pixel
// that still reads as Paper has not been painted.
constexpr TColor Paper = RGBColor(1, 2, 3);

// A document of `count` frames of 4 x 2 pixels, frame i filled with colour (10 * (i + 1), 0, 0)
// from a global table, each with a delay of 1 hundredth.
std::unique_ptr<TGIFImage> Animation(int count, TDrawFlags flags)
{
    auto document = std::make_unique<TGIFImage>();
    document->DrawFlags = flags;
    // The table is filled first, so entry i is ready for frame i, whose pixels all hold index i.
    // The cast wraps above 25 frames: frame 24 gets red 250, and frame 25 gets 260 - 256 = 4. The
    // reds then stop rising but still differ from each other for the 60 frames used below.
    for (int i = 0; i < count; ++i)
        document->GlobalColorTable().AppendColor(RGBColor(std::uint8_t(10 * (i + 1)), 0, 0));
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(document.get());
        frame->Reposition(0, 0, 4, 2);
        // The frame was given 4 x 2 pixels just before, so there are exactly 8 index bytes to
        // fill. The fill has to stay in step with Reposition if the size changes.
        std::fill(frame->Pixels(), frame->Pixels() + 8, std::uint8_t(i));
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDelayHundredths(1);
        // The extension goes into the frame before the frame goes into the document, because the
        // local frame pointer is null once AddFrame has taken it over.
        frame->ExtensionBlocks().Append(std::move(control));
        document->AddFrame(std::move(frame));
    }
    return document;
}

std::unique_ptr<TBitmap> PaperBitmap(int width, int height)
{
    // A 24 bit target stores each colour in full, so the tests can compare pixels for equality
    // without a palette rounding them.
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    bitmap->Canvas().Brush.Color = Paper;
    bitmap->Canvas().FillRect(TRect{0, 0, width, height});
    return bitmap;
}

constexpr TDrawFlags Play = DrawFlagBit(TDrawFlag::PlayAnimation);
constexpr TDrawFlags Threaded = DrawFlagBit(TDrawFlag::PaintInThread);
constexpr TDrawFlags OnTarget = DrawFlagBit(TDrawFlag::PaintOnTarget);
// Both repeat bits together make an animation run until something stops it. A test that starts a
// threaded painter with this value therefore has to end it, by a stop call or by replacing the
// palette, while its document and target still exist.
constexpr TDrawFlags Forever = DrawFlagBit(TDrawFlag::RepeatAnimation) | DrawFlagBit(TDrawFlag::RepeatForever);

TEST(DrawTest, NothingIsDrawnForAnEmptyDocumentOrFromInsideADraw)
{
    TGIFImage empty;
    auto target = PaperBitmap(4, 2);
    empty.Draw(target->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(target->PixelColor(0, 0), Paper);

    auto document = Animation(1, 0);
    int nested = 0;
    // The canvas tells of the drawing; its handler draws the document again, which is refused.
    target->Canvas().OnChange = [&](TObject*) {
        // The counter lets only the first change notice draw again; later notices from the same
        // outer Draw pass through. The inner target has no handler of its own, so filling it with
        // Paper does not come back here.
        if (nested++ == 0) {
            auto other = PaperBitmap(4, 2);
            document->Draw(other->Canvas(), TRect{0, 0, 4, 2});
            EXPECT_EQ(other->PixelColor(0, 0), Paper);
        }
    };
    document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    // The refused inner call must not disturb the outer one: the frame still arrives, and the
    // re-entry flag is down again afterwards.
    EXPECT_EQ(target->PixelColor(0, 0), RGBColor(10, 0, 0));
    EXPECT_FALSE(document->InsideDraw);
}

TEST(DrawTest, AStillDocumentDrawsFrameZeroWithoutPainterOrDocumentBitmap)
{
    struct Case {
        const char* Name;
        int Frames;
        TDrawFlags Flags;
    };
    const Case cases[] = {
        {"one frame, whatever the flags", 1, Play | Threaded | Forever},
        {"two frames without PlayAnimation", 2, Threaded | Forever},
    };
    for (const Case& c : cases) {
        auto document = Animation(c.Frames, c.Flags);
        // The target is twice the frame's size in each direction, so a painted pixel at (7, 3)
        // also shows that a still frame is stretched to the rectangle.
        auto target = PaperBitmap(8, 4);
        document->Draw(target->Canvas(), TRect{0, 0, 8, 4});
        EXPECT_EQ(target->PixelColor(7, 3), RGBColor(10, 0, 0)) << c.Name;
        EXPECT_EQ(document->PainterList().Count(), 0u) << c.Name;
        EXPECT_EQ(document->DrawingPainter, nullptr) << c.Name;
        document->StopAllPainters();
    }
}

TEST(DrawTest, ASynchronousPainterPlaysIntoTheDocumentBitmapWithinTheCall)
{
    // Without PaintInThread the painter runs on the calling thread, and without a repeat flag it
    // goes through the three frames once. It is therefore finished and off the list by the time
    // Draw returns. The last frame has index 2, hence the red of 10 * 3 = 30 expected below.
    auto document = Animation(3, Play);
    int ends = 0;
    document->OnPlaybackEnd = [&](TObject*) { ++ends; };
    auto target = PaperBitmap(4, 2);
    document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(document->DrawingPainter, nullptr);
    EXPECT_EQ(document->PainterList().Count(), 0u);
    // Nothing reaches the canvas in this call; the next Draw copies the document bitmap, which
    // holds the last frame.
    EXPECT_EQ(target->PixelColor(0, 0), Paper);
    document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(target->PixelColor(0, 0), RGBColor(30, 0, 0));
    EXPECT_EQ(ends, 1) << "the document bitmap is copied without a new painter";
}

TEST(DrawTest, AThreadedPainterIsWaitedForUntilItsFirstFrame)
{
    auto document = Animation(3, Play | Threaded | Forever);
    auto target = PaperBitmap(4, 2);
    document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    ASSERT_NE(document->DrawingPainter, nullptr);
    // The painter goes on playing on its own thread, so which frame was copied is a matter of
    // timing. The check asks only that the pixel is no longer Paper, not that it has the colour of
    // frame 0.
    EXPECT_NE(target->PixelColor(0, 0), Paper) << "the first frame was painted before Draw returned";
    document->StopAllPainters();
    EXPECT_EQ(document->DrawingPainter, nullptr);
    EXPECT_EQ(document->PainterList().Count(), 0u);
    EXPECT_EQ(document->DocumentBitmap() != nullptr, true) << "the query makes a new one from frame 0";
}

TEST(DrawTest, PaintOnTargetStartsOnePainterPerCanvasAndRectangle)
{
    auto document = Animation(2, Play | Threaded | Forever | OnTarget);
    int starts = 0;
    document->OnPlaybackStart = [&](TObject*) { ++starts; };
    auto target = PaperBitmap(8, 4);
    document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    TGIFPainter* first = document->DrawingPainter;
    ASSERT_NE(first, nullptr);
    // ServeUntil makes the main thread serve the painters' synchronised calls while it polls the
    // condition. The start event is counted in a plain int for that reason, and a wait that did
    // not serve would never see the count move.
    ASSERT_TRUE(testsupport::ServeUntil([&] { return starts == 1; }));
    // The same canvas and the same rectangle find the running painter again, so the pointer stays
    // the same and the list does not grow.
    document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(document->DrawingPainter, first);
    EXPECT_EQ(document->PainterList().Count(), 1u);

    // This rectangle has the same size but another corner, which is enough to count as a different
    // target. The running painter is ended and a second one takes its place.
    document->Draw(target->Canvas(), TRect{4, 2, 8, 4});
    ASSERT_NE(document->DrawingPainter, nullptr);
    EXPECT_EQ(document->PainterList().Count(), 1u) << "the first painter was stopped and has ended";
    ASSERT_TRUE(testsupport::ServeUntil([&] { return starts == 2; }));
    // Pixel (7, 3) lies outside the first rectangle, so only the second painter can have changed
    // it.
    ASSERT_TRUE(testsupport::ServeUntil([&] { return target->PixelColor(7, 3) != Paper; }));
    document->StopAllPainters();
    EXPECT_EQ(document->PainterList().Count(), 0u);
}

// With TileFrames, an animation whose document bitmap exists is drawn as tiles of the logical
// screen's size from the rectangle's corner, never stretched.
TEST(DrawTest, TheDocumentBitmapIsTiledOverTheRectangle)
{
    auto document = Animation(2, Play | DrawFlagBit(TDrawFlag::TileFrames));
    // Frame 0 gets a second colour in its right half, so that tiles and a stretch differ.
    TGIFSubImage& first = *document->Frames().FrameAt(0);
    for (int y = 0; y < 2; ++y)
        first.Pixels()[y * 4 + 2] = first.Pixels()[y * 4 + 3] = 1;
    // The index bytes were changed behind the frame's back. Any bitmap already rendered from them
    // has to go, or the document bitmap could be made from the old single colour.
    first.ReleaseBitmap();
    // The query creates the document bitmap before Draw is called. Without it, PlayAnimation and
    // two frames would make Draw start a painter, and nothing would be tiled in that call.
    ASSERT_NE(document->DocumentBitmap(), nullptr);
    // The size is no multiple of 4 x 2, so the last tile is cut off: columns 8 and 9 show only the
    // left half of a third tile, and row 2 is the top row of a second one. At x = 2 the tile gives
    // red 20, while stretching 4 pixels over 10 would still give red 10.
    auto target = PaperBitmap(10, 3);
    document->Draw(target->Canvas(), TRect{0, 0, 10, 3});
    EXPECT_EQ(document->PainterList().Count(), 0u) << "the document bitmap is copied, no painter plays";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(target->PixelColor(x, y), x % 4 < 2 ? RGBColor(10, 0, 0) : RGBColor(20, 0, 0)) << x << "," << y;
}

// A failure inside Draw leaves the document ready to draw again: the re-entry and palette flags
// are cleared and the painter list is not left locked.
TEST(DrawTest, AFailureInsideDrawLeavesTheDocumentUsable)
{
    // With PlayAnimation set, one frame takes the still path and two frames take the painter path,
    // so the same failure is met in both.
    for (int frames : {1, 2}) {
        SCOPED_TRACE(frames == 1 ? "still" : "animated");
        // No colour table anywhere: the palette query runs into its own cycle.
        TGIFImage document;
        document.DrawFlags = Play;
        for (int i = 0; i < frames; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(&document);
            frame->Reposition(0, 0, 2, 1);
            document.AddFrame(std::move(frame));
        }
        auto target = PaperBitmap(2, 1);
        EXPECT_THROW_MESSAGE(document.Draw(target->Canvas(), TRect{0, 0, 2, 1}), GIFException,
                             GIFMessages::NoColorTable);
        EXPECT_FALSE(document.InsideDraw);
        EXPECT_FALSE(document.InsidePaletteQuery);
        // The count is asked for on another thread because a lock held by this thread might let
        // its own owner in again. The time limit turns a lock that was never released into a
        // reported failure.
        auto counted = std::async(std::launch::async, [&] { return document.PainterList().Count(); });
        ASSERT_EQ(counted.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the painter list is still locked";
        EXPECT_EQ(counted.get(), 0u);

        document.GlobalColorTable().AppendColor(RGBColor(5, 6, 7));
        document.Draw(target->Canvas(), TRect{0, 0, 2, 1});
        // The second call matters for two frames: the first only plays into the document bitmap
        // and leaves the canvas alone, and the second copies that bitmap. For one frame it merely
        // draws the same picture again.
        document.Draw(target->Canvas(), TRect{0, 0, 2, 1});
        EXPECT_EQ(target->PixelColor(1, 0), RGBColor(5, 6, 7));
    }
}

// Painters can be stopped from a thread other than the main one; that thread only polls, while
// the main thread serves the painters' synchronised calls.
TEST(StartPainterTest, PaintersAreStoppedFromAnotherThread)
{
    for (bool all : {true, false}) {
        SCOPED_TRACE(all ? "StopAllPainters" : "StopDrawingPainter");
        auto document = Animation(3, Play | Threaded | Forever | OnTarget);
        auto target = PaperBitmap(4, 2);
        document->Draw(target->Canvas(), TRect{0, 0, 4, 2});
        ASSERT_NE(document->DrawingPainter, nullptr);
        // With PaintOnTarget the painter itself writes to the canvas, so a changed pixel proves
        // that it is running before the stop is tried.
        ASSERT_TRUE(testsupport::ServeUntil([&] { return target->PixelColor(0, 0) != Paper; }));
        // Written by the stopping thread and polled by the main one, so it has to be atomic.
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            if (all)
                document->StopAllPainters();
            else
                document->StopDrawingPainter();
            stopped = true;
        });
        // Serving comes before join. If the main thread joined first, a painter waiting in a
        // synchronised call would never finish, the stopper would wait for the painter, and the
        // main thread for the stopper.
        const bool served = testsupport::ServeUntil([&] { return stopped.load(); });
        stopper.join();
        EXPECT_TRUE(served);
        EXPECT_EQ(document->DrawingPainter, nullptr);
        EXPECT_EQ(document->PainterList().Count(), 0u);
    }
}

TEST(StartPainterTest, EmptyRectanglesAndSingleFrames)
{
    auto document = Animation(2, 0);
    auto target = PaperBitmap(4, 2);
    // The slot's own address serves as a value that is not null and is never dereferenced. A null
    // slot after the call therefore proves that StartPainter wrote to it, which a slot that began
    // as null could not show. It is set again after each round.
    TGIFPainter* slot = reinterpret_cast<TGIFPainter*>(&slot);
    // The fields are left, top, right, bottom. The three cases are zero width, zero height, and a
    // right edge of 1 before a left edge of 3, which counts as empty too.
    for (const TRect& empty : {TRect{0, 0, 0, 2}, TRect{0, 0, 4, 0}, TRect{3, 0, 1, 2}}) {
        EXPECT_EQ(document->StartPainter(&slot, &target->Canvas(), Play | Threaded, empty), nullptr);
        EXPECT_EQ(slot, nullptr);
        slot = reinterpret_cast<TGIFPainter*>(&slot);
    }

    // A single frame plays synchronously, once, whatever the options ask.
    auto still = Animation(1, 0);
    int shown = 0;
    still->OnFrameShown = [&](TObject*) { ++shown; };
    // The options come from the argument, since the document's own DrawFlags are 0 here. Null is
    // returned because the playback is already over, not because nothing was shown: the frame
    // event fired once and the canvas has the colour.
    EXPECT_EQ(still->StartPainter(&slot, &target->Canvas(), Play | Threaded | Forever, TRect{0, 0, 4, 2}), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(target->PixelColor(3, 1), RGBColor(10, 0, 0));
}

TEST(StartPainterTest, AThreadedPainterIsReturnedNotYetLaunchedAndStopsBeforeRunning)
{
    auto document = Animation(2, 0);
    document->PainterPriority = TThreadPriority::Lower;
    int starts = 0;
    document->OnPlaybackStart = [&](TObject*) { ++starts; };
    auto target = PaperBitmap(4, 2);
    TGIFPainter* slot = nullptr;
    // The painter keeps the address of the slot and clears it when it goes away, as the stop below
    // shows. The slot therefore has to live at least as long as the painter.
    TGIFPainter* painter = document->StartPainter(&slot, &target->Canvas(), Play | Threaded, TRect{0, 0, 4, 2});
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(slot, painter);
    EXPECT_EQ(painter->Priority(), TThreadPriority::Lower);
    EXPECT_EQ(document->PainterList().Count(), 1u);
    document->StopAllPainters();
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(document->PainterList().Count(), 0u);
    // The painter was on the list but its thread had not been launched, so stopping it removes it
    // without a start event or a painted pixel.
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(target->PixelColor(0, 0), Paper);
}

TEST(DocumentBitmapTest, MadeFromFrameZero)
{
    TGIFImage empty;
    EXPECT_EQ(empty.DocumentBitmap(), nullptr);

    // Frame 0 of the screen's size is copied as it is.
    auto document = Animation(2, 0);
    TBitmap* bitmap = document->DocumentBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(bitmap->PixelColor(3, 1), RGBColor(10, 0, 0));
    // The second query returns the same object, so the bitmap is kept by the document rather than
    // made for each caller.
    EXPECT_EQ(document->DocumentBitmap(), bitmap);

    // A smaller frame 0 is painted into its place, opaque.
    TGIFImage small;
    small.DrawFlags = DrawFlagBit(TDrawFlag::HonourTransparency);
    small.GlobalColorTable().AppendColor(RGBColor(0, 0, 0));
    small.GlobalColorTable().AppendColor(RGBColor(50, 60, 70));
    auto frame = std::make_unique<TGIFSubImage>(&small);
    frame->Reposition(2, 1, 1, 1);
    frame->Pixels()[0] = 1;
    small.AddFrame(std::move(frame));
    // The frame covers only pixel (2, 1), so the screen is made larger than the frame needs, to 4
    // x 3. This way the bitmap cannot be a plain copy of the frame.
    small.SetWidth(4);
    small.SetHeight(3);
    bitmap = small.DocumentBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(bitmap->Height(), 3);
    EXPECT_EQ(bitmap->PixelColor(2, 1), RGBColor(50, 60, 70));
    ASSERT_NE(bitmap->Palette(), nullptr);
    const TPaletteEntry entry = bitmap->Palette()->Entries[1];
    EXPECT_EQ(RGBColor(entry.peRed, entry.peGreen, entry.peBlue), RGBColor(50, 60, 70));

    // Drawing into the document bitmap tells the document's owner.
    int changes = 0;
    // The handler is attached only now, after the bitmap has been made, so that the count holds
    // nothing but the FillRect below.
    small.OnChange = [&](TObject*) { ++changes; };
    bitmap->Canvas().FillRect(TRect{0, 0, 1, 1});
    EXPECT_EQ(changes, 1);
}

TEST(PaletteTest, QueryAndItsCycle)
{
    // No colour table anywhere: the frame asks the document, the document asks the frame.
    TGIFImage bare;
    // The flags are cleared because dithering answers the query with a palette of its own, as the
    // 216 entries further down show. Only without it does the query go looking for a colour table
    // and run into the cycle.
    bare.DrawFlags = 0;
    auto frame = std::make_unique<TGIFSubImage>(&bare);
    frame->Reposition(0, 0, 1, 1);
    bare.AddFrame(std::move(frame));
    EXPECT_THROW_MESSAGE(bare.Palette(), GIFException, GIFMessages::NoColorTable);
    EXPECT_FALSE(bare.InsidePaletteQuery);

    auto document = Animation(2, 0);
    const TPalette* palette = document->Palette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->EntryCount(), 2);
    // Asking again gives the same pointer, so callers share one palette that belongs to the
    // document and must not free it.
    EXPECT_EQ(document->Palette(), palette);

    auto dithered = Animation(2, DrawFlagBit(TDrawFlag::DitherForDisplay));
    EXPECT_EQ(dithered->Palette()->EntryCount(), 216);

    TGIFImage empty;
    empty.DrawFlags = 0;
    EXPECT_EQ(empty.Palette(), nullptr);
}

TEST(PaletteTest, SettingANewPaletteReleasesTheDocumentBitmap)
{
    auto document = Animation(2, 0);
    int changes = 0;
    document->OnChange = [&](TObject*) { ++changes; };
    // The document has no palette set yet, so setting none changes nothing and must not raise a
    // change event.
    document->SetPalette(nullptr);
    EXPECT_EQ(changes, 0) << "none for none";
    // A mark drawn into the document bitmap (frame 1's colour, which its palette holds) tells
    // whether the bitmap is still the same one.
    constexpr TColor Mark = RGBColor(20, 0, 0);
    auto markDocumentBitmap = [&] {
        TBitmap* bitmap = document->DocumentBitmap();
        ASSERT_NE(bitmap, nullptr);
        bitmap->SetPixelColor(0, 0, Mark);
    };
    markDocumentBitmap();

    // A palette of the same colours as the bitmap's keeps the bitmap.
    changes = 0;
    document->PaletteModified = false;
    // The copy is a separate object with equal entries, so keeping the bitmap here shows that
    // palettes are compared by their colours and not by their address.
    document->SetPalette(CopyPalette(*document->DocumentBitmap()->Palette()));
    EXPECT_FALSE(document->PaletteModified);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(document->DocumentBitmap()->PixelColor(0, 0), Mark);

    document->SetPalette(std::make_unique<TPalette>(std::vector<TPaletteEntry>{{1, 2, 3, 0}}));
    EXPECT_TRUE(document->PaletteModified);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(document->Palette()->Entries[0], (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(document->DocumentBitmap()->PixelColor(0, 0), RGBColor(10, 0, 0)) << "made anew from frame 0";

    // The painter playing into the document bitmap is stopped with it.
    auto played = Animation(3, Play | Threaded | Forever);
    auto target = PaperBitmap(4, 2);
    played->Draw(target->Canvas(), TRect{0, 0, 4, 2});
    ASSERT_NE(played->DrawingPainter, nullptr);
    played->SetPalette(std::make_unique<TPalette>(std::vector<TPaletteEntry>{{1, 2, 3, 0}}));
    EXPECT_TRUE(played->PaletteModified);
    // Replacing the palette releases the bitmap the painter plays into, so the painter has to end
    // as well. The main thread serves synchronised calls until the document no longer points to
    // it.
    EXPECT_TRUE(testsupport::ServeUntil([&] { return played->DrawingPainter == nullptr; }));
    EXPECT_EQ(played->PainterList().Count(), 0u);
}

TEST(SizeTest, SettersRefuseTooSmallAndIgnoreUnchanged)
{
    auto document = Animation(1, 0);
    int changes = 0;
    document->OnChange = [&](TObject*) { ++changes; };
    // The 4 x 2 frame sets the lower limits: width 3 and height 1 are each one too small. The
    // setters throw before they store anything, so the old size still stands.
    EXPECT_THROW_MESSAGE(document->SetWidth(3), GIFException, GIFMessages::WidthTooSmall);
    EXPECT_THROW_MESSAGE(document->SetHeight(1), GIFException, GIFMessages::HeightTooSmall);
    EXPECT_EQ(document->Width(), 4);
    EXPECT_EQ(document->Height(), 2);
    document->SetWidth(4);
    EXPECT_EQ(changes, 0);

    // The bitmap is created on purpose before the resize. Otherwise the width of 6 checked below
    // could come from a first bitmap instead of a replaced one.
    ASSERT_NE(document->DocumentBitmap(), nullptr);
    changes = 0;
    document->SetWidth(6);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(document->DocumentBitmap()->Width(), 6) << "the old document bitmap was released";
}

TEST(AssignTest, BetweenDocumentsLeavesNoHandlersAndKeepsTheTargetsOwnSettings)
{
    auto source = Animation(3, Play | Threaded);
    source->PaintBackgroundColor = RGBColor(4, 5, 6);
    source->PaletteBits = 4;
    source->PlaybackSpeedPercent = 250;
    int sourceEnds = 0;
    source->OnPlaybackEnd = [&](TObject*) { ++sourceEnds; };
    std::vector<int> percents;
    // Stage and percentage are packed into one number, so 1067 means stage 1 at 67 percent. Three
    // frames give 33, 67 and 100 in stage 1, between a start at 0 and an end at 2100. Messages
    // other than the copying one are left out.
    source->OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                             const std::string& message) {
        if (message == GIFMessages::Copying)
            percents.push_back(int(stage) * 1000 + percent);
    };
    source->WarningHandler = [](TObject*, int, const std::string&) {};

    TGIFImage copy;
    copy.PlaybackSpeedPercent = 80;
    // The target gets a progress handler first, so finding none afterwards shows that Assign
    // clears it and does not merely skip copying the source's.
    copy.OnProgress = [](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) {};
    copy.Assign(source.get());
    EXPECT_EQ(percents, (std::vector<int>{0, 1033, 1067, 1100, 2100}));
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.WarningHandler);
    EXPECT_EQ(copy.PlaybackSpeedPercent, 80);
    EXPECT_EQ(copy.PaletteBits, TGIFImage().PaletteBits);
    EXPECT_EQ(copy.DrawFlags, source->DrawFlags);
    EXPECT_EQ(copy.PaintBackgroundColor, RGBColor(4, 5, 6));
    // Playback events do travel with the copy, unlike the progress and warning handlers. Calling
    // the copy's handler raises the source's counter, so whatever the handler captures must
    // outlive both documents.
    ASSERT_TRUE(copy.OnPlaybackEnd);
    copy.OnPlaybackEnd(nullptr);
    EXPECT_EQ(sourceEnds, 1);
    EXPECT_EQ(Save(copy), Save(*source));

    // Assigning a document to itself must not empty it before reading from it, so the three frames
    // stay. Assigning null is the way to clear it.
    copy.Assign(&copy);
    EXPECT_EQ(copy.Frames().ItemCount(), 3);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}

TEST(AssignTest, ToAndFromBitmaps)
{
    auto document = Animation(2, 0);
    TBitmap bitmap;
    bitmap.Assign(document.get());
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGBColor(10, 0, 0));

    TGIFImage other;
    // A bitmap comes in as a document with a single frame, and the document takes its size from
    // the bitmap.
    other.Assign(&bitmap);
    ASSERT_EQ(other.Frames().ItemCount(), 1);
    EXPECT_EQ(other.Width(), 4);
    EXPECT_EQ(other.Frames().FrameAt(0)->RenderedBitmap()->PixelColor(1, 1), RGBColor(10, 0, 0));

    TGIFHeader header(nullptr);
    EXPECT_THROW_MESSAGE(header.Assign(document.get()), EConvertError, "Cannot assign a TGIFImage to a TGIFHeader");
}

// A graphic that draws nothing and fails every conversion; one kind of it knows how to assign
// itself into a document.
class TUnconvertible : public TGraphic {
public:
    explicit TUnconvertible(bool assignsItself) : AssignsItself(assignsItself) {}
    std::string ClassName() const override { return "TUnconvertible"; }
    bool Empty() const override { return false; }
    int Width() const override { return 2; }
    int Height() const override { return 2; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    // Throwing here closes the way of importing by drawing the graphic onto a bitmap, so a frame
    // cannot take it.
    void Draw(TCanvas&, const TRect&) override { throw EConvertError("Cannot draw a TUnconvertible"); }

protected:
    void AssignTo(TPersistent* dest) const override
    {
        auto* document = dynamic_cast<TGIFImage*>(dest);
        if (!AssignsItself || document == nullptr) {
            // For any other destination, and for the refusing kind, the base class raises the
            // conversion failure that names both classes.
            TGraphic::AssignTo(dest);
            return;
        }
        document->GlobalColorTable().AppendColor(RGBColor(1, 1, 1));
        auto frame = std::make_unique<TGIFSubImage>(document);
        // The size differs from the 2 x 2 the graphic reports, so a frame width of 3 can only come
        // from this method and not from an import of the picture.
        frame->Reposition(0, 0, 3, 3);
        document->AddFrame(std::move(frame));
    }

private:
    bool AssignsItself;
};

// A graphic a frame cannot take: the new frame is freed and the graphic is asked to assign
// itself, which either works or fails with the conversion failure, leaving the document empty.
TEST(AssignTest, FromAGraphicAFrameCannotTake)
{
    auto document = Animation(2, 0);
    TUnconvertible refusing(false);
    EXPECT_THROW_MESSAGE(document->Assign(&refusing), EConvertError, "Cannot assign a TUnconvertible to a TGIFImage");
    // The two frames the document held before are gone as well: a failed Assign does not bring
    // back the old content.
    EXPECT_TRUE(document->Empty());

    TUnconvertible assigning(true);
    document->Assign(&assigning);
    ASSERT_EQ(document->Frames().ItemCount(), 1);
    EXPECT_EQ(document->Frames().FrameAt(0)->FrameWidth(), 3) << "the graphic's own assignment, not an import";
}

class ClipboardDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeGIFModule();
        SetClipboardStore(nullptr);
    }
    void TearDown() override
    {
        // The store and the allocation limit are shared by the whole process. They are reset here
        // because a failed ASSERT leaves the test body early, and the next test would otherwise
        // inherit them.
        SetClipboardStore(nullptr);
        SetGlobalAllocLimitForTesting(0);
    }
};

TEST_F(ClipboardDocumentTest, TheDocumentGoesAsGifAndAsBitmap)
{
    auto document = Animation(2, 0);
    ClipboardAssign(*document);
    ASSERT_TRUE(IsClipboardFormatAvailable(GifClipboardFormat));
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));

    // The GIF block is the document as written, and giflib reads both frames from it.
    HGLOBAL gif = GetClipboardData(GifClipboardFormat);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(gif));
    // The bytes are copied while the block is locked, since the pointer must not be used after
    // GlobalUnlock.
    const std::vector<std::uint8_t> stored(bytes, bytes + GlobalSize(gif));
    GlobalUnlock(gif);
    EXPECT_EQ(stored, Save(*document));
    const std::string path = testsupport::TempDir() + "/clipboard.gif";
    testsupport::WriteFile(path, stored);
    const oracle::Decoded decoded = oracle::Giflib(path);
    ASSERT_TRUE(decoded.Ok) << decoded.Log;
    EXPECT_EQ(decoded.Frames.size(), 2u);

    TGIFImage fromGif;
    fromGif.LoadFromClipboardFormat(GifClipboardFormat, nullptr, nullptr);
    EXPECT_EQ(Save(fromGif), stored);

    TGIFImage fromBitmap;
    fromBitmap.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr);
    ASSERT_EQ(fromBitmap.Frames().ItemCount(), 1);
    EXPECT_EQ(fromBitmap.Width(), 4);

    TPicture picture;
    LoadPictureFromClipboard(picture);
    EXPECT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr) << "the GIF format comes first";

    EXPECT_THROW_MESSAGE(fromGif.LoadFromClipboardFormat(CF_BITMAP + 100, nullptr, nullptr), GIFException,
                         GIFMessages::UnsupportedClipboardFormat);
    // On an empty clipboard even the bitmap format, which worked above, is refused with the same
    // message as an unknown one.
    EmptyClipboard();
    EXPECT_THROW_MESSAGE(fromGif.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr), GIFException,
                         GIFMessages::UnsupportedClipboardFormat);
}

TEST_F(ClipboardDocumentTest, EmptyDocumentsRefusalsAndShortMemory)
{
    TGIFImage empty;
    std::uint32_t format = 77;
    HGLOBAL data = nullptr;
    TPaletteHandle palette;
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 77u);
    EXPECT_EQ(data, nullptr);

    // Memory for the bitmap but not for the whole document: the bitmap alone is stored. Many
    // frames make the document larger than its bitmap of frame 0.
    auto document = Animation(60, 0);
    const std::size_t gifSize = Save(*document).size();
    // This first call only measures the bitmap block, which the caller owns and has to free. It
    // also leaves the GIF format on the clipboard, so the clipboard is emptied before the absence
    // of that format is checked.
    document->SaveToClipboardFormat(format, data, palette);
    ASSERT_EQ(format, CF_BITMAP);
    const std::size_t bitmapSize = GlobalSize(data);
    GlobalFree(data);
    ASSERT_LT(bitmapSize, gifSize);
    EmptyClipboard();
    // The limit is exactly the bitmap's size: the bitmap just fits, and the larger GIF block
    // cannot be allocated.
    SetGlobalAllocLimitForTesting(bitmapSize);
    data = nullptr;
    document->SaveToClipboardFormat(format, data, palette);
    EXPECT_NE(data, nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(GifClipboardFormat));
    GlobalFree(data);
    SetGlobalAllocLimitForTesting(0);

    class Refusing final : public TClipboardStore {
    public:
        void Clear() override {}
        // Refusing the data stands for a clipboard that takes nothing, which must surface as an
        // exception and not as a silent loss.
        bool SetData(std::uint32_t, std::vector<std::uint8_t>) override { return false; }
        std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t) override { return std::nullopt; }
        bool HasFormat(std::uint32_t) override { return false; }
    };
    SetClipboardStore(std::make_shared<Refusing>());
    data = nullptr;
    EXPECT_THROW_MESSAGE(document->SaveToClipboardFormat(format, data, palette), GIFException,
                         GIFMessages::ClipboardFailed);
    GlobalFree(data);
}

TEST(WriteDataTest, WritesTheDocumentAndOptimisesOnlyWhenAsked)
{
    auto document = Animation(2, 0);
    const auto installed = OptimizeBeforeEmbedding;
    OptimizeBeforeEmbedding = [](TGIFImage& d) { d.PaintBackgroundColor = RGBColor(9, 9, 9); };
    TMemoryStream plain;
    document->WriteData(plain);
    EXPECT_EQ(plain.Bytes(), Save(*document));
    EXPECT_EQ(document->PaintBackgroundColor, clNone);

    OptimizeWhenEmbedding = true;
    TMemoryStream embedded;
    document->WriteData(embedded);
    // The switch and the hook are globals, so both are put back before the last check, and later
    // tests find them as they were.
    OptimizeWhenEmbedding = false;
    OptimizeBeforeEmbedding = installed;
    EXPECT_EQ(document->PaintBackgroundColor, RGBColor(9, 9, 9));
}

} // namespace
