/*
 * Builds the tap lists for the destination range one position at a time: each turn of the loop
 * records where its weights begin, then appends the first source index and at least one weight.
 * The ratio of the two sizes picks copying, area averaging or interpolation. Positions count
 * within the full dest size, so a partial range gets the same weights as the whole.
 */
#include "platform/axisfilter.h"

#include "platform/errors.h"

#include <algorithm>
#include <cmath>

namespace animora {

AxisTaps AxisFilter(int source, int dest, int from, int to)
{
    AxisTaps taps;
    GuardAllocation([&] {
        const std::size_t n = std::size_t(to - from);
        taps.First.reserve(n);
        taps.Start.reserve(n + 1);
        // Enlarging and 1:1 take at most two taps; shrinking about scale + 1.
        const double perPixel = source > dest ? std::ceil(double(source) / dest) + 1 : 2;
        taps.Weights.reserve(std::size_t(double(n) * perPixel));
    });
    const double scale = double(source) / dest;
    auto add = [&](float weight) { GuardAllocation([&] { taps.Weights.push_back(weight); }); };
    for (int i = from; i < to; ++i) {
        taps.Start.push_back(taps.Weights.size());
        if (source == dest) {
            taps.First.push_back(i);
            add(1.0f);
        } else if (scale > 1.0) {
            // With 5 pixels shrunk to 2 the scale is 2.5: position 0 takes pixels 0 to 2 with
            // overlaps 1, 1 and 0.5, hence weights 0.4, 0.4 and 0.2.
            double begin = i * scale;
            double end = (i + 1) * scale;
            int first = int(begin);
            int last = std::min(source - 1, int(std::ceil(end)) - 1);
            taps.First.push_back(first);
            for (int j = first; j <= last; ++j) {
                double overlap = std::min(end, double(j + 1)) - std::max(begin, double(j));
                add(float(std::max(0.0, overlap) / scale));
            }
        } else {
            double centre = (i + 0.5) * scale - 0.5;
            int left = int(std::floor(centre));
            double fraction = centre - left;
            int a = std::clamp(left, 0, source - 1);
            int b = std::clamp(left + 1, 0, source - 1);
            taps.First.push_back(a);
            if (a == b) {
                add(1.0f);
            } else {
                add(float(1.0 - fraction));
                add(float(fraction));
            }
        }
    }
    taps.Start.push_back(taps.Weights.size());
    return taps;
}

} // namespace animora
