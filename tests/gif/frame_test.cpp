// Frames: bounds and what a size change does to the pixels, pixel access, descriptor flags,
// versions, reading and writing image blocks, and what we write as seen by Pillow.
#include "gif/frame.h"

#include "gif/extensions.h"
#include "model_helpers.h"
#include "support/gifbuilder.h"
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace animora;

using namespace modeltest;
using testsupport::GifBuilder;
using testsupport::Rgb;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Grey table in which entry i is (i, i, i), so a colour's red value is also its index. Counts
// above 256 would wrap around and break that.
std::vector<Rgb> Greys(int count)
{
    std::vector<Rgb> table;
    for (int i = 0; i < count; ++i)
        table.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    return table;
}

// Returns a copy, so the result stays valid when the frame later changes size or drops its pixels.
Bytes PixelsOf(TGIFSubImage& frame)
{
    return Bytes(frame.Pixels(), frame.Pixels() + frame.PixelCount());
}

} // namespace

TEST(Frame, SizeChangesDiscardPixelsAndMovesKeepThem)
{
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document, 10, 10, 2, Bytes(100, 1));
    frame.SetOriginLeft(3);
    EXPECT_EQ(PixelsOf(frame), Bytes(100, 1));
    // The rectangle holds edges, not a size: left 3 plus width 10 gives right 13.
    EXPECT_EQ(frame.FrameRect(), (TRect{3, 0, 13, 10}));

    // The buffer becomes 20 * 10 = 200 pixels, all 0. The old ones are not carried over, not even
    // the part that would still fit.
    frame.SetFrameWidth(20);
    EXPECT_EQ(frame.PixelCount(), 200);
    EXPECT_EQ(PixelsOf(frame), Bytes(200, 0));
}

// A frame that reaches past the logical screen enlarges it and warns, but the first frame of an
// empty document sets the size silently. The last move would need 65500 + 100 = 65600 columns,
// more than the 65535 that 16 bits can hold, and throws instead.
TEST(Frame, GrowingTheScreen)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    AddFrame(document, 320, 240, 2);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});

    TGIFSubImage& frame = AddFrame(document, 100, 100, 2);
    // The right edge is now 300 + 100 = 400, past the 320 of the screen. The height of 100 still
    // fits, so only the width grows.
    frame.SetOriginLeft(300);
    EXPECT_EQ(document.Width(), 400);
    EXPECT_EQ(document.Height(), 240);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"TGIFSubImage: Image width too small for contained frames",
                                                     "TGIFSubImage: Image exceeds Logical Screen size"}));
    log.Items.clear();
    // The bottom edge becomes 200 + 100 = 300, past 240, so this time the height grows. The log
    // was emptied first, so that only the new warnings are compared.
    frame.Reposition(0, 200, 100, 100);
    EXPECT_EQ(document.Height(), 300);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"TGIFSubImage: Image height too small for contained frames",
                                                     "TGIFSubImage: Image exceeds Logical Screen size"}));
    // A logical screen is 16 bits wide on file.
    EXPECT_THROW_MESSAGE(frame.Reposition(65500, 0, 100, 100), GIFException, "Invalid image dimensions");
}

TEST(Frame, PixelAccess)
{
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document, 3, 2, 8, {0, 1, 2, 3, 4, 5});
    // Rows lie one after another from the top: row 1, column 2 of a frame 3 wide is element 1 * 3
    // + 2 = 5.
    EXPECT_EQ(frame.PixelAt(2, 1), 5);
    EXPECT_EQ(frame.RowAt(1)[0], 3);
    EXPECT_FALSE(frame.IsBlank());

    // The first frame's reference is used again below, so adding a frame must not move the ones
    // already there.
    TGIFSubImage& flat = AddFrame(document, 0, 5, 0);
    EXPECT_TRUE(flat.IsBlank());
    EXPECT_EQ(flat.Pixels(), nullptr);
    struct Case {
        const char* name;
        std::function<void()> access;
        const char* want;
    };
    // One past the end and -1 are both refused. For the empty frame the message depends on the
    // call: RowAt reports the emptiness, whereas PixelAt reports the coordinates.
    const Case cases[] = {
        {"RowAt(FrameHeight)", [&] { frame.RowAt(2); }, "Invalid pixel coordinates"},
        {"RowAt(-1)", [&] { frame.RowAt(-1); }, "Invalid pixel coordinates"},
        {"PixelAt(FrameWidth, 0)", [&] { frame.PixelAt(3, 0); }, "Invalid pixel coordinates"},
        {"RowAt(0) of 0 x 5", [&] { flat.RowAt(0); }, "Image is empty"},
        {"PixelAt(0, 0) of 0 x 5", [&] { flat.PixelAt(0, 0); }, "Invalid pixel coordinates"},
        {"EnsurePixels of 0 x 5", [&] { flat.EnsurePixels(); }, "Image is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MESSAGE(c.access(), GIFException, c.want);
    }
}

TEST(Frame, ResetKeepsTheOrigin)
{
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document, 4, 4, 4, {}, 2, 3);
    frame.ExtensionBlocks().Append(std::make_unique<TGIFCommentExtension>(&frame));
    frame.ResetFrame();
    // Width and height drop to 0 while left 2 and top 3 stay, so right equals left and bottom
    // equals top.
    EXPECT_EQ(frame.FrameRect(), (TRect{2, 3, 2, 3}));
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);
    EXPECT_EQ(frame.LocalColorTable().EntryCount(), 0);
    EXPECT_TRUE(frame.IsBlank());
    // The screen the frame once needed stays.
    EXPECT_EQ(document.Width(), 6);
}

TEST(Frame, DescriptorFlagsAndVersion)
{
    struct Case {
        const char* name;
        int localEntries;
        bool sorted;
        bool readInterlaced;
        std::uint8_t wantFlags;
    };
    // In the flags byte, bit 7 marks a local table, bit 6 interlacing, bit 5 a sorted table, and
    // bits 2-0 hold n for 2^(n+1) entries. 256 entries give n = 7 and 0x87, sorting adds 0x20 for
    // 0xA7, and 4 entries give n = 1 and 0x81. The interlace bit survives only in the case without
    // a local table.
    const Case cases[] = {
        {"256-entry local table", 256, false, false, 0x87},
        {"256-entry sorted local table", 256, true, false, 0xA7},
        {"local table read interlaced is written plain", 256, false, true, 0x87},
        {"global table, interlace kept", 0, false, true, 0x40},
        {"4-entry local table", 4, false, false, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 16 x 16 pixels: every entry of a 256-entry table once (packing then keeps them all
        // but reorders them), or a pattern of four indexes.
        Bytes pixels(256);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t(c.localEntries == 256 ? i : i % 4);
        GifBuilder builder;
        builder.Header(16, 16, c.localEntries == 0 ? Greys(4) : std::vector<Rgb>{});
        builder.Frame(0, 0, 16, 16, pixels, c.localEntries ? Greys(c.localEntries) : std::vector<Rgb>{},
                      c.readInterlaced);
        TGIFImage document;
        Load(document, builder.Trailer().Bytes());
        TGIFSubImage& frame = *document.Frames().FrameAt(0);
        EXPECT_EQ(frame.IsInterlaced(), c.readInterlaced);
        // Holds for the interlaced cases too: the reader has put the rows back into top-to-bottom
        // order.
        EXPECT_EQ(PixelsOf(frame), pixels);
        if (c.sorted) {
            EXPECT_TRUE(frame.LocalColorTable().PackByUsage());
        }
        // The sort flag of a local table exists only since GIF89a, so sorting raises the version
        // even without any extension.
        EXPECT_EQ(frame.RequiredVersion(), c.sorted ? TGIFVersion::GIF89a : TGIFVersion::GIF87a);
        // Has to come before the flags are compared, since they are expected in the state in which
        // they will be written.
        frame.PrepareForWrite();
        EXPECT_EQ(int(frame.DescriptorFlags()), int(c.wantFlags));

        // What is written reads back to the same pixels.
        const Bytes written = Save(document);
        TGIFImage reread;
        Load(reread, written);
        EXPECT_EQ(int(reread.Frames().FrameAt(0)->DescriptorFlags()), int(c.wantFlags));
        // Compared with the frame and not with the original pixels, because packing the table has
        // renumbered the indexes in the sorted case.
        EXPECT_EQ(PixelsOf(*reread.Frames().FrameAt(0)), PixelsOf(frame));
    }

    // The other reason for GIF89a: an extension on a frame whose table is not sorted.
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document, 1, 1, 2);
    frame.ExtensionBlocks().Append(std::make_unique<TGIFGraphicControlExtension>(&frame));
    EXPECT_EQ(frame.RequiredVersion(), TGIFVersion::GIF89a);
}

TEST(Frame, ReadingQuirks)
{
    // A descriptor with a width of 0 takes the logical screen's size.
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    // The descriptor's height of 5 is ignored along with the zero width: the frame becomes 2 x 2,
    // which is why four pixels of data fill it. The warning is still given, although the resulting
    // frame fits the screen.
    const Bytes zeroWidth = GifBuilder()
                                .Header(2, 2, Greys(4))
                                .Raw({0x2C, 0, 0, 0, 0, 0x00, 0x00, 0x05, 0x00, 0x00}) // width 0, height 5
                                .Raw(GifBuilder::LzwData({1, 2, 3, 1}, 2))
                                .Trailer()
                                .Bytes();
    Load(document, zeroWidth);
    TGIFSubImage& frame = *document.Frames().FrameAt(0);
    EXPECT_EQ(frame.FrameWidth(), 2);
    EXPECT_EQ(frame.FrameHeight(), 2);
    EXPECT_EQ(PixelsOf(frame), (Bytes{1, 2, 3, 1}));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"TGIFSubImage: Image exceeds Logical Screen size"});

    // Pixels the data does not reach keep the transparent index.
    log.Items.clear();
    Bytes data = GifBuilder::LzwData({1, 1}, 2);
    data.resize(data.size() - 1); // drop the terminator: the data ends early
    // The graphic control names index 3 as transparent. The data covers only the two pixels of the
    // first row, so the second row must show 3, not 0.
    const Bytes shortData = GifBuilder()
                                .Header(2, 2, Greys(4))
                                .GraphicControl(0, 3)
                                .Raw({0x2C, 0, 0, 0, 0, 0x02, 0x00, 0x02, 0x00, 0x00}) // 2 x 2
                                .Raw(data)
                                .Bytes();
    // Loads into the document already used above. The new contents replace the old, so frame 0 is
    // fetched again and the earlier reference is not reused.
    Load(document, shortData);
    EXPECT_EQ(PixelsOf(*document.Frames().FrameAt(0)), (Bytes{1, 1, 3, 3}));
}

TEST(Frame, ImageBlockCutShort)
{
    // An image descriptor has nine bytes after the separator; only five are present here.
    const Bytes file = GifBuilder().Header(2, 2, Greys(4)).Raw({0x2C, 0, 0, 0, 0, 2}).Bytes();
    TGIFImage document;
    EXPECT_THROW_MESSAGE(Load(document, file), GIFException, "Premature end of data");
    // A load that throws must not leave a half-read frame behind.
    EXPECT_TRUE(document.Empty());
}

TEST(Frame, PillowReadsWhatWeWrite)
{
    // Two frames over a global table (one interlaced), one with its own table, a transparent
    // colour, a delay and the looping extension: Pillow must see the same indexes.
    Bytes first(12 * 7), second(5 * 3), third(12 * 7);
    // The indexes stay within the four global entries. As 12 is a multiple of 4, i * 5 alone would
    // repeat the same row each time; adding i / 12 shifts every row by one, so swapped
    // neighbouring rows would show.
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = std::uint8_t((i * 5 + i / 12) % 4);
        third[i] = std::uint8_t((i * 3) % 4);
    }
    // 7 and 13 share no factor, so the first 13 of the 15 pixels use every entry of the local
    // table once.
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = std::uint8_t((i * 7) % 13);
    const Bytes source = GifBuilder()
                             .Header(12, 7, Greys(4))
                             .Loop(0)
                             .GraphicControl(10, 2)
                             .Frame(0, 0, 12, 7, first)
                             .Frame(3, 2, 5, 3, second, Greys(13))
                             .GraphicControl(20)
                             .Frame(0, 0, 12, 7, third, {}, true)
                             .Trailer()
                             .Bytes();
    TGIFImage document;
    Load(document, source);
    ASSERT_EQ(document.Frames().ItemCount(), 3);
    EXPECT_EQ(PixelsOf(*document.Frames().FrameAt(2)), third);
    const Bytes written = Save(document);

    const std::string path = testsupport::TempDir() + "/written.gif";
    testsupport::WriteFile(path, written);
    // Later frames may come out as RGB(A); Pillow then reports their red values, and our tables
    // are greys with entry i = (i, i, i).
    std::string out;
    ASSERT_EQ(oracle::RunPillow({"frames", path}, &out, ""), 0) << out;

    // Builds one frame's part of the expected text. The transparency argument brings its own line
    // break, so an empty string leaves the line out altogether instead of leaving it blank.
    auto line = [](int l, int t, int w, int h, const char* duration, const char* transparency, const Bytes& pixels) {
        std::ostringstream s;
        s << l << " " << t << " " << w << " " << h << " " << duration << "\n" << transparency;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            s << (i ? " " : "") << int(pixels[i]);
        s << "\n";
        return s.str();
    };
    // Starts with loop count 0 and three frames. Delays of 10 and 20 hundredths appear as 100 and
    // 200 milliseconds, and the second frame, which has no graphic control, as None.
    std::string want = "0 3\n" + line(0, 0, 12, 7, "100", "2\n", first) + line(3, 2, 5, 3, "None", "", second) +
                       line(0, 0, 12, 7, "200", "", third);
    EXPECT_EQ(out, want);
}
