#include "platform/resample.h"

#include "platform/bitmap.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr double Lobes = 3.0;

// One pixel's blue, green, red and an unused lane, added and scaled as one.
typedef float TFloat4 __attribute__((vector_size(16)));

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

// For each target position along one axis, the first source position it reads and the weights
// of that and the following positions (summing to 1). Positions past the edges read the edge
// pixel: the caller extends its rows by `Pad` on both sides, so the taps need no clamping.
struct TTaps {
    int Count = 0;  // taps per target position
    int Pad = 0;    // how far the taps reach past either edge
    std::vector<int> First;
    std::vector<float> Weight;
};

TTaps MakeTaps(int sourceSize, int targetSize)
{
    const double scale = double(sourceSize) / double(targetSize);
    const double widen = std::max(scale, 1.0);
    const double support = Lobes * widen;
    TTaps taps;
    taps.Count = int(std::ceil(2 * support)) + 1;
    taps.First.resize(std::size_t(targetSize));
    taps.Weight.resize(std::size_t(targetSize) * std::size_t(taps.Count));
    std::vector<double> w(std::size_t(taps.Count));
    for (int t = 0; t < targetSize; ++t) {
        const double center = (t + 0.5) * scale - 0.5;
        const int first = int(std::floor(center - support)) + 1;
        double sum = 0;
        for (int k = 0; k < taps.Count; ++k) {
            w[std::size_t(k)] = Lanczos3((first + k - center) / widen);
            sum += w[std::size_t(k)];
        }
        taps.First[std::size_t(t)] = first;
        taps.Pad = std::max({taps.Pad, -first, first + taps.Count - sourceSize});
        for (int k = 0; k < taps.Count; ++k)
            taps.Weight[std::size_t(t) * std::size_t(taps.Count) + std::size_t(k)] =
                float(sum != 0 ? w[std::size_t(k)] / sum : 0);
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

    // Pixels are held as four floats (blue, green, red, unused), so that one tap is one short
    // vector operation. A source row is widened to floats with its edge pixels repeated `Pad`
    // times on both sides, then filtered across into a ring of the rows the current target row
    // needs, so memory grows with the width only.
    const std::size_t pad = std::size_t(across.Pad);
    std::vector<float> wide((std::size_t(sw) + 2 * pad) * 4);
    const int ring = down.Count;
    const std::size_t rowFloats = std::size_t(tw) * 4;
    std::vector<float> rows(std::size_t(ring) * rowFloats);
    std::vector<int> held(std::size_t(ring), -1);
    auto rowAcross = [&](int sy) -> const float* {
        const std::size_t slot = std::size_t(sy % ring);
        float* out = rows.data() + slot * rowFloats;
        if (held[slot] == sy)
            return out;
        held[slot] = sy;
        const auto* in = static_cast<const std::uint8_t*>(source.ScanLine(sy));
        for (std::size_t x = 0; x < std::size_t(sw) + 2 * pad; ++x) {
            const std::uint8_t* p = in + 3 * std::size_t(std::clamp(int(x) - int(pad), 0, sw - 1));
            float* q = wide.data() + 4 * x;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = 0;
        }
        const float* weight = across.Weight.data();
        for (int x = 0; x < tw; ++x, weight += across.Count) {
            const float* p = wide.data() + 4 * (std::size_t(across.First[std::size_t(x)] + across.Pad));
            TFloat4 sum = {0, 0, 0, 0};
            for (int k = 0; k < across.Count; ++k, p += 4) {
                TFloat4 v;
                std::memcpy(&v, p, sizeof v);
                sum += weight[k] * v;
            }
            std::memcpy(out + 4 * std::size_t(x), &sum, sizeof sum);
        }
        return out;
    };

    std::vector<float> sum(rowFloats);
    for (int y = 0; y < th; ++y) {
        // The taps of one target row are consecutive source rows (clamped at the edges), at most
        // `ring` of them, so none of them pushes another out of the ring.
        const float* weight = down.Weight.data() + std::size_t(y) * std::size_t(down.Count);
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int k = 0; k < down.Count; ++k) {
            const float* in = rowAcross(std::clamp(down.First[std::size_t(y)] + k, 0, sh - 1));
            const float w = weight[k];
            for (std::size_t i = 0; i < rowFloats; ++i)
                sum[i] += w * in[i];
        }
        auto* out = static_cast<std::uint8_t*>(target.ScanLine(y));
        for (int x = 0; x < tw; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = sum[4 * std::size_t(x) + std::size_t(c)];
                out[3 * x + c] = std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f));
            }
    }
    target.NotifyChanged();
}
