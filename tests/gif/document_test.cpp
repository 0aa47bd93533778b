// The document: creation from the defaults, the header and trailer bytes, the block dispatch,
// adding frames, progress reports, failed loads, memory limits and start-up registration.
#include "gif/document.h"

#include "gif/extensions.h"
#include "gif/frame.h"
#include "model_helpers.h"
#include "support/gifbuilder.h"
#include "support/testsupport.h"

#include "platform/display.h"

#include <gtest/gtest.h>

using namespace animora;

using namespace modeltest;
using testsupport::GifBuilder;
using testsupport::Rgb;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One progress report flattened into plain values. The defaulted comparison lets a test check a
// whole sequence of reports with a single EXPECT_EQ on vectors, so a missing, extra or reordered
// report fails as surely as a wrong field.
struct ProgressRecord {
    std::string Sender;
    TProgressStage Stage;
    // Wider than the std::uint8_t the handler receives: a stream would print that type as a
    // character, while an int shows up as a number in failure messages.
    int Percent;
    bool Redraw;
    std::string Message;
    friend bool operator==(const ProgressRecord&, const ProgressRecord&) = default;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print records when a
// comparison fails, so it has to stay in the same namespace as ProgressRecord.
std::ostream& operator<<(std::ostream& out, const ProgressRecord& r)
{
    return out << "{" << r.Sender << " stage " << int(r.Stage) << " " << r.Percent << "% redraw " << r.Redraw << " "
               << r.Message << "}";
}

// Replaces the document's OnProgress handler with one that appends to records. The handler keeps a
// reference, so the vector must outlive any operation that reports progress, and a later call with
// another vector redirects the reports there.
std::vector<ProgressRecord>* RecordProgress(TGIFImage& document, std::vector<ProgressRecord>& records)
{
    document.OnProgress = [&records](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                     const TRect& rect, const std::string& message) {
        // The reports are expected to carry an empty rectangle; checking it here covers each test
        // that records progress, and so the rectangle needs no field in the record.
        EXPECT_EQ(rect, (TRect{0, 0, 0, 0}));
        records.push_back(ProgressRecord{sender->ClassName(), stage, percent, redraw, message});
    };
    return &records;
}

// Four entries give a size field of 1 in the header, since 2 << 1 is 4. Index 2 is green, which
// HeaderQueriesAndAssign relies on for its background colour.
const std::vector<Rgb> FourColors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

} // namespace

TEST(Document, CopiesTheDefaultsWhenCreated)
{
    // DocumentDefaults is global state shared with the other tests, so it is saved here and put
    // back as soon as the document exists.
    const TDocumentDefaults saved = DocumentDefaults;
    DocumentDefaults.Reduction = TReductionMethod::QuantizeWithSystemColors;
    DocumentDefaults.Dither = TDitherKind::Stucki;
    TGIFImage document;
    // Restoring before the checks does two jobs: later tests see the usual defaults, and the
    // expectations below can only hold if the document took its own copy at construction.
    DocumentDefaults = saved;
    EXPECT_EQ(document.Reduction, TReductionMethod::QuantizeWithSystemColors);
    EXPECT_EQ(document.Dither, TDitherKind::Stucki);

    TGIFImage plain;
    EXPECT_EQ(plain.DrawFlags, 1551);
    EXPECT_EQ(plain.Reduction, TReductionMethod::Netscape216);
    EXPECT_EQ(plain.PaletteBits, 8);
    EXPECT_EQ(int(plain.Coding), 0);
    EXPECT_EQ(plain.PainterPriority, TThreadPriority::Normal);
    EXPECT_EQ(plain.PlaybackSpeedPercent, 100);
    EXPECT_EQ(plain.PaintBackgroundColor, 0x1FFFFFFFu);
    EXPECT_TRUE(plain.Empty());
    EXPECT_EQ(plain.RequiredVersion(), TGIFVersion::NoVersion);
    // A new document's header says "no table, resolution 7, size 7".
    EXPECT_EQ(plain.ScreenHeader().ScreenFlags, 0x77);
}

// A document without frames has no required version, which is what makes the save throw. The
// stream size of 0 shows that the version is settled before the signature or any other byte goes
// out.
TEST(Document, SavingWithoutFramesFailsBeforeWriting)
{
    TGIFImage document;
    std::vector<ProgressRecord> progress;
    RecordProgress(document, progress);
    TMemoryStream stream;
    EXPECT_THROW_MESSAGE(document.SaveToStream(stream), GIFException, "Unsupported GIF version");
    EXPECT_EQ(stream.Size(), 0);
    // Starting is matched by Ending even though the save throws. The failure shows in the
    // percentage: Ending carries 0 here and 100 after a successful save.
    EXPECT_EQ(progress, (std::vector<ProgressRecord>{{"TGIFImage", TProgressStage::Starting, 0, false, "Saving..."},
                                                     {"TGIFImage", TProgressStage::Ending, 0, true, "Saving..."}}));
}

TEST(Document, ScreenFlagsFollowTheTables)
{
    struct Case {
        const char* name;
        int globalEntries;
        std::vector<int> localEntries;
        // Expected flags byte: bit 7 marks a global table, bits 4 to 6 hold the resolution and
        // bits 0 to 2 the table size. With 4 global and 256 local entries the resolution follows
        // the larger table (7) and the size the global one (1), so 0x80 + 0x70 + 0x01 = 0xF1. With
        // only a 16-entry local table both fields are 3 and bit 7 stays clear, giving 0x33.
        std::uint8_t want;
    };
    const Case cases[] = {
        {"only 256-entry local tables", 0, {256, 256}, 0x77},
        {"4-entry global, 256-entry local", 4, {256}, 0xF1},
        {"2-entry global only", 2, {0}, 0x80},
        {"no table anywhere", 0, {0}, 0x77},
        {"16-entry local only", 0, {16}, 0x33},
    };
    for (const Case& c : cases) {
        TGIFImage document;
        for (int i = 0; i < c.globalEntries; ++i)
            document.GlobalColorTable().AppendColor(RGBColor(std::uint8_t(i), 0, 0));
        for (int entries : c.localEntries)
            AddFrame(document, 2, 2, entries);
        const Bytes bytes = Save(document);
        // Stops the test before bytes[10] is read from a file that is too short. The flags sit at
        // offset 10, after 6 signature bytes and 2 bytes each for width and height.
        ASSERT_GT(bytes.size(), 10u) << c.name;
        EXPECT_EQ(int(bytes[10]), int(c.want)) << c.name;
        // The global table written matches the size field.
        const std::size_t tableBytes = (bytes[10] & 0x80) ? 3u * (2u << (bytes[10] & 7)) : 0u;
        EXPECT_EQ(bytes[13 + tableBytes], c.localEntries.empty() ? 0x3B : 0x2C) << c.name;
    }
}

// The version is worked out anew for each save: the same document writes GIF87a first and GIF89a
// once a graphic control extension hangs on its frame.
TEST(Document, VersionFollowsTheFrames)
{
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document, 1, 1, 2);
    EXPECT_EQ(document.RequiredVersion(), TGIFVersion::GIF87a);
    Bytes bytes = Save(document);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    frame.ExtensionBlocks().Append(std::make_unique<TGIFGraphicControlExtension>(&frame));
    EXPECT_EQ(document.RequiredVersion(), TGIFVersion::GIF89a);
    bytes = Save(document);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // The header's own needs (a pixel aspect) are not consulted by the document.
    TGIFImage aspect;
    AddFrame(aspect, 1, 1, 2);
    aspect.ScreenHeader().PixelAspect = 49;
    // The two answers differ on purpose: the header by itself asks for GIF89a because of the
    // aspect, while the document, going by its frames, stays at GIF87a.
    EXPECT_EQ(aspect.ScreenHeader().RequiredVersion(), TGIFVersion::GIF89a);
    EXPECT_EQ(aspect.RequiredVersion(), TGIFVersion::GIF87a);
}

TEST(Document, Signatures)
{
    struct Case {
        const char* name;
        Bytes prefix;
        std::string signature;
        // nullptr means the load succeeds; otherwise this is the exact message of the
        // GIFException.
        const char* error;
    };
    const Case cases[] = {
        {"upper case", {}, "GIF89a", nullptr},
        {"lower case", {}, "gif89a", nullptr},
        {"any version bytes", {}, "GIFxyz", nullptr},
        {"4 bytes in front", {1, 2, 3, 4}, "GIF87a", nullptr},
        {"5 bytes in front", {1, 2, 3, 4, 5}, "GIF87a", "Invalid GIF signature"},
        {"not a GIF", {}, "PNG89a", "Invalid GIF signature"},
        {"cut short", {}, "GIF", "Premature end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.prefix;
        file.insert(file.end(), c.signature.begin(), c.signature.end());
        // Sizes are little-endian: 0x20, 0x01 is 0x0120 = 288. The flags byte is 0, so no colour
        // table follows, and the background index 5 must still be kept as read although there is
        // no table for it to point into.
        const Bytes screen = {0x20, 0x01, 0x10, 0x00, 0x00, 0x05, 0x31, 0x3B}; // 288 x 16, no table, trailer
        // The "cut short" case has only 3 signature bytes and gets no screen data, so its file
        // ends inside the signature and fails as premature rather than as a wrong signature.
        if (c.signature.size() == 6)
            file.insert(file.end(), screen.begin(), screen.end());
        TGIFImage document;
        TMemoryStream stream(file);
        if (c.error) {
            EXPECT_THROW_MESSAGE(document.LoadFromStream(stream), GIFException, c.error);
            EXPECT_EQ(stream.Position(), 0);
        } else {
            document.LoadFromStream(stream);
            EXPECT_EQ(document.Width(), 288);
            EXPECT_EQ(document.Height(), 16);
            EXPECT_EQ(document.ScreenHeader().BackgroundIndex, 5);
            EXPECT_EQ(document.ScreenHeader().PixelAspect, 0x31);
            EXPECT_TRUE(document.Empty());
        }
    }
}

// Splices blocks and stray bytes after a valid header to pin down how reading goes on, stops or
// warns between blocks. Zero bytes are skipped, the end of the stream is accepted in place of a
// trailer, and an unknown byte ends the frames for good.
TEST(Document, BlockDispatch)
{
    // A builder without a Header call yields just the bytes of one image block, which can then be
    // repeated or surrounded by other bytes.
    const Bytes frame = GifBuilder().Frame(0, 0, 2, 1, {1, 2}).Bytes();
    auto file = [&](std::initializer_list<Bytes> parts) {
        Bytes out = GifBuilder().Header(2, 1, FourColors).Bytes();
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes file;
        int wantFrames;
        std::vector<std::string> wantWarnings;
    };
    // An unknown byte costs two warnings: the frame list reports it and stops, then the trailer
    // check finds no 0x3B either. That is why the second good frame after 0x99 is not read and the
    // count stays at 1.
    const Case cases[] = {
        {"two frames and the trailer", file({frame, frame, {0x3B}}), 2, {}},
        {"zero bytes between blocks", file({{0x00, 0x00}, frame, {0x00}, frame, {0x00, 0x3B}}), 2, {}},
        {"no trailer", file({frame}), 1, {}},
        {"wrong trailer",
         file({frame, {0x3C}}),
         1,
         {"TGIFImageList: Unknown GIF block type", "TGIFTrailer: Invalid Image trailer"}},
        {"unknown block between frames",
         file({frame, {0x99}, frame, {0x3B}}),
         1,
         {"TGIFImageList: Unknown GIF block type", "TGIFTrailer: Invalid Image trailer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        WarningLog log;
        // The log has to be attached before the load, since the warnings are raised while the
        // blocks are being read.
        log.Attach(document);
        Load(document, c.file);
        EXPECT_EQ(document.Frames().ItemCount(), c.wantFrames);
        EXPECT_EQ(log.Lines(), c.wantWarnings);
        // The pixels are checked as well as the count, so a frame that was accepted but decoded
        // from the wrong offset would show up.
        for (int i = 0; i < document.Frames().ItemCount(); ++i) {
            EXPECT_EQ(document.Frames().FrameAt(i)->PixelAt(0, 0), 1);
            EXPECT_EQ(document.Frames().FrameAt(i)->PixelAt(1, 0), 2);
        }
    }
}

TEST(Document, TrailerRead)
{
    // Within a document the dispatch stops on anything but "!" and ",", so a wrong byte reaches
    // the trailer only after "Unknown GIF block type" (see BlockDispatch).
    struct Case {
        Bytes bytes;
        std::vector<std::string> want;
    };
    // Three inputs: the right byte, an empty stream and a wrong byte. Only the wrong byte warns;
    // an empty stream counts as a file that simply ends without a trailer.
    for (const Case& c : {Case{{0x3B}, {}}, Case{{}, {}}, Case{{0x00}, {"TGIFTrailer: Invalid Image trailer"}}}) {
        TGIFImage document;
        WarningLog log;
        log.Attach(document);
        TGIFTrailer trailer(&document);
        TMemoryStream stream(c.bytes);
        trailer.LoadFromStream(stream);
        EXPECT_EQ(log.Lines(), c.want) << Hex(c.bytes);
    }
    TGIFImage document;
    TGIFTrailer trailer(&document);
    TMemoryStream written;
    trailer.SaveToStream(written);
    EXPECT_EQ(Hex(written.Bytes()), "3B");
}

TEST(Document, ExtensionsBeforeTheTrailerAreKeptAndWrittenBack)
{
    // An image frame with a graphic control extension, then a comment with no image after it.
    TGIFImage source;
    TGIFSubImage& first = AddFrame(source, 2, 2, 4, {0, 1, 2, 3});
    auto control = std::make_unique<TGIFGraphicControlExtension>(&first);
    control->SetDelayHundredths(25);
    first.ExtensionBlocks().Append(std::move(control));
    // This frame never gets a size or pixels. It exists only to carry the comment, and the writer
    // must recognise it as blank and leave out the image block.
    auto imageless = std::make_unique<TGIFSubImage>(&source);
    auto comment = std::make_unique<TGIFCommentExtension>(imageless.get());
    comment->CommentLines = {"made by a test"};
    // The extension was built with a pointer to this frame; ownership passes to the frame's own
    // block list, so the two live and die together.
    imageless->ExtensionBlocks().Append(std::move(comment));
    source.AddFrame(std::move(imageless));
    const Bytes written = Save(source);

    // The comment is written last, right before the trailer, with no image separator.
    const Bytes tail = {0x21, 0xFE, 14,  'm', 'a', 'd', 'e', ' ',  'b', 'y',
                        ' ',  'a',  ' ', 't', 'e', 's', 't', 0x00, 0x3B};
    // Without this check, stepping back from end() by the tail's 19 bytes could leave the buffer.
    // The 19 are introducer, label, length, 14 characters of text, terminator and trailer.
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(Hex(Bytes(written.end() - std::ptrdiff_t(tail.size()), written.end())), Hex(tail));

    TGIFImage reread;
    Load(reread, written);
    ASSERT_EQ(reread.Frames().ItemCount(), 2);
    EXPECT_TRUE(reread.Frames().FrameAt(1)->IsBlank());
    EXPECT_EQ(reread.Frames().FrameAt(1)->ExtensionBlocks().ItemCount(), 1);
    // Saving what was reread must give the same bytes, which also covers the control extension and
    // the pixels of the first frame that are not checked one by one.
    EXPECT_EQ(Hex(Save(reread)), Hex(written));
}

TEST(Document, AddFrame)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    int changes = 0;
    // Counted only to see that adding a frame notifies at all; the check below asks for at least
    // one call, so the exact number is free to change.
    document.OnChange = [&](TObject*) { ++changes; };

    // The first frame sets the logical screen silently.
    auto frame = std::make_unique<TGIFSubImage>(&document);
    // The frame gets its size before it is added, because AddFrame takes the logical screen from
    // the first frame at that moment.
    frame->Reposition(0, 0, 320, 240);
    EXPECT_EQ(document.AddFrame(std::move(frame)), 0);
    EXPECT_EQ(document.Width(), 320);
    EXPECT_EQ(document.Height(), 240);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    EXPECT_GE(changes, 1);

    // Anything but a picture or a frame of this document is refused and Frames stays as it was.
    // (Pictures, other documents included, are imported; the import has tests of its own.)
    TGIFImage other;
    // A header is a document item but neither a picture nor a frame, so it stands for the
    // unsupported types in both the AddFrame and the Assign check.
    TGIFHeader header(&document);
    EXPECT_THROW_MESSAGE(document.AddFrame(header), GIFException, "Object type not supported for operation");
    // The frame was created for another document, which is enough to have it refused: frames are
    // tied to the document given at construction.
    EXPECT_THROW_MESSAGE(document.AddFrame(std::make_unique<TGIFSubImage>(&other)), GIFException,
                         "Object type not supported for operation");
    EXPECT_THROW_MESSAGE(document.AddFrame(std::unique_ptr<TGIFSubImage>()), GIFException,
                         "Object type not supported for operation");
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    // Naming the document as owner does not put the frame in its list: the count below reaches 2
    // through the 10 x 10 frame alone.
    TGIFSubImage loose(&document);
    EXPECT_THROW_MESSAGE(loose.Assign(&header), EConvertError, "Cannot assign a TGIFHeader to a TGIFSubImage");

    // A smaller frame leaves the screen alone; the screen never shrinks.
    AddFrame(document, 10, 10, 0);
    EXPECT_EQ(document.Width(), 320);
    EXPECT_EQ(document.Frames().ItemCount(), 2);

    // The size setters refuse a screen smaller than a frame.
    EXPECT_THROW_MESSAGE(document.SetWidth(319), GIFException, "Image width too small for contained frames");
    EXPECT_THROW_MESSAGE(document.SetHeight(100), GIFException, "Image height too small for contained frames");
    document.SetWidth(400);
    EXPECT_EQ(document.Width(), 400);

    // A frame freed while in the document leaves the frame list by itself.
    delete document.Frames().FrameAt(0);
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    // The 10 x 10 frame has moved down to index 0, so frame indexes and pointers taken before a
    // deletion must not be reused.
    EXPECT_EQ(document.Frames().FrameAt(0)->FrameWidth(), 10);
}

TEST(Document, ProgressOfSaveAndLoad)
{
    TGIFImage document;
    AddFrame(document, 1, 1, 2);
    AddFrame(document, 1, 1, 2);
    AddFrame(document, 1, 1, 2);
    std::vector<ProgressRecord> progress;
    RecordProgress(document, progress);
    const Bytes bytes = Save(document);
    using S = TProgressStage;
    // Saving reports once per frame, by share of frames written and rounded to nearest: 1/3 gives
    // 33, 2/3 gives 67, 3/3 gives 100. The reports in between come from the frame list, the first
    // and last from the document.
    EXPECT_EQ(progress, (std::vector<ProgressRecord>{{"TGIFImage", S::Starting, 0, false, "Saving..."},
                                                     {"TGIFImageList", S::Running, 33, false, "Saving..."},
                                                     {"TGIFImageList", S::Running, 67, false, "Saving..."},
                                                     {"TGIFImageList", S::Running, 100, false, "Saving..."},
                                                     {"TGIFImage", S::Ending, 100, true, "Saving..."}}));
    // The handler is still attached to this vector, so it is emptied to keep the load's reports
    // apart from those of the save.
    progress.clear();
    Load(document, bytes);
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress.front(), (ProgressRecord{"TGIFImage", S::Starting, 0, false, "Loading..."}));
    EXPECT_EQ(progress[1].Sender, "TGIFImageList");
    // Loading measures progress by stream position, not by frames. After the third frame only the
    // trailer byte is unread, hence size - 1 out of size; in a 60-byte file that would be 59 * 100
    // / 60, rounded to 98.
    EXPECT_EQ(progress[3].Percent, MulDiv(int(bytes.size()) - 1, 100, int(bytes.size())));
    EXPECT_EQ(progress.back(), (ProgressRecord{"TGIFImage", S::Ending, 100, true, "Loading..."}));
}

TEST(Document, FailedLoadRestoresThePositionAndKeepsWhatWasRead)
{
    Bytes file = {'J', 'U', 'N', 'K', 'J'}; // the load starts after these
    // One complete frame, then an image separator with a single byte of its descriptor. The break
    // falls after something worth keeping, so the test can tell a kept frame from a cleared
    // document.
    const Bytes gif = GifBuilder().Header(4, 4, FourColors).Frame(0, 0, 1, 1, {2}).Raw({0x2C, 0x00}).Bytes();
    file.insert(file.end(), gif.begin(), gif.end());
    TMemoryStream stream(file);
    // Starting at 5 rather than 0 shows that a failed load returns to where it began and does not
    // just rewind the stream.
    stream.SetPosition(5);
    TGIFImage document;
    std::vector<ProgressRecord> progress;
    RecordProgress(document, progress);
    EXPECT_THROW_MESSAGE(document.LoadFromStream(stream), GIFException, "Premature end of data");
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_EQ(document.Width(), 4);
    EXPECT_EQ(progress.back(), (ProgressRecord{"TGIFImage", TProgressStage::Ending, 0, true, "Loading..."}));
}

TEST(Document, HostileFrameSizesAreRefused)
{
    // A few bytes declaring a 65535 x 65535 frame must not take 4 GiB.
    const Bytes huge = GifBuilder()
                           .Header(1, 1, FourColors)
                           .Raw({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}) // 65535 x 65535 at 0, 0
                           .Raw({0x02, 0x00, 0x3B})                               // code size, no data
                           .Bytes();
    TGIFImage document;
    EXPECT_THROW_MESSAGE(Load(document, huge), GIFException, "Frame is larger than this module accepts");
    // The refused frame must not stay behind as an empty entry in the list.
    EXPECT_TRUE(document.Empty());

    // The limits are tunable for each document: per frame, and for all frames of the document
    // together. Another document keeps the defaults.
    const Bytes two = GifBuilder()
                          .Header(10, 10, FourColors)
                          .Frame(0, 0, 10, 10, Bytes(100, 1))
                          .Frame(0, 0, 10, 10, Bytes(100, 2))
                          .Trailer()
                          .Bytes();
    TGIFImage other;
    // Each frame in the file has 10 * 10 = 100 pixels, one more than this limit, so already the
    // first is refused.
    document.MaxFramePixels = 99;
    EXPECT_THROW_MESSAGE(Load(document, two), GIFException, "Frame is larger than this module accepts");
    TGIFSubImage frame(&document);
    EXPECT_THROW_MESSAGE(frame.Reposition(0, 0, 10, 10), GIFException, "Frame is larger than this module accepts");
    // A refused Reposition leaves the frame's old size, here 0, so size and pixel storage cannot
    // disagree.
    EXPECT_EQ(frame.FrameWidth(), 0);
    Load(other, two);
    EXPECT_EQ(other.Frames().ItemCount(), 2);
    // The frame limit has to be lifted first, otherwise the next load would fail on the first
    // frame and say nothing about the document limit.
    document.MaxFramePixels = DocumentDefaults.MaxFramePixels;
    document.MaxDocumentPixels = 150;
    EXPECT_THROW_MESSAGE(Load(document, two), GIFException, "Frame is larger than this module accepts");
    // The first frame's 100 pixels fit under 150; the second would bring the total to 200 and is
    // refused. As in other failed loads, the frame already read stays.
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    document.MaxDocumentPixels = DocumentDefaults.MaxDocumentPixels;
    Load(document, two);
    // Two frames and not three: a load replaces what the earlier failed load left in the document.
    EXPECT_EQ(document.Frames().ItemCount(), 2);

    // A frame without a document is held to the defaults, and a new document copies them.
    const TDocumentDefaults saved = DocumentDefaults;
    DocumentDefaults.MaxFramePixels = 99;
    DocumentDefaults.MaxDocumentPixels = 150;
    TGIFSubImage detached(nullptr);
    EXPECT_THROW_MESSAGE(detached.Reposition(0, 0, 10, 10), GIFException, "Frame is larger than this module accepts");
    // Built while the lowered limits are in force and checked after they are restored, so the
    // values can only come from its own copy.
    TGIFImage limited;
    DocumentDefaults = saved;
    EXPECT_EQ(limited.MaxFramePixels, 99);
    EXPECT_EQ(limited.MaxDocumentPixels, 150);
}

TEST(Document, HeaderQueriesAndAssign)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    // Even background index 0 is out of range in an empty table. The lookup both warns, through
    // the colour map, and throws.
    EXPECT_THROW_MESSAGE(document.ScreenBackgroundColor(), GIFException, "Color table is empty");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"TGIFGlobalColorMap: Invalid color index"});

    Load(document, GifBuilder().Header(7, 9, FourColors, "89a", 2, 0).Trailer().Bytes());
    EXPECT_EQ(document.ScreenBackgroundColor(), RGBColor(0, 255, 0));
    // Four colours need 2 bits per pixel, and the header field stores one less than the number of
    // bits, so the depth is 2 where the raw field is 1.
    EXPECT_EQ(document.ScreenHeader().PixelDepth(), 2);
    EXPECT_EQ(document.ColorResolutionField(), 1);

    TGIFImage copy;
    // Assigning a header takes over the global colour table along with the size and background
    // index, as the four entries below show.
    copy.ScreenHeader().Assign(&document.ScreenHeader());
    EXPECT_EQ(copy.Width(), 7);
    EXPECT_EQ(copy.ScreenHeader().BackgroundIndex, 2);
    EXPECT_EQ(copy.GlobalColorTable().EntryCount(), 4);

    // From a colour table: the header is cleared, then takes the table.
    copy.ScreenHeader().Assign(&document.GlobalColorTable());
    EXPECT_EQ(copy.Width(), 0);
    EXPECT_EQ(copy.ScreenHeader().BackgroundIndex, 0);
    EXPECT_EQ(copy.GlobalColorTable().EntryCount(), 4);

    EXPECT_THROW_MESSAGE(copy.ScreenHeader().Assign(&document.Frames()), EConvertError,
                         "Cannot assign a TGIFImageList to a TGIFHeader");

    // Any item can be written to and read from a file of its own.
    const std::string path = testsupport::TempDir() + "/trailer.bin";
    TGIFTrailer trailer(&copy);
    trailer.WriteToFile(path);
    EXPECT_EQ(testsupport::ReadFile(path), Bytes{0x3B});
    trailer.ReadFromFile(path);
}

TEST(Document, ModuleStartUpRegistersTheFormat)
{
    InitializeGIFModule();
    EXPECT_EQ(TPicture::FileFormatFor("gif"), &GIFImageClass());
    EXPECT_EQ(TPicture::FileFormatDescription("GIF"), "GIF Image");
    EXPECT_NE(GifClipboardFormat, 0u);
    // Registering the same name again returns the same id, so this confirms which name the module
    // used.
    EXPECT_EQ(GifClipboardFormat, RegisterClipboardFormat("GIF Image"));
    EXPECT_EQ(TPicture::ClipboardFormatFor(GifClipboardFormat), &GIFImageClass());
    EXPECT_FALSE(AutoDither); // our desktops have 32 bits per pixel

    // A picture holder loads a GIF file by its extension.
    const std::string path = testsupport::TempDir() + "/picture.GIF";
    testsupport::WriteFile(path, GifBuilder().Header(3, 1, FourColors).Frame(0, 0, 3, 1, {1, 2, 3}).Trailer().Bytes());
    TPicture picture;
    picture.LoadFromFile(path);
    auto* document = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Frames().FrameAt(0)->PixelAt(2, 0), 3);

    FinalizeGIFModule();
    EXPECT_EQ(TPicture::FileFormatFor("gif"), nullptr);

    // On a palette display of 8 bits the module dithers for the display.
    SetScreenCapsForTesting(TDisplayCaps{8, 1});
    InitializeGIFModule();
    EXPECT_TRUE(AutoDither);
    FinalizeGIFModule();
    // Puts back a 32-bit display and leaves the module initialised, so that tests run later do not
    // inherit dithering or a missing format registration.
    SetScreenCapsForTesting(TDisplayCaps{32, 1});
    InitializeGIFModule();
    EXPECT_FALSE(AutoDither);
}

TEST(Document, FramesCodedOnSeveralCoresWriteTheBytesOfOneAfterTheOther)
{
    // Over a million pixels in all, so that the frames are coded on the pool: frames on the
    // global table and on local ones, of several sizes, with and without control blocks.
    TGIFImage document;
    for (int i = 0; i < 256; ++i)
        document.GlobalColorTable().AppendColor(TColor(i * 0x010203));
    // The seven frames shrink from 640 x 480 to 400 x 360 and add up to 1,551,200 pixels. Frames 1
    // and 4 bring local tables of 17 and 20 entries, the others use the global one. Frame k ends
    // at column k + 640 - 40k, for example 601 for frame 1, so they fit the screen set by the
    // first.
    for (int k = 0; k < 7; ++k) {
        auto frame = std::make_unique<TGIFSubImage>(&document);
        if (k % 3 == 1)
            for (int i = 0; i < 16 + k; ++i)
                frame->LocalColorTable().AppendColor(TColor(i * 0x0F0F0F));
        const int width = 640 - 40 * k, height = 480 - 20 * k;
        frame->Reposition(std::uint16_t(k), 0, std::uint16_t(width), std::uint16_t(height));
        const int colors = k % 3 == 1 ? 16 + k : 256;
        // A multiplicative hash with 32-bit wrap-around gives repeatable but uneven pixels, and
        // the shift varies the pattern between frames. For k = 0 and i = 1 the product shifted by
        // 20 is 2531, and 2531 % 256 = 227. The modulo keeps each index inside the table the frame
        // uses.
        for (int i = 0; i < width * height; ++i)
            frame->Pixels()[i] = std::uint8_t((unsigned(i) * 2654435761u >> (20 + k % 4)) % unsigned(colors));
        if (k % 2 == 0) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
            control->SetDelayHundredths(std::uint16_t(5 + k));
            frame->ExtensionBlocks().Append(std::move(control));
        }
        document.AddFrame(std::move(frame));
    }
    const char* name = "ANIMORA_THREADS";
    const char* was = std::getenv(name);
    // Copied because setenv may invalidate the pointer getenv returned; afterwards was serves only
    // to tell whether the variable had been set.
    const std::string old = was != nullptr ? was : "";
    // Saves the same document with the given thread count and sends the reports to the given
    // vector. The variable must be set before Save, and the handler is replaced on each call so
    // the two runs do not mix.
    auto savedWith = [&](const char* threads, std::vector<ProgressRecord>& progress) {
        setenv(name, threads, 1);
        RecordProgress(document, progress);
        return Save(document);
    };
    std::vector<ProgressRecord> oneProgress, manyProgress;
    const Bytes one = savedWith("1", oneProgress);
    const Bytes many = savedWith("4", manyProgress);
    // The environment is put back before the checks, to its old value or to being unset, so that
    // the thread count does not leak into later tests.
    if (was != nullptr)
        setenv(name, old.c_str(), 1);
    else
        unsetenv(name);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two large byte vectors.
    EXPECT_TRUE(one == many);
    // Progress must also arrive in the same order with the same percentages, however the coding of
    // the frames is spread over threads. The count below is Starting, one report for each of the 7
    // frames, and Ending.
    EXPECT_EQ(manyProgress, oneProgress);
    EXPECT_EQ(manyProgress.size(), 9u);
}
