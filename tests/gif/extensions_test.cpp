// Extension blocks: their bytes written and read, the registries that choose their classes,
// and how graphic control extensions keep their frame's transparency state.
#include "gif/extensions.h"

#include "gif/colortable.h"
#include "gif/frame.h"
#include "model_helpers.h"
#include "support/gifbuilder.h"
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace animora;

using namespace modeltest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Joins the pieces in order with nothing between them. An empty piece adds no bytes, so the cases
// can mix literal byte lists with Text() and optional parts.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The string's bytes without a closing zero, so an 11-character identity such as NETSCAPE2.0 gives
// exactly the 0x0B bytes that its size byte announces.
Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A document made of nothing but `blocks` after a plain header: every block becomes part of
// one frame without image, which our writer writes back in place.
Bytes ExtensionDocument(const Bytes& blocks)
{
    // 0x3B is the GIF trailer. With no image descriptor before it, the blocks have no picture to
    // attach to.
    return Concat({PlainHeader(), blocks, {0x3B}});
}

// Serialises one extension on its own, without header or trailer, so the result starts at the 0x21
// introducer and ends with the block's terminator.
Bytes Written(TGIFExtension& extension)
{
    TMemoryStream stream;
    extension.SaveToStream(stream);
    return stream.Bytes();
}

} // namespace

// Builds each extension through its setters and fields and compares its bytes with a hand-written
// block. Nothing is read here, so an error that reader and writer share cannot cancel itself out.
// Every case must also ask for GIF89a, the version that introduced extension blocks.
TEST(Extensions, WrittenBytes)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TGIFExtension>(TGIFSubImage*)> make;
        Bytes want;
    };
    // A sub-block's size is a single byte, so 300 characters cannot fit in one sub-block and must
    // be split.
    const std::string line300(300, 'x');
    const Case cases[] = {
        {"graphic control, delay 100",
         [](TGIFSubImage* f) {
             // Delays are stored low byte first: 100 is 0x64 0x00. The flags byte before them
             // stays 0 because neither disposal nor transparency is set.
             auto e = std::make_unique<TGIFGraphicControlExtension>(f);
             e->SetDelayHundredths(100);
             return e;
         },
         {0x21, 0xF9, 0x04, 0x00, 0x64, 0x00, 0x00, 0x00}},
        {"graphic control, restore background, transparent 3",
         [](TGIFSubImage* f) {
             // Restore background is disposal value 2, held from bit 2 upwards, which gives 0x08.
             // The transparency flag is bit 0, so the packed byte is 0x08 + 0x01 = 0x09. The index
             // 3 goes into the last data byte.
             auto e = std::make_unique<TGIFGraphicControlExtension>(f);
             e->SetDisposalMode(TFrameDisposal::RestoreBackground);
             e->SetUsesTransparency(true);
             e->SetTransparentIndex(3);
             return e;
         },
         {0x21, 0xF9, 0x04, 0x09, 0x00, 0x00, 0x03, 0x00}},
        {"looping, count 0", [](TGIFSubImage* f) { return std::make_unique<TGIFAppExtNSLoop>(f); },
         Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x00}})},
        {"looping, count 2, buffering 4096",
         [](TGIFSubImage* f) {
             // Two sub-blocks come out: 03 01 02 00 for the count, then 05 02 00 10 00 00 for the
             // buffer size, where 4096 is 0x1000 in four bytes, low byte first. The last zero ends
             // the block.
             auto e = std::make_unique<TGIFAppExtNSLoop>(f);
             e->LoopCount = 2;
             e->BufferingSize = 4096;
             return e;
         },
         Concat({{0x21, 0xFF, 0x0B},
                 Text("NETSCAPE2.0"),
                 {0x03, 0x01, 0x02, 0x00, 0x05, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00}})},
        {"comment a, empty, b",
         [](TGIFSubImage* f) {
             // An empty line has to be left out: its size byte would be 0, which ends the block
             // and would cut off "b". The blank line is therefore lost when the file is read
             // again.
             auto e = std::make_unique<TGIFCommentExtension>(f);
             e->CommentLines = {"a", "", "b"};
             return e;
         },
         {0x21, 0xFE, 0x01, 0x61, 0x01, 0x62, 0x00}},
        {"comment of 300 bytes",
         [&](TGIFSubImage* f) {
             // The 300 bytes are split into 255 (0xFF) and 45 (0x2D), and only then comes the
             // terminator.
             auto e = std::make_unique<TGIFCommentExtension>(f);
             e->CommentLines = {line300};
             return e;
         },
         Concat({{0x21, 0xFE, 0xFF}, Text(line300.substr(0, 255)), {0x2D}, Text(line300.substr(255)), {0x00}})},
        {"plain text",
         [](TGIFSubImage* f) {
             // The leading 12 appears as the block's size byte. Left, top, width and height take
             // two bytes each, so the width 0x103 becomes 03 01; the cell size and the two colour
             // indexes take one byte each. That makes 4 * 2 + 4 = 12 bytes before the text
             // sub-blocks.
             auto e = std::make_unique<TGIFTextExtension>(f);
             e->TextGrid = TGIFTextGrid{12, 1, 2, 0x103, 4, 8, 16, 1, 0};
             e->TextLines = {"hi"};
             return e;
         },
         {0x21, 0x01, 0x0C, 0x01, 0x00, 0x02, 0x00, 0x03, 0x01, 0x04, 0x00, 0x08, 0x10, 0x01, 0x00, 0x02, 'h', 'i',
          0x00}},
    };
    // One frame serves all the cases. No extension is appended to it; each is freed at the end of
    // its turn, before the next one is made for the same frame. The document is declared first so
    // that it outlives the frame that points to it.
    TGIFImage document;
    TGIFSubImage frame(&document);
    for (const Case& c : cases) {
        auto extension = c.make(&frame);
        EXPECT_EQ(Hex(Written(*extension)), Hex(c.want)) << c.name;
        EXPECT_EQ(extension->RequiredVersion(), TGIFVersion::GIF89a) << c.name;
    }
}

// The opposite direction to WrittenBytes: the class is chosen by the reader from the label or the
// application identity, not by the test.
TEST(Extensions, ReadAndWrittenBackUnchanged)
{
    // Each block, alone in a document, must come back as the named class and be written back
    // byte for byte.
    struct Case {
        const char* name;
        Bytes block;
        const char* className;
        std::function<void(TGIFExtension&)> check;
    };
    const Case cases[] = {
        {"graphic control",
         {0x21, 0xF9, 0x04, 0xE5, 0x0A, 0x01, 0x07, 0x00},
         "TGIFGraphicControlExtension",
         [](TGIFExtension& e) {
             // 0xE5 is 1110 0101 in binary: bit 0 is the transparency flag, bits 4-2 hold disposal
             // 001 and bits 7-5 are the reserved ones. The delay bytes 0A 01 are low byte first,
             // so they make 0x010A, or 266 hundredths.
             auto& g = dynamic_cast<TGIFGraphicControlExtension&>(e);
             EXPECT_EQ(g.DelayHundredths(), 0x010A);
             EXPECT_EQ(g.TransparentIndex(), 7);
             EXPECT_TRUE(g.UsesTransparency());
             EXPECT_EQ(g.DisposalMode(), 1); // reserved bits 7-5 are kept as read
             EXPECT_TRUE(g.OwnerFrame()->HasTransparency());
         }},
        {"looping", Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x05, 0x00, 0x00}}),
         "TGIFAppExtNSLoop", [](TGIFExtension& e) { EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop&>(e).LoopCount, 5); }},
        {"looping under its other identity",
         Concat({{0x21, 0xFF, 0x0B},
                 Text("ANIMEXTS1.0"),
                 {0x03, 0x01, 0x00, 0x00, 0x05, 0x02, 0x01, 0x02, 0x03, 0x04, 0x00}}),
         "TGIFAppExtNSLoop",
         [](TGIFExtension& e) { EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop&>(e).BufferingSize, 0x04030201u); }},
        {"unregistered application",
         Concat({{0x21, 0xFF, 0x0B}, Text("XMP DataXMP"), {0x02, 0xAA, 0xBB, 0x01, 0x00, 0x00}}),
         "TGIFUnknownAppExtension",
         [](TGIFExtension& e) { EXPECT_EQ(dynamic_cast<TGIFUnknownAppExtension&>(e).RawBlocks.size(), 2u); }},
        {"comment",
         {0x21, 0xFE, 0x02, 'h', 'i', 0x01, '!', 0x00},
         "TGIFCommentExtension",
         [](TGIFExtension& e) {
             // Each sub-block becomes a line of its own, which is what lets the writer restore the
             // same division into sub-blocks.
             EXPECT_EQ(dynamic_cast<TGIFCommentExtension&>(e).CommentLines, (std::vector<std::string>{"hi", "!"}));
         }},
        {"plain text",
         {0x21, 0x01, 0x0C, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x08, 0x10, 0x01, 0x00, 0x01, 'x', 0x00},
         "TGIFTextExtension",
         [](TGIFExtension& e) {
             // A cast to a reference throws std::bad_cast on the wrong class, so a bad class
             // choice fails the test instead of dereferencing null.
             auto& t = dynamic_cast<TGIFTextExtension&>(e);
             EXPECT_EQ(t.TextGrid.Width, 3);
             EXPECT_EQ(t.TextGrid.CellHeight, 16);
             EXPECT_EQ(t.TextLines, (std::vector<std::string>{"x"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = ExtensionDocument(c.block);
        TGIFImage document;
        WarningLog log;
        log.Attach(document);
        Load(document, file);
        // An unregistered application identity, unlike an unregistered label, is not worth a
        // warning: that case must leave the log empty too.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{});
        ASSERT_EQ(document.Frames().ItemCount(), 1);
        TGIFSubImage& frame = *document.Frames().FrameAt(0);
        EXPECT_TRUE(frame.IsBlank());
        ASSERT_EQ(frame.ExtensionBlocks().ItemCount(), 1);
        TGIFExtension& extension = *frame.ExtensionBlocks().ItemAt(0);
        EXPECT_EQ(extension.ClassName(), c.className);
        c.check(extension);
        // The whole file is compared, header and trailer included, so the writer may not add an
        // image block for the blank frame either.
        EXPECT_EQ(Hex(Save(document)), Hex(file));
    }
}

// Input that departs from the usual layout. It is either accepted with a defined result, or the
// load throws with exactly the given message.
TEST(Extensions, ReadingQuirksAndErrors)
{
    struct Case {
        const char* name;
        Bytes blocks;
        const char* error; // nullptr: the load succeeds
        std::function<void(TGIFImage&)> check;
    };
    // A loop sub-block needs an identifier and two count bytes, so size 2 is refused; a buffering
    // one needs an identifier and four bytes, so size 4 is refused. Application blocks of 10 or 11
    // identity bytes are accepted, while 5 and 12 are turned down with different messages. A cut
    // in the identity also reads differently for the two accepted sizes.
    const Case cases[] = {
        {"looping identifier 9 counts as 1",
         Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x09, 0x07, 0x00, 0x00}}), nullptr,
         [](TGIFImage& d) {
             // Identifier 9 is 1 with the bit of value 8 also set. The block must still be taken
             // as a loop count, here 07 00, or 7.
             auto* e = dynamic_cast<TGIFAppExtNSLoop*>(d.Frames().FrameAt(0)->ExtensionBlocks().ItemAt(0));
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->LoopCount, 7);
         }},
        {"looping sub-block too short", Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x02, 0x01, 0x07, 0x00}}),
         "Invalid GIF data", nullptr},
        {"buffering sub-block too short",
         Concat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x04, 0x02, 0x07, 0x00, 0x00, 0x00}}), "Invalid GIF data",
         nullptr},
        {"comment sub-block cut at its zero byte",
         {0x21, 0xFE, 0x03, 0x61, 0x00, 0x62, 0x00},
         nullptr,
         [](TGIFImage& d) {
             // The sub-block holds 'a', 0, 'b'. The text ends at the zero, so "b" is dropped, but
             // all three bytes are consumed and the terminator is still found.
             auto* e = dynamic_cast<TGIFCommentExtension*>(d.Frames().FrameAt(0)->ExtensionBlocks().ItemAt(0));
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->CommentLines, std::vector<std::string>{"a"});
         }},
        {"application block size 5",
         {0x21, 0xFF, 0x05, 1, 2, 3, 4, 5, 0x00},
         "Unsupported Application Extension block size",
         nullptr},
        {"application block size 12", Concat({{0x21, 0xFF, 0x0C}, Text("NETSCAPE2.0x"), {0x00}}),
         "Application Extension identification block of 12 or more bytes is not supported", nullptr},
        {"application block cut short", {0x21, 0xFF, 0x0B, 'N', 'E'}, "Premature end of data", nullptr},
        {"application block size 10 cut short", {0x21, 0xFF, 0x0A, 'N', 'E'}, "Unknown extension type", nullptr},
        {"plain text grid cut short", {0x21, 0x01, 0x0C, 0x01}, "Premature end of data", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Followed by the trailer unless the block is deliberately cut short.
        Bytes file = Concat({PlainHeader(), c.blocks});
        // The expected error decides, so the cases refused for a wrong size go without a trailer
        // too; their load has to throw before the end of the file matters.
        if (c.error == nullptr)
            file.push_back(0x3B);
        TGIFImage document;
        // The failing cases have no check function, and calling an empty std::function would
        // throw, so the two kinds must stay in separate branches.
        if (c.error != nullptr) {
            EXPECT_THROW_MESSAGE(Load(document, file), GIFException, c.error);
        } else {
            Load(document, file);
            c.check(document);
        }
    }
}

TEST(Extensions, UnregisteredLabelsAreKeptWithAWarning)
{
    // Players pass over an extension of a label they do not know by its sub-blocks; the reader
    // warns, keeps the block and reads on, and a save writes it back byte for byte.
    struct Case {
        const char* name;
        Bytes block;
        std::uint8_t label;
        std::size_t subBlocks;
    };
    // The bytes are picked to mislead a reader that looks at values instead of counting sizes:
    // 0x2C as a label is not an image separator, and 0x3B or 0x00 inside a sub-block is neither a
    // trailer nor a terminator.
    const Case cases[] = {
        {"label 0x00 without data", {0x21, 0x00, 0x00}, 0x00, 0},
        {"label 0x42 with two sub-blocks", {0x21, 0x42, 0x03, 'a', 'b', 'c', 0x01, 0x00, 0x00}, 0x42, 2},
        {"label 0x2C, the image separator's byte", {0x21, 0x2C, 0x01, 0x3B, 0x00}, 0x2C, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block, then a frame of two pixels that must still be read.
        const Bytes file = testsupport::GifBuilder()
                               .Header(2, 1, {{0, 0, 0}, {255, 255, 255}})
                               .Raw(c.block)
                               .Frame(0, 0, 2, 1, {1, 0})
                               .Trailer()
                               .Bytes();
        TGIFImage document;
        WarningLog log;
        log.Attach(document);
        Load(document, file);
        // The warning comes from the frame's extension list and is given once per block, not once
        // per sub-block.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"TGIFExtensionList: Unknown extension type"});
        ASSERT_EQ(document.Frames().ItemCount(), 1);
        TGIFSubImage& frame = *document.Frames().FrameAt(0);
        ASSERT_EQ(frame.PixelCount(), 2);
        EXPECT_EQ(frame.Pixels()[0], 1);
        ASSERT_EQ(frame.ExtensionBlocks().ItemCount(), 1);
        auto* unknown = dynamic_cast<TGIFUnknownExtension*>(frame.ExtensionBlocks().ItemAt(0));
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(unknown->BlockLabel(), c.label);
        // The terminator is not counted. For label 0x42, size 3 with "abc" and size 1 with a zero
        // byte make two sub-blocks.
        EXPECT_EQ(unknown->RawBlocks.size(), c.subBlocks);
        EXPECT_EQ(Hex(Written(*unknown)), Hex(c.block));

        // The saved file holds the block unchanged, and another reader passes over it too
        // (giflib refuses any extension without a data sub-block, whatever its label).
        const Bytes saved = Save(document);
        // The block is searched for anywhere in the file, since the bytes around it (header,
        // colour table, image data) are not the subject here.
        EXPECT_NE(std::search(saved.begin(), saved.end(), c.block.begin(), c.block.end()), saved.end());
        if (c.subBlocks == 0)
            continue;
        // The directory is removed as soon as giflib has decoded the file and before the
        // assertions, because a failing ASSERT leaves the function and would skip a later
        // clean-up.
        const std::string dir = testsupport::TempDir();
        testsupport::WriteFile(dir + "/saved.gif", saved);
        const oracle::Decoded giflib = oracle::Giflib(dir + "/saved.gif");
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(giflib.Ok) << giflib.Log;
        ASSERT_EQ(giflib.Frames.size(), 1u);
        EXPECT_EQ(giflib.Frames[0].Indexes, (Bytes{1, 0}));
    }
}

// Data missing from a looping block is tolerated: the extension is kept with what it has and the
// load succeeds without a warning. In the second tail the identifier 5 is neither loop count (1)
// nor buffering (2), so its sub-block is one to skip, and the skipping runs into the end of the
// stream.
TEST(Extensions, TruncatedLoopingDataStopsAtTheEnd)
{
    // The stream ends after a sub-block's size byte, and inside a sub-block that is skipped.
    // (Ending right after the identity leaves the class unresolved: "Unknown extension type".)
    for (const Bytes& tail : {Bytes{0x03}, Bytes{0x03, 0x05}}) {
        const Bytes file = Concat({PlainHeader(), {0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), tail});
        TGIFImage document;
        WarningLog log;
        log.Attach(document);
        Load(document, file);
        ASSERT_EQ(document.Frames().ItemCount(), 1);
        EXPECT_EQ(document.Frames().FrameAt(0)->ExtensionBlocks().ItemAt(0)->ClassName(), "TGIFAppExtNSLoop");
        EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    }
}

// Some files give the application identity only 10 bytes. It is read, but the writer knows just
// the 11-byte form, so this is a case where a save does not reproduce the input.
TEST(Extensions, ApplicationBlockSizeTenIsWrittenBackAsEleven)
{
    const Bytes file = ExtensionDocument(Concat({{0x21, 0xFF, 0x0A}, Text("ABCDEFGHIJ"), {0x01, 0x42, 0x00}}));
    TGIFImage document;
    Load(document, file);
    auto* e = dynamic_cast<TGIFUnknownAppExtension*>(document.Frames().FrameAt(0)->ExtensionBlocks().ItemAt(0));
    ASSERT_NE(e, nullptr);
    // The zero after "J" fills the identity up to 11 bytes and is not a terminator. The data
    // sub-block 01 42 follows it unchanged.
    const Bytes want = ExtensionDocument(Concat({{0x21, 0xFF, 0x0B}, Text("ABCDEFGHIJ"), {0x00, 0x01, 0x42, 0x00}}));
    EXPECT_EQ(Hex(Save(document)), Hex(want));
}

// Calls LoadFromStream on a finished object, bypassing the list that would have picked the class
// from the label. The object itself must then refuse a block that is not its own.
TEST(Extensions, OwnReadChecksIntroducerAndLabel)
{
    TGIFImage document;
    TGIFSubImage frame(&document);
    TGIFCommentExtension comment(&frame);
    // The label 0xFE is right and only the introducer is wrong, so the message can come from
    // nothing but the introducer check.
    TMemoryStream notAnExtension(Bytes{0x2C, 0xFE, 0x00});
    EXPECT_THROW_MESSAGE(comment.LoadFromStream(notAnExtension), GIFException, "Invalid extension introducer");
    // A well-formed block, but its label 0xF9 belongs to graphic control and not to a comment.
    TMemoryStream graphicControl(Bytes{0x21, 0xF9, 0x04, 0, 0, 0, 0, 0});
    EXPECT_THROW_MESSAGE(comment.LoadFromStream(graphicControl), GIFException,
                         "Internal error: Extension Instance does not match Extension Label");
}

TEST(Extensions, ShortGraphicControlRecordWarnsAndKeepsWhatArrived)
{
    // The size byte promises four bytes and only two follow: the packed byte 0x01, with the
    // transparency flag set, and the low byte of the delay.
    const Bytes file = Concat({PlainHeader(), {0x21, 0xF9, 0x04, 0x01, 0x10}});
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    Load(document, file);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"TGIFGraphicControlExtension: Premature end of data"});
    auto* g = dynamic_cast<TGIFGraphicControlExtension*>(document.Frames().FrameAt(0)->ExtensionBlocks().ItemAt(0));
    ASSERT_NE(g, nullptr);
    // The high byte of the delay never arrived and counts as 0, so the value is 0x0010, or 16
    // hundredths.
    EXPECT_EQ(g->DelayHundredths(), 0x10);
    // The transparency flag of a record cut short is not trusted.
    EXPECT_FALSE(document.Frames().FrameAt(0)->HasTransparency());
}

TEST(Extensions, ZeroBytesAfterAnExtensionEndItsFrameWithAWarning)
{
    // Padding is only skipped between frames; inside a frame's run of extensions it is not an
    // introducer, so the extensions become a frame of their own.
    const Bytes file = Concat({PlainHeader(), {0x21, 0xFE, 0x01, 'a', 0x00}, {0x00, 0x00}, {0x3B}});
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    Load(document, file);
    // The comment is already closed by its own terminator. The next zero stands where another 0x21
    // could be, which ends the list with this warning; the rest is then passed over as padding up
    // to the trailer.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"TGIFExtensionList: Invalid extension introducer"});
    EXPECT_EQ(document.Frames().ItemCount(), 1);
}

// The setter does not throw on an index outside the table: it warns and stores 0. The check
// happens at the time of the call, so the order of filling the table and setting the index
// matters.
TEST(Extensions, TransparentIndexIsCheckedAgainstTheEffectiveTable)
{
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TGIFSubImage frame(&document);
    TGIFGraphicControlExtension control(&frame);
    control.SetTransparentIndex(200); // no table anywhere: nothing to check against
    EXPECT_EQ(control.TransparentIndex(), 200);
    // Sixteen entries make 0 to 15 the valid indexes. The same 200 that was accepted above is now
    // out of range.
    for (int i = 0; i < 16; ++i)
        frame.LocalColorTable().AppendColor(RGBColor(std::uint8_t(i), 0, 0));
    control.SetTransparentIndex(200);
    EXPECT_EQ(control.TransparentIndex(), 0);
    control.SetTransparentIndex(15);
    EXPECT_EQ(control.TransparentIndex(), 15);
    // One line only: neither the 200 set without a table nor the last valid index, 15, may warn.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"TGIFGraphicControlExtension: Invalid color index"});
}

// Frame and graphic control extension refer to each other, so this follows the link from
// construction through ownership by the list to destruction.
TEST(Extensions, GraphicControlKeepsFrameTransparencyAndControlBlock)
{
    TGIFImage document;
    TGIFSubImage frame(&document);
    auto first = std::make_unique<TGIFGraphicControlExtension>(&frame);
    auto second = std::make_unique<TGIFGraphicControlExtension>(&frame);
    // Kept because ownership moves into the list below, after which the unique_ptr is empty.
    TGIFGraphicControlExtension* firstPtr = first.get();
    // Constructing an extension is enough to register it with its frame, and the first one keeps
    // the place: the second, already made by now, has not replaced it.
    EXPECT_EQ(frame.ControlBlock(), firstPtr);
    first->SetUsesTransparency(true);
    EXPECT_TRUE(frame.HasTransparency());
    // 5 lies beyond the disposal values GIF defines (0 to 3) but fits the three-bit field, so it
    // is kept as given. The transparency flag shares the packed byte and must survive the change.
    first->SetDisposalMode(5);
    EXPECT_EQ(first->DisposalMode(), 5);
    EXPECT_TRUE(first->UsesTransparency());
    frame.ExtensionBlocks().Append(std::move(first));
    frame.ExtensionBlocks().Append(std::move(second));

    // Freed while in the list: it takes itself out and clears the frame's state.
    delete firstPtr;
    // The destructor has already removed the entry, so the list must not free it again. What is
    // left is the second extension.
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 1);
    EXPECT_FALSE(frame.HasTransparency());
    // The remaining extension is not promoted to control block, although it is of the same class.
    EXPECT_EQ(frame.ControlBlock(), nullptr);

    // Here the removal starts from the list instead of the object. The entry must go exactly once,
    // even though its destructor also takes it out of the list.
    frame.ExtensionBlocks().DeleteAt(0);
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);
}

TEST(Extensions, LaterRegistrationWins)
{
    // Behaves like the built-in comment class and differs only in its name, so the name alone
    // shows which class the reader made.
    struct Shouting : TGIFCommentExtension {
        using TGIFCommentExtension::TGIFCommentExtension;
        std::string ClassName() const override { return "Shouting"; }
    };
    // Static because the registry hands back this very address, as the comparison below shows; the
    // record must outlive its registration.
    static const TGIFExtensionClass shouting{
        "Shouting", [](TGIFSubImage* f) -> std::unique_ptr<TGIFExtension> { return std::make_unique<Shouting>(f); },
        &TGIFExtension::ResolveToSelf};
    RegisterExtension(0xFE, &shouting);
    EXPECT_EQ(ClassForLabel(0xFE), &shouting);
    TGIFImage document;
    Load(document, ExtensionDocument({0x21, 0xFE, 0x01, 'a', 0x00}));
    EXPECT_EQ(document.Frames().FrameAt(0)->ExtensionBlocks().ItemAt(0)->ClassName(), "Shouting");

    // Freeing the registries brings back the built-in classes on next use.
    FreeExtensionRegistries();
    // Also the clean-up for the tests that follow: the registries are shared by the whole process,
    // and without freeing them comments would go on being read as Shouting.
    EXPECT_EQ(ClassForLabel(0xFE), &TGIFCommentExtension::ClassRecord());
    EXPECT_EQ(ClassForIdentity(MakeIdentity("ANIMEXTS1.0")), &TGIFAppExtNSLoop::ClassRecord());
    // The identity has to match in all 11 bytes, version digits included, so 2.1 is not taken for
    // 2.0.
    EXPECT_EQ(ClassForIdentity(MakeIdentity("NETSCAPE2.1")), nullptr);
}

TEST(Extensions, RegistriesMadeOnFirstUseByThreadsAtOnce)
{
    // Workers that decode GIF pictures in parallel may be the first to read an extension: the
    // registries are then made once, whole (the sanitizer runs see a race here otherwise).
    FreeExtensionRegistries();
    // Holds the workers back until all of them exist. Without it the first thread could finish
    // building the registries before the last one starts, and nothing would overlap.
    std::atomic<bool> go{false};
    // Sized before the threads start, so no element moves. Each worker writes only its own slot
    // and the results are read after the joins, so no lock is needed.
    std::vector<const TGIFExtensionClass*> control(4), looping(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < control.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            control[i] = ClassForLabel(0xF9);
            looping[i] = ClassForIdentity(MakeIdentity("NETSCAPE2.0"));
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < control.size(); ++i) {
        EXPECT_EQ(control[i], &TGIFGraphicControlExtension::ClassRecord());
        EXPECT_EQ(looping[i], &TGIFAppExtNSLoop::ClassRecord());
    }
}
