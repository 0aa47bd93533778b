// The optimiser's steps on documents built in memory: what each step changes in the model, its
// progress reports and its failure. That playback stays the same is checked with an independent
// decoder in optimize_playback_test.cpp.
#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/optimize.h"

#include "platform/bitmap.h"

#include "gif/model_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace animora;

namespace {

// Each constant is a single step's bit, so tests combine them with | and take one away with & ~.
// EmbeddedDataIsOptimisedWithAllStepsWhenAsked checks that the five together equal
// AllOptimizeSteps, so a sixth step has to be added there too.
constexpr TOptimizeSteps Trim = OptimizeStepBit(TOptimizeStep::TrimFrames);
constexpr TOptimizeSteps Merge = OptimizeStepBit(TOptimizeStep::MergeFrames);
constexpr TOptimizeSteps Drop = OptimizeStepBit(TOptimizeStep::DropRedundantData);
constexpr TOptimizeSteps Tables = OptimizeStepBit(TOptimizeStep::OptimizeColorTables);
constexpr TOptimizeSteps Reduce = OptimizeStepBit(TOptimizeStep::ReduceFrameColors);

// Fixes the last two arguments so that tests vary just the steps and the method. With the default
// method, a test that passes AllOptimizeSteps sets the Reduce bit but asks for no reduction.
void Optimize(TGIFImage& document, TOptimizeSteps steps, TReductionMethod method = TReductionMethod::NoReduction)
{
    document.OptimizeAnimation(steps, method, 8, TDitherKind::Nearest);
}

// Describes one frame for AddFrame. The constructor is not explicit, so tests can pass a bare
// brace list; its order is position, size, pixels, transparent index, delay, disposal, local
// colours.
struct FrameLayout {
    FrameLayout(int left, int top, int width, int height, std::vector<std::uint8_t> pixels, int transparent = -1,
                int delay = -1, int disposal = 0, std::vector<TColor> local = {})
        : Left(left), Top(top), Width(width), Height(height), Pixels(std::move(pixels)), Transparent(transparent),
          Delay(delay), Disposal(disposal), Local(std::move(local))
    {
    }
    int Left, Top, Width, Height;
    // Colour indices row by row from the top left, Width to a row. An empty list leaves the
    // frame's pixels as Reposition made them.
    std::vector<std::uint8_t> Pixels;
    int Transparent; // -1: no transparency
    int Delay;       // -1: no graphic control extension (unless transparent or a disposal)
    int Disposal;
    std::vector<TColor> Local;
};

// Builds a frame in the order the model needs and hands it to the document, which then owns it.
// The returned reference is good only while the document keeps the frame, so tests that expect a
// frame to be dropped look the survivors up through Frames() instead.
TGIFSubImage& AddFrame(TGIFImage& document, const FrameLayout& layout)
{
    auto frame = std::make_unique<TGIFSubImage>(&document);
    for (TColor c : layout.Local)
        frame->LocalColorTable().AppendColor(c);
    // The size has to be set before the copy below, because Pixels() must already have room for
    // the indices. The copy takes its length from the list, so a list may not be longer than Width
    // * Height.
    frame->Reposition(std::uint16_t(layout.Left), std::uint16_t(layout.Top), std::uint16_t(layout.Width),
                      std::uint16_t(layout.Height));
    if (!layout.Pixels.empty())
        std::memcpy(frame->Pixels(), layout.Pixels.data(), layout.Pixels.size());
    // Any one of the three values brings a control block. A layout with a transparent index and no
    // delay therefore gets a block whose delay is 0, while one with none of them has no block at
    // all.
    if (layout.Delay >= 0 || layout.Transparent >= 0 || layout.Disposal != 0) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        // Taken before the move, which empties the unique_ptr; the extension itself stays where it
        // is, so it can still be set up through this reference once the frame owns it.
        TGIFGraphicControlExtension& c = *control;
        frame->ExtensionBlocks().Append(std::move(control));
        // Without the max, a delay of -1 would turn into 65535 in the cast to 16 bits.
        c.SetDelayHundredths(std::uint16_t(std::max(layout.Delay, 0)));
        c.SetDisposalMode(std::uint8_t(layout.Disposal));
        if (layout.Transparent >= 0) {
            c.SetUsesTransparency(true);
            c.SetTransparentIndex(std::uint8_t(layout.Transparent));
        }
    }
    // Has to be taken before the frame is moved into the document, since the local pointer is null
    // afterwards.
    TGIFSubImage& added = *frame;
    document.AddFrame(std::move(frame));
    return added;
}

// Appends in the order given, so a colour's place in the list is the index that the pixel lists
// use: with {Red, Green}, index 1 is green.
void Globals(TGIFImage& document, std::initializer_list<TColor> colors)
{
    for (TColor c : colors)
        document.GlobalColorTable().AppendColor(c);
}

// Returns a copy, so a test can compare it whatever later happens to the frame. A frame without a
// pixel buffer gives an empty vector.
std::vector<std::uint8_t> PixelsOf(const TGIFSubImage& frame)
{
    return frame.Pixels() ? std::vector<std::uint8_t>(frame.Pixels(), frame.Pixels() + frame.PixelCount())
                          : std::vector<std::uint8_t>{};
}

// Class names in list order, so a comparison checks both which extensions are left and where they
// stand.
std::vector<std::string> ExtensionClasses(const TGIFSubImage& frame)
{
    std::vector<std::string> names;
    for (int i = 0; i < frame.ExtensionBlocks().ItemCount(); ++i)
        names.push_back(frame.ExtensionBlocks().ItemAt(i)->ClassName());
    return names;
}

// Red is in the lowest byte and blue in the highest, the reverse of the usual RRGGBB notation.
constexpr TColor Black = 0x000000, Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, White = 0xFFFFFF;

// What one OnProgress call passed. Message is a copy, because the callback gets just a reference;
// the rectangle is checked inside the callback and not kept.
struct Report {
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    std::string Message;
    bool FromDocument;
};

TEST(OptimizeAnimation, EmptyDocumentIsLeftAloneWithoutReports)
{
    TGIFImage document;
    int reports = 0;
    document.OnProgress = [&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) {
        ++reports;
    };
    Optimize(document, AllOptimizeSteps);
    // CustomPalette with Reduce and without Drop is the pairing that throws in
    // CustomPaletteReductionWithoutCleanUpFailsAfterTheOtherSteps. Here it has to return quietly,
    // so an empty document must be let go before the method is judged.
    Optimize(document, Reduce, TReductionMethod::CustomPalette);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(document.Empty());
}

TEST(OptimizeAnimation, ReportsProgressFromStartToEndAfterStoppingPainters)
{
    TGIFImage document;
    Globals(document, {Red, Green});
    // The last pixel alternates 0, 1, 0, so each frame differs from the one before in exactly that
    // pixel: no frame can be folded away, yet each has something to merge. Blue is in every table
    // and used by no pixel, which gives packing work to do.
    for (int i = 0; i < 3; ++i)
        AddFrame(document, {0, 0, 2, 2, {0, 1, 1, std::uint8_t(i % 2)}, -1, 10, 0, {Red, Green, Blue}});
    // A threaded painter playing the document without end.
    document.DrawFlags = DrawFlagBit(TDrawFlag::PlayAnimation) | DrawFlagBit(TDrawFlag::PaintInThread) |
                         DrawFlagBit(TDrawFlag::RepeatForever);
    TBitmap target(2, 2, TPixelFormat::pf24bit);
    document.Draw(target.Canvas(), TRect{0, 0, 2, 2});
    // Shows that a painter really is at work; otherwise the count of 0 expected at the start would
    // prove nothing.
    ASSERT_EQ(document.PainterList().Count(), 1u);

    std::vector<Report> reports;
    // A value the test would not reach by itself, so the check for 0 also fails if no Starting
    // report arrives.
    std::size_t paintersAtStart = 99;
    document.OnProgress = [&](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                              const TRect& rect, const std::string& message) {
        // Counted inside the first report and not after the run: the painter draws from the same
        // frames on another thread, so it must be gone before a step changes them.
        if (stage == TProgressStage::Starting)
            paintersAtStart = document.PainterList().Count();
        EXPECT_EQ(rect, (TRect{0, 0, 0, 0}));
        reports.push_back({stage, percent, redraw, message, sender == &document});
    };
    Optimize(document, AllOptimizeSteps);

    EXPECT_EQ(paintersAtStart, 0u);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().Stage, TProgressStage::Starting);
    EXPECT_EQ(reports.front().Percent, 0);
    EXPECT_EQ(reports.back().Stage, TProgressStage::Ending);
    EXPECT_EQ(reports.back().Percent, 100);
    std::vector<int> running;
    for (const Report& r : reports) {
        EXPECT_EQ(r.Message, "Optimizing...");
        EXPECT_FALSE(r.Redraw);
        EXPECT_TRUE(r.FromDocument);
        if (r.Stage == TProgressStage::Running)
            running.push_back(r.Percent);
    }
    // Seven steps per frame, 21 in all: none for the folding walk that finds no repeat (steps 1
    // to 3), a report for each packed local table (4 to 6), none for the two dropping walks that
    // find nothing (7 to 11), one for each merge (12, 13), one for each frame trimmed (14, 15;
    // frame 0 has nothing transparent), then the final drop after the counted step that changes
    // nothing (19).
    EXPECT_EQ(running, (std::vector<int>{19, 24, 29, 57, 62, 67, 71, 90}));
}

// The failure needs three things at once: the Reduce step, the CustomPalette method and no Drop
// step. It comes late, so what the earlier steps did to the document stays done.
TEST(OptimizeAnimation, CustomPaletteReductionWithoutCleanUpFailsAfterTheOtherSteps)
{
    struct Case {
        TOptimizeSteps Steps;
        TReductionMethod Method;
        bool Fails;
    };
    // The first row fails; each later row changes one of its conditions, by adding Drop, choosing
    // another method or leaving out Reduce, and so must succeed.
    const Case cases[] = {
        {Reduce | Tables, TReductionMethod::CustomPalette, true},
        {Reduce | Tables | Drop, TReductionMethod::CustomPalette, false},
        {Reduce | Tables, TReductionMethod::Quantize, false},
        {Tables, TReductionMethod::CustomPalette, false},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        // Colours used 1, 0 and 3 times: packing makes the table blue, red.
        AddFrame(document, {0, 0, 2, 2, {2, 2, 0, 2}, -1, 10, 0, {Red, Green, Blue}});
        // Stays -1 if no Ending report comes, which tells a missing report from the 0 percent
        // expected on failure.
        int endPercent = -1;
        document.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                                  const std::string&) {
            if (stage == TProgressStage::Ending)
                endPercent = percent;
        };
        if (c.Fails) {
            EXPECT_THROW_MESSAGE(Optimize(document, c.Steps, c.Method), GIFException, "Invalid reduction method");
        } else {
            Optimize(document, c.Steps, c.Method);
        }
        // The Ending report is due even when the call throws, so a progress display can close; 0
        // instead of 100 marks the failure.
        EXPECT_EQ(endPercent, c.Fails ? 0 : 100) << int(c.Steps);
        const TGIFSubImage& frame = *document.Frames().FrameAt(0);
        EXPECT_EQ(frame.LocalColorTable().EntryCount(), 2) << "the tables were packed before the failure";
        // Index 2, used three times, becomes 0, and index 0, used once, becomes 1, so {2, 2, 0, 2}
        // turns into this. Green is used by no pixel and leaves the table.
        EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{0, 0, 1, 0}));
        // The painter list is free again.
        EXPECT_EQ(document.PainterList().Count(), 0u);
    }
}

TEST(TrimTransparentEdges, CutsTransparentColumnsAndRowsAndMovesTheOrigin)
{
    TGIFImage document;
    Globals(document, {Black, Red, Green, Blue});
    // 4 x 3 at (5, 7): first and last columns and the first row hold only index 0.
    TGIFSubImage& frame = AddFrame(document, {5,
                                              7,
                                              4,
                                              3,
                                              {0, 0, 0, 0,  //
                                               0, 1, 2, 0,  //
                                               0, 3, 0, 0}, //
                                              0});
    frame.TrimTransparentEdges();
    // One column goes on each side and one row at the top: left 5 + 1, top 7 + 1, and a 2 x 2
    // rest. Right and bottom are exclusive, hence 8 and 10.
    EXPECT_EQ(frame.FrameRect(), (TRect{6, 8, 8, 10}));
    // The last pixel is transparent but stays, because its row still holds a 3 and its column a 2.
    // Only whole edge rows and columns can go, so the frame needs its transparency afterwards as
    // well.
    EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(frame.PixelCount(), 4);
    EXPECT_TRUE(frame.HasTransparency());
    // The screen grew to 5 + 4 = 9 when the frame was added. The trimmed frame ends at x = 8, but
    // shrinking the screen would change the size of the picture.
    EXPECT_EQ(document.Width(), 9) << "the logical screen does not change";
}

TEST(TrimTransparentEdges, LeavesOpaqueAndBlankFramesAndResetsEmptyOnes)
{
    TGIFImage document;
    Globals(document, {Black, Red});
    // This frame has no control block, so its 0 is plain black and its edge columns are not
    // candidates for cutting.
    TGIFSubImage& opaque = AddFrame(document, {0, 0, 3, 1, {0, 1, 0}});
    opaque.TrimTransparentEdges();
    EXPECT_EQ(opaque.FrameRect(), (TRect{0, 0, 3, 1}));

    TGIFSubImage& empty = AddFrame(document, {1, 1, 2, 2, {1, 1, 1, 1}, 1, 10});
    // Called directly, the method empties a wholly transparent frame and takes its control block
    // with it, so the delay of 10 is lost. Whoever wants to keep that time has to deal with it
    // before the call, as the OptimizeAnimation tests below expect.
    empty.TrimTransparentEdges();
    EXPECT_TRUE(empty.IsBlank());
    EXPECT_EQ(empty.ExtensionBlocks().ItemCount(), 0);
    EXPECT_FALSE(empty.HasTransparency());
}

// An empty frame only prolongs what is on the screen. It can go if the frame before can show the
// same picture for the sum of both delays.
TEST(OptimizeAnimation, EmptyFramesGoWithTheirDelayWhenThePictureBeforeStays)
{
    struct Case {
        std::string Name;
        int PreviousDelay;
        int PreviousTransparent;
        int PreviousDisposal;
        int EmptyDelay;
        int EmptyDisposal;
        bool Dropped;
        int PreviousDelayAfter;
    };
    // Usually the delays add up: 10 + 20 = 30, and a missing control block counts as 0. With a
    // previous disposal of 2 or 3 the screen has changed by the time the empty frame shows, so a
    // longer previous frame would show the wrong picture. A delay has 16 bits: 65000 + 535 is
    // exactly 65535 and fits, 65000 + 1000 does not.
    const Case cases[] = {
        {"transparent previous frame", 10, 1, 0, 20, 0, true, 30},
        {"opaque previous frame keeps the delay too", 10, -1, 0, 20, 0, true, 30},
        {"previous frame without control block gains one", -1, -1, 0, 20, 0, true, 20},
        {"the empty frame restores the previous picture", 10, -1, 0, 20, 3, true, 30},
        {"previous frame clears itself", 10, -1, 2, 20, 0, false, 10},
        {"previous frame restores the picture before it", 10, -1, 3, 20, 0, false, 10},
        {"the sum does not fit in 16 bits", 65000, -1, 0, 1000, 0, false, 65000},
        {"the sum just fits", 65000, -1, 0, 535, 0, true, 65535},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        Globals(document, {Black, Red, Green});
        AddFrame(document, {0, 0, 2, 2, {1, 1, 1, 2}, c.PreviousTransparent, c.PreviousDelay, c.PreviousDisposal});
        AddFrame(document, {0, 0, 2, 2, {0, 0, 0, 0}, 0, c.EmptyDelay, c.EmptyDisposal});
        Optimize(document, Trim);
        ASSERT_EQ(document.Frames().ItemCount(), c.Dropped ? 1 : 2) << c.Name;
        const TGIFSubImage& previous = *document.Frames().FrameAt(0);
        // The delay is stored in the control block, so the previous frame must end up with one
        // even in the row where it started without.
        ASSERT_NE(previous.ControlBlock(), nullptr) << c.Name;
        EXPECT_EQ(previous.ControlBlock()->DelayHundredths(), c.PreviousDelayAfter) << c.Name;
        if (!c.Dropped) {
            // It stays for its delay as one transparent pixel.
            const TGIFSubImage& kept = *document.Frames().FrameAt(1);
            EXPECT_EQ(kept.FrameRect(), (TRect{0, 0, 1, 1})) << c.Name;
            EXPECT_EQ(kept.ControlBlock()->DelayHundredths(), c.EmptyDelay) << c.Name;
        }
    }
}

TEST(OptimizeAnimation, TrimKeepsTheFirstFrameAndFramesThatClearThemselves)
{
    TGIFImage document;
    Globals(document, {Black, Red, Green});
    // Wholly transparent, but with no frame before it to take over its 30 hundredths, so it
    // shrinks to one pixel instead of going.
    AddFrame(document, {0, 0, 3, 3, std::vector<std::uint8_t>(9, 0), 0, 30});
    // Disposal 2 clears the frame's whole rectangle. Cut down to its one red pixel, it would clear
    // that pixel alone and leave the rest of the older picture standing.
    AddFrame(document, {0, 0, 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 10, 2});
    // The same shape with disposal 1, which clears nothing, so the border can go and the centre
    // pixel at (1, 1) is what remains.
    AddFrame(document, {0, 0, 3, 3, {0, 0, 0, 0, 2, 0, 0, 0, 0}, 0, 10, 1});
    Optimize(document, Trim);
    ASSERT_EQ(document.Frames().ItemCount(), 3);
    EXPECT_EQ(document.Frames().FrameAt(0)->FrameRect(), (TRect{0, 0, 1, 1})) << "an empty first frame keeps its time";
    EXPECT_EQ(document.Frames().FrameAt(0)->ControlBlock()->DelayHundredths(), 30);
    EXPECT_EQ(document.Frames().FrameAt(1)->FrameRect(), (TRect{0, 0, 3, 3})) << "the area it clears stays whole";
    EXPECT_EQ(document.Frames().FrameAt(2)->FrameRect(), (TRect{1, 1, 2, 2}));
}

TEST(MergeWithPrevious, RepeatedHalfBecomesTransparentWithANewBlackEntry)
{
    struct Case {
        std::string Name;
        bool LocalTable;
        int OtherFrameTransparentIndex; // -1: no other transparent frame
        int WantIndex;
        int WantGlobalCount;
        int WantLocalCount;
    };
    // A new entry goes to the end of the table the frame draws with, here index 4 of the local or
    // the global one. In the third row the frame draws with 0 and 3 only, so it can share index 2
    // and the table does not grow. In the last row index 3 is the white of its changed half, which
    // would vanish if it were shared.
    const Case cases[] = {
        {"local table", true, -1, 4, 4, 5},
        {"global table", false, -1, 4, 5, 0},
        {"global table, index shared with a transparent frame", false, 2, 2, 4, 0},
        {"global table, the shared index is one of our colours", false, 3, 4, 5, 0},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        Globals(document, {Red, Green, Blue, White});
        const std::vector<TColor> local =
            c.LocalTable ? std::vector<TColor>{Red, Green, Blue, White} : std::vector<TColor>{};
        // The left half repeats the previous frame; the right half turns white (index 3).
        TGIFSubImage& previous = AddFrame(document, {0, 0, 4, 2, {0, 0, 1, 1, 0, 0, 1, 1}, -1, 10, 0, local});
        // Starts without a control block, as neither delay nor transparency is given; the merge
        // has to create one to hold the transparent index.
        TGIFSubImage& frame = AddFrame(document, {0, 0, 4, 2, {0, 0, 3, 3, 0, 0, 3, 3}, -1, -1, 0, local});
        if (c.OtherFrameTransparentIndex >= 0) {
            const auto index = std::uint8_t(c.OtherFrameTransparentIndex);
            AddFrame(document, {0, 0, 1, 1, {index}, index, 10});
        }
        frame.MergeWithPrevious(&previous);
        ASSERT_NE(frame.ControlBlock(), nullptr) << c.Name;
        EXPECT_TRUE(frame.HasTransparency()) << c.Name;
        EXPECT_EQ(frame.ControlBlock()->TransparentIndex(), c.WantIndex) << c.Name;
        const auto t = std::uint8_t(c.WantIndex);
        EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{t, t, 3, 3, t, t, 3, 3})) << c.Name;
        EXPECT_EQ(document.GlobalColorTable().EntryCount(), c.WantGlobalCount) << c.Name;
        EXPECT_EQ(frame.LocalColorTable().EntryCount(), c.WantLocalCount) << c.Name;
        // Index 4 is the appended entry in each row that expects it. The row with index 2 reuses
        // blue, so there is no new colour to check.
        if (c.WantIndex == 4) {
            EXPECT_EQ(frame.EffectiveColorTable().Entries()[4], (TGIFColor{0, 0, 0})) << c.Name << ": black";
        }
    }
}

TEST(MergeWithPrevious, LeavesTheFrameWhenThePreviousPictureDoesNotStay)
{
    // After disposal 2 or 3 the previous frame's pixels are no longer on the screen. A pixel made
    // transparent because it equals one of them would let something else show through.
    for (int disposal : {2, 3}) {
        TGIFImage document;
        Globals(document, {Red, Green});
        TGIFSubImage& previous = AddFrame(document, {0, 0, 2, 1, {0, 1}, -1, 10, disposal});
        // Already has transparent index 1 and draws no pixel with it, so finding an index is no
        // obstacle and the disposal alone decides.
        TGIFSubImage& frame = AddFrame(document, {0, 0, 2, 1, {0, 0}, 1, 10});
        frame.MergeWithPrevious(&previous);
        EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{0, 0})) << disposal;
    }
    // Disposal 1 keeps the picture: the repeated pixel goes.
    TGIFImage document;
    Globals(document, {Red, Green});
    TGIFSubImage& previous = AddFrame(document, {0, 0, 2, 1, {0, 1}, -1, 10, 1});
    TGIFSubImage& frame = AddFrame(document, {0, 0, 2, 1, {0, 0}, 1, 10});
    frame.MergeWithPrevious(&previous);
    // Pixel 0 is red in both frames and takes the existing transparent index 1. Pixel 1 was green
    // and is now red, so it stays.
    EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{1, 0}));
}

TEST(MergeWithPrevious, ComparesColoursAcrossTablesAndSkipsTransparentPixels)
{
    TGIFImage document;
    // The previous frame's index 1 is green in its table; ours is index 0 in ours.
    TGIFSubImage& previous = AddFrame(document, {0, 0, 4, 1, {1, 1, 0, 2}, 2, 10, 0, {Red, Green, Blue}});
    // Starts one pixel further right, so its pixel 0 lies over pixel 1 of the previous frame and
    // its last pixel over none. Comparing the indices themselves would find no match at all: 1
    // against 0, then 0 against 1.
    TGIFSubImage& frame = AddFrame(document, {1, 0, 4, 1, {0, 1, 1, 0}, -1, 10, 0, {Green, Red, Black}});
    frame.MergeWithPrevious(&previous);
    // Overlap x = 1..3: (green, green) same; (red, red) same; (red, transparent) skipped.
    EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{3, 3, 1, 0}));
    // Index 3 is a new entry at the end of the frame's own table of three. Black at index 2 is
    // unused but is not taken, as the table has room to grow.
    EXPECT_EQ(frame.ControlBlock()->TransparentIndex(), 3);
}

TEST(MergeWithPrevious, LeavesAFrameWhoseNewTransparentIndexItAlreadyDraws)
{
    // Global table of 3 colours: index 3 lies beyond it, and the frame draws with it.
    TGIFImage document;
    Globals(document, {Red, Green, Blue});
    TGIFSubImage& previous = AddFrame(document, {0, 0, 3, 1, {0, 1, 2}, -1, 10});
    TGIFSubImage& frame = AddFrame(document, {0, 0, 3, 1, {0, 1, 3}, -1, 10});
    // Appending to the table of three would give index 3, and the changed pixel drawn with 3 would
    // disappear. Entry 0 is used by a repeated pixel only, so it becomes the transparent one:
    // pixels 0 and 1 both turn into 0, and the table does not grow.
    frame.MergeWithPrevious(&previous);
    // Index 3 does not become transparent; the repeated pixels take an entry only they use.
    EXPECT_EQ(PixelsOf(frame), (std::vector<std::uint8_t>{0, 0, 3}));
    ASSERT_TRUE(frame.HasTransparency());
    EXPECT_EQ(frame.ControlBlock()->TransparentIndex(), 0);
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 3);
}

// With 256 entries nothing can be appended, since an index is one byte. The transparent index must
// then be an entry that no changed pixel draws with.
TEST(MergeWithPrevious, FullTablesTakeAnEntryOnlyRepeatedPixelsUse)
{
    struct Case {
        std::string Name;
        std::vector<std::uint8_t> Previous, Frame, Want;
        int WantTransparent; // -1: left opaque
    };
    // Pixel i goes from index i to i + 1, and pixel 255 wraps round to 0. So every pixel changes
    // and together they use all 256 entries, which leaves none to give up.
    std::vector<std::uint8_t> every(256), shifted(256);
    for (int i = 0; i < 256; ++i) {
        every[std::size_t(i)] = std::uint8_t(i);
        shifted[std::size_t(i)] = std::uint8_t((i + 1) % 256);
    }
    const std::vector<Case> cases = {
        // No changed pixel uses entry 0, so it marks the repeated one.
        {"one pixel changed", {5, 6}, {5, 7}, {0, 7}, 0},
        {"a repeated pixel holds the free entry", {0, 6}, {0, 7}, {0, 7}, 0},
        {"every entry changed", every, shifted, shifted, -1},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        // The 256 colours all differ, so two pixels have the same colour exactly when their
        // indices are equal.
        for (int i = 0; i < 256; ++i)
            document.GlobalColorTable().AppendColor(TColor(i));
        const int width = int(c.Frame.size());
        TGIFSubImage& previous = AddFrame(document, {0, 0, width, 1, c.Previous, -1, 10});
        TGIFSubImage& frame = AddFrame(document, {0, 0, width, 1, c.Frame, -1, 10});
        frame.MergeWithPrevious(&previous);
        EXPECT_EQ(PixelsOf(frame), c.Want) << c.Name;
        EXPECT_EQ(frame.HasTransparency() ? frame.ControlBlock()->TransparentIndex() : -1, c.WantTransparent) << c.Name;
        EXPECT_EQ(document.GlobalColorTable().EntryCount(), 256) << c.Name;
    }
}

TEST(OptimizeAnimation, MergeWalksBackPastFramesThatRestoreThePreviousPicture)
{
    TGIFImage document;
    Globals(document, {Red, Green, Blue});
    AddFrame(document, {0, 0, 3, 1, {0, 0, 0}, -1, 10});
    AddFrame(document, {0, 0, 3, 1, {1, 1, 1}, -1, 10, 3});
    AddFrame(document, {0, 0, 3, 1, {2, 2, 2}, -1, 10, 3});
    TGIFSubImage& last = AddFrame(document, {0, 0, 3, 1, {0, 2, 0}, -1, 10});
    Optimize(document, Merge);
    // Compared with frame 0, which is what shows once frames 1 and 2 have restored it.
    EXPECT_EQ(PixelsOf(last), (std::vector<std::uint8_t>{3, 2, 3}));
}

TEST(OptimizeAnimation, DisposalIsDroppedOnlyWhenTheNextOpaqueFrameCoversThisOne)
{
    struct Case {
        std::string Name;
        int Disposal;
        FrameLayout Next;
        int WantDisposal;
    };
    // Index 0 marks one pixel so that, in the row where it is transparent, the transparency counts
    // as used and is not dropped first. That pixel at (0, 0) lies outside the frame below, which
    // shows that any transparency in the next frame is enough to keep the disposal.
    std::vector<std::uint8_t> big(16, 1);
    big[0] = 0;
    // Clearing or restoring an area is unseen if the next frame paints over all of it at once. It
    // matters again if that next frame has disposal 3, because the picture brought back afterwards
    // is the one the first frame's disposal left.
    const Case cases[] = {
        {"covers it", 2, {0, 0, 4, 4, big, -1, 10}, 0},
        {"covers it, restoring the previous picture too", 3, {0, 0, 4, 4, big, -1, 10}, 0},
        {"lies inside it", 2, {1, 1, 1, 1, {1}, -1, 10}, 2},
        {"covers it but is transparent", 2, {0, 0, 4, 4, big, 0, 10}, 2},
        {"covers it but restores the previous picture afterwards", 2, {0, 0, 4, 4, big, -1, 10, 3}, 2},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        Globals(document, {Red, Green});
        TGIFSubImage& frame = AddFrame(document, {1, 1, 2, 2, {0, 0, 0, 0}, -1, 10, c.Disposal});
        AddFrame(document, c.Next);
        Optimize(document, Drop);
        ASSERT_NE(frame.ControlBlock(), nullptr) << c.Name;
        EXPECT_EQ(frame.ControlBlock()->DisposalMode(), c.WantDisposal) << c.Name;
    }
}

TEST(OptimizeAnimation, DropRemovesTransparencyThatMarksNoPixel)
{
    TGIFImage document;
    Globals(document, {Red, Green, Blue});
    // No pixel has index 2, so the transparency goes. The delay of 10 gives the control block a
    // reason to stay, so what is tested is the flag and not the removal of the block.
    TGIFSubImage& unused = AddFrame(document, {0, 0, 2, 1, {0, 1}, 2, 10});
    TGIFSubImage& used = AddFrame(document, {0, 0, 2, 1, {0, 2}, 2, 10});
    Optimize(document, Drop);
    EXPECT_FALSE(unused.HasTransparency());
    EXPECT_TRUE(used.HasTransparency());
}

TEST(OptimizeAnimation, DropKeepsOneLoopingExtensionOnFrameZeroOfAnAnimation)
{
    auto loop = [](TGIFSubImage& frame, int count) {
        auto extension = std::make_unique<TGIFAppExtNSLoop>(&frame);
        extension->LoopCount = std::uint16_t(count);
        frame.ExtensionBlocks().Append(std::move(extension));
    };
    auto comment = [](TGIFSubImage& frame) {
        auto extension = std::make_unique<TGIFCommentExtension>(&frame);
        extension->CommentLines = {"made by hand"};
        frame.ExtensionBlocks().Append(std::move(extension));
    };
    {
        TGIFImage document;
        Globals(document, {Red, Green});
        TGIFSubImage& first = AddFrame(document, {0, 0, 1, 1, {0}, -1, 10});
        TGIFSubImage& second = AddFrame(document, {0, 0, 1, 1, {1}, -1, 10});
        // Frame 0 has two looping extensions and frame 1 a third. The first one found, with count
        // 2, is kept; the counts 5 and 7 go along with the comment, text and unknown application
        // extensions.
        loop(first, 2);
        loop(first, 5);
        comment(first);
        loop(second, 7);
        auto text = std::make_unique<TGIFTextExtension>(&second);
        second.ExtensionBlocks().Append(std::move(text));
        auto unknown = std::make_unique<TGIFUnknownAppExtension>(&second);
        unknown->AppIdentity = MakeIdentity("SOMEAPP1.0\0");
        second.ExtensionBlocks().Append(std::move(unknown));
        Optimize(document, Drop);
        EXPECT_EQ(ExtensionClasses(first),
                  (std::vector<std::string>{"TGIFGraphicControlExtension", "TGIFAppExtNSLoop"}));
        EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop*>(first.ExtensionBlocks().ItemAt(1))->LoopCount, 2);
        EXPECT_EQ(ExtensionClasses(second), (std::vector<std::string>{"TGIFGraphicControlExtension"}));
    }
    {
        // Only a later frame loops: players take that count, so it moves to frame 0.
        TGIFImage document;
        Globals(document, {Red, Green});
        TGIFSubImage& first = AddFrame(document, {0, 0, 1, 1, {0}, -1, 10});
        TGIFSubImage& second = AddFrame(document, {0, 0, 1, 1, {1}, -1, 10});
        loop(second, 3);
        Optimize(document, Drop);
        ASSERT_EQ(ExtensionClasses(first),
                  (std::vector<std::string>{"TGIFGraphicControlExtension", "TGIFAppExtNSLoop"}));
        EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop*>(first.ExtensionBlocks().ItemAt(1))->LoopCount, 3);
        EXPECT_EQ(ExtensionClasses(second), (std::vector<std::string>{"TGIFGraphicControlExtension"}));
    }
    {
        TGIFImage document;
        Globals(document, {Red, Green});
        // A single frame has nothing to repeat and no frame to wait for, so both its looping
        // extension and its control block with the delay go.
        TGIFSubImage& only = AddFrame(document, {0, 0, 1, 1, {0}, -1, 10});
        loop(only, 0);
        Optimize(document, Drop);
        EXPECT_EQ(ExtensionClasses(only), (std::vector<std::string>{}));
    }
}

TEST(OptimizeAnimation, DropRemovesControlBlocksWithoutEffect)
{
    struct Case {
        std::string Name;
        bool SingleFrame;
        int Delay, Disposal, Transparent;
        bool Removed;
    };
    // Without delay, transparency or a disposal that changes the screen, a block does nothing in
    // an animation. In a single frame delay and disposal have no effect either, as no frame
    // follows, so just transparency is left to save the block.
    const Case cases[] = {
        {"animation, no delay, kept picture", false, 0, 1, -1, true},
        {"animation, a delay", false, 10, 0, -1, false},
        {"animation, no delay, clears itself", false, 0, 2, -1, false},
        {"animation, transparent", false, 0, 0, 1, false},
        {"single frame, a delay and a disposal", true, 50, 3, -1, true},
        {"single frame, transparent", true, 50, 0, 1, false},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        Globals(document, {Red, Green});
        // Pixel 1 uses index 1, so the transparency in the rows that set it is real and cannot be
        // dropped beforehand.
        TGIFSubImage& frame = AddFrame(document, {0, 0, 2, 1, {0, 1}, c.Transparent, c.Delay, c.Disposal});
        // Smaller than the first frame, so it does not cover it and disposal 2 stays; a covering
        // opaque frame would make that disposal droppable and the block with it.
        if (!c.SingleFrame)
            AddFrame(document, {0, 0, 1, 1, {1}, -1, 10});
        Optimize(document, Drop);
        EXPECT_EQ(frame.ControlBlock() == nullptr, c.Removed) << c.Name;
    }
    // Waiting for input is an effect too: the flag can only come from a stream.
    const std::vector<std::uint8_t> bytes = {'G', 'I', 'F', '8', '9',  'a',  1, 0,    1, 0,    0x80, 0, 0,    0, 0,
                                             0,   255, 255, 255, 0x21, 0xF9, 4, 0x02, 0, 0,    0,    0, 0x2C, 0, 0,
                                             0,   0,   1,   0,   1,    0,    0, 2,    2, 0x44, 0x01, 0, 0x3B};
    TGIFImage document;
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
    ASSERT_EQ(document.Frames().ItemCount(), 1);
    Optimize(document, Drop);
    EXPECT_NE(document.Frames().FrameAt(0)->ControlBlock(), nullptr);
}

TEST(OptimizeAnimation, DropRemovesBlankFramesWithoutExtensions)
{
    TGIFImage document;
    Globals(document, {Red, Green});
    AddFrame(document, {0, 0, 1, 1, {0}, -1, 10});
    // Blank frames: one with only a comment (which goes, and the frame with it), one with a
    // looping extension that is not the first (goes too), one with a delay (stays).
    auto blankWith = [&](auto make) {
        auto frame = std::make_unique<TGIFSubImage>(&document);
        make(*frame);
        document.AddFrame(std::move(frame));
    };
    blankWith([](TGIFSubImage& f) { f.ExtensionBlocks().Append(std::make_unique<TGIFCommentExtension>(&f)); });
    blankWith([](TGIFSubImage&) {});
    blankWith([](TGIFSubImage& f) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(&f);
        control->SetDelayHundredths(10);
        f.ExtensionBlocks().Append(std::move(control));
    });
    AddFrame(document, {0, 0, 1, 1, {1}, -1, 10});
    Optimize(document, Drop);
    // Five frames went in and two blank ones are gone. The frame with the comment can go only if
    // extensions are dropped before blank frames are looked for.
    ASSERT_EQ(document.Frames().ItemCount(), 3);
    EXPECT_TRUE(document.Frames().FrameAt(1)->IsBlank());
    EXPECT_EQ(document.Frames().FrameAt(1)->ControlBlock()->DelayHundredths(), 10);
}

TEST(OptimizeAnimation, TablesArePackedByUse)
{
    TGIFImage document;
    Globals(document, {Red, Green, Blue});
    TGIFSubImage& global = AddFrame(document, {0, 0, 3, 1, {2, 2, 0}});
    // Its pixels index its own table, so their index 1 does not count as a use of the global
    // green, which still leaves the global table.
    TGIFSubImage& local = AddFrame(document, {0, 0, 2, 1, {1, 1}, -1, -1, 0, {Red, Green, Blue, White}});
    Optimize(document, Tables);
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 2);
    // Blue is used twice and red once, so blue moves to index 0 and red to index 1.
    EXPECT_EQ(PixelsOf(global), (std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_EQ(local.LocalColorTable().EntryCount(), 1);
    EXPECT_EQ(PixelsOf(local), (std::vector<std::uint8_t>{0, 0}));
}

TEST(OptimizeAnimation, EmbeddedDataIsOptimisedWithAllStepsWhenAsked)
{
    // Each step that changes anything changes this document: global colours nobody uses (the
    // tables), a comment (dropping), a frame that repeats the one before (merging folds it into
    // that one), a frame with a transparent border (trimming).
    auto make = [](TGIFImage& document) {
        Globals(document, {Red, Green, Blue, White, Black});
        TGIFSubImage& first = AddFrame(document, {0, 0, 4, 2, std::vector<std::uint8_t>(8, 0), -1, 10});
        auto comment = std::make_unique<TGIFCommentExtension>(&first);
        comment->CommentLines = {"made by hand"};
        first.ExtensionBlocks().Append(std::move(comment));
        AddFrame(document, {0, 0, 4, 2, std::vector<std::uint8_t>(8, 0), -1, 10});
        AddFrame(document, {0, 0, 4, 2, {4, 4, 4, 4, 4, 1, 4, 4}, 4, 10});
    };
    auto optimisedBy = [&](TOptimizeSteps steps) {
        TGIFImage document;
        make(document);
        Optimize(document, steps);
        TMemoryStream stream;
        document.WriteData(stream);
        return stream.Bytes();
    };
    const TOptimizeSteps everyStep = Trim | Merge | Drop | Tables | Reduce;
    EXPECT_EQ(AllOptimizeSteps, everyStep);
    const std::vector<std::uint8_t> want = optimisedBy(everyStep);
    // If leaving out one of these steps gave the same bytes, the comparison with the embedded data
    // could not show that the step ran. Reduce is not tried, as these runs ask for no reduction
    // method.
    for (TOptimizeSteps step : {Trim, Merge, Drop, Tables})
        ASSERT_NE(optimisedBy(TOptimizeSteps(everyStep & ~step)), want) << "without step " << int(step);

    TGIFImage embedded;
    make(embedded);
    // A global switch: it is set only round the one write, after the wanted bytes were made
    // without it, and reset before the checks so that other tests do not see it.
    OptimizeWhenEmbedding = true;
    TMemoryStream got;
    embedded.WriteData(got);
    OptimizeWhenEmbedding = false;
    EXPECT_EQ(got.Bytes(), want);
    // The frame that repeated the first is gone from the document itself: writing with the switch
    // on optimises the model and not just the bytes written.
    EXPECT_EQ(embedded.Frames().ItemCount(), 2);
}

} // namespace

namespace {

// Each frame is compared with the one before, whose own merge turns pixels transparent, and
// transparent pixels are skipped in the comparison. The result could thus depend on which merge
// ran first, and the number of threads must not show. Local tables matter here: a new entry in one
// concerns that frame alone.
TEST(OptimizeAnimation, FramesWithTablesOfTheirOwnMergeOnSeveralCoresAsOneAfterTheOther)
{
    // Frames with local tables, each a little changed from the one before, some of them
    // transparent already, one restoring the previous picture: merged on the pool or one after
    // the other, the same document.
    auto make = [](TGIFImage& document) {
        Globals(document, {Red, Green});
        const std::vector<TColor> local = {Red, Green, Blue, White, Black};
        // The stripe pattern is the same in all frames, but the column where 1 is added moves
        // right by 4: past column 20 in frame 0, past 24 in frame 1, so just columns 21 to 24
        // differ between them. Indices stay within 0 to 3, which leaves 4 for the transparent
        // pixels of frames 2 and 5.
        for (int k = 0; k < 6; ++k) {
            std::vector<std::uint8_t> pixels(64 * 48);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = std::uint8_t((i / 7 + (i % 64 > 20 + 4u * unsigned(k) ? 1 : 0)) % 4);
            const int transparent = k % 3 == 2 ? 4 : -1;
            if (transparent >= 0)
                for (std::size_t i = 0; i < pixels.size(); i += 5)
                    pixels[i] = 4;
            AddFrame(document, {0, 0, 64, 48, pixels, transparent, 10, k == 3 ? 3 : 0, local});
        }
    };
    const char* name = "ANIMORA_THREADS";
    const char* was = std::getenv(name);
    // Copied before the first setenv, which may invalidate the pointer from getenv. From then on
    // the pointer serves only to tell whether the variable was set.
    const std::string old = was != nullptr ? was : "";
    auto optimisedWith = [&](const char* threads) {
        // The two runs differ only if the optimiser reads the variable anew in each of them and
        // not once for the whole process.
        setenv(name, threads, 1);
        TGIFImage document;
        make(document);
        Optimize(document, AllOptimizeSteps);
        TMemoryStream stream;
        document.SaveToStream(stream);
        return stream.Bytes();
    };
    const std::vector<std::uint8_t> one = optimisedWith("1");
    const std::vector<std::uint8_t> many = optimisedWith("4");
    // A variable that was not set is removed again and not left as an empty string, which a reader
    // could tell apart.
    if (was != nullptr)
        setenv(name, old.c_str(), 1);
    else
        unsetenv(name);
    // Compared with == so that a failure does not print both byte streams.
    EXPECT_TRUE(one == many);
}

} // namespace
