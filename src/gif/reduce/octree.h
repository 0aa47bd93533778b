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

    // The leaf the last colour went into, and which colours reach it: those whose bits under
    // LastMask equal LastColor's (the leaf's level's top bits of each channel, as red << 16 |
    // green << 8 | blue). Neighbouring pixels mostly share a leaf, and a leaf stays where it is
    // until a fold, which forgets it.
    TOctreeNode* LastLeaf = nullptr;
    std::uint32_t LastColor = 0;
    std::uint32_t LastMask = 0;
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
