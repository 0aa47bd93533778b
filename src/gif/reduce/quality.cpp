#include "gif/reduce/quality.h"

#include "gif/messages.h"
#include "gif/reduce/dib.h"
#include "gif/reduce/lzwfit.h"
#include "gif/reduce/octree.h"
#include "gif/reduce/still.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace animora {

namespace {

// Error diffusion settings, chosen by measured PSNR and SSIM and a look at zoomed crops of
// photos, gradients and flat graphics (bench/quality_bench.sh):
// - the diffused error is damped to this share, so that noise does not build up into specks
//   of far-off colours;
constexpr float ErrorDamping = 0.75f;
// - the error a pixel carries is limited to this many levels per channel;
constexpr float ErrorLimit = 8.0f;
// - a pixel whose own colour is at most this (weighted squared) distance from its nearest entry
//   takes that entry and passes no error on: dithering there only adds noise. That holds in flat
//   areas (the pixel as its neighbours FlatReach away across and down); inside a gradient a pixel
//   that took an entry 5 levels off and dropped its error would start a flat band with a
//   dithered seam, so there only pixels within GradientDistance of an entry take it. Measured
//   with ssimulacra2 and butteraugli, which follow what people see (bench/quality_bench.sh);
//   PSNR and SSIM, which reward flat bands, fall by up to 0.9 dB and 0.012 on smooth renders;
constexpr std::int64_t FlatDistance = 75;     // 5 levels in each channel
constexpr std::int64_t GradientDistance = 12; // 2 levels in each channel
constexpr int FlatReach = 4;
// - across edges (the largest brightness step to a neighbour, in levels) the error is spread
//   less: fully below EdgeLow, down to EdgeKeep of it at EdgeHigh and beyond.
constexpr int EdgeLow = 24;
constexpr int EdgeHigh = 96;
constexpr float EdgeKeep = 0.25f;
// A palette that served the previous frame is kept when its error on the new frame is at most
// this much above the new frame's own refined palette, plus an allowance per pixel (one level
// squared per channel) so that a palette that fits a frame very closely is not dropped for a
// difference nobody can see.
constexpr double KeepPaletteTolerance = 1.03;
constexpr double KeepPaletteAllowance = 3.0;
// The same test is made again on the pixels that changed since the previous frame alone, each by
// its nearest entry: where only a small object moves, its error is lost in the whole picture's,
// and a palette that does not hold its colours would give it speckles of far-off colours. The
// tolerance is wider than the whole picture's: on a few hundred pixels two palettes refined on
// nearly the same picture differ by up to a fifth, which nobody sees.
constexpr double KeepChangedTolerance = 1.25;
constexpr double KeepChangedAllowance = 3.0;
// Lloyd iterations stop when the palette stops moving, when a round gains less than MinGain of
// the error, or after a number of rounds: FirstRounds from the octree's palette, then, after the
// relocation below, SettleRounds. The relocation does more for the palette than long runs of
// rounds do. Measured on photos and renders against 10 rounds before and after a relocation of
// one entry in 24: 2 and 3 rounds with one entry in 12 relocated take 30 % less work for 0.05
// to 0.2 dB and SSIM 0.0005 to 0.001 more, the files up to 2.5 % larger; one in 8 gained more
// and made photos' files nearly as large as gifski's, one in 24 lost up to 0.35 dB.
constexpr double MinGain = 0.005;
constexpr int FirstRounds = 2;
constexpr int SettleRounds = 3;
// After the first rounds, one entry in RelocatedShare is moved from where it helps least to
// where the error is largest, and Lloyd runs again; RelocationPasses times at most.
constexpr int RelocationPasses = 1;
constexpr std::size_t RelocatedShare = 12;

// Bins of two levels per channel: coarser bins leave smooth areas, whose colours lie close
// together, too few distinct means to place entries between.
constexpr int HistogramBits = 7;
// A pixel counts in the histogram of the palette by 1 / (1 + v / SmoothVariance), with v the
// variance of the brightness of its 3 x 3 neighbourhood: errors show in smooth areas and hide in
// textured ones, so the palette spends its entries where they are seen.
constexpr float SmoothVariance = 16.0f;

// A picture whose refined palette has a mean error (weighted squared distance per pixel) of at
// most NearlyExact gets SmallPalette colours instead when their error stays at most CloseEnough
// (under a level in one channel): measured on flat graphics, a tenth smaller files at a PSNR
// still well above the peers'.
constexpr std::size_t SmallPalette = 128;
constexpr double NearlyExact = 0.1;
constexpr double CloseEnough = 0.6;
// Such a picture's palettes move fewer entries to where the error is largest: that error lies on
// edges, and chasing it spends bytes (measured on flat graphics: one entry in 12 made the files
// 2.6 % larger for 0.7 dB more, far above the peers already).
constexpr std::size_t NearlyExactRelocatedShare = 24;

// The indexes are then fitted to the LZW coder (FitIndexesToLZW): a pixel of a smooth area (no
// brightness step of more than SmoothStep levels to a neighbour) that was mapped without dithering
// may take an entry up to FitTolerance farther from its colour (weighted squared distance) where
// that continues a string the coder knows, each unit of extra error counted as FitErrorWeight
// pixels less of string. Measured on smooth gradients: a third smaller files for about 1 dB of
// PSNR; photos and renders only gain a little, at a few hundredths of a dB. The palettes refined
// on finer bins hold more entries in gradients, so the error counts for less than it did
// (0.15, was 0.3): the gradient set 60.0 kB -> 55.4 kB at 55.05 -> 54.36 dB; small renders
// 41.24 -> 41.22 dB, SSIM 0.9814 -> 0.9812. A larger FitTolerance gave larger files (the
// search's budget goes on continuations that lose).
constexpr int SmoothStep = 2;
constexpr std::int64_t FitTolerance = 10;
constexpr double FitErrorWeight = 0.15;

// The mean weight of a channel: a distance by `w` over this is on the scale of plain RGB.
double WeightScale(const TColorWeights& w)
{
    return (w.Red + w.Green + w.Blue) / 3.0;
}

int Luma(const std::uint8_t* bgr)
{
    return (29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2]) >> 8;
}

// Whether the pixel at x, y has the same colour as the pixels `reach` away from it across and
// down: a flat area, where dithering only adds noise, and not a slow gradient, whose steps lie
// further apart than the immediate neighbours.
bool FlatAround(const TBitmap& source, int x, int y, int reach)
{
    const auto* row = static_cast<const std::uint8_t*>(source.ScanLine(y));
    const std::uint8_t* p = row + 3 * x;
    const int left = std::max(x - reach, 0), right = std::min(x + reach, source.Width() - 1);
    const int up = std::max(y - reach, 0), down = std::min(y + reach, source.Height() - 1);
    const auto same = [p](const std::uint8_t* q) { return std::memcmp(p, q, 3) == 0; };
    return same(row + 3 * left) && same(row + 3 * right) &&
           same(static_cast<const std::uint8_t*>(source.ScanLine(up)) + 3 * x) &&
           same(static_cast<const std::uint8_t*>(source.ScanLine(down)) + 3 * x);
}

// The share of its error a pixel passes on: damped, and less across an edge (the largest
// brightness step to a neighbour; `p` is the pixel, the others its neighbours above and below,
// and those left and right when there are).
float ErrorShare(const std::uint8_t* p, const std::uint8_t* above, const std::uint8_t* below, bool left, bool right)
{
    const int l = Luma(p);
    int edge = std::max(std::abs(l - Luma(above)), std::abs(l - Luma(below)));
    if (left)
        edge = std::max(edge, std::abs(l - Luma(p - 3)));
    if (right)
        edge = std::max(edge, std::abs(l - Luma(p + 3)));
    float share = ErrorDamping;
    if (edge >= EdgeHigh)
        share *= EdgeKeep;
    else if (edge > EdgeLow)
        share *= 1.0f - (1.0f - EdgeKeep) * float(edge - EdgeLow) / float(EdgeHigh - EdgeLow);
    return share;
}

std::uint8_t ClampByte(float v)
{
    return std::uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v + 0.5f));
}

// The distinct colours of a picture in order of first appearance, when there are at most
// `limit` (up to 256); empty otherwise.
std::vector<TQualityColor> FewColors(const TBitmap& picture, std::size_t limit)
{
    constexpr std::uint32_t Free = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots(1024, Free);
    std::vector<TQualityColor> colors;
    for (int y = 0; y < picture.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(picture.ScanLine(y));
        std::uint32_t last = Free;
        for (int x = 0; x < picture.Width(); ++x, row += 3) {
            const std::uint32_t key = std::uint32_t(row[2]) << 16 | std::uint32_t(row[1]) << 8 | row[0];
            if (key == last)
                continue;
            last = key;
            std::uint32_t slot = (key * 2654435761u) >> 22;
            while (slots[slot] != Free && slots[slot] != key)
                slot = (slot + 1) & 1023;
            if (slots[slot] == key)
                continue;
            if (colors.size() == limit)
                return {};
            slots[slot] = key;
            colors.push_back({row[2], row[1], row[0]});
        }
    }
    return colors;
}

} // namespace

// Plain RGB distance for choosing each pixel's entry: measured against luma-heavy weights it
// gives the best PSNR, and with the palette below the best SSIM too (bench/quality_bench.sh).
TColorWeights QualityColorWeights()
{
    return {1, 1, 1};
}

TLZWFitOptions QualityFitOptions()
{
    TLZWFitOptions fit;
    fit.Tolerance = FitTolerance;
    fit.ErrorWeight = FitErrorWeight;
    fit.SmoothStep = SmoothStep;
    return fit;
}

// The palette is refined with green weighed most and blue least, close to the eye's share of
// each in brightness: the entries then follow brightness more closely, which lifted SSIM on
// photos and renders by 0.001 to 0.002 at a PSNR up to 0.1 dB lower. The pixels still choose
// among them by plain RGB distance (choosing by these weights too cost 0.3 dB). (1,1,1),
// (2,3,2), (2,3,1) and (3,6,1) were measured too.
TColorWeights PaletteColorWeights()
{
    return {2, 4, 1};
}

// ---------------------------------------------------------------------------------------------
// TNearestColorSearch

TNearestColorSearch::TNearestColorSearch(const std::vector<TQualityColor>& palette, TColorWeights weights,
                                         int cellShift, bool remember)
    : Palette(palette), Weights(weights), CellShift(std::clamp(cellShift, 1, 7)), CellsPerAxis(256 >> CellShift),
      Remember(remember)
{
    CellStart.assign(std::size_t(CellsPerAxis * CellsPerAxis * CellsPerAxis), -1);
    CellCount.assign(CellStart.size(), 0);
    // No colour has all 32 bits set, so that marks a free slot.
    if (Remember) {
        CacheColor.assign(std::size_t(1) << CacheBits, 0xFFFFFFFFu);
        CacheIndex.assign(CacheColor.size(), 0);
    }

    // For every channel and every slab of cubes along it, each entry's weighted squared distance
    // in that channel to the slab's farthest and nearest level: a cube's distances are the sums
    // of its three slabs'. The entries are padded to whole vectors with ones that are never near
    // and never set the bound.
    const std::size_t n = Palette.size();
    Padded = (n + 3) & ~std::size_t(3);
    const std::size_t slabs = std::size_t(CellsPerAxis);
    Far.assign(3 * slabs * Padded, PaddingDistance);
    Near.assign(Far.size(), PaddingDistance);
    const int size = 1 << CellShift;
    const int w[3] = {Weights.Red, Weights.Green, Weights.Blue};
    std::vector<std::int32_t> levels(n);
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < n; ++i)
            levels[i] = c == 0 ? Palette[i].Red : c == 1 ? Palette[i].Green : Palette[i].Blue;
        for (int slab = 0; slab < CellsPerAxis; ++slab) {
            const int lo = slab * size, hi = lo + size - 1;
            std::int32_t* far = Far.data() + (std::size_t(c) * slabs + std::size_t(slab)) * Padded;
            std::int32_t* near = Near.data() + (std::size_t(c) * slabs + std::size_t(slab)) * Padded;
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t v = levels[i];
                const std::int32_t f = std::max(v - lo, hi - v);
                const std::int32_t d = std::max(std::max(lo - v, v - hi), 0);
                far[i] = w[c] * f * f;
                near[i] = w[c] * d * d;
            }
        }
    }
}

void TNearestColorSearch::BuildCell(int cell, int redCell, int greenCell, int blueCell)
{
    // Every colour of the cube has an entry no farther than `bound`: the entry whose farthest
    // point of the cube is nearest. Only entries that come at least that near to the cube can be
    // nearest to one of its colours, ties included; they are listed in index order.
    const std::size_t slabs = std::size_t(CellsPerAxis);
    const std::size_t red = std::size_t(redCell) * Padded, green = (slabs + std::size_t(greenCell)) * Padded,
                      blue = (2 * slabs + std::size_t(blueCell)) * Padded;
    const std::int32_t *farRed = Far.data() + red, *farGreen = Far.data() + green, *farBlue = Far.data() + blue;
    const std::int32_t *nearRed = Near.data() + red, *nearGreen = Near.data() + green, *nearBlue = Near.data() + blue;
    const std::size_t start = Listed.size();
    Listed.resize(start + Padded);
    std::uint8_t* out = Listed.data() + start;
    std::size_t count = 0;
#if defined(__SSE2__)
    // Four entries at a time; the padding entries are never near and never set the bound.
    __m128i least = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < Padded; i += 4) {
        const __m128i far =
            _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(farRed + i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(farGreen + i))),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(farBlue + i)));
        const __m128i smaller = _mm_cmplt_epi32(far, least);
        least = _mm_or_si128(_mm_and_si128(smaller, far), _mm_andnot_si128(smaller, least));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), least);
    const std::int32_t bound = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
    const __m128i bounds = _mm_set1_epi32(bound);
    for (std::size_t i = 0; i < Padded; i += 4) {
        const __m128i near =
            _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nearRed + i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nearGreen + i))),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(nearBlue + i)));
        for (unsigned within = ~unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(near, bounds)))) & 0xFu;
             within != 0; within &= within - 1)
            out[count++] = std::uint8_t(i + unsigned(__builtin_ctz(within)));
    }
#else
    std::int32_t bound = std::numeric_limits<std::int32_t>::max();
    for (std::size_t i = 0; i < Padded; ++i)
        bound = std::min(bound, farRed[i] + farGreen[i] + farBlue[i]);
    for (std::size_t i = 0; i < Palette.size(); ++i) {
        out[count] = std::uint8_t(i);
        count += nearRed[i] + nearGreen[i] + nearBlue[i] <= bound ? 1 : 0;
    }
#endif
    // The list is padded to whole groups of four with copies of its last entry, which change
    // nothing about which is nearest.
    const std::size_t padded = (count + 3) & ~std::size_t(3);
    Listed.resize(start + padded);
    std::fill(Listed.begin() + std::ptrdiff_t(start + count), Listed.end(), Listed[start + count - 1]);
    const std::size_t first = RedGreen.size();
    RedGreen.resize(first + 2 * padded);
    BlueZero.resize(first + 2 * padded, 0);
    Index.resize(first / 2 + padded);
    for (std::size_t k = 0; k < padded; ++k) {
        const TQualityColor& c = Palette[Listed[start + k]];
        RedGreen[first + 2 * k] = c.Red;
        RedGreen[first + 2 * k + 1] = c.Green;
        BlueZero[first + 2 * k] = c.Blue;
        Index[first / 2 + k] = Listed[start + k];
    }
    Listed.resize(start);
    CellStart[std::size_t(cell)] = std::int32_t(first / 2);
    CellCount[std::size_t(cell)] = std::uint16_t(padded);
}

namespace {

// The least key (weighted squared distance x 256 + index) of `count` candidates, a multiple of 4:
// the nearest of them, and among equally near ones the one with the lowest index. Each candidate's
// red and green and its blue and a zero are pairs of 16-bit numbers. Weights of up to 16 in all
// keep the key below 2^31.
std::int32_t LeastKey(const std::int16_t* redGreen, const std::int16_t* blueZero, const std::int32_t* index,
                      std::size_t count, int red, int green, int blue, const TColorWeights& w)
{
#if defined(__SSE2__)
    // Four candidates at a time, each pair's weighted squares summed by one multiply-add.
    const __m128i wantRedGreen = _mm_set1_epi32(std::int32_t(std::uint32_t(green) << 16 | std::uint32_t(red)));
    const __m128i wantBlue = _mm_set1_epi32(blue);
    const __m128i weightRedGreen = _mm_set1_epi32(std::int32_t(std::uint32_t(w.Green) << 16 | std::uint32_t(w.Red)));
    const __m128i weightBlue = _mm_set1_epi32(w.Blue);
    const auto* pairs = reinterpret_cast<const __m128i*>(redGreen);
    const auto* blues = reinterpret_cast<const __m128i*>(blueZero);
    const auto* indexes = reinterpret_cast<const __m128i*>(index);
    __m128i keys = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (std::size_t k = 0; k < count / 4; ++k) {
        const __m128i dRedGreen = _mm_sub_epi16(wantRedGreen, _mm_loadu_si128(pairs + k));
        const __m128i dBlue = _mm_sub_epi16(wantBlue, _mm_loadu_si128(blues + k));
        const __m128i distance = _mm_add_epi32(_mm_madd_epi16(dRedGreen, _mm_mullo_epi16(dRedGreen, weightRedGreen)),
                                               _mm_madd_epi16(dBlue, _mm_mullo_epi16(dBlue, weightBlue)));
        const __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 8), _mm_loadu_si128(indexes + k));
        const __m128i smaller = _mm_cmplt_epi32(key, keys);
        keys = _mm_or_si128(_mm_and_si128(smaller, key), _mm_andnot_si128(smaller, keys));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), keys);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
#else
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (std::size_t k = 0; k < count; ++k) {
        const int dr = red - redGreen[2 * k], dg = green - redGreen[2 * k + 1], db = blue - blueZero[2 * k];
        best = std::min(best, (w.Red * dr * dr + w.Green * dg * dg + w.Blue * db * db) << 8 | index[k]);
    }
    return best;
#endif
}

} // namespace

int TNearestColorSearch::Nearest(int red, int green, int blue)
{
    if (Palette.empty())
        return -1;
    const auto color = std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | std::uint32_t(blue);
    const std::size_t slot = (color * 2654435761u) >> (32 - CacheBits);
    if (Remember && CacheColor[slot] == color)
        return CacheIndex[slot];
    const int rc = red >> CellShift, gc = green >> CellShift, bc = blue >> CellShift;
    const int cell = (rc * CellsPerAxis + gc) * CellsPerAxis + bc;
    if (CellStart[std::size_t(cell)] < 0)
        BuildCell(cell, rc, gc, bc);
    const std::size_t first = std::size_t(CellStart[std::size_t(cell)]);
    const std::size_t count = CellCount[std::size_t(cell)];
    const std::int32_t best = LeastKey(RedGreen.data() + 2 * first, BlueZero.data() + 2 * first, Index.data() + first,
                                       count, red, green, blue, Weights);
    if (Remember) {
        CacheColor[slot] = color;
        CacheIndex[slot] = std::uint8_t(best & 0xFF);
    }
    return int(best & 0xFF);
}

int TNearestColorSearch::Exhaustive(const std::vector<TQualityColor>& palette, TColorWeights weights, int red,
                                    int green, int blue)
{
    int bestIndex = -1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::int64_t d =
            WeightedDistance(weights, red, green, blue, palette[i].Red, palette[i].Green, palette[i].Blue);
        if (d < best) {
            best = d;
            bestIndex = int(i);
        }
    }
    return bestIndex;
}

// ---------------------------------------------------------------------------------------------
// Histogram and palette

namespace {

// The weight of each pixel of row y in the histogram: 1 / (1 + v / SmoothVariance), with v the
// variance of the brightness of its 3 x 3 neighbourhood, the picture's edge rows and columns
// repeated beyond it. The sums are of whole numbers below 2^24, exact in any order.
class TSmoothWeights {
public:
    TSmoothWeights(const TBitmap& picture)
        : Picture(picture), Width(picture.Width()), Height(picture.Height()), Stride(std::size_t(Width) + 2)
    {
        Brightness.resize(3 * Stride);
        Weight.resize(std::size_t(Width));
        Sum.resize(Stride);
        Squares.resize(Stride);
        Fill(-1, 0);
        Fill(0, 1);
    }

    // Row y's weights; rows are asked for in order from the top.
    const float* Row(int y)
    {
        Fill(y + 1, std::size_t(y + 2) % 3);
        // The columns' sums over the three rows, then each pixel's over three columns.
        const std::uint16_t *a = Brightness.data(), *b = a + Stride, *c = b + Stride;
        std::size_t x = 0;
#if defined(__SSE2__)
        // Eight columns at a time: the levels and their squares (at most 255 and 65025) fit in
        // 16 bits, their sums over three rows are taken in 32.
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= Stride; x += 8) {
            const __m128i la = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i lb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            const __m128i lc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(la, lb), lc);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Sum.data() + x), _mm_unpacklo_epi16(sum, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Sum.data() + x + 4), _mm_unpackhi_epi16(sum, zero));
            const __m128i sa = _mm_mullo_epi16(la, la), sb = _mm_mullo_epi16(lb, lb), sc = _mm_mullo_epi16(lc, lc);
            const __m128i low = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(sa, zero), _mm_unpacklo_epi16(sb, zero)),
                                              _mm_unpacklo_epi16(sc, zero));
            const __m128i high =
                _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(sa, zero), _mm_unpackhi_epi16(sb, zero)),
                              _mm_unpackhi_epi16(sc, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Squares.data() + x), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Squares.data() + x + 4), high);
        }
#endif
        for (; x < Stride; ++x) {
            Sum[x] = std::uint32_t(a[x]) + b[x] + c[x];
            Squares[x] = std::uint32_t(a[x]) * a[x] + std::uint32_t(b[x]) * b[x] + std::uint32_t(c[x]) * c[x];
        }
        x = 0;
#if defined(__SSE2__)
        // Four pixels at a time, with the same single-precision operations as below.
        const __m128 nine = _mm_set1_ps(9.0f), one = _mm_set1_ps(1.0f), smooth = _mm_set1_ps(SmoothVariance);
        const __m128 zeroFloat = _mm_setzero_ps();
        for (; x + 4 <= std::size_t(Width); x += 4) {
            const auto window = [&](const std::vector<std::uint32_t>& v) {
                const auto* p = reinterpret_cast<const __m128i*>(v.data() + x);
                const __m128i s3 =
                    _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(p),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + x + 1))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + x + 2)));
                return _mm_cvtepi32_ps(s3);
            };
            const __m128 sum = window(Sum), squares = window(Squares);
            const __m128 mean = _mm_div_ps(sum, nine);
            const __m128 variance =
                _mm_max_ps(_mm_sub_ps(_mm_div_ps(squares, nine), _mm_mul_ps(mean, mean)), zeroFloat);
            _mm_storeu_ps(Weight.data() + x, _mm_div_ps(one, _mm_add_ps(one, _mm_div_ps(variance, smooth))));
        }
#endif
        for (; x < std::size_t(Width); ++x) {
            const float sum = float(Sum[x] + Sum[x + 1] + Sum[x + 2]);
            const float squares = float(Squares[x] + Squares[x + 1] + Squares[x + 2]);
            const float variance = std::max(0.0f, squares / 9.0f - (sum / 9.0f) * (sum / 9.0f));
            Weight[x] = 1.0f / (1.0f + variance / SmoothVariance);
        }
        return Weight.data();
    }

private:
    // The brightness of row y (clamped to the picture) into slot `slot` of three.
    void Fill(int y, std::size_t slot)
    {
        const auto* p = static_cast<const std::uint8_t*>(Picture.ScanLine(std::clamp(y, 0, Height - 1)));
        std::uint16_t* out = Brightness.data() + slot * Stride;
        for (int x = 0; x < Width; ++x)
            out[x + 1] = std::uint16_t(Luma(p + 3 * x));
        out[0] = out[1];
        out[Width + 1] = out[Width];
    }

    const TBitmap& Picture;
    int Width, Height;
    std::size_t Stride;
    std::vector<std::uint16_t> Brightness; // three rows, one column of margin on both sides
    std::vector<std::uint32_t> Sum, Squares;
    std::vector<float> Weight;
};

// The sums of the bins a picture uses, found through a hash table that grows with them, so that
// a picture of few colours does not pay for clearing a slot for every possible bin.
class TBinSums {
public:
    struct TSums {
        double Count = 0, Red = 0, Green = 0, Blue = 0;
    };

    TBinSums() { Resize(12); }

    TSums& operator[](std::uint32_t bin)
    {
        std::size_t at = Slot(bin);
        while (Keys[at] != bin) {
            if (Keys[at] == Free) {
                if (2 * (Sums.size() + 1) > Keys.size()) {
                    Resize(Bits + 1);
                    at = Slot(bin);
                    continue;
                }
                Keys[at] = bin;
                Slots[at] = std::uint32_t(Sums.size());
                Sums.emplace_back();
                Used.push_back(std::uint64_t(bin) << 32 | Slots[at]);
                break;
            }
            at = (at + 1) & (Keys.size() - 1);
        }
        return Sums[Slots[at]];
    }

    // The bins in the order of their numbers, as the refinement's sums depend on it.
    TColorHistogram Histogram()
    {
        SortByBin();
        TColorHistogram histogram;
        histogram.Bins.reserve(Used.size());
        for (const std::uint64_t used : Used) {
            const TSums& s = Sums[std::size_t(used & 0xFFFFFFFFu)];
            const double n = s.Count;
            histogram.Bins.push_back({s.Red / n, s.Green / n, s.Blue / n, n});
            histogram.Total += n;
        }
        return histogram;
    }

private:
    std::size_t Slot(std::uint32_t bin) const { return (bin * 2654435761u) >> (32 - Bits); }

    // Sorts Used by bin number (the bin numbers are distinct): three passes of a radix sort over
    // its 21 bits, far quicker than comparing for the tens of thousands of bins of a photograph.
    void SortByBin()
    {
        constexpr int DigitBits = 7;
        std::vector<std::uint64_t> other(Used.size());
        for (int shift = 32; shift < 32 + 3 * HistogramBits; shift += DigitBits) {
            std::array<std::size_t, (1u << DigitBits) + 1> start{};
            for (const std::uint64_t used : Used)
                ++start[((used >> shift) & ((1u << DigitBits) - 1)) + 1];
            for (std::size_t d = 1; d < start.size(); ++d)
                start[d] += start[d - 1];
            for (const std::uint64_t used : Used)
                other[start[(used >> shift) & ((1u << DigitBits) - 1)]++] = used;
            Used.swap(other);
        }
    }

    // A table of 2^bits slots, holding the bins so far.
    void Resize(int bits)
    {
        Bits = bits;
        Keys.assign(std::size_t(1) << Bits, Free);
        Slots.resize(Keys.size());
        for (const std::uint64_t used : Used) {
            std::size_t at = Slot(std::uint32_t(used >> 32));
            while (Keys[at] != Free)
                at = (at + 1) & (Keys.size() - 1);
            Keys[at] = std::uint32_t(used >> 32);
            Slots[at] = std::uint32_t(used & 0xFFFFFFFFu);
        }
    }

    static constexpr std::uint32_t Free = 0xFFFFFFFFu;
    int Bits = 0;
    std::vector<std::uint32_t> Keys, Slots;
    std::vector<TSums> Sums;
    std::vector<std::uint64_t> Used; // bin number and slot
};

} // namespace

TColorHistogram BuildColorHistogram(const TBitmap& picture, bool favourSmoothAreas)
{
    const int shift = 8 - HistogramBits;
    const int width = picture.Width(), height = picture.Height();
    TBinSums bins;
    std::optional<TSmoothWeights> smooth;
    const std::vector<float> ones(std::size_t(std::max(width, 0)), 1.0f);
    if (favourSmoothAreas && width > 0)
        smooth.emplace(picture);
    for (int y = 0; y < height; ++y) {
        const auto* p = static_cast<const std::uint8_t*>(picture.ScanLine(y));
        const float* weight = smooth ? smooth->Row(y) : ones.data();
        for (int x = 0; x < width; ++x, p += 3) {
            const std::uint32_t bin = std::uint32_t(p[2] >> shift) << (2 * HistogramBits) |
                                      std::uint32_t(p[1] >> shift) << HistogramBits | std::uint32_t(p[0] >> shift);
            TBinSums::TSums& s = bins[bin];
            const double w = weight[x];
            s.Count += w;
            s.Red += w * p[2];
            s.Green += w * p[1];
            s.Blue += w * p[0];
        }
    }
    return bins.Histogram();
}

namespace {

// The nearest entry of each bin (by its mean rounded to whole levels) and the error it adds.
struct TAssignment {
    std::vector<int> Entry;
    std::vector<double> Cost;
    double Error = 0;
};

// For every entry, the weighted squared distance to its nearest other entry (the largest value
// of std::int64_t for an entry alone).
std::vector<std::int64_t> NearestOtherDistances(const std::vector<TQualityColor>& palette, TColorWeights w)
{
    const std::size_t n = palette.size();
    std::vector<std::int64_t> nearest(n, std::numeric_limits<std::int64_t>::max());
#if defined(__SSE2__)
    // In floats, four entries at a time: the distances are whole numbers below 2^24, which floats
    // hold exactly. The entries are padded to a multiple of four; the padding does not count,
    // nor does the entry itself.
    const std::size_t padded = (n + 3) & ~std::size_t(3);
    std::vector<float> red(padded, 0.0f), green(padded, 0.0f), blue(padded, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        red[i] = palette[i].Red;
        green[i] = palette[i].Green;
        blue[i] = palette[i].Blue;
    }
    const __m128 wr = _mm_set1_ps(float(w.Red)), wg = _mm_set1_ps(float(w.Green)), wb = _mm_set1_ps(float(w.Blue));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const __m128 r = _mm_set1_ps(red[i]), g = _mm_set1_ps(green[i]), b = _mm_set1_ps(blue[i]);
        const __m128i self = _mm_set1_epi32(int(i)), last = _mm_set1_epi32(int(n) - 1);
        __m128 best = infinity;
        for (std::size_t j = 0; j < padded; j += 4) {
            const __m128 dr = _mm_sub_ps(r, _mm_loadu_ps(red.data() + j));
            const __m128 dg = _mm_sub_ps(g, _mm_loadu_ps(green.data() + j));
            const __m128 db = _mm_sub_ps(b, _mm_loadu_ps(blue.data() + j));
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, _mm_mul_ps(dr, dr)), _mm_mul_ps(wg, _mm_mul_ps(dg, dg))),
                                  _mm_mul_ps(wb, _mm_mul_ps(db, db)));
            const __m128i index = _mm_add_epi32(lanes, _mm_set1_epi32(int(j)));
            const __m128 skip =
                _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(index, self), _mm_cmpgt_epi32(index, last)));
            d = _mm_or_ps(_mm_and_ps(skip, infinity), _mm_andnot_ps(skip, d));
            best = _mm_min_ps(best, d);
        }
        alignas(16) float lane[4];
        _mm_store_ps(lane, best);
        const float least = std::min(std::min(lane[0], lane[1]), std::min(lane[2], lane[3]));
        if (least != std::numeric_limits<float>::infinity())
            nearest[i] = std::int64_t(least);
    }
#else
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const std::int64_t d = WeightedDistance(w, palette[i].Red, palette[i].Green, palette[i].Blue,
                                                    palette[j].Red, palette[j].Green, palette[j].Blue);
            nearest[i] = std::min(nearest[i], d);
            nearest[j] = std::min(nearest[j], d);
        }
#endif
    return nearest;
}

// What a bin adds to the error when its pixels take `entry`.
inline double BinCost(const TColorHistogram::TBin& bin, const TQualityColor& entry, const TColorWeights& w)
{
    const double dr = bin.Red - entry.Red, dg = bin.Green - entry.Green, db = bin.Blue - entry.Blue;
    return bin.Count * (w.Red * dr * dr + w.Green * dg * dg + w.Blue * db * db);
}

// A bin's mean rounded to whole levels: the colour its nearest entry is searched for.
TQualityColor Rounded(const TColorHistogram::TBin& bin)
{
    return {std::uint8_t(bin.Red + 0.5), std::uint8_t(bin.Green + 0.5), std::uint8_t(bin.Blue + 0.5)};
}

TAssignment Assign(const TColorHistogram& histogram, const std::vector<TQualityColor>& palette, TColorWeights w,
                   const std::vector<int>* previous = nullptr)
{
    // A bin's previous entry is still its nearest, and the only one that near, when the bin is
    // less than half as far from it as the entry's nearest other entry (by the triangle
    // inequality, every other entry is then farther): in later rounds many bins are settled so
    // and skip the search. Squared: 4 d^2 < s^2.
    std::vector<std::int64_t> settled;
    if (previous != nullptr)
        settled = NearestOtherDistances(palette, w);
    // Cubes of 16 levels: with bins of two levels measured faster than larger cubes, whose
    // candidate lists grow long. Each bin is asked for once, so remembering answers does not pay.
    std::optional<TNearestColorSearch> search;
    TAssignment a;
    a.Entry.resize(histogram.Bins.size());
    a.Cost.resize(histogram.Bins.size());
    for (std::size_t i = 0; i < histogram.Bins.size(); ++i) {
        const TColorHistogram::TBin& bin = histogram.Bins[i];
        const TQualityColor p = Rounded(bin);
        int j = -1;
        if (previous != nullptr) {
            const int k = (*previous)[i];
            const TQualityColor& e = palette[std::size_t(k)];
            if (4 * WeightedDistance(w, p.Red, p.Green, p.Blue, e.Red, e.Green, e.Blue) < settled[std::size_t(k)])
                j = k;
        }
        if (j < 0) {
            if (!search)
                search.emplace(palette, w, 4, false);
            j = search->Nearest(p.Red, p.Green, p.Blue);
        }
        a.Entry[i] = j;
        a.Cost[i] = BinCost(bin, palette[std::size_t(j)], w);
        a.Error += a.Cost[i];
    }
    return a;
}

// Whether PaletteError(histogram, palette, w) <= limit, found without the whole sum where it
// passes the limit early: the costs are not negative, so the sum only grows.
bool PaletteErrorAtMost(const TColorHistogram& histogram, const std::vector<TQualityColor>& palette, TColorWeights w,
                        double limit)
{
    if (palette.empty())
        return PaletteError(histogram, palette, w) <= limit;
    TNearestColorSearch search(palette, w, 4, false);
    double error = 0;
    for (const TColorHistogram::TBin& bin : histogram.Bins) {
        const TQualityColor p = Rounded(bin);
        error += BinCost(bin, palette[std::size_t(search.Nearest(p.Red, p.Green, p.Blue))], w);
        if (error > limit)
            return false;
    }
    return error <= limit;
}

} // namespace

double PaletteError(const TColorHistogram& histogram, const std::vector<TQualityColor>& palette, TColorWeights weights)
{
    if (palette.empty())
        return histogram.Bins.empty() ? 0.0 : std::numeric_limits<double>::infinity();
    return Assign(histogram, palette, weights).Error;
}

std::vector<TQualityColor> OctreePalette(TBitmap& picture, int colorCount)
{
    TColorQuantizer quantizer(colorCount, 8);
    TDIBReader reader(&picture, TPixelFormat::pf24bit);
    quantizer.FeedImage(reader);
    std::vector<TRGBQuad> table(std::size_t(std::max(colorCount, 1)));
    const int n = quantizer.CollectColors(table.data());
    std::vector<TQualityColor> palette;
    for (int i = 0; i < n; ++i)
        palette.push_back(
            {table[std::size_t(i)].rgbRed, table[std::size_t(i)].rgbGreen, table[std::size_t(i)].rgbBlue});
    return palette;
}

namespace {

// An entry nobody chose moves to the bin that costs most, where it helps most.
void MoveUnusedEntries(const TColorHistogram& histogram, const TAssignment& a, const std::vector<std::size_t>& unused,
                       std::vector<TQualityColor>& palette)
{
    if (unused.empty())
        return;
    std::vector<std::size_t> order(histogram.Bins.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::size_t take = std::min(unused.size(), order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(take), order.end(),
                      [&](std::size_t x, std::size_t y) { return a.Cost[x] > a.Cost[y]; });
    for (std::size_t u = 0; u < take; ++u) {
        if (a.Cost[order[u]] <= 0)
            break;
        const TColorHistogram::TBin& bin = histogram.Bins[order[u]];
        palette[unused[u]] = {ClampByte(float(bin.Red)), ClampByte(float(bin.Green)), ClampByte(float(bin.Blue))};
    }
}

// The palette after one Lloyd round: each entry at the mean of the bins that chose it.
std::vector<TQualityColor> NextLloydPalette(const TColorHistogram& histogram, const std::vector<TQualityColor>& current,
                                            const TAssignment& a)
{
    const std::size_t k = current.size();
    std::vector<double> count(k, 0), red(k, 0), green(k, 0), blue(k, 0);
    for (std::size_t i = 0; i < histogram.Bins.size(); ++i) {
        const TColorHistogram::TBin& bin = histogram.Bins[i];
        const auto j = std::size_t(a.Entry[i]);
        count[j] += bin.Count;
        red[j] += bin.Count * bin.Red;
        green[j] += bin.Count * bin.Green;
        blue[j] += bin.Count * bin.Blue;
    }
    std::vector<TQualityColor> next = current;
    std::vector<std::size_t> unused;
    for (std::size_t j = 0; j < k; ++j) {
        if (count[j] == 0) {
            unused.push_back(j);
            continue;
        }
        next[j] = {ClampByte(float(red[j] / count[j])), ClampByte(float(green[j] / count[j])),
                   ClampByte(float(blue[j] / count[j]))};
    }
    MoveUnusedEntries(histogram, a, unused, next);
    return next;
}

// A palette and which entry each bin of the histogram is nearest to, with the error.
struct TFittedPalette {
    std::vector<TQualityColor> Palette;
    TAssignment Assignment;
};

// Lloyd iterations from `start`; the best palette tried.
TFittedPalette Lloyd(const TColorHistogram& histogram, std::vector<TQualityColor> start, TColorWeights weights,
                     int maxRounds)
{
    std::vector<TQualityColor> current = std::move(start);
    TFittedPalette best;
    best.Assignment.Error = std::numeric_limits<double>::infinity();
    double lastError = std::numeric_limits<double>::infinity();
    std::vector<int> entries;
    for (int round = 0;; ++round) {
        TAssignment a = Assign(histogram, current, weights, round == 0 ? nullptr : &entries);
        // The error of each palette tried is measured the same way, and the best is returned: a
        // Lloyd round never makes the error larger, but rounding the means to whole levels can.
        if (a.Error < best.Assignment.Error) {
            best.Palette = current;
            best.Assignment = a;
        }
        if (round == maxRounds || a.Error == 0 || lastError - a.Error < MinGain * lastError)
            break;
        lastError = a.Error;

        std::vector<TQualityColor> next = NextLloydPalette(histogram, current, a);
        if (next == current)
            break;
        current = std::move(next);
        entries = std::move(a.Entry);
    }
    return best;
}

// What each entry's cluster holds: the weight of its pixels, their error, and its costliest bin
// (Bins.size() for an entry nobody chose).
struct TClusters {
    std::vector<double> Weight, Error;
    std::vector<std::size_t> WorstBin;
};

TClusters MeasureClusters(const TColorHistogram& histogram, const TAssignment& a, std::size_t k)
{
    TClusters clusters{std::vector<double>(k, 0), std::vector<double>(k, 0),
                       std::vector<std::size_t>(k, histogram.Bins.size())};
    for (std::size_t i = 0; i < histogram.Bins.size(); ++i) {
        const auto j = std::size_t(a.Entry[i]);
        clusters.Weight[j] += histogram.Bins[i].Count;
        clusters.Error[j] += a.Cost[i];
        std::size_t& worst = clusters.WorstBin[j];
        if (worst == histogram.Bins.size() || a.Cost[i] > a.Cost[worst])
            worst = i;
    }
    return clusters;
}

// What losing each entry would cost: the weight of its cluster times the distance to its nearest
// other entry.
std::vector<double> LossOfEachEntry(const std::vector<TQualityColor>& palette, const std::vector<double>& weight,
                                    TColorWeights weights)
{
    const std::vector<std::int64_t> nearest = NearestOtherDistances(palette, weights);
    std::vector<double> loss(palette.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (nearest[i] != std::numeric_limits<std::int64_t>::max())
            loss[i] = weight[i] * double(nearest[i]);
    return loss;
}

// Lloyd iterations only move entries within the colours around them: an entry that holds a few
// pixels of little weight stays where it is while a crowded cluster nearby keeps a large error.
// This moves the entries that cost least to lose (the weight of their cluster times the distance
// to their nearest other entry, about what their pixels would add elsewhere) to the clusters of
// largest error, each to its cluster's costliest bin, where the next Lloyd rounds split the
// cluster. Empty when nothing is worth moving.
std::vector<TQualityColor> Relocate(const TColorHistogram& histogram, const TFittedPalette& fitted,
                                    TColorWeights weights, std::size_t relocatedShare)
{
    const std::vector<TQualityColor>& palette = fitted.Palette;
    const std::size_t k = palette.size();
    if (k < 2)
        return {};
    const TAssignment& a = fitted.Assignment;
    const TClusters clusters = MeasureClusters(histogram, a, k);
    const std::vector<double>& error = clusters.Error;
    const std::vector<std::size_t>& worstBin = clusters.WorstBin;
    const std::vector<double> loss = LossOfEachEntry(palette, clusters.Weight, weights);
    std::vector<std::size_t> cheapest(k), costliest(k);
    for (std::size_t i = 0; i < k; ++i)
        cheapest[i] = costliest[i] = i;
    std::sort(cheapest.begin(), cheapest.end(), [&](std::size_t x, std::size_t y) { return loss[x] < loss[y]; });
    std::sort(costliest.begin(), costliest.end(), [&](std::size_t x, std::size_t y) { return error[x] > error[y]; });
    std::vector<TQualityColor> moved = palette;
    std::vector<std::uint8_t> touched(k, 0);
    const std::size_t count = std::max<std::size_t>(1, k / relocatedShare);
    std::size_t done = 0, from = 0;
    for (std::size_t t = 0; t < k && done < count; ++t) {
        const std::size_t target = costliest[t];
        if (touched[target] || worstBin[target] == histogram.Bins.size())
            continue;
        while (from < k && (touched[cheapest[from]] || cheapest[from] == target))
            ++from;
        if (from == k)
            break;
        const std::size_t source = cheapest[from];
        // Splitting a cluster gains about half its error at best.
        if (loss[source] >= 0.5 * error[target])
            break;
        const TColorHistogram::TBin& bin = histogram.Bins[worstBin[target]];
        moved[source] = {ClampByte(float(bin.Red)), ClampByte(float(bin.Green)), ClampByte(float(bin.Blue))};
        touched[source] = touched[target] = 1;
        ++done;
    }
    if (done == 0)
        return {};
    return moved;
}

} // namespace

std::vector<TQualityColor> RefinePalette(const TColorHistogram& histogram, std::vector<TQualityColor> start,
                                         TColorWeights weights, double* error, std::size_t relocatedShare)
{
    if (start.empty() || histogram.Bins.empty()) {
        if (error != nullptr)
            *error = PaletteError(histogram, start, weights);
        return start;
    }
    TFittedPalette best = Lloyd(histogram, std::move(start), weights, FirstRounds);
    for (int pass = 0; relocatedShare > 0 && pass < RelocationPasses && best.Assignment.Error > 0; ++pass) {
        std::vector<TQualityColor> moved = Relocate(histogram, best, weights, relocatedShare);
        if (moved.empty())
            break;
        TFittedPalette refined = Lloyd(histogram, std::move(moved), weights, SettleRounds);
        if (!(refined.Assignment.Error < best.Assignment.Error))
            break;
        const bool small = best.Assignment.Error - refined.Assignment.Error < MinGain * best.Assignment.Error;
        best = std::move(refined);
        if (small)
            break;
    }
    if (error != nullptr)
        *error = best.Assignment.Error;
    return std::move(best.Palette);
}

// ---------------------------------------------------------------------------------------------
// TQualityReducer

TQualityAnalysis AnalyseForQuality(TBitmap& source, int maxColors)
{
    if (maxColors < 1 || maxColors > 256)
        throw GIFException(GIFMessages::InvalidPaletteSize);
    source.SetPixelFormat(TPixelFormat::pf24bit);
    TQualityAnalysis analysis;
    analysis.Palette = FewColors(source, std::size_t(maxColors));
    analysis.FewColors = !analysis.Palette.empty();
    if (!analysis.FewColors) {
        analysis.Weights = PaletteColorWeights();
        analysis.Histogram = BuildColorHistogram(source, true);
        std::vector<TQualityColor> octree = OctreePalette(source, maxColors);
        // Merging a branch can leave the octree with far fewer colours than asked for (one of two,
        // say); the refinement moves the spare entries to the colours served worst. The full
        // palette, and an animation's one entry short of it, are left as they have always been
        // made.
        if (maxColors < TransparentStillEntries && !octree.empty() && octree.size() < std::size_t(maxColors))
            octree.resize(std::size_t(maxColors), octree.front());
        analysis.Palette = RefinePalette(analysis.Histogram, octree, analysis.Weights, &analysis.PaletteError);
        // A picture that 256 colours fit almost exactly (a few colours and their smoothed edges)
        // is nearly as close with half of them, and compresses better: the fewer colours the
        // edges use, the longer the runs. Such a picture's error lies on its edges, which the
        // histogram above counts least, so its palettes are made from every pixel alike and by
        // plain distance.
        if (analysis.Palette.size() > SmallPalette &&
            analysis.PaletteError <= NearlyExact * WeightScale(analysis.Weights) * analysis.Histogram.Total) {
            analysis.Weights = QualityColorWeights();
            analysis.Histogram = BuildColorHistogram(source);
            analysis.Palette = RefinePalette(analysis.Histogram, std::move(octree), analysis.Weights,
                                             &analysis.PaletteError, NearlyExactRelocatedShare);
            const double pixelCount = double(source.Width()) * double(source.Height());
            if (analysis.PaletteError <= NearlyExact * pixelCount) {
                double halfError = 0;
                std::vector<TQualityColor> half =
                    RefinePalette(analysis.Histogram, OctreePalette(source, int(SmallPalette)), analysis.Weights,
                                  &halfError, NearlyExactRelocatedShare);
                if (halfError <= CloseEnough * pixelCount) {
                    analysis.Palette = std::move(half);
                    analysis.PaletteError = halfError;
                }
            }
        }
    }
    return analysis;
}

// Whether `kept` serves the pixels of `source` that changed (`unchanged` is 0) about as well as
// `own`, the frame's own palette, by the nearest entry of each.
bool ServesChangedPixels(const TBitmap& source, const std::vector<std::uint8_t>& unchanged,
                         const std::vector<TQualityColor>& kept, const std::vector<TQualityColor>& own, TColorWeights w)
{
    TNearestColorSearch keptSearch(kept, w), ownSearch(own, w);
    const int width = source.Width();
    double keptError = 0, ownError = 0, changed = 0;
    for (int y = 0; y < source.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(source.ScanLine(y));
        const std::uint8_t* still = unchanged.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            if (still[x] != 0)
                continue;
            const int r = row[3 * x + 2], g = row[3 * x + 1], b = row[3 * x];
            const TQualityColor& k = kept[std::size_t(keptSearch.Nearest(r, g, b))];
            const TQualityColor& o = own[std::size_t(ownSearch.Nearest(r, g, b))];
            keptError += double(WeightedDistance(w, r, g, b, k.Red, k.Green, k.Blue));
            ownError += double(WeightedDistance(w, r, g, b, o.Red, o.Green, o.Blue));
            changed += 1;
        }
    }
    return keptError <= KeepChangedTolerance * ownError + KeepChangedAllowance * WeightScale(w) * changed;
}

namespace {

// Fits the indexes of the movable pixels to the LZW coder. With a transparent index (one beyond
// the palette; -1: none) the coder sees it too, but no movable pixel may take it: one that did
// gets its nearest entry back.
void FitToLZW(std::vector<std::uint8_t>& indexes, const TBitmap& source, const std::vector<TQualityColor>& palette,
              const std::vector<std::uint8_t>& movable, int transparent)
{
    if (transparent < 0) {
        FitIndexesToLZW(indexes, source, palette, movable.data(), QualityFitOptions());
        return;
    }
    std::vector<TQualityColor> withTransparent = palette;
    withTransparent.push_back({0, 0, 0});
    FitIndexesToLZW(indexes, source, withTransparent, movable.data(), QualityFitOptions());
    TNearestColorSearch search(palette, QualityColorWeights());
    const int width = source.Width();
    for (std::size_t at = 0; at < indexes.size(); ++at)
        if (movable[at] != 0 && indexes[at] == transparent) {
            const auto* p = static_cast<const std::uint8_t*>(source.ScanLine(int(at / std::size_t(width)))) +
                            3 * (at % std::size_t(width));
            indexes[at] = std::uint8_t(search.Nearest(p[2], p[1], p[0]));
        }
}

// The codes the LZW coder sends for `indexes` as they are (of a table of palette.size() + 1
// entries, room for a transparent one).
std::int64_t CodeCount(const std::vector<std::uint8_t>& indexes, const TBitmap& source,
                       const std::vector<TQualityColor>& palette)
{
    std::vector<std::uint8_t> copy = indexes;
    const std::vector<std::uint8_t> fixed(indexes.size(), 0);
    std::vector<TQualityColor> withTransparent = palette;
    withTransparent.push_back({0, 0, 0});
    return FitIndexesToLZW(copy, source, withTransparent, fixed.data(), TLZWFitOptions{}).Codes;
}

} // namespace

namespace {

// What dithering one frame works with and on.
struct TDitherWork {
    const TBitmap& Source;
    const std::vector<TQualityColor>& Palette;
    TNearestColorSearch& Search;
    // The pixels as they were in the frame before (not 0), the indexes they had then, and the
    // screen they show.
    const std::vector<std::uint8_t>& Unchanged;
    const std::vector<std::uint8_t>& PreviousIndexes;
    const TStillScreen& Screen;
    bool Kept;       // the palette is the frame before's
    int Transparent; // the index of still pixels that show the screen; -1: none do
    std::vector<std::uint8_t>& Indexes;
    std::vector<std::uint8_t>& Movable;
};

// Dithers pixel x of row y (`row`, with the rows `above` and `below` it): `e` is the error it
// carries, `down` the slot below it in the next row's errors, `step` the direction of the row.
void DitherPixel(TDitherWork& w, int x, int y, const std::uint8_t* row, const std::uint8_t* above,
                 const std::uint8_t* below, float* e, float* down, int step)
{
    const int width = w.Source.Width();
    const std::uint8_t* p = row + 3 * x;
    const int r = p[2], g = p[1], b = p[0];
    const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
    // A still pixel keeps its index (unless that was the transparent one) or shows what is on
    // screen; the error it leaves is passed on as usual.
    const bool shown = w.Transparent >= 0 && w.Unchanged[at] != 0;
    const bool still = !shown && w.Kept && w.Unchanged[at] != 0 && w.PreviousIndexes[at] < w.Palette.size();
    if (!still && !shown) {
        const int own = w.Search.Nearest(r, g, b);
        const TQualityColor& ownColor = w.Palette[std::size_t(own)];
        const std::int64_t snap = FlatAround(w.Source, x, y, FlatReach) ? FlatDistance : GradientDistance;
        if (WeightedDistance(QualityColorWeights(), r, g, b, ownColor.Red, ownColor.Green, ownColor.Blue) <= snap) {
            w.Indexes[at] = std::uint8_t(own);
            w.Movable[at] = 1;
            return;
        }
    }
    const float cr = std::clamp(float(r) + std::clamp(e[0], -ErrorLimit, ErrorLimit), 0.0f, 255.0f);
    const float cg = std::clamp(float(g) + std::clamp(e[1], -ErrorLimit, ErrorLimit), 0.0f, 255.0f);
    const float cb = std::clamp(float(b) + std::clamp(e[2], -ErrorLimit, ErrorLimit), 0.0f, 255.0f);
    int chosen = w.Transparent;
    if (!shown)
        chosen = still ? w.PreviousIndexes[at] : w.Search.Nearest(ClampByte(cr), ClampByte(cg), ClampByte(cb));
    w.Indexes[at] = std::uint8_t(chosen);

    const float share = ErrorShare(p, above + 3 * x, below + 3 * x, x > 0, x + 1 < width);
    const TQualityColor c = shown ? w.Screen.Color(at) : w.Palette[std::size_t(chosen)];
    const float err[3] = {(cr - float(c.Red)) * share, (cg - float(c.Green)) * share, (cb - float(c.Blue)) * share};
    // Floyd-Steinberg weights in the direction of the row.
    float* ahead = e + 3 * step;
    for (int ch = 0; ch < 3; ++ch) {
        ahead[ch] += err[ch] * (7.0f / 16.0f);
        down[ch - 3 * step] += err[ch] * (3.0f / 16.0f);
        down[ch] += err[ch] * (5.0f / 16.0f);
        down[ch + 3 * step] += err[ch] * (1.0f / 16.0f);
    }
}

} // namespace

std::vector<std::uint8_t> TQualityReducer::Dither(const TBitmap& source, const std::vector<std::uint8_t>& unchanged,
                                                  bool shownAgain) const
{
    const int width = source.Width(), height = source.Height();
    const std::size_t pixelCount = std::size_t(width) * std::size_t(height);
    const int transparent = shownAgain ? int(Palette.size()) : -1;
    std::vector<std::uint8_t> indexes(pixelCount);
    // The pixels the fitting to the coder may change: those mapped without dithering.
    std::vector<std::uint8_t> movable(pixelCount, 0);
    TNearestColorSearch search(Palette, QualityColorWeights());
    TDitherWork work{source, Palette, search, unchanged, PreviousIndexes, Screen, Kept, transparent, indexes, movable};
    // Error rows: the current row and the next, three channels each, one slot of margin on
    // both sides for the kernel's reach beyond the edges.
    const std::size_t rowSlots = std::size_t(width + 2) * 3;
    std::vector<float> current(rowSlots, 0.0f), next(rowSlots, 0.0f);
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(source.ScanLine(y));
        const auto* above = static_cast<const std::uint8_t*>(source.ScanLine(std::max(y - 1, 0)));
        const auto* below = static_cast<const std::uint8_t*>(source.ScanLine(std::min(y + 1, height - 1)));
        const bool leftToRight = (y & 1) == 0;
        std::fill(next.begin(), next.end(), 0.0f);
        for (int i = 0; i < width; ++i) {
            const int x = leftToRight ? i : width - 1 - i;
            DitherPixel(work, x, y, row, above, below, current.data() + std::size_t(x + 1) * 3,
                        next.data() + std::size_t(x + 1) * 3, leftToRight ? 1 : -1);
        }
        std::swap(current, next);
    }
    FitToLZW(indexes, source, Palette, movable, transparent);
    if (shownAgain)
        ShowScreenColors(indexes, transparent);
    return indexes;
}

std::vector<std::uint8_t> TQualityReducer::WithScreenColors(const std::vector<std::uint8_t>& indexes) const
{
    std::vector<std::uint8_t> opaque = indexes;
    TNearestColorSearch search(Palette, QualityColorWeights());
    for (std::size_t at = 0; at < opaque.size(); ++at)
        if (opaque[at] == Transparent) {
            const TQualityColor c = Screen.Color(at);
            opaque[at] = std::uint8_t(search.Nearest(c.Red, c.Green, c.Blue));
        }
    return opaque;
}

void TQualityReducer::ShowScreenColors(std::vector<std::uint8_t>& indexes, int transparent) const
{
    for (std::size_t at = 0; at < indexes.size(); ++at)
        if (indexes[at] != transparent && Palette[indexes[at]] == Screen.Color(at))
            indexes[at] = std::uint8_t(transparent);
}

std::unique_ptr<TBitmap> TQualityReducer::Reduce(TBitmap& source, const TQualityAnalysis* analysis,
                                                 const TBitmap* alone)
{
    const int width = source.Width(), height = source.Height();
    if (width <= 0 || height <= 0)
        throw GIFException(GIFMessages::InvalidDimensions);
    source.SetPixelFormat(TPixelFormat::pf24bit);
    const std::size_t pixelCount = std::size_t(width) * std::size_t(height);

    const bool sameSize = width == Width && height == Height && !Palette.empty();
    // Which pixels are as they were in the previous frame.
    std::vector<std::uint8_t> unchanged;
    bool identical = false;
    std::size_t stillCount = 0;
    if (sameSize) {
        unchanged.assign(pixelCount, 0);
        identical = true;
        for (int y = 0; y < height; ++y) {
            const auto* now = static_cast<const std::uint8_t*>(source.ScanLine(y));
            const std::uint8_t* before = PreviousPixels.data() + std::size_t(y) * std::size_t(width) * 3;
            for (int x = 0; x < width; ++x) {
                const bool same = std::memcmp(now + 3 * x, before + 3 * x, 3) == 0;
                unchanged[std::size_t(y) * std::size_t(width) + std::size_t(x)] = same;
                identical = identical && same;
                stillCount += same ? 1 : 0;
            }
        }
    }

    Kept = false;
    if (identical) {
        Kept = true;
    } else {
        TQualityAnalysis own;
        if (analysis == nullptr) {
            own = AnalyseForQuality(source, MaxColors);
            analysis = &own;
        }
        std::vector<TQualityColor> palette = analysis->Palette;
        if (!analysis->FewColors) {
            if (sameSize &&
                PaletteErrorAtMost(analysis->Histogram, Palette, analysis->Weights,
                                   KeepPaletteTolerance * analysis->PaletteError + KeepPaletteAllowance *
                                                                                       WeightScale(analysis->Weights) *
                                                                                       analysis->Histogram.Total) &&
                ServesChangedPixels(source, unchanged, Palette, palette, analysis->Weights))
                Kept = true;
        } else if (sameSize) {
            // A picture of few colours keeps the previous palette when it holds all of them.
            Kept = std::all_of(palette.begin(), palette.end(), [&](const TQualityColor& c) {
                return std::find(Palette.begin(), Palette.end(), c) != Palette.end();
            });
        }
        if (!Kept)
            Palette = std::move(palette);
    }

    // The still pixels show what is on screen: they take the transparent index, one beyond the
    // palette, and pass on the error of the colour shown.
    const int previousTransparent = Transparent;
    Transparent = Still == TStillPixels::Transparent && Screen.Holds(width, height) && Palette.size() < 256 &&
                          WritesStillAsTransparent(stillCount, pixelCount)
                      ? int(Palette.size())
                      : -1;
    const bool shownAgain = Transparent >= 0;
    std::vector<std::uint8_t> indexes(pixelCount);
    if (identical && (shownAgain || previousTransparent < 0)) {
        indexes = PreviousIndexes;
        if (shownAgain)
            std::fill(indexes.begin(), indexes.end(), std::uint8_t(Transparent));
    } else if (alone != nullptr && !Kept && !shownAgain && alone->Width() == width && alone->Height() == height) {
        // Nothing of the frame before is kept: the picture reduced alone is this one.
        for (int y = 0; y < height; ++y)
            std::memcpy(indexes.data() + std::size_t(y) * std::size_t(width), alone->ScanLine(y), std::size_t(width));
    } else {
        indexes = Dither(source, unchanged, shownAgain);
        // Transparent runs cut the runs of the pixels around them: the frame is written whole
        // when that takes no more codes. Whether it might is judged first on the transparent
        // pixels given their screen colour's nearest entry (the same colour where the palette
        // holds it), which saves dithering the frame twice where the transparency clearly wins.
        if (shownAgain) {
            const std::int64_t shownCodes = CodeCount(indexes, source, Palette);
            if (CodeCount(WithScreenColors(indexes), source, Palette) <= shownCodes) {
                std::vector<std::uint8_t> whole = Dither(source, unchanged, false);
                if (CodeCount(whole, source, Palette) <= shownCodes) {
                    indexes = std::move(whole);
                    Transparent = -1;
                }
            }
        }
    }

    auto result = std::make_unique<TBitmap>(width, height, TPixelFormat::pf8bit);
    std::vector<TPaletteEntry> entries;
    for (const TQualityColor& c : Palette)
        entries.push_back({c.Red, c.Green, c.Blue, 0});
    if (Transparent >= 0)
        entries.push_back({0, 0, 0, 0}); // shows nothing: the frame declares it transparent
    result->SetPalette(std::make_unique<TPalette>(std::move(entries)));
    for (int y = 0; y < height; ++y)
        std::memcpy(result->ScanLine(y), indexes.data() + std::size_t(y) * std::size_t(width), std::size_t(width));

    if (Still == TStillPixels::Transparent)
        Screen.Draw(indexes, Palette, width, height, Transparent);
    Width = width;
    Height = height;
    PreviousPixels.resize(pixelCount * 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(PreviousPixels.data() + std::size_t(y) * std::size_t(width) * 3, source.ScanLine(y),
                    std::size_t(width) * 3);
    PreviousIndexes = std::move(indexes);
    return result;
}

std::unique_ptr<TBitmap> ReduceToPaletteQuality(TBitmap& source)
{
    TQualityReducer reducer;
    return reducer.Reduce(source);
}

} // namespace animora
