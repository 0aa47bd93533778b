#include "platform/resample.h"

#include "platform/bitmap.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double Lobes = 3.0;

double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = 3.14159265358979323846 * x;
    return std::sin(px) / px;
}

double Lanczos3(double x)
{
    x = std::abs(x);
    return x < Lobes ? Sinc(x) * Sinc(x / Lobes) : 0.0;
}

// For each target position along one axis, the source positions it reads and their weights
// (summing to 1); positions past the edges read the edge pixel.
struct TTaps {
    int Count = 0;  // taps per target position
    std::vector<int> Index;
    std::vector<float> Weight;
};

TTaps MakeTaps(int sourceSize, int targetSize)
{
    const double scale = double(sourceSize) / double(targetSize);
    const double widen = std::max(scale, 1.0);
    const double support = Lobes * widen;
    TTaps taps;
    taps.Count = int(std::ceil(2 * support)) + 1;
    taps.Index.resize(std::size_t(targetSize) * std::size_t(taps.Count));
    taps.Weight.resize(taps.Index.size());
    for (int t = 0; t < targetSize; ++t) {
        const double center = (t + 0.5) * scale - 0.5;
        const int first = int(std::floor(center - support)) + 1;
        double sum = 0;
        std::vector<double> w(std::size_t(taps.Count));
        for (int k = 0; k < taps.Count; ++k) {
            w[std::size_t(k)] = Lanczos3((first + k - center) / widen);
            sum += w[std::size_t(k)];
        }
        for (int k = 0; k < taps.Count; ++k) {
            const std::size_t at = std::size_t(t) * std::size_t(taps.Count) + std::size_t(k);
            taps.Index[at] = std::clamp(first + k, 0, sourceSize - 1);
            taps.Weight[at] = float(sum != 0 ? w[std::size_t(k)] / sum : 0);
        }
    }
    return taps;
}

} // namespace

void StretchLanczos(const TBitmap& source, TBitmap& target)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation("Invalid pixel format");
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return;
    const TTaps across = MakeTaps(sw, tw);
    const TTaps down = MakeTaps(sh, th);

    // Rows are filtered across into a ring of the rows the current target row needs, so memory
    // grows with the width only.
    const int ring = down.Count;
    std::vector<float> rows(std::size_t(ring) * std::size_t(tw) * 3);
    std::vector<int> held(std::size_t(ring), -1);
    auto rowAcross = [&](int sy) -> const float* {
        const std::size_t slot = std::size_t(sy % ring);
        float* out = rows.data() + slot * std::size_t(tw) * 3;
        if (held[slot] == sy)
            return out;
        held[slot] = sy;
        const auto* in = static_cast<const std::uint8_t*>(source.ScanLine(sy));
        for (int x = 0; x < tw; ++x) {
            float b = 0, g = 0, r = 0;
            const std::size_t at = std::size_t(x) * std::size_t(across.Count);
            for (int k = 0; k < across.Count; ++k) {
                const float w = across.Weight[at + std::size_t(k)];
                const std::uint8_t* p = in + 3 * across.Index[at + std::size_t(k)];
                b += w * p[0];
                g += w * p[1];
                r += w * p[2];
            }
            out[3 * x] = b;
            out[3 * x + 1] = g;
            out[3 * x + 2] = r;
        }
        return out;
    };

    std::vector<const float*> sources(std::size_t(down.Count));
    for (int y = 0; y < th; ++y) {
        const std::size_t at = std::size_t(y) * std::size_t(down.Count);
        // The taps of one target row are consecutive source rows (clamped at the edges), at most
        // `ring` of them, so none of them pushes another out of the ring.
        for (int k = 0; k < down.Count; ++k)
            sources[std::size_t(k)] = rowAcross(down.Index[at + std::size_t(k)]);
        auto* out = static_cast<std::uint8_t*>(target.ScanLine(y));
        for (int i = 0; i < 3 * tw; ++i) {
            float v = 0;
            for (int k = 0; k < down.Count; ++k)
                v += down.Weight[at + std::size_t(k)] * sources[std::size_t(k)][i];
            out[i] = std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f));
        }
    }
    target.NotifyChanged();
}
