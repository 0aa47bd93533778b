#include "gif/messages.h"
#include "gif/reduce/octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <set>

using namespace animora;

namespace {

struct RGB {
    int Red, Green, Blue;
    friend bool operator==(const RGB&, const RGB&) = default;
};

std::string Describe(const std::vector<RGB>& colours)
{
    std::string text;
    for (const RGB& c : colours)
        text += "(" + std::to_string(c.Red) + ", " + std::to_string(c.Green) + ", " + std::to_string(c.Blue) + ") ";
    return text;
}

// A 24-bit bitmap holding `pixels` row by row.
std::unique_ptr<TBitmap> Picture(int width, const std::vector<RGB>& pixels)
{
    int height = int(pixels.size()) / width;
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int i = 0; i < int(pixels.size()); ++i) {
        auto* p = static_cast<std::uint8_t*>(bitmap->ScanLine(i / width)) + (i % width) * 3;
        p[0] = std::uint8_t(pixels[std::size_t(i)].Blue);
        p[1] = std::uint8_t(pixels[std::size_t(i)].Green);
        p[2] = std::uint8_t(pixels[std::size_t(i)].Red);
    }
    return bitmap;
}

std::vector<RGB> Collect(const TColorQuantizer& quantizer)
{
    std::vector<TRGBQuad> table(256);
    int count = quantizer.CollectColors(table.data());
    std::vector<RGB> colours;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(table[std::size_t(i)].rgbReserved, 0);
        colours.push_back(
            {table[std::size_t(i)].rgbRed, table[std::size_t(i)].rgbGreen, table[std::size_t(i)].rgbBlue});
    }
    return colours;
}

std::vector<RGB> Quantize(int limit, int width, const std::vector<RGB>& pixels)
{
    auto bitmap = Picture(width, pixels);
    TDIBReader reader(bitmap.get(), TPixelFormat::pf24bit);
    TColorQuantizer quantizer(limit, 8);
    quantizer.FeedImage(reader);
    EXPECT_LE(quantizer.Leaves, limit);
    return Collect(quantizer);
}

// The colours' bits interleaved red, green, blue from the most significant bit down: sorting by
// this key puts colours in the cube's octant order, the order of an unfolded tree.
std::uint32_t OctantKey(const RGB& c)
{
    std::uint32_t key = 0;
    for (int bit = 7; bit >= 0; --bit)
        key = key << 3 | ((c.Red >> bit) & 1) << 2 | ((c.Green >> bit) & 1) << 1 | ((c.Blue >> bit) & 1);
    return key;
}

std::vector<TPaletteEntry> PaletteEntries(const std::vector<RGB>& colours)
{
    std::vector<TPaletteEntry> entries;
    for (const RGB& c : colours)
        entries.push_back({std::uint8_t(c.Red), std::uint8_t(c.Green), std::uint8_t(c.Blue), 0});
    return entries;
}

// The quantizer as plainly as it can be written: every colour walks the tree from the root,
// and after each the newest branch of the deepest level that has one is folded while there are
// more leaves than the limit. The real quantizer finds most leaves without walking; it must
// end with exactly these colours.
class TPlainQuantizer {
public:
    TPlainQuantizer(int limit, int depth) : Limit(limit), Depth(depth) {}

    void Add(const RGB& c)
    {
        std::unique_ptr<Node>* slot = &Root;
        for (int level = 0;; ++level) {
            if (!*slot) {
                *slot = std::make_unique<Node>();
                (*slot)->Leaf = level == Depth;
                if ((*slot)->Leaf)
                    ++Leaves;
                else
                    Reducible[std::size_t(level)].push_back(slot->get());
            }
            Node* node = slot->get();
            if (node->Leaf) {
                node->Count += 1;
                node->Sum[0] += c.Red, node->Sum[1] += c.Green, node->Sum[2] += c.Blue;
                break;
            }
            const int shift = 7 - level;
            slot = &node->Children[std::size_t(((c.Red >> shift) & 1) << 2 | ((c.Green >> shift) & 1) << 1 |
                                               ((c.Blue >> shift) & 1))];
        }
        while (Leaves > Limit) {
            int level = std::min(Depth - 1, 7);
            while (level >= 0 && Reducible[std::size_t(level)].empty())
                --level;
            if (level < 0)
                break;
            Node* node = Reducible[std::size_t(level)].back();
            Reducible[std::size_t(level)].pop_back();
            int children = 0;
            for (auto& child : node->Children)
                if (child) {
                    node->Count += child->Count;
                    for (int i = 0; i < 3; ++i)
                        node->Sum[i] += child->Sum[i];
                    child.reset();
                    ++children;
                }
            node->Leaf = true;
            Leaves -= children - 1;
        }
    }

    std::vector<RGB> Colours() const
    {
        std::vector<RGB> colours;
        Collect(Root.get(), colours);
        return colours;
    }

private:
    struct Node {
        bool Leaf = false;
        std::int64_t Count = 0, Sum[3] = {};
        std::array<std::unique_ptr<Node>, 8> Children;
    };
    static void Collect(const Node* node, std::vector<RGB>& colours)
    {
        if (node == nullptr)
            return;
        if (node->Leaf) {
            colours.push_back(node->Count == 0 ? RGB{0, 0, 0}
                                               : RGB{int(node->Sum[0] / node->Count), int(node->Sum[1] / node->Count),
                                                     int(node->Sum[2] / node->Count)});
            return;
        }
        for (const auto& child : node->Children)
            Collect(child.get(), colours);
    }
    int Limit, Depth, Leaves = 0;
    std::unique_ptr<Node> Root;
    std::array<std::vector<Node*>, 8> Reducible;
};

} // namespace

// Trees of every depth and limits from one leaf up, on pictures whose colours cluster (so that
// folds reach the upper levels and many pixels then land in leaves made by folding) and on
// noise: the same colours, in the same order, as the plain walk.
TEST(ColorQuantizer, FindsTheLeavesAPlainWalkFinds)
{
    std::mt19937 random(5);
    std::vector<RGB> clustered, noise;
    for (int i = 0; i < 64 * 48; ++i) {
        const int centre = int(random() % 6) * 40;
        auto near = [&](int base) { return std::clamp(base + int(random() % 24) - 12, 0, 255); };
        clustered.push_back({near(centre), near(255 - centre), near(centre / 2 + 60)});
        noise.push_back({int(random() % 256), int(random() % 256), int(random() % 256)});
    }
    for (const auto* pixels : {&clustered, &noise})
        for (int depth : {0, 1, 2, 3, 4, 5, 8})
            for (int limit : {1, 2, 7, 16, 236, 256}) {
                auto bitmap = Picture(64, *pixels);
                TDIBReader reader(bitmap.get(), TPixelFormat::pf24bit);
                TColorQuantizer quantizer(limit, depth);
                quantizer.FeedImage(reader);
                TPlainQuantizer plain(limit, depth);
                for (const RGB& c : *pixels)
                    plain.Add(c);
                EXPECT_EQ(Collect(quantizer), plain.Colours())
                    << (pixels == &clustered ? "clustered" : "noise") << ", depth " << depth << ", limit " << limit;
            }
}

// Small pictures whose trees were worked out by hand.
TEST(ColorQuantizer, KeepsTreeOrderAndFoldsTheNewestDeepestBranch)
{
    const struct {
        const char* Name;
        int Limit;
        std::vector<RGB> Pixels;
        std::vector<RGB> Want;
    } cases[] = {
        // Seven colours, limit 7: no folding; the order is by octant, red bit before green
        // before blue at each level: 127 and 128 part at the root (child 0 and child 7).
        {"unfolded tree order",
         7,
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {127, 127, 127}},
         {{0, 0, 0}, {127, 127, 127}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {128, 128, 128}, {255, 255, 255}}},
        {"black before white", 2, {{255, 255, 255}, {0, 0, 0}}, {{0, 0, 0}, {255, 255, 255}}},
        // Red 10 and 11 share a level-7 branch. Red 200 makes a third leaf; the newest level-7
        // branch is its own, with a single child, so folding it changes nothing and the older
        // branch of 10 and 11 folds next: (10 + 11) div 2 = 10. The folded branch of 200 then
        // gathers 201 as well: (200 + 201) div 2 = 200.
        {"single-child fold repeats, folded leaves gather",
         2,
         {{10, 0, 0}, {11, 0, 0}, {200, 0, 0}, {201, 0, 0}},
         {{10, 0, 0}, {200, 0, 0}}},
        // Three colours in one level-6 branch and a fourth far away, limit 2. After 0 and 1
        // (one level-7 branch, two leaves) and 2 (a second level-7 branch), the newest level-7
        // branch (of 2, single child) folds, then the one of 0 and 1: leaves {0,1}, {2}. Then
        // white makes a third leaf: its level-7 branch folds (single child), level 7 is empty,
        // and at level 6 its own newer branch folds (single child) before the level-6 branch
        // of 0, 1, 2: (0 + 1 + 2) div 3 = 1.
        {"folding climbs to the next level",
         2,
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {255, 255, 255}},
         {{0, 0, 1}, {255, 255, 255}}},
    };
    for (const auto& c : cases) {
        std::vector<RGB> got = Quantize(c.Limit, int(c.Pixels.size()), c.Pixels);
        EXPECT_EQ(got, c.Want) << c.Name << ": got " << Describe(got) << ", want " << Describe(c.Want);
    }
}

// Pixels are fed top row first, left to right: the same pixels in another order fold
// differently.
TEST(ColorQuantizer, FeedsRowsFromTheTopLeftToRight)
{
    std::vector<RGB> three = Quantize(3, 2, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}});
    // Top row 0, 1; bottom row 2, 3. 0 and 1 share a level-7 branch, 2 and 3 another; the
    // fourth leaf folds the newest branch (of 2 and 3), while 0 and 1 stay apart. Fed bottom
    // row first it would be 0 and 1 that fold together.
    EXPECT_EQ(three, (std::vector<RGB>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}})) << Describe(three);
}

TEST(ColorQuantizer, RunsOfOneColourFoldAsPixelByPixel)
{
    // Rows of runs of one colour (some running into the next row, some a pixel long), from a
    // few colours or many, into trees small enough to fold in the middle of a run: the same tree
    // as every pixel added on its own.
    std::mt19937 random(7);
    for (const int limit : {1, 3, 16, 256})
        for (const int palette : {2, 40, 5000}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(palette) + " colours");
            std::vector<RGB> colours;
            for (int i = 0; i < palette; ++i)
                colours.push_back({int(random() & 0xFF), int(random() & 0xFF), int(random() & 0xFF)});
            std::vector<RGB> pixels;
            while (pixels.size() < 37 * 29) {
                const RGB c = colours[random() % colours.size()];
                pixels.insert(pixels.end(), std::min<std::size_t>(1 + random() % 30, 37 * 29 - pixels.size()), c);
            }
            auto bitmap = Picture(37, pixels);
            TDIBReader reader(bitmap.get(), TPixelFormat::pf24bit);
            TColorQuantizer fed(limit, 8), oneByOne(limit, 8);
            fed.FeedImage(reader);
            for (const RGB& c : pixels)
                oneByOne.AddColor(std::uint8_t(c.Red), std::uint8_t(c.Green), std::uint8_t(c.Blue));
            EXPECT_EQ(fed.Leaves, oneByOne.Leaves);
            EXPECT_EQ(Collect(fed), Collect(oneByOne));
        }
}

TEST(ColorQuantizer, SumsBeyond32BitsStayExact)
{
    // 8421505 pixels of red 255 overflow a 32-bit red total. With one black pixel more, folded
    // into the same leaf, the averages are 254 (red) and 253 (blue) when the sums are exact.
    TColorQuantizer quantizer(1, 8);
    for (int i = 0; i < 8421505; ++i)
        quantizer.AddColor(255, 0, 254);
    quantizer.AddColor(0, 0, 0);
    std::vector<RGB> got = Collect(quantizer);
    EXPECT_EQ(got, (std::vector<RGB>{{254, 0, 253}})) << Describe(got);
}

TEST(OptimizedPalette, FramesPictureColoursWithTheSystemColours)
{
    std::mt19937 random(5);
    std::set<std::uint32_t> seen;
    std::vector<RGB> colours;
    while (colours.size() < 100) {
        RGB c{int(random() & 255), int(random() & 255), int(random() & 255)};
        if (seen.insert(OctantKey(c)).second)
            colours.push_back(c);
    }
    // Every colour twice, and the picture 20 pixels wide.
    std::vector<RGB> pixels = colours;
    pixels.insert(pixels.end(), colours.begin(), colours.end());
    auto bitmap = Picture(20, pixels);
    auto palette = BuildOptimizedPaletteFromBitmap(*bitmap, 256, 8, true);

    std::vector<RGB> sorted = colours;
    std::sort(sorted.begin(), sorted.end(), [](const RGB& a, const RGB& b) { return OctantKey(a) < OctantKey(b); });
    std::vector<TPaletteEntry> want(DefaultPalette().Entries.begin(), DefaultPalette().Entries.begin() + 10);
    for (const TPaletteEntry& e : PaletteEntries(sorted))
        want.push_back(e);
    want.resize(246, TPaletteEntry{0, 0, 0, PC_NOCOLLAPSE});
    want.insert(want.end(), DefaultPalette().Entries.begin() + 10, DefaultPalette().Entries.end());
    ASSERT_EQ(palette->EntryCount(), 256);
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry& g = palette->Entries[std::size_t(i)];
        const TPaletteEntry& w = want[std::size_t(i)];
        ASSERT_EQ(g, w) << "entry " << i << ": got (" << int(g.peRed) << ", " << int(g.peGreen) << ", " << int(g.peBlue)
                        << ", flags " << int(g.peFlags) << "), want (" << int(w.peRed) << ", " << int(w.peGreen) << ", "
                        << int(w.peBlue) << ", flags " << int(w.peFlags) << ")";
    }
}

TEST(OptimizedPalette, SystemColoursInThePictureStillFillTheQuantizedRange)
{
    std::vector<RGB> pixels;
    for (int i : {0, 7, 13, 19}) {
        const TPaletteEntry& e = DefaultPalette().Entries[std::size_t(i)];
        pixels.push_back({e.peRed, e.peGreen, e.peBlue});
    }
    auto bitmap = Picture(4, pixels);
    auto palette = BuildOptimizedPaletteFromBitmap(*bitmap, 256, 8, true);
    ASSERT_EQ(palette->EntryCount(), 256);
    // In octant order: black (0), (255, 0, 0) (13, root child 4), then (192, 192, 192) (7)
    // and white (19), which part in the second level.
    std::vector<TPaletteEntry> got(palette->Entries.begin() + 10, palette->Entries.begin() + 15);
    EXPECT_EQ(got,
              (std::vector<TPaletteEntry>{
                  {0, 0, 0, 0}, {255, 0, 0, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}, {0, 0, 0, PC_NOCOLLAPSE}}));
}

TEST(OptimizedPalette, WithoutSystemColoursHasTheAskedSize)
{
    auto one = Picture(3, {{30, 60, 90}, {30, 60, 90}, {30, 60, 90}});
    TDIBReader reader(one.get(), TPixelFormat::pf24bit);
    auto palette = BuildOptimizedPalette(reader, 2, 8, false);
    EXPECT_EQ(palette->Entries, (std::vector<TPaletteEntry>{{30, 60, 90, 0}, {0, 0, 0, PC_NOCOLLAPSE}}));

    // Exactly as many colours as the limit: every colour exact.
    std::vector<RGB> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back({i * 17, 255 - i * 13, (i * 71) % 256});
    auto picture = Picture(4, sixteen);
    auto exact = BuildOptimizedPaletteFromBitmap(*picture, 16, 8, false);
    ASSERT_EQ(exact->EntryCount(), 16);
    std::sort(sixteen.begin(), sixteen.end(), [](const RGB& a, const RGB& b) { return OctantKey(a) < OctantKey(b); });
    EXPECT_EQ(exact->Entries, PaletteEntries(sixteen));
}

TEST(OptimizedPalette, RefusesSizesNoPaletteCanHave)
{
    for (int count : {0, -1, 257}) {
        auto bitmap = Picture(1, {{1, 2, 3}});
        bitmap->SetPixelFormat(TPixelFormat::pf32bit);
        try {
            BuildOptimizedPaletteFromBitmap(*bitmap, count, 8, false);
            ADD_FAILURE() << count << " colours: no failure";
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Palette size must be from 1 to 256 colors") << count << " colours";
        }
        EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf32bit) << "the caller's bitmap is left as it was";
    }
    // With the system colours the count is always 236 + 20.
    auto bitmap = Picture(1, {{1, 2, 3}});
    bitmap->SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(BuildOptimizedPaletteFromBitmap(*bitmap, 0, 8, true)->EntryCount(), 256);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf24bit) << "the bitmap is read through a 24-bit reader";
}
