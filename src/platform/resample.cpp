#include "platform/resample.h"

#include "platform/bitmap.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

TLanczosStretcher::TTaps MakeTaps(int sourceSize, int targetSize)
{
    const double scale = double(sourceSize) / double(targetSize);
    const double widen = std::max(scale, 1.0);
    const double support = Lobes * widen;
    TLanczosStretcher::TTaps taps;
    taps.Count = int(std::ceil(2 * support)) + 1;
    taps.Index.resize(std::size_t(targetSize) * std::size_t(taps.Count));
    taps.Weight.resize(taps.Index.size());
    std::vector<double> w(std::size_t(taps.Count));
    for (int t = 0; t < targetSize; ++t) {
        const double center = (t + 0.5) * scale - 0.5;
        const int first = int(std::floor(center - support)) + 1;
        double sum = 0;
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

void Check24Bit(const TBitmap& source, const TBitmap& target)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation("Invalid pixel format");
}

// Copies a picture of the target's size row by row.
void CopyRows(const TBitmap& source, TBitmap& target)
{
    const std::size_t bytes = std::size_t(target.Width()) * 3;
    for (int y = 0; y < target.Height(); ++y)
        std::memcpy(target.ScanLine(y), source.ScanLine(y), bytes);
}

// Rounds as the canvas does (std::lround: to the nearest integer, halves away from zero, then
// within 0 .. 255) without a library call per channel. Below 256 the fraction v - trunc(v) is
// exact, so comparing it with one half decides as lround does.
inline std::uint8_t ToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    const int whole = int(v);
    return std::uint8_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

} // namespace

void TBoxStretcher::Stretch(const TBitmap& source, TBitmap& target)
{
    Check24Bit(source, target);
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return;
    if (sw == tw && sh == th) {
        CopyRows(source, target);
        target.NotifyChanged();
        return;
    }
    if (sw != SourceWidth || sh != SourceHeight || tw != TargetWidth || th != TargetHeight) {
        // The ring holds every source row one target row needs: a shrink reads about sh / th + 1
        // consecutive rows, an enlargement two.
        int ring = 0;
        AxisTaps across = AxisFilter(sw, tw, 0, tw);
        AxisTaps down = AxisFilter(sh, th, 0, th);
        for (int y = 0; y < th; ++y)
            ring = std::max(ring, down.Count(std::size_t(y)));
        GuardAllocation([&] {
            // One float more per row than its pixels need: a pixel is stored as four floats, the
            // fourth overwritten by the next pixel's blue, the last pixel's by nothing.
            Rows.assign(std::size_t(ring) * (std::size_t(tw) * 3 + 1), 0.0f);
            Held.assign(std::size_t(ring), -1);
            Wide.assign(std::size_t(sw) * 4, 0.0f);
        });
        Across = std::move(across);
        Down = std::move(down);
        SourceWidth = sw, SourceHeight = sh, TargetWidth = tw, TargetHeight = th;
    }
    std::fill(Held.begin(), Held.end(), -1);
    const int ring = int(Held.size());
    const std::size_t rowFloats = std::size_t(tw) * 3;

    // Source row sy filtered across, channel by channel in the order blue, green, red, each sum
    // taken tap by tap as the canvas takes it.
    auto rowAcross = [&](int sy) -> const float* {
        const std::size_t slot = std::size_t(sy % ring);
        float* out = Rows.data() + slot * (rowFloats + 1);
        if (Held[slot] == sy)
            return out;
        Held[slot] = sy;
        const auto* in = static_cast<const std::uint8_t*>(source.ScanLine(sy));
#if defined(__SSE2__)
        // The row widened to four floats a pixel (blue, green, red, and whatever byte follows,
        // which nothing reads), then each tap is one vector multiply and add: per channel the
        // same products and sums, in the same order, as the scalar loop below.
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < sw; ++x) {
            const std::uint8_t* p = in + 3 * std::size_t(x);
            std::int32_t bytes;
            if (x + 1 < sw)
                std::memcpy(&bytes, p, 4);
            else
                bytes = std::int32_t(p[0] | p[1] << 8 | p[2] << 16);
            const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
            _mm_storeu_ps(Wide.data() + 4 * std::size_t(x), _mm_cvtepi32_ps(lanes));
        }
        for (int x = 0; x < tw; ++x) {
            const std::size_t i = std::size_t(x);
            const float* p = Wide.data() + 4 * std::size_t(Across.First[i]);
            const float* weights = Across.WeightsOf(i);
            const int count = Across.Count(i);
            __m128 sum = _mm_setzero_ps();
            for (int k = 0; k < count; ++k, p += 4)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(p)));
            _mm_storeu_ps(out + 3 * i, sum);
        }
#else
        for (int x = 0; x < tw; ++x) {
            const std::size_t i = std::size_t(x);
            const std::uint8_t* p = in + 3 * std::size_t(Across.First[i]);
            const float* weights = Across.WeightsOf(i);
            const int count = Across.Count(i);
            float b = 0, g = 0, r = 0;
            for (int k = 0; k < count; ++k, p += 3) {
                const float w = weights[k];
                r += w * float(p[2]);
                g += w * float(p[1]);
                b += w * float(p[0]);
            }
            out[3 * i] = b;
            out[3 * i + 1] = g;
            out[3 * i + 2] = r;
        }
#endif
        return out;
    };

    const float* sources[64];
    std::vector<const float*> manySources;
    for (int y = 0; y < th; ++y) {
        const std::size_t yi = std::size_t(y);
        const int first = Down.First[yi];
        const int count = Down.Count(yi);
        const float* weights = Down.WeightsOf(yi);
        const float** rows = sources;
        if (count > 64) {
            manySources.resize(std::size_t(count));
            rows = manySources.data();
        }
        // The taps of one target row are consecutive source rows, at most `ring` of them, so none
        // of them pushes another out of the ring.
        for (int k = 0; k < count; ++k)
            rows[k] = rowAcross(first + k);
        auto* out = static_cast<std::uint8_t*>(target.ScanLine(y));
        std::size_t i = 0;
#if defined(__SSE2__)
        // Sixteen channels at a time: each summed tap by tap from zero as below, then rounded
        // as ToByte does: within 0 .. 255, the truncated value plus one where the fraction is
        // at least one half.
        const auto down = [&](std::size_t at) {
            __m128 v = _mm_setzero_ps();
            for (int k = 0; k < count; ++k)
                v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(rows[k] + at)));
            v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
            const __m128i whole = _mm_cvttps_epi32(v);
            const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
            return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
        };
        for (; i + 16 <= rowFloats; i += 16) {
            const __m128i low = _mm_packs_epi32(down(i), down(i + 4));
            const __m128i high = _mm_packs_epi32(down(i + 8), down(i + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
        }
#endif
        for (; i < rowFloats; ++i) {
            float v = 0;
            for (int k = 0; k < count; ++k)
                v += weights[k] * rows[k][i];
            out[i] = ToByte(v);
        }
    }
    target.NotifyChanged();
}

void TLanczosStretcher::Stretch(const TBitmap& source, TBitmap& target)
{
    Check24Bit(source, target);
    const int sw = source.Width(), sh = source.Height(), tw = target.Width(), th = target.Height();
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return;
    if (sw != SourceWidth || sh != SourceHeight || tw != TargetWidth || th != TargetHeight) {
        TTaps across = MakeTaps(sw, tw);
        TTaps down = MakeTaps(sh, th);
        GuardAllocation([&] {
            Rows.assign(std::size_t(down.Count) * std::size_t(tw) * 4, 0.0f);
            Held.assign(std::size_t(down.Count), -1);
        });
        Across = std::move(across);
        Down = std::move(down);
        SourceWidth = sw, SourceHeight = sh, TargetWidth = tw, TargetHeight = th;
    }
    std::fill(Held.begin(), Held.end(), -1);

    // Pixels are held as four floats (blue, green, red, unused), so that one tap is one short
    // vector operation. A source row is widened to floats, then filtered across into a ring of
    // the rows the current target row needs, so memory grows with the width only.
    const int ring = Down.Count;
    const std::size_t rowFloats = std::size_t(tw) * 4;
    std::vector<TFloat4> wide(static_cast<std::size_t>(sw));
    auto rowAcross = [&](int sy) -> const float* {
        const std::size_t slot = std::size_t(sy % ring);
        float* out = Rows.data() + slot * rowFloats;
        if (Held[slot] == sy)
            return out;
        Held[slot] = sy;
        const auto* in = static_cast<const std::uint8_t*>(source.ScanLine(sy));
        for (std::size_t x = 0; x < std::size_t(sw); ++x, in += 3)
            wide[x] = TFloat4{float(in[0]), float(in[1]), float(in[2]), 0.0f};
        const int* index = Across.Index.data();
        const float* weight = Across.Weight.data();
        for (int x = 0; x < tw; ++x) {
            TFloat4 sum = {0, 0, 0, 0};
            for (int k = 0; k < Across.Count; ++k, ++index, ++weight)
                sum += *weight * wide[std::size_t(*index)];
            std::memcpy(out + 4 * std::size_t(x), &sum, sizeof sum);
        }
        return out;
    };

    std::vector<float> sum(rowFloats);
    for (int y = 0; y < th; ++y) {
        const std::size_t at = std::size_t(y) * std::size_t(Down.Count);
        // The taps of one target row are consecutive source rows (clamped at the edges), at most
        // `ring` of them, so none of them pushes another out of the ring. Whole rows are summed
        // tap by tap.
        const float* weights = Down.Weight.data() + at;
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int k = 0; k < Down.Count; ++k) {
            const float* in = rowAcross(Down.Index[at + std::size_t(k)]);
            const float w = weights[k];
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

void StretchLanczos(const TBitmap& source, TBitmap& target)
{
    TLanczosStretcher stretcher;
    stretcher.Stretch(source, target);
}
