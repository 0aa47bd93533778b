// Stretching 24-bit pictures over 24-bit targets, for a run of pictures at one output size.
//
// TBoxStretcher gives exactly the pixels the canvas's StretchDraw gives for an opaque picture
// (an area average shrinking, bilinear enlarging, the pixels themselves at 1:1), without its
// detour through 32-bit rows: rows are read and written as they are stored.
//
// TLanczosStretcher is the sharp resampling of the quality path: a Lanczos-3 filter, widened by
// the shrink factor when a picture is made smaller, so that every source pixel counts (an area
// filter) while edges stay crisper than with an area average.
//
// Both keep their filter weights for the last pair of sizes and their row buffers, so a stretcher
// used for picture after picture computes the weights once and allocates nothing more. One
// stretcher serves one thread at a time.
#pragma once

#include "platform/axisfilter.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace animora {

class TBitmap;

class TBoxStretcher {
public:
    // Stretches the 24-bit `source` over the whole of the 24-bit `target`, whose size stays as
    // it is; both directions are scaled independently. Fails with EInvalidGraphicOperation
    // ("Invalid pixel format") for other formats.
    void Stretch(const TBitmap& source, TBitmap& target);

private:
    int SourceWidth = -1, SourceHeight = -1, TargetWidth = -1, TargetHeight = -1;
    AxisTaps Across, Down;
    std::vector<float> Rows; // source rows filtered across, a ring of them
    std::vector<int> Held;   // which source row each ring slot holds
    std::vector<float> Wide; // one source row as four floats a pixel
};

class TLanczosStretcher {
public:
    // As TBoxStretcher::Stretch, with the Lanczos filter.
    void Stretch(const TBitmap& source, TBitmap& target);
    // The same for a source of `width` x `height` pixels whose rows (blue, green, red) come from
    // `row`, which is asked for rows in increasing order, each once at most; the pointer it
    // returns need only stay good until its next call.
    using TSourceRow = std::function<const std::uint8_t*(int y)>;
    void Stretch(int width, int height, const TSourceRow& row, TBitmap& target);

    // For each target position along one axis, the source positions it reads and their weights
    // (summing to 1); positions past the edges read the edge pixel.
    struct TTaps {
        int Count = 0;          // taps per target position
        std::vector<int> First; // per target position: the first source position, not clamped
        std::vector<int> Index;
        std::vector<float> Weight;
    };

private:
    int SourceWidth = -1, SourceHeight = -1, TargetWidth = -1, TargetHeight = -1;
    TTaps Across, Down;
    std::vector<float> Rows;
    std::vector<int> Held;
    // A source row, a pixel in four floats (blue, green, red, unused), its edge pixels repeated
    // around it.
    typedef float TPixel4 __attribute__((vector_size(16)));
    std::vector<TPixel4> Wide;
    // The weights across, each in all four lanes, so that a tap is one multiply from memory.
    std::vector<TPixel4> AcrossWeights;
    int WideBefore = 0;             // the repeated pixels before the first
    std::vector<std::uint8_t> Line; // a target row, rounded
};

// One picture with a stretcher of its own.
void StretchLanczos(const TBitmap& source, TBitmap& target);

} // namespace animora
