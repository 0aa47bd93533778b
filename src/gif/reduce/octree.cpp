#include "gif/reduce/octree.h"

#include "gif/messages.h"

#include <algorithm>

namespace animora {

TOctreeNode::TOctreeNode(int level, int treeDepth, std::int32_t& leafCount,
                         std::array<TOctreeNode*, 8>& reducibleByLevel)
{
    Leaf = level == treeDepth;
    if (Leaf) {
        ++leafCount;
    } else {
        NextReducible = reducibleByLevel[std::size_t(level)];
        reducibleByLevel[std::size_t(level)] = this;
    }
}

TColorQuantizer::TColorQuantizer(int colorLimit, int treeDepth)
    : ColorLimit(colorLimit), TreeDepth(std::clamp(treeDepth, 0, 8))
{
    LeafTable.assign(std::size_t(1) << (3 * TableLevels), nullptr);
}

void TColorQuantizer::TableLeaf(TOctreeNode* leaf, int level)
{
    // The leaf's colours share their top `level` bits per channel; the table's remaining bits
    // take every value.
    const int free = TableLevels - level;
    const std::size_t base = TableIndex(leaf->PathColor & (0xFFFFFFu & ~(0x010101u * ((0x100u >> level) - 1))));
    const std::size_t span = std::size_t(1) << free;
    for (std::size_t r = 0; r < span; ++r)
        for (std::size_t g = 0; g < span; ++g)
            for (std::size_t b = 0; b < span; ++b)
                LeafTable[base | r << (2 * TableLevels) | g << TableLevels | b] = leaf;
}

TColorQuantizer::~TColorQuantizer() = default;

void TColorQuantizer::AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Insert(red, green, blue);
    while (Leaves > ColorLimit && ReduceOnce()) {
    }
}

TOctreeNode* TColorQuantizer::Insert(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const std::uint32_t color = std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue;
    TOctreeNode* node = LeafTable[TableIndex(color)];
    if (node == nullptr) {
        std::unique_ptr<TOctreeNode>* slot = &Root;
        for (int level = 0;; ++level) {
            if (!*slot) {
                *slot = std::make_unique<TOctreeNode>(level, TreeDepth, Leaves, ReducibleByLevel);
                (*slot)->PathColor = color;
                if ((*slot)->Leaf && level <= TableLevels)
                    TableLeaf(slot->get(), level);
            }
            node = slot->get();
            if (node->Leaf)
                break;
            // Nodes below the tree's depth are leaves, so a branch is never deeper than level 7.
            const int shift = 7 - level;
            const int index = ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
            slot = &node->Children[std::size_t(index)];
        }
    }
    ++node->SampleCount;
    node->RedTotal += red;
    node->GreenTotal += green;
    node->BlueTotal += blue;
    return node;
}

bool TColorQuantizer::ReduceOnce()
{
    int level = std::min(TreeDepth - 1, 7);
    while (level > 0 && ReducibleByLevel[std::size_t(level)] == nullptr)
        --level;
    if (level < 0 || ReducibleByLevel[std::size_t(level)] == nullptr)
        return false;

    TOctreeNode* node = ReducibleByLevel[std::size_t(level)];
    ++Folds;
    ReducibleByLevel[std::size_t(level)] = node->NextReducible;
    node->NextReducible = nullptr;

    // The lists below this level are empty, so every child is a leaf.
    int children = 0;
    for (auto& child : node->Children) {
        if (!child)
            continue;
        node->RedTotal += child->RedTotal;
        node->GreenTotal += child->GreenTotal;
        node->BlueTotal += child->BlueTotal;
        node->SampleCount += child->SampleCount;
        child.reset();
        ++children;
    }
    node->Leaf = true;
    if (level <= TableLevels)
        TableLeaf(node, level);
    // A branch with a single child folds without changing the count; the caller folds again.
    Leaves -= children - 1;
    return true;
}

void TColorQuantizer::FeedImage(TDIBReader& reader)
{
    if (reader.RowFormat != TPixelFormat::pf24bit)
        throw GIFException(GIFMessages::UnsupportedPixelFormat);
    const int width = reader.TargetBitmap->Width();
    const int height = reader.TargetBitmap->Height();
    // The leaves of colours met lately, by a hash of the colour: pictures repeat their colours,
    // and a colour whose leaf is known is added there without walking the tree. A fold ends
    // leaves, so only those remembered since the last fold count.
    constexpr int RecentBits = 12;
    struct TRecent {
        std::uint32_t Color = 0;
        std::uint64_t Folds = ~std::uint64_t(0);
        TOctreeNode* Leaf = nullptr;
    };
    std::vector<TRecent> recent(std::size_t(1) << RecentBits);
    for (int row = 0; row < height; ++row) {
        const auto* pixel = static_cast<const std::uint8_t*>(reader.RowAt(row));
        for (int x = 0; x < width; ++x, pixel += 3) {
            // A colour whose leaf is known makes no node, so the tree is as it was and nothing
            // is folded.
            const std::uint32_t color = std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
            TOctreeNode* leaf = LeafTable[TableIndex(color)];
            TRecent& seen = recent[(color * 2654435761u) >> (32 - RecentBits)];
            if (leaf == nullptr && seen.Color == color && seen.Folds == Folds)
                leaf = seen.Leaf;
            if (leaf != nullptr && Leaves <= ColorLimit) {
                ++leaf->SampleCount;
                leaf->RedTotal += pixel[2];
                leaf->GreenTotal += pixel[1];
                leaf->BlueTotal += pixel[0];
                continue;
            }
            leaf = Insert(pixel[2], pixel[1], pixel[0]);
            seen = {color, Folds, leaf};
            while (Leaves > ColorLimit && ReduceOnce()) {
            }
        }
    }
}

namespace {

void CollectLeaves(const TOctreeNode& node, TRGBQuad* table, int& count)
{
    if (node.Leaf) {
        TRGBQuad& entry = table[count++];
        if (node.SampleCount > 0) {
            entry.rgbRed = std::uint8_t(node.RedTotal / node.SampleCount);
            entry.rgbGreen = std::uint8_t(node.GreenTotal / node.SampleCount);
            entry.rgbBlue = std::uint8_t(node.BlueTotal / node.SampleCount);
        } else {
            entry.rgbRed = entry.rgbGreen = entry.rgbBlue = 0;
        }
        entry.rgbReserved = 0;
        return;
    }
    for (const auto& child : node.Children)
        if (child)
            CollectLeaves(*child, table, count);
}

} // namespace

int TColorQuantizer::CollectColors(TRGBQuad* table) const
{
    int count = 0;
    if (Root)
        CollectLeaves(*Root, table, count);
    return count;
}

TPaletteHandle BuildOptimizedPalette(TDIBReader& reader, int colorCount, int treeDepth, bool keepSystemColors)
{
    if (!keepSystemColors && (colorCount < 1 || colorCount > 256))
        throw GIFException(GIFMessages::InvalidPaletteSize);

    std::vector<TPaletteEntry> entries(256, TPaletteEntry{0, 0, 0, PC_NOCOLLAPSE});
    int entryCount = colorCount;
    int start = 0;
    if (keepSystemColors) {
        // The first ten static colours open the palette and the last ten close it; the picture
        // gets the 236 entries between them.
        const auto& system = DefaultPalette().Entries;
        std::copy(system.begin(), system.begin() + 10, entries.begin());
        std::copy(system.begin() + 10, system.begin() + 20, entries.begin() + 246);
        colorCount = 236;
        start = 10;
        entryCount = 256;
    }

    TRGBQuad table[256];
    int collected;
    {
        TColorQuantizer quantizer(colorCount, treeDepth);
        quantizer.FeedImage(reader);
        collected = std::min(quantizer.CollectColors(table), colorCount);
    }
    for (int i = 0; i < collected; ++i)
        entries[std::size_t(start + i)] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};

    entries.resize(std::size_t(entryCount));
    return std::make_unique<TPalette>(std::move(entries));
}

TPaletteHandle BuildOptimizedPaletteFromBitmap(TBitmap& bitmap, int colorCount, int treeDepth, bool keepSystemColors)
{
    // A size no palette can have is refused before the caller's bitmap is converted.
    if (!keepSystemColors && (colorCount < 1 || colorCount > 256))
        throw GIFException(GIFMessages::InvalidPaletteSize);
    TDIBReader reader(&bitmap, TPixelFormat::pf24bit);
    return BuildOptimizedPalette(reader, colorCount, treeDepth, keepSystemColors);
}

} // namespace animora
