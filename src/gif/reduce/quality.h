// The quality reduction: a second way from a 24-bit picture to at most 256 colours, beside
// ReduceToPalette, that spends a little more time for a closer picture.
//
// - The palette starts from the octree (no fixed colours) and is refined by weighted k-means
//   (Lloyd iterations) on a histogram of the picture's colours until it stops moving. A picture
//   of at most 256 colours simply gets those colours.
// - Error diffusion (Floyd-Steinberg weights, serpentine) with the error damped and limited, and
//   no diffusion where it only adds noise: where a pixel's own nearest colour is already close,
//   and less across strong edges.
// - Frames of an animation reduced one after another by the same TQualityReducer keep the
//   previous palette when it serves the new frame, and the pixels that changed in it, almost as
//   well as the frame's own palette; pixels that did not change keep their index, so still
//   areas do not flicker; identical consecutive frames get identical indexes.
#pragma once

#include "gif/reduce/still.h"
#include "platform/bitmap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace animora {

struct TQualityColor {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    friend constexpr bool operator==(const TQualityColor&, const TQualityColor&) = default;
};

// The colour distance of the quality path: squared differences weighted per channel.
struct TColorWeights {
    int Red = 1, Green = 1, Blue = 1;
};
// The weights the quality path chooses each pixel's entry by, and those its palette is refined
// by (both chosen by measured PSNR and SSIM, see bench/).
TColorWeights QualityColorWeights();
TColorWeights PaletteColorWeights();

struct TLZWFitOptions;
// How the quality path fits the indexes of pixels mapped without dithering to the LZW coder
// (FitIndexesToLZW, gif/reduce/lzwfit.h).
TLZWFitOptions QualityFitOptions();

inline std::int64_t WeightedDistance(const TColorWeights& w, int r1, int g1, int b1, int r2, int g2, int b2)
{
    const int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return std::int64_t(w.Red) * dr * dr + std::int64_t(w.Green) * dg * dg + std::int64_t(w.Blue) * db * db;
}

// The exact nearest palette entry by a weighted distance, lowest index among equally near ones:
// always the answer of an exhaustive search (Exhaustive), found by searching only the entries
// that can be nearest to some colour of the small cube the colour lies in. For a palette of at
// most 256 entries and weights of at most 16 in all.
class TNearestColorSearch {
public:
    // Cubes of 2^cellShift levels per channel (1 to 7): smaller cubes have shorter lists but cost
    // more to list when many of them are asked. `remember` keeps the answers for colours asked
    // again (see CacheBits), which pays when colours repeat.
    TNearestColorSearch(const std::vector<TQualityColor>& palette, TColorWeights weights, int cellShift = 4,
                        bool remember = true);

    int Nearest(int red, int green, int blue);
    // The same answer by comparing every entry.
    static int Exhaustive(const std::vector<TQualityColor>& palette, TColorWeights weights, int red, int green,
                          int blue);

private:
    void BuildCell(int cell, int redCell, int greenCell, int blueCell);

    std::vector<TQualityColor> Palette;
    TColorWeights Weights;
    int CellShift;
    int CellsPerAxis;
    bool Remember;
    std::vector<std::int32_t> CellStart;
    std::vector<std::uint16_t> CellCount;
    // The candidates of all cubes listed so far, each cube's a run padded to a multiple of 4:
    // red and green, blue and zero as pairs of 16-bit numbers, and the entry's index.
    std::vector<std::int16_t> RedGreen, BlueZero;
    std::vector<std::int32_t> Index;
    std::vector<std::uint8_t> Listed; // scratch
    // Per channel and slab of cubes, per entry (padded to a multiple of 4): the weighted squared
    // distance to the slab's farthest and nearest level.
    std::size_t Padded = 0;
    std::vector<std::int32_t> Far, Near;
    static constexpr std::int32_t PaddingDistance = std::int32_t(1) << 28;
    // The colours asked last, by a hash of the colour: an error-diffused picture asks for the same
    // colours again and again, and a hit skips the candidate list.
    static constexpr int CacheBits = 14;
    std::vector<std::uint32_t> CacheColor;
    std::vector<std::uint8_t> CacheIndex;
};

// The colours of a picture, gathered in bins of 7 bits per channel: each bin's pixel count and
// mean colour, so a bin stands for its pixels.
struct TColorHistogram {
    struct TBin {
        double Red = 0, Green = 0, Blue = 0; // mean colour
        double Count = 0;
    };
    std::vector<TBin> Bins;
    double Total = 0; // the sum of the counts
};
// With `favourSmoothAreas` a pixel counts less the more its neighbourhood varies in brightness
// (1 where it is flat), and the means are weighed by that too.
TColorHistogram BuildColorHistogram(const TBitmap& picture24, bool favourSmoothAreas = false);

// The sum over the histogram of count x weighted distance from each bin's mean to its nearest
// palette entry: the error k-means makes smaller.
double PaletteError(const TColorHistogram& histogram, const std::vector<TQualityColor>& palette, TColorWeights weights);

// The octree palette of the picture (up to `colorCount` colours, no fixed colours).
std::vector<TQualityColor> OctreePalette(TBitmap& picture24, int colorCount);

// Lloyd iterations from `start` on the histogram until the palette settles (or a few rounds);
// then one entry in `relocatedShare` (none for 0) moves from where it helps least to the
// costliest colours, and a few more rounds follow. The result's PaletteError is never larger than
// that of `start`; where `error` is given, it receives that PaletteError.
std::vector<TQualityColor> RefinePalette(const TColorHistogram& histogram, std::vector<TQualityColor> start,
                                         TColorWeights weights, double* error = nullptr,
                                         std::size_t relocatedShare = 12);

// What a frame's own palette is, worked out from its picture alone: the part of a reduction that
// does not depend on the frames before it, so that it can be done for several frames at once.
struct TQualityAnalysis {
    // A picture of at most 256 colours: those colours; otherwise the refined octree palette.
    std::vector<TQualityColor> Palette;
    bool FewColors = false;
    // For a picture of more colours: its histogram, the weights the palette was refined by and
    // the error of Palette on the histogram by those weights.
    TColorHistogram Histogram;
    TColorWeights Weights;
    double PaletteError = 0;
};
// Converts `source` to 24 bits in place. The palette has at most `maxColors` entries (1 to 256).
TQualityAnalysis AnalyseForQuality(TBitmap& source, int maxColors = 256);

// Reduces the frames of one animation in order. Each call converts `source` to 24 bits in place
// and returns a new 8-bit bitmap whose colour table holds exactly the colours used. An analysis
// of the same picture made beforehand (AnalyseForQuality) saves that part; the result is the same
// with or without it. So does `alone`, the picture reduced beforehand by a reducer of its own
// with the same analysis: a frame that takes nothing over from the frame before it gets exactly
// that, so the frames of an animation can be reduced on several threads and only the few that
// keep something of the frame before are reduced again in order.
// How the frames after the first write the pixels that did not change:
// - Written: with an index of their own, as every other pixel;
// - Transparent: as transparent, showing what the frame before left on screen, when there are
//   enough of them (WritesStillAsTransparent). Palettes then take at most
//   TransparentStillEntries entries, so that one is free for it, and a frame that has such
//   pixels gets one entry more than its palette, the transparent one (TransparentIndex). The
//   frames must be shown one over the other, each left on screen.
enum class TStillPixels { Written, Transparent };
constexpr int TransparentStillEntries = 255;

class TQualityReducer {
public:
    // Every frame's palette holds at most `maxColors` entries (1 to 256), and with
    // TStillPixels::Transparent at most TransparentStillEntries.
    explicit TQualityReducer(int maxColors = 256, TStillPixels still = TStillPixels::Written)
        : Still(still),
          MaxColors(still == TStillPixels::Transparent ? std::min(maxColors, TransparentStillEntries) : maxColors)
    {
    }
    // The most entries a palette of this reducer holds, as AnalyseForQuality takes it.
    int PaletteLimit() const { return MaxColors; }

    std::unique_ptr<TBitmap> Reduce(TBitmap& source, const TQualityAnalysis* analysis = nullptr,
                                    const TBitmap* alone = nullptr);

    // True when the last Reduce kept the palette of the frame before it.
    bool KeptPalette() const { return Kept; }
    // The index the last Reduce gave the pixels that show what the frame before left on screen,
    // which the frame must declare transparent; -1 when there are none (TStillPixels).
    int TransparentIndex() const { return Transparent; }
    // The screen no longer shows the last picture Reduce gave (the caller drew another frame, or
    // a frame with transparency of its own, or disposed of it): the next frame writes every pixel.
    void ForgetScreen() { Screen.Forget(); }

private:
    // The indexes of `source` by error diffusion with the palette; the pixels that did not
    // change keep their index when the palette is kept, or with `shownAgain` take the
    // transparent index (one beyond the palette) and the colour on screen.
    std::vector<std::uint8_t> Dither(const TBitmap& source, const std::vector<std::uint8_t>& unchanged,
                                     bool shownAgain) const;
    // Every pixel that shows the colour on screen takes the transparent index too.
    void ShowScreenColors(std::vector<std::uint8_t>& indexes, int transparent) const;
    // `indexes` with every pixel of the transparent index given the nearest entry to the colour
    // on screen there.
    std::vector<std::uint8_t> WithScreenColors(const std::vector<std::uint8_t>& indexes) const;

    TStillPixels Still;
    int MaxColors;
    std::vector<TQualityColor> Palette;
    // The previous frame: its 24-bit pixels (blue, green, red) and its indexes, both
    // width x height, to find the pixels that did not change.
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> PreviousPixels;
    std::vector<std::uint8_t> PreviousIndexes;
    bool Kept = false;
    // What the animation shows after the last frame, for TStillPixels::Transparent, and the
    // last frame's transparent index.
    TStillScreen Screen;
    int Transparent = -1;
};

// One picture, no animation around it.
std::unique_ptr<TBitmap> ReduceToPaletteQuality(TBitmap& source);

} // namespace animora
