// The octree colour quantizer: chooses up to N palette colours for a picture.
//
// Every pixel goes into a tree of depth 8 whose levels split red, green and blue one bit at a
// time, most significant bit first. Whenever the tree holds more leaves than the palette may
// have, the most recently created branch of the deepest level that still has branches is folded
// into one leaf. At the end each leaf's average colour becomes a palette colour, in tree order.
#pragma once

#include "gif/reduce/dib.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace animora {

class TOctreeNode {
public:
    // A node of level `level` in a tree of depth `treeDepth`: a leaf at the tree's depth,
    // otherwise a branch put at the front of its level's list of reducible nodes.
    TOctreeNode(int level, int treeDepth, std::int32_t& leafCount, std::array<TOctreeNode*, 8>& reducibleByLevel);

    TOctreeNode(const TOctreeNode&) = delete;
    TOctreeNode& operator=(const TOctreeNode&) = delete;

    bool Leaf = false;
    // Pixel count and channel sums of a leaf. They are 64 bits wide, so a leaf can gather any
    // picture whole.
    std::int64_t SampleCount = 0;
    std::int64_t RedTotal = 0;
    std::int64_t GreenTotal = 0;
    std::int64_t BlueTotal = 0;
    // The next branch of the same level in the list of reducible nodes; none for leaves.
    TOctreeNode* NextReducible = nullptr;
    // A colour that passes through the node (red << 16 | green << 8 | blue): its top bits name
    // the node's place in the tree.
    std::uint32_t PathColor = 0;
    // Child i holds the colours whose bits at this level are red << 2 | green << 1 | blue.
    std::array<std::unique_ptr<TOctreeNode>, 8> Children;
};

class TColorQuantizer {
public:
    // `colorLimit` is the largest number of leaves the tree may keep; `treeDepth` the level at
    // which nodes are made as leaves (8 for full colour; a tree cannot split more than 8 bits,
    // so deeper asks are taken as 8).
    TColorQuantizer(int colorLimit, int treeDepth);
    ~TColorQuantizer();

    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Inserts every pixel behind a 24-bit reader, top row first, left to right, keeping the leaf
    // count within the limit after each pixel. A reader of another row format fails with
    // GIFException "Unsupported PixelFormat".
    void FeedImage(TDIBReader& reader);
    // Inserts one colour and folds the tree until it is within the limit again.
    void AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Writes one colour per leaf, in tree order (children 0 to 7, depth first), each the leaf's
    // truncated average; returns how many were written. `table` has room for ColorLimit entries.
    int CollectColors(TRGBQuad* table) const;

    std::unique_ptr<TOctreeNode> Root;
    std::int32_t Leaves = 0;
    // Per level, the most recently created branch first.
    std::array<TOctreeNode*, 8> ReducibleByLevel{};
    std::int32_t ColorLimit;
    std::int32_t TreeDepth;

private:
    // Folds the most recently created branch of the deepest level that has one; false when the
    // tree has no branch left.
    bool ReduceOnce();
    // Inserts one colour without folding; returns the leaf that took it.
    TOctreeNode* Insert(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // How many branches have been folded: a fold ends the leaves below it.
    std::uint64_t Folds = 0;

    // The leaf of every colour whose leaf lies within the top TableLevels levels, by the colour's
    // top TableLevels bits per channel; none where the leaf lies deeper. Photographs fold their
    // trees up to about level 3, so nearly every pixel finds its leaf here in one read instead
    // of walking the tree. Leaves that high are only made by folding (or by a shallow tree),
    // and a fold rewrites the entries of the leaf it makes, so no entry outlives its leaf.
    static constexpr int TableLevels = 4;
    std::vector<TOctreeNode*> LeafTable;
    static std::size_t TableIndex(std::uint32_t color)
    {
        constexpr int drop = 8 - TableLevels;
        constexpr std::uint32_t mask = (1u << TableLevels) - 1;
        return std::size_t((color >> (16 + drop) & mask) << (2 * TableLevels) |
                           (color >> (8 + drop) & mask) << TableLevels | (color >> drop & mask));
    }
    // Points the entries of every colour that reaches `leaf`, a leaf of level `level`
    // (at most TableLevels), to it.
    void TableLeaf(TOctreeNode* leaf, int level);
};

// A palette of `colorCount` entries for the picture behind a 24-bit reader: its quantized
// colours in tree order, then black (no-collapse) up to the end. With `keepSystemColors` the 20
// static system colours frame 236 quantized colours instead: entries 0-9 and 246-255, 256 in
// all, whatever `colorCount` says. Without them `colorCount` must be 1 to 256, else
// GIFException "Palette size must be from 1 to 256 colors". The caller owns the palette.
TPaletteHandle BuildOptimizedPalette(TDIBReader& reader, int colorCount, int treeDepth, bool keepSystemColors);
// The same for a bitmap, through a 24-bit reader of its own: the bitmap is converted to 24 bits
// in place.
TPaletteHandle BuildOptimizedPaletteFromBitmap(TBitmap& bitmap, int colorCount, int treeDepth, bool keepSystemColors);

} // namespace animora
