// Colour tables: GIF layout, growth, lookups, palettes, copying and packing by use.
#include "gif/colortable.h"

#include "gif/extensions.h"
#include "gif/frame.h"
#include "model_helpers.h"
#include "support/gifbuilder.h"

#include <gtest/gtest.h>

using namespace animora;

using namespace modeltest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A table with no owner that counts its change notifications and warnings.
class CountingMap : public TGIFColorMap {
public:
    // The overrides stand in for an owner: warnings and change notifications are recorded so the
    // tests can check both their number and their text.
    void ReportWarning(int, const std::string& text) override { Warnings.push_back(text); }
    void CountUsage(TGIFUsageTable&) override {}
    void RemapPixels(const TGIFIndexMap&) override {}
    // No pixels exist to count here, so packing goes straight to the sort and trim step and passes
    // its result back.
    bool PackByUsage() override { return SortAndTrim(); }
    void NotifyChange() override { ++Notifications; }

    int Notifications = 0;
    std::vector<std::string> Warnings;
};

// The level is cut to a byte, so levels 0 to 255 give 256 distinct colours.
TColor Grey(int level)
{
    return RGBColor(std::uint8_t(level), std::uint8_t(level), std::uint8_t(level));
}

// Entry i gets grey level i, so a colour read back later tells which original index it came from.
// Each append also raises one change notification.
void Fill(TGIFColorMap& map, int count)
{
    for (int i = 0; i < count; ++i)
        map.AppendColor(Grey(i));
}

} // namespace

TEST(ColorTable, WrittenSizeIsAPowerOfTwo)
{
    struct Case {
        int entries;
        std::size_t wantTriples;
        int wantDepth;
    };
    // Each count is rounded up to the next power of two, with one entry still taking two: 5
    // entries are written as 8 triples, 24 bytes, at depth 3. An empty table writes nothing.
    for (const Case c : {Case{0, 0, 0}, Case{1, 2, 1}, Case{3, 4, 2}, Case{5, 8, 3}, Case{129, 256, 8}}) {
        CountingMap map;
        Fill(map, c.entries);
        TMemoryStream stream;
        map.WriteTable(stream);
        EXPECT_EQ(stream.Bytes().size(), c.wantTriples * 3) << c.entries << " entries";
        EXPECT_EQ(map.PixelDepth(), c.wantDepth) << c.entries << " entries";
        // An empty table leaves no bytes in the stream, so indexing it or taking its last byte
        // would be undefined.
        if (c.entries > 0) {
            // Entries in order as red, green, blue; the padding is black.
            EXPECT_EQ(stream.Bytes()[3 * std::size_t(c.entries - 1)], std::uint8_t(c.entries - 1));
            EXPECT_EQ(stream.Bytes().back(), c.wantTriples > std::size_t(c.entries) ? 0 : c.entries - 1);
        }
    }
}

TEST(ColorTable, ReadTableAndItsFailure)
{
    CountingMap map;
    TMemoryStream stream(Bytes{1, 2, 3, 4, 5, 6});
    map.ReadTable(stream, 2);
    EXPECT_EQ(map.EntryCount(), 2);
    EXPECT_EQ(map.ColorAt(1), RGBColor(4, 5, 6));
    // Reading a table raises no change notification, unlike appending the same colours one by one.
    EXPECT_EQ(map.Notifications, 0);

    // Two entries need 6 bytes and only 4 are there, so the data ends inside the second triple.
    // The failed read also drops the two entries loaded before, leaving an empty table with its 16
    // slots.
    TMemoryStream shortStream(Bytes{1, 2, 3, 4});
    EXPECT_THROW_MESSAGE(map.ReadTable(shortStream, 2), GIFException, "Premature end of data");
    EXPECT_EQ(map.EntryCount(), 0);
    EXPECT_EQ(map.AllocatedEntries(), 16);
}

TEST(ColorTable, ReserveGrowsInSteps)
{
    // The capacity starts at 16 and doubles: 33 gives 64, not 48. A request above 256 is capped
    // there without an exception.
    for (auto [n, want] :
         std::vector<std::pair<int, int>>{{1, 16}, {16, 16}, {17, 32}, {33, 64}, {250, 256}, {300, 256}}) {
        CountingMap map;
        map.Reserve(n);
        EXPECT_EQ(map.AllocatedEntries(), want) << "Reserve(" << n << ")";
    }
}

TEST(ColorTable, AppendFindRemove)
{
    CountingMap map;
    Fill(map, 256);
    EXPECT_EQ(map.Notifications, 256);
    // The table is full at 256 entries. The refused append must leave the count as it was.
    EXPECT_THROW_MESSAGE(map.AppendColor(RGBColor(1, 2, 3)), GIFException, "Color table overflow");
    EXPECT_EQ(map.EntryCount(), 256);
    // The colour is already present, so the lookup answers before an append is tried and the full
    // table does not overflow.
    EXPECT_EQ(map.FindOrAppend(Grey(7)), 7);
    // The top byte of a colour value is not part of the colour.
    EXPECT_EQ(map.FindColor(Grey(9) | 0x02000000), 9);
    EXPECT_EQ(map.FindColor(RGBColor(1, 2, 3)), -1);

    // Valid indexes are 0 to 255 here, so 256 is the first one past the end.
    EXPECT_THROW_MESSAGE(map.RemoveAt(256), GIFException, "Invalid color index");
    EXPECT_THROW_MESSAGE(map.RemoveAt(-1), GIFException, "Invalid color index");
    // Later entries move down by one, so Grey(1) becomes entry 0. The capacity stays at 256.
    map.RemoveAt(0);
    EXPECT_EQ(map.EntryCount(), 255);
    EXPECT_EQ(map.ColorAt(0), Grey(1));
    EXPECT_EQ(map.AllocatedEntries(), 256);
}

TEST(ColorTable, ColorAtOutsideTheTable)
{
    CountingMap map;
    map.AppendColor(RGBColor(10, 20, 30));
    // An index outside a table that has entries gives a warning and still returns a colour, for
    // negative and too large values alike.
    EXPECT_EQ(map.ColorAt(-1), RGBColor(10, 20, 30));
    EXPECT_EQ(map.ColorAt(1), RGBColor(10, 20, 30));
    EXPECT_EQ(map.Warnings, (std::vector<std::string>{"Invalid color index", "Invalid color index"}));

    CountingMap empty;
    // With no entry to fall back on, the call throws, but the warning is reported first.
    EXPECT_THROW_MESSAGE(empty.ColorAt(0), GIFException, "Color table is empty");
    EXPECT_EQ(empty.Warnings, std::vector<std::string>{"Invalid color index"});
}

TEST(ColorTable, DuplicatesAreFoundFromTheSortedEnd)
{
    // Entries 0..5 with the same colour at 2 and 5, used 6, 5, 4, 3, 2, 1 times: packing sorts
    // nothing and keeps every entry, but marks the table sorted.
    TGIFImage document;
    // The width holds the 6 + 5 + 4 + 3 + 2 + 1 = 21 pixels written below.
    TGIFSubImage& frame = AddFrame(document, 21, 1, 0);
    const TColor colors[6] = {Grey(1), Grey(2), Grey(9), Grey(3), Grey(4), Grey(9)};
    for (TColor c : colors)
        frame.LocalColorTable().AppendColor(c);
    // While the table is not marked sorted, the search gives the last duplicate.
    EXPECT_EQ(frame.LocalColorTable().FindColor(Grey(9)), 5);

    std::uint8_t* pixels = frame.Pixels();
    int at = 0;
    // Index 0 is written 6 times, index 1 5 times, down to once for index 5. The uses already
    // fall, so packing has nothing to reorder.
    for (int index = 0; index < 6; ++index)
        for (int n = 0; n < 6 - index; ++n)
            pixels[at++] = std::uint8_t(index);
    EXPECT_TRUE(frame.LocalColorTable().PackByUsage());
    EXPECT_TRUE(frame.LocalColorTable().Sorted());
    EXPECT_EQ(frame.LocalColorTable().EntryCount(), 6);
    // The entries have not moved; only the sorted mark has changed, and with it the duplicate
    // found, from 5 to 2.
    EXPECT_EQ(frame.LocalColorTable().FindColor(Grey(9)), 2);
}

TEST(ColorTable, PackingByUse)
{
    const TColor A = RGBColor(255, 0, 0), B = RGBColor(0, 255, 0), C = RGBColor(0, 0, 255), D = RGBColor(9, 9, 9);
    struct Case {
        const char* name;
        std::vector<TColor> entries;
        std::vector<int> uses;
        std::vector<TColor> want;
    };
    // Uses are listed by entry index. In the first case C with 5 uses moves to index 0 and A with
    // 2 to index 1, so pixels holding 2 become 0 and those holding 0 become 1. The last two cases
    // differ in how many unused entries trail: one is kept, two are dropped.
    const Case cases[] = {
        {"drops the unused and orders by use", {A, B, C}, {2, 0, 5}, {C, A}},
        {"equal uses trade places", {A, B}, {3, 3}, {B, A}},
        {"already in order keeps unused entries", {A, B, C, D}, {9, 5, 1, 0}, {A, B, C, D}},
        {"in order, trailing unused dropped", {A, B, C, D}, {9, 5, 0, 0}, {A, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage document;
        std::vector<std::uint8_t> pixels;
        // Uses {2, 0, 5} become the single row 0 0 2 2 2 2 2. This vector keeps the old indexes
        // for the comparison after packing.
        for (std::size_t i = 0; i < c.uses.size(); ++i)
            pixels.insert(pixels.end(), std::size_t(c.uses[i]), std::uint8_t(i));
        TGIFSubImage& frame = AddFrame(document, std::uint16_t(pixels.size()), 1, 0, {});
        for (TColor e : c.entries)
            frame.LocalColorTable().AppendColor(e);
        std::copy(pixels.begin(), pixels.end(), frame.Pixels());
        // The transparent index refers to entry 0, so it has to be remapped along with the pixels
        // when that entry moves.
        auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
        control->SetUsesTransparency(true);
        control->SetTransparentIndexRaw(0);
        frame.ExtensionBlocks().Append(std::move(control));

        EXPECT_TRUE(frame.LocalColorTable().PackByUsage());
        EXPECT_TRUE(frame.LocalColorTable().Sorted());
        std::vector<TColor> got;
        for (int i = 0; i < frame.LocalColorTable().EntryCount(); ++i)
            got.push_back(frame.LocalColorTable().ColorAt(i));
        EXPECT_EQ(got, c.want);
        // Every pixel still shows its colour, and so does the transparent index.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(frame.LocalColorTable().ColorAt(frame.Pixels()[i]), c.entries[pixels[i]]) << "pixel " << i;
        // An unused entry 0 may be dropped, and then there would be no colour to compare.
        if (c.uses[0] > 0) {
            EXPECT_EQ(frame.LocalColorTable().ColorAt(frame.ControlBlock()->TransparentIndex()), c.entries[0]);
        }
    }
}

TEST(ColorTable, PackingEdgeCases)
{
    // A table of one entry is left alone.
    CountingMap one;
    one.AppendColor(Grey(1));
    EXPECT_FALSE(one.PackByUsage());
    EXPECT_FALSE(one.Sorted());

    // A global table no frame uses keeps only the screen's background colour, which moves to
    // the front with its index; with no frames at all nothing happens.
    TGIFImage document;
    Fill(document.GlobalColorTable(), 4);
    document.ScreenHeader().BackgroundIndex = 3;
    EXPECT_FALSE(document.GlobalColorTable().PackByUsage());
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 4);
    AddFrame(document, 2, 2, 2);
    EXPECT_TRUE(document.GlobalColorTable().PackByUsage());
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 1);
    EXPECT_EQ(document.GlobalColorTable().ColorAt(0), Grey(3));
    EXPECT_EQ(document.ScreenHeader().BackgroundIndex, 0);

    // A global table is packed by the pixels of the frames that use it (and the background,
    // here a colour the pixels use as well).
    TGIFImage shared;
    Fill(shared.GlobalColorTable(), 3);
    shared.ScreenHeader().BackgroundIndex = 2;
    AddFrame(shared, 3, 1, 0, {2, 2, 1});
    AddFrame(shared, 1, 1, 2, {0}); // has its own table: does not count
    EXPECT_TRUE(shared.GlobalColorTable().PackByUsage());
    EXPECT_EQ(shared.GlobalColorTable().EntryCount(), 2);
    EXPECT_EQ(shared.GlobalColorTable().ColorAt(0), Grey(2));
    EXPECT_EQ(shared.Frames().FrameAt(0)->PixelAt(0, 0), 0);
    EXPECT_EQ(shared.Frames().FrameAt(0)->PixelAt(2, 0), 1);
    EXPECT_EQ(shared.Frames().FrameAt(1)->PixelAt(0, 0), 0);
}

TEST(ColorTable, PlatformPalettesAndQuads)
{
    CountingMap map;
    TPalette none;
    map.LoadFromPalette(&none);
    EXPECT_EQ(map.EntryCount(), 0);
    EXPECT_EQ(map.Notifications, 0);

    TPalette two({{1, 2, 3, 0}, {4, 5, 6, PC_NOCOLLAPSE}});
    map.LoadFromPalette(&two);
    EXPECT_EQ(map.EntryCount(), 2);
    EXPECT_EQ(map.ColorAt(1), RGBColor(4, 5, 6));
    // Loading a whole palette counts as one change, however many entries it brings.
    EXPECT_EQ(map.Notifications, 1);

    const TRGBQuad quads[2] = {{30, 20, 10, 99}, {3, 2, 1, 0}}; // blue, green, red, reserved
    // The load replaces the existing entries instead of appending, and the reserved byte 99 does
    // not show up in the colour.
    map.LoadFromRGBQuads(quads, 2);
    EXPECT_EQ(map.ColorAt(0), RGBColor(10, 20, 30));

    map.LoadFromDeviceContext(&two);
    EXPECT_EQ(map.ColorAt(0), RGBColor(1, 2, 3));

    TPaletteHandle palette = map.MakePalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->Version, 0x300);
    // Both entries carry PC_NOCOLLAPSE, although the first one was loaded with flags 0: the flags
    // are set when the palette is made, not kept from the source.
    EXPECT_EQ(palette->Entries, (std::vector<TPaletteEntry>{{1, 2, 3, PC_NOCOLLAPSE}, {4, 5, 6, PC_NOCOLLAPSE}}));
    CountingMap empty;
    EXPECT_EQ(empty.MakePalette(), nullptr);
}

TEST(ColorTable, Assign)
{
    TGIFImage document;
    TGIFSubImage frame(&document);
    // Twenty entries do not fit in 16 slots, so the copy is expected to have 32.
    Fill(frame.LocalColorTable(), 20);
    CountingMap copy;
    copy.Assign(&frame.LocalColorTable());
    EXPECT_EQ(copy.EntryCount(), 20);
    EXPECT_EQ(copy.AllocatedEntries(), 32);
    EXPECT_EQ(copy.ColorAt(19), Grey(19));
    EXPECT_EQ(copy.Notifications, 1);

    // A trailer is not a colour table, so the assignment is refused with an error naming both
    // classes.
    TGIFTrailer trailer(&document);
    EXPECT_THROW_MESSAGE(copy.Assign(&trailer), EConvertError, "Cannot assign a TGIFTrailer to a TGIFColorMap");
}

TEST(ColorTable, PackingCountsFramesWithoutDataAsRunsBeyondTwoToTheThirtyOne)
{
    // Eight frames of 16384 x 16384 whose data ends at once hold 2^31 pixels of their fill value
    // 0 in a file of a few hundred bytes; a last frame of one pixel uses colour 2. The count of
    // colour 0 does not fit 31 bits, and the frames without data stay runs of their fill value:
    // counting and renumbering them takes no pixel memory.
    testsupport::GifBuilder gif;
    gif.Header(16384, 16384, {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, "89a", 2);
    for (int i = 0; i < 8; ++i)
        gif.Raw({0x2C, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x40, 0x00, // descriptor: 16384 x 16384
                 0x02, 0x00});                                   // code size 2, no sub-block
    gif.Frame(0, 0, 1, 1, {2}).Trailer();
    TGIFImage document;
    document.WarningHandler = [](TObject*, int, const std::string&) {};
    Load(document, gif.Bytes());
    ASSERT_EQ(document.Frames().ItemCount(), 9);

    EXPECT_TRUE(document.GlobalColorTable().PackByUsage());
    ASSERT_EQ(document.GlobalColorTable().EntryCount(), 2);
    EXPECT_EQ(document.GlobalColorTable().ColorAt(0), RGBColor(10, 0, 0));
    EXPECT_EQ(document.GlobalColorTable().ColorAt(1), RGBColor(30, 0, 0));
    EXPECT_EQ(document.ScreenHeader().BackgroundIndex, 1);
    EXPECT_EQ(document.Frames().FrameAt(8)->PixelAt(0, 0), 1);
    const TGIFSubImage& large = *document.Frames().FrameAt(7);
    EXPECT_FALSE(large.PixelsMaterialized());
    std::uint8_t last = 0xFF;
    large.CopyPixels(large.PixelCount() - 1, 1, &last);
    EXPECT_EQ(last, 0);
}
