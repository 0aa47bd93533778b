// The filter of one axis of a stretch, shared by the canvas's StretchDraw and the 24-bit
// stretcher, so that both compute every pixel from the same weights.
#pragma once

#include <cstddef>
#include <vector>

namespace animora {

// The filter of one axis for the destination positions [from, to) of a source of `source`
// pixels stretched to `dest` pixels, all taps in one array: destination position i (counted
// from `from`) takes Count(i) source pixels from First[i] on, weighted by Weights[Start[i]...].
//   - shrinking: each destination pixel is the average of the source area it covers (a box
//     filter), so a one-pixel line leaves a trace in every destination pixel it crosses;
//   - enlarging: bilinear interpolation between the two nearest source pixel centres, the
//     edges padded with the outermost pixels;
//   - 1:1: the source pixel itself.
struct AxisTaps {
    std::vector<int> First;
    std::vector<std::size_t> Start; // one more entry than First: the end of the last taps
    std::vector<float> Weights;

    int Count(std::size_t i) const { return int(Start[i + 1] - Start[i]); }
    const float* WeightsOf(std::size_t i) const { return Weights.data() + Start[i]; }
    std::size_t Bytes() const
    {
        return First.capacity() * sizeof(int) + Start.capacity() * sizeof(std::size_t) +
               Weights.capacity() * sizeof(float);
    }
};

AxisTaps AxisFilter(int source, int dest, int from, int to);

} // namespace animora
