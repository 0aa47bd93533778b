// The save path on several threads: the same bytes as one document built frame by frame, read
// back alike by giflib; progress in order on the calling thread; failures and cancellation leave
// no file behind. Built without the toolkit, so that it runs under ThreadSanitizer too.
#include "app/animationsettings.h"
#include "app/prepare.h"
#include "app/save.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/streams.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace animora;

namespace {

std::string Sample(const std::string& name)
{
    return testsupport::SourceDir() + "/samples/" + name;
}

// A caption that depends on the text and on what lies under it, so that a frame captioned twice,
// or a caption drawn on the wrong frame, shows: every pixel of a 6 x 9 box per character is
// inverted.
class TBoxTextRenderer : public TTextRenderer {
public:
    // Inverting is its own undo, so a caption drawn twice at the same place vanishes instead of
    // looking right. The box is clipped to the bitmap on all four sides: "abc" at (-4, -2) covers
    // columns 0 to 13 and rows 0 to 6, as its right edge is -4 + 18 and its bottom edge -2 + 9.
    void TextOut(TCanvas& canvas, int x, int y, const std::string& text) override
    {
        TBitmap& bitmap = canvas.Bitmap();
        const int right = std::min(bitmap.Width(), x + 6 * int(text.size()));
        const int bottom = std::min(bitmap.Height(), y + 9);
        for (int row = std::max(0, y); row < bottom; ++row)
            for (int column = std::max(0, x); column < right; ++column)
                bitmap.SetPixelColor(column, row, bitmap.PixelColor(column, row) ^ 0xFFFFFF);
    }
    // Has to agree with the box that TextOut inverts: "Caption" has seven characters and measures
    // 42 x 9.
    TPoint TextExtent(const TCanvas&, const std::string& text) override { return TPoint{6 * int(text.size()), 9}; }
};

class SaveTest : public ::testing::Test {
protected:
    // One renderer serves the whole suite. It has no fields, so workers that draw captions at the
    // same time share no state through it.
    static void SetUpTestSuite() { SetTextRenderer(std::make_shared<TBoxTextRenderer>()); }
    static void TearDownTestSuite() { SetTextRenderer(nullptr); }

    // A picture of two flat colours (few colours: the best path gives it a small palette, so the
    // screen header must take its depth from the later frames).
    static std::string TwoColourPicture(const std::string& dir)
    {
        TBitmap bitmap(40, 30, TPixelFormat::pf24bit);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                bitmap.SetPixelColor(x, y, x < 20 ? RGBColor(200, 30, 30) : RGBColor(20, 20, 160));
        const std::string path = dir + "/flat.bmp";
        bitmap.SaveToFile(path);
        return path;
    }

    // Gives eight pictures, the flat one first. Two of the samples occur twice but never next to
    // each other, so no picture repeats its direct predecessor; a test that needs such repeats
    // adds them itself. Each call writes flat.bmp into dir, which matters to a test that lists the
    // directory.
    static std::vector<std::string> Pictures(const std::string& dir)
    {
        return {TwoColourPicture(dir), Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("3-morning.jpg"),
                Sample("4-day.bmp"),   Sample("5-noon.jpg"), Sample("1-dawn.jpg"),    Sample("3-morning.jpg")};
    }

    static std::vector<std::string> FilesIn(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // A directory is iterated in no particular order; sorting makes the result fit for
        // comparing with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Settings for pictures of 96 x 72 with a caption.
TAnimationSettings Small(TOutputQuality quality)
{
    TAnimationSettings settings;
    settings.Width = 96;
    settings.Height = 72;
    settings.Speed = 3;
    settings.Caption = "Caption";
    settings.Quality = quality;
    return settings;
}

} // namespace

TEST_F(SaveTest, EveryNumberOfWorkersWritesTheBytesOfOneDocumentBuiltFrameByFrame)
{
    // The reference is the document MakeAnimatedGif builds one frame after the other and writes
    // at once. The variants reach every setting the frames' drawing and encoding read.
    const std::string dir = testsupport::TempDir();
    const std::vector<std::string> pictures = Pictures(dir);
    struct Variant {
        const char* Name;
        // Applied on top of Small(Standard), so a variant names only what it changes.
        std::function<void(TAnimationSettings&)> Change;
    };
    const std::vector<Variant> variants = {
        {"defaults", [](TAnimationSettings&) {}},
        {"best", [](TAnimationSettings& s) { s.Quality = TOutputQuality::Best; }},
        {"contain, outlined caption, delays, loop count",
         [](TAnimationSettings& s) {
             s.Fit = TFitMode::Contain;
             s.CaptionStyle = TCaptionStyle::Outlined;
             // Three entries for eight pictures: the later frames have no entry of their own, and
             // the list itself mixes positive values with -1.
             s.FrameDelaysMs = {100, -1, 730};
             s.LoopCount = 3;
         }},
        {"best, cover",
         [](TAnimationSettings& s) {
             s.Quality = TOutputQuality::Best;
             s.Fit = TFitMode::Cover;
         }},
        {"Floyd-Steinberg, octree without system colours, no caption",
         [](TAnimationSettings& s) {
             s.Dither = TDitherKind::FloydSteinberg;
             s.Reduction = TReductionMethod::Quantize;
             s.Caption.clear();
         }},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.Name);
        TAnimationSettings settings = Small(TOutputQuality::Standard);
        variant.Change(settings);
        TFramePreparation frames;
        // The sizes given as text must match the 96 and 72 that Small puts in the settings,
        // because the same frames are then encoded with those settings. The last argument is the
        // number of workers, one for the reference.
        frames.Prepare(pictures, "96", "72", {}, settings.Quality, settings.Fit, 1);
        const std::unique_ptr<TGIFImage> document = MakeAnimatedGif(frames, settings);
        TMemoryStream whole;
        document->SaveToStream(whole);
        const std::vector<std::uint8_t> expected = whole.Bytes();

        // Prepared on several workers: the same frames.
        TFramePreparation parallel;
        parallel.Prepare(pictures, "96", "72", {}, settings.Quality, settings.Fit, 3);
        // Stops the test before the loop below would index past the end of the shorter list.
        ASSERT_EQ(parallel.PreparedFrames.size(), frames.PreparedFrames.size());
        // Rows are compared one at a time, 96 pixels of 3 bytes each, so nothing is assumed about
        // how the rows of a bitmap follow each other in memory.
        for (std::size_t i = 0; i < frames.PreparedFrames.size(); ++i)
            for (int y = 0; y < 72; ++y)
                ASSERT_EQ(
                    std::memcmp(parallel.PreparedFrames[i]->ScanLine(y), frames.PreparedFrames[i]->ScanLine(y), 96 * 3),
                    0)
                    << "frame " << i << " row " << y;

        const std::string out = dir + "/out.gif";
        // The saves of this loop go to the same path, so each has to replace the file the one
        // before it left. The count 0 must give the same bytes as the explicit ones.
        for (int workers : {1, 2, 4, 0}) {
            EXPECT_EQ(SavePicturesAsGif(pictures, settings, out, {}, workers), int(pictures.size()));
            EXPECT_EQ(testsupport::ReadFile(out), expected) << "from the files, " << workers << " workers";
            EXPECT_EQ(SaveAnimatedGif(parallel, settings, out, {}, workers), int(pictures.size()));
            EXPECT_EQ(testsupport::ReadFile(out), expected) << "from prepared frames, " << workers << " workers";
            TMemoryStream memory;
            // The one byte already in the stream shows that the GIF is appended at the current
            // position: the size must be one more than expected, and the comparison starts at the
            // second byte.
            memory.WriteBuffer("x", 1); // written after what the stream holds
            WriteAnimatedGif(parallel, settings, memory, {}, workers);
            ASSERT_EQ(std::size_t(memory.Size()), expected.size() + 1);
            EXPECT_EQ(std::memcmp(memory.Memory() + 1, expected.data(), expected.size()), 0)
                << "to a stream, " << workers << " workers";
        }

        // giflib reads every frame with the indexes and colours we meant.
        const oracle::Decoded decoded = oracle::Giflib(out);
        ASSERT_TRUE(decoded.Ok) << decoded.Log;
        EXPECT_EQ(decoded.Width, 96);
        EXPECT_EQ(decoded.Height, 72);
        ASSERT_EQ(document->Frames().ItemCount(), int(pictures.size()));
        ASSERT_EQ(decoded.Frames.size(), pictures.size());
        for (int i = 0; i < document->Frames().ItemCount(); ++i) {
            TGIFSubImage* frame = document->Frames().FrameAt(i);
            const oracle::Frame& seen = decoded.Frames[std::size_t(i)];
            // Checked first because the comparison below reads this many bytes from both sides: 96
            // x 72 is 6912 indexes.
            ASSERT_EQ(seen.Indexes.size(), std::size_t(96 * 72));
            EXPECT_EQ(std::memcmp(seen.Indexes.data(), frame->Pixels(), seen.Indexes.size()), 0) << "frame " << i;
            // At least, not exactly: a GIF colour table has a power of two of entries, so five
            // colours are stored in a table of eight. The palette is a flat run of red, green and
            // blue, which puts colour 5 at bytes 15 to 17.
            ASSERT_GE(seen.Palette.size(), std::size_t(3 * frame->LocalColorTable().EntryCount()));
            for (int c = 0; c < frame->LocalColorTable().EntryCount(); ++c)
                EXPECT_EQ(RGBColor(seen.Palette[std::size_t(3 * c)], seen.Palette[std::size_t(3 * c + 1)],
                                   seen.Palette[std::size_t(3 * c + 2)]),
                          frame->LocalColorTable().ColorAt(c))
                    << "frame " << i << " colour " << c;
        }
    }
}

TEST_F(SaveTest, OptimisedSavesOnEveryNumberOfWorkersWriteTheBytesOfTheDocumentBuiltFrameByFrame)
{
    // The frames are made on the workers and the optimiser works on the whole animation; the
    // reference is MakeAnimatedGif's document, built one frame after the other. Pictures that
    // repeat the one before them fold into it.
    const std::string dir = testsupport::TempDir();
    std::vector<std::string> pictures = Pictures(dir);
    // Doubles the second picture in place, and the next line doubles the last one. The list grows
    // from eight to ten, with two pictures that equal their predecessor.
    pictures.insert(pictures.begin() + 2, pictures[1]);
    pictures.push_back(pictures.back());
    for (const TOutputQuality quality : {TOutputQuality::Standard, TOutputQuality::Best}) {
        SCOPED_TRACE(quality == TOutputQuality::Best ? "best" : "standard");
        TAnimationSettings settings = Small(quality);
        settings.Optimize = true;
        TFramePreparation frames;
        frames.Prepare(pictures, "96", "72", {}, settings.Quality, settings.Fit, 1);
        const std::unique_ptr<TGIFImage> document = MakeAnimatedGif(frames, settings);
        TMemoryStream whole;
        document->SaveToStream(whole);
        const std::vector<std::uint8_t> expected = whole.Bytes();
        const int frameCount = document->Frames().ItemCount();
        // Makes sure that something did fold; otherwise the comparisons below would say nothing
        // about merged frames. The saves must return this smaller count, not the number of
        // pictures.
        ASSERT_LT(frameCount, int(pictures.size()));

        const std::string out = dir + "/out.gif";
        for (int workers : {1, 2, 4, 0}) {
            EXPECT_EQ(SavePicturesAsGif(pictures, settings, out, {}, workers), frameCount);
            EXPECT_EQ(testsupport::ReadFile(out), expected) << "from the files, " << workers << " workers";
            EXPECT_EQ(SaveAnimatedGif(frames, settings, out, {}, workers), frameCount);
            EXPECT_EQ(testsupport::ReadFile(out), expected) << "from prepared frames, " << workers << " workers";
        }
    }
}

TEST_F(SaveTest, ProgressComesInFrameOrderOnTheCallingThread)
{
    const std::string dir = testsupport::TempDir();
    const std::vector<std::string> pictures = Pictures(dir);
    const std::thread::id caller = std::this_thread::get_id();
    for (const TOutputQuality quality : {TOutputQuality::Standard, TOutputQuality::Best}) {
        // Filled by the callback without a lock, which relies on the rule under test that progress
        // comes on the calling thread.
        std::vector<int> done;
        TAnimationSettings settings = Small(quality);
        settings.Caption.clear();
        SavePicturesAsGif(
            pictures, settings, dir + "/progress.gif",
            [&](int frame, int count) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(count, int(pictures.size()));
                // The frame is in the file when its progress comes.
                EXPECT_GT(std::filesystem::file_size(dir + "/" + FilesIn(dir).front()), 13u);
                done.push_back(frame);
            },
            3);
        // Frames are numbered from 1 and each is reported once. With three workers a later frame
        // may be ready first, but its report has to wait for the earlier ones.
        EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

TEST_F(SaveTest, FailedAndCancelledSavesLeaveTheTargetAsItWas)
{
    const std::string pictureDir = testsupport::TempDir();
    std::vector<std::string> pictures = Pictures(pictureDir);
    // Two damaged pictures: the earlier one is reported, whichever worker finds its damage first.
    for (int i : {3, 5}) {
        pictures[std::size_t(i)] = pictureDir + "/damaged" + std::to_string(i) + ".jpg";
        // Only the opening of a JPEG file is written, so the picture exists and can be opened but
        // not decoded. The failure therefore arises in the work on that frame and not from a
        // missing file.
        testsupport::WriteFile(pictures[std::size_t(i)], {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    }
    // Writes flat.bmp again with the same content; the damaged files have names of their own, so
    // this list does not touch them.
    std::vector<std::string> good = Pictures(pictureDir);
    TFramePreparation prepared;
    prepared.Prepare(good, "96", "72");
    TAnimationSettings standard = Small(TOutputQuality::Standard), best = Small(TOutputQuality::Best);

    struct Case {
        const char* Name;
        std::function<void(const std::string& target)> Save;
        // Only the start of the expected message, since the reason that follows the colon comes
        // from the decoder.
        std::string Want;
    };
    // Throws from inside the progress callback, after frames 1 and 2 were reported. The exception
    // has to stop the workers' save and come out of the call with its text unchanged.
    const auto cancelAtThree = [](int frame, int) {
        if (frame == 3)
            throw EAbort("cancelled");
    };
    const std::vector<Case> cases = {
        {"damaged pictures", [&](const std::string& target) { SavePicturesAsGif(pictures, standard, target, {}, 4); },
         "Cannot read \"" + pictures[3] + "\": "},
        {"damaged pictures, best", [&](const std::string& target) { SavePicturesAsGif(pictures, best, target, {}, 4); },
         "Cannot read \"" + pictures[3] + "\": "},
        {"cancelled", [&](const std::string& target) { SavePicturesAsGif(good, standard, target, cancelAtThree, 3); },
         "cancelled"},
        {"cancelled, prepared frames",
         [&](const std::string& target) { SaveAnimatedGif(prepared, best, target, cancelAtThree, 3); }, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Must be a new directory for each case, apart from the pictures, so that any leftover of
        // the save shows up in the listing at the end.
        const std::string dir = testsupport::TempDir();
        const std::string target = dir + "/keep.gif";
        testsupport::WriteFile(target, {'o', 'l', 'd'});
        // Stays empty if the save returns normally, and an empty text does not begin with the
        // wanted one, so a save that wrongly succeeds fails the check.
        std::string message;
        try {
            c.Save(target);
        } catch (const Exception& error) {
            message = error.Message;
        }
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix; any other message gives npos.
        EXPECT_EQ(message.rfind(c.Want, 0), 0u) << message;
        EXPECT_EQ(testsupport::ReadFile(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"keep.gif"});
    }
}

TEST_F(SaveTest, BestFramesOfPlainBmpPicturesAreThoseOfTheDecodedPictures)
{
    // A plain 24-bit BMP picture is stretched straight from the file; the frame must be the one
    // its decoded picture gives, bottom-up or top-down, shrunk or enlarged.
    const std::string dir = testsupport::TempDir();
    // The odd width is deliberate in effect: 203 pixels take 609 bytes, which is no multiple of 4,
    // so the rows in the file carry padding that a direct reader has to skip.
    TBitmap picture(203, 117, TPixelFormat::pf24bit);
    for (int y = 0; y < picture.Height(); ++y) {
        // Fills the row with scattered but repeatable values, as unsigned arithmetic wraps in a
        // defined way. Neighbouring pixels differ, so a reader that is off by a row or a byte is
        // noticed.
        auto* row = static_cast<std::uint8_t*>(picture.ScanLine(y));
        for (int x = 0; x < picture.Width() * 3; ++x)
            row[x] = std::uint8_t((std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) >> 9);
    }
    picture.SaveToFile(dir + "/up.bmp");
    std::vector<std::uint8_t> down = testsupport::ReadFile(dir + "/up.bmp");
    // BMP rows are padded to a multiple of 4 bytes: 609 + 3 is 612, which the mask leaves as it
    // is.
    const std::size_t rowBytes = (203 * 3 + 3) & ~std::size_t(3);
    // The pixels of the saved file begin after 54 bytes of headers, with the bottom row first.
    // Here row y is written at 54 + y * 612 instead, so the top row comes first; the padding bytes
    // stay as they were saved.
    for (int y = 0; y < 117; ++y)
        std::memcpy(down.data() + 54 + std::size_t(y) * rowBytes, static_cast<const std::uint8_t*>(picture.ScanLine(y)),
                    203 * 3);
    // A negative height in the header, at byte 22, marks a BMP as stored from the top down.
    // Without it the reordered rows would be read as a picture standing on its head.
    const std::uint32_t negative = std::uint32_t(-117);
    std::memcpy(down.data() + 22, &negative, 4);
    testsupport::WriteFile(dir + "/down.bmp", down);
    for (const char* name : {"up.bmp", "down.bmp"})
        for (const auto& [width, height] : {std::pair{64, 40}, std::pair{300, 200}}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(width) + " x " + std::to_string(height));
            // Stretch uses the whole picture and ignores its proportions, as the reference does.
            // 203 x 117 has another shape than 64 x 40 or 300 x 200, so a fit that keeps
            // proportions would not be comparable.
            TFrameMaker maker(width, height, TOutputQuality::Best, TFitMode::Stretch);
            // Left without a size, so Make has to give it one; the size is asserted before any row
            // is read.
            TBitmap frame;
            maker.Make(dir + "/" + name, frame);
            TBitmap expected(width, height, TPixelFormat::pf24bit);
            // The reference takes the long way: decode the whole picture, then stretch it. The
            // match must be exact to the byte, so a change to the filter's rounding has to be made
            // on both paths.
            StretchLanczos(*DecodePicture(dir + "/" + name), expected);
            ASSERT_EQ(frame.Width(), width);
            ASSERT_EQ(frame.Height(), height);
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(std::memcmp(frame.ScanLine(y), expected.ScanLine(y), std::size_t(width) * 3), 0)
                    << "row " << y;
        }
}
