#include "platform/resample.h"

#include "platform/bitmap.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace animora {

namespace {

constexpr double Lobes = 3.0;

// One pixel's blue, green, red and an unused lane, added and scaled as one.
typedef float TFloat4 __attribute__((vector_size(16)));

// The vertical pass of the Lanczos filter sums this many floats of a row at a time.
constexpr std::size_t BlockFloats = 16;
// Target rows read up to this many source rows without a buffer from the heap.
constexpr int MaxRing = 64;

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
    taps.First.resize(std::size_t(targetSize));
    // Target positions whose taps lie at exactly the same distances from their centres share
    // their weights (all of them for a whole-numbered scale, every n-th for most others), which
    // are worked out once: the first time those distances come, found by the first of them.
    const std::size_t count = std::size_t(taps.Count);
    std::vector<double> x(count), w(count);
    std::unordered_map<std::uint64_t, std::size_t> known; // first distance -> its entry in `distances`
    std::vector<double> distances;
    std::vector<float> weights;
    for (int t = 0; t < targetSize; ++t) {
        const double center = (t + 0.5) * scale - 0.5;
        const int first = int(std::floor(center - support)) + 1;
        taps.First[std::size_t(t)] = first;
        for (std::size_t k = 0; k < count; ++k)
            x[k] = (first + int(k) - center) / widen;
        const std::size_t at = std::size_t(t) * count;
        for (std::size_t k = 0; k < count; ++k)
            taps.Index[at + k] = std::clamp(first + int(k), 0, sourceSize - 1);
        std::uint64_t key;
        std::memcpy(&key, &x[0], sizeof key);
        const auto same = known.find(key);
        if (same != known.end() && std::equal(x.begin(), x.end(), distances.begin() + std::ptrdiff_t(same->second))) {
            std::copy_n(weights.begin() + std::ptrdiff_t(same->second), count,
                        taps.Weight.begin() + std::ptrdiff_t(at));
            continue;
        }
        double sum = 0;
        for (std::size_t k = 0; k < count; ++k) {
            w[k] = Lanczos3(x[k]);
            sum += w[k];
        }
        for (std::size_t k = 0; k < count; ++k)
            taps.Weight[at + k] = float(sum != 0 ? w[k] / sum : 0);
        if (same == known.end()) {
            known.emplace(key, distances.size());
            distances.insert(distances.end(), x.begin(), x.end());
            weights.insert(weights.end(), taps.Weight.begin() + std::ptrdiff_t(at),
                           taps.Weight.begin() + std::ptrdiff_t(at + count));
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
    Stretch(
        source.Width(), source.Height(),
        [&source](int y) { return static_cast<const std::uint8_t*>(source.ScanLine(y)); }, target);
}

void TLanczosStretcher::Stretch(int sw, int sh, const TSourceRow& sourceRow, TBitmap& target)
{
    if (target.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation("Invalid pixel format");
    const int tw = target.Width(), th = target.Height();
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return;
    // A target row of blue, green, red floats, rounded up to whole blocks of the vertical pass,
    // with room for the four floats the last pixel of the horizontal pass writes.
    const std::size_t rowFloats = (std::size_t(tw) * 3 + 1 + BlockFloats - 1) / BlockFloats * BlockFloats;
    if (sw != SourceWidth || sh != SourceHeight || tw != TargetWidth || th != TargetHeight) {
        TTaps across = MakeTaps(sw, tw);
        TTaps down = MakeTaps(sh, th);
        // The taps of a target pixel are consecutive source pixels, those beyond the edges the
        // edge pixels: a source row is widened with copies of its edge pixels on both sides so
        // that they can be read in one run.
        int before = 0, after = 0;
        for (int first : across.First) {
            before = std::max(before, -first);
            after = std::max(after, first + across.Count - sw);
        }
        GuardAllocation([&] {
            Rows.assign(std::size_t(down.Count) * rowFloats, 0.0f);
            Held.assign(std::size_t(down.Count), -1);
            Wide.assign(std::size_t(before + sw + after), TPixel4{0, 0, 0, 0});
            Line.assign(rowFloats, 0);
        });
        Across = std::move(across);
        Down = std::move(down);
        AcrossWeights.resize(Across.Weight.size());
        std::transform(Across.Weight.begin(), Across.Weight.end(), AcrossWeights.begin(), [](float w) {
            return TPixel4{w, w, w, w};
        });
        WideBefore = before;
        SourceWidth = sw, SourceHeight = sh, TargetWidth = tw, TargetHeight = th;
    }
    std::fill(Held.begin(), Held.end(), -1);

    // A source row is widened to four floats a pixel (blue, green, red, unused), so that one tap
    // is one short vector operation, then filtered across into a ring of the rows the current
    // target row needs, so memory grows with the width only. Every sum is taken tap by tap in
    // the order of the taps, so the result does not depend on how the work is laid out.
    const int ring = Down.Count;
    const int taps = Across.Count;
    TFloat4* wide = Wide.data();
    auto rowAcross = [&](int sy) -> const float* {
        const std::size_t slot = std::size_t(sy % ring);
        float* out = Rows.data() + slot * rowFloats;
        if (Held[slot] == sy)
            return out;
        Held[slot] = sy;
        const std::uint8_t* in = sourceRow(sy);
        TFloat4* pixel = wide + WideBefore;
        int x = 0;
#if defined(__SSE2__)
        // Four pixels from one load of 16 bytes (so not the last few, which would read past the
        // row). The unused lane takes the next pixel's blue, which goes nowhere.
        const __m128i zero = _mm_setzero_si128();
        auto widen = [&zero](__m128i bytes) {
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
        };
        for (; x + 6 <= sw; x += 4, in += 12) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_store_ps(reinterpret_cast<float*>(pixel + x), widen(bytes));
            _mm_store_ps(reinterpret_cast<float*>(pixel + x + 1), widen(_mm_srli_si128(bytes, 3)));
            _mm_store_ps(reinterpret_cast<float*>(pixel + x + 2), widen(_mm_srli_si128(bytes, 6)));
            _mm_store_ps(reinterpret_cast<float*>(pixel + x + 3), widen(_mm_srli_si128(bytes, 9)));
        }
#endif
        for (; x < sw; ++x, in += 3)
            pixel[x] = TFloat4{float(in[0]), float(in[1]), float(in[2]), 0.0f};
        std::fill(wide, pixel, pixel[0]);
        std::fill(pixel + sw, wide + Wide.size(), pixel[sw - 1]);
        // Four target pixels at a time, each its own chain of sums. A pixel's four floats are
        // stored over the unused float of the one before.
        const TFloat4* weight = AcrossWeights.data();
        x = 0;
        for (; x + 4 <= tw; x += 4, weight += 4 * taps) {
            const TFloat4* p0 = wide + WideBefore + Across.First[std::size_t(x)];
            const TFloat4* p1 = wide + WideBefore + Across.First[std::size_t(x + 1)];
            const TFloat4* p2 = wide + WideBefore + Across.First[std::size_t(x + 2)];
            const TFloat4* p3 = wide + WideBefore + Across.First[std::size_t(x + 3)];
            TFloat4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
            for (int k = 0; k < taps; ++k) {
                s0 += weight[k] * p0[k];
                s1 += weight[taps + k] * p1[k];
                s2 += weight[2 * taps + k] * p2[k];
                s3 += weight[3 * taps + k] * p3[k];
            }
            std::memcpy(out + 3 * std::size_t(x), &s0, sizeof s0);
            std::memcpy(out + 3 * std::size_t(x + 1), &s1, sizeof s1);
            std::memcpy(out + 3 * std::size_t(x + 2), &s2, sizeof s2);
            std::memcpy(out + 3 * std::size_t(x + 3), &s3, sizeof s3);
        }
        for (; x < tw; ++x, weight += taps) {
            const TFloat4* p = wide + WideBefore + Across.First[std::size_t(x)];
            TFloat4 sum = {0, 0, 0, 0};
            for (int k = 0; k < taps; ++k)
                sum += weight[k] * p[k];
            std::memcpy(out + 3 * std::size_t(x), &sum, sizeof sum);
        }
        return out;
    };

    const float* rows[MaxRing];
    std::vector<const float*> manyRows;
    const float** in = rows;
    if (ring > MaxRing) {
        manyRows.resize(std::size_t(ring));
        in = manyRows.data();
    }
    const std::size_t outBytes = std::size_t(tw) * 3;
    for (int y = 0; y < th; ++y) {
        const std::size_t at = std::size_t(y) * std::size_t(ring);
        // The taps of one target row are consecutive source rows (clamped at the edges), at most
        // `ring` of them, so none of them pushes another out of the ring.
        for (int k = 0; k < ring; ++k)
            in[k] = rowAcross(Down.Index[at + std::size_t(k)]);
        const float* weights = Down.Weight.data() + at;
        // A block of floats at a time, its sums held over all taps, then rounded as
        // std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f)).
        std::uint8_t* line = Line.data();
        for (std::size_t i = 0; i < rowFloats; i += BlockFloats) {
            TFloat4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
            for (int k = 0; k < ring; ++k) {
                const float w = weights[k];
                TFloat4 v0, v1, v2, v3;
                std::memcpy(&v0, in[k] + i, sizeof v0);
                std::memcpy(&v1, in[k] + i + 4, sizeof v1);
                std::memcpy(&v2, in[k] + i + 8, sizeof v2);
                std::memcpy(&v3, in[k] + i + 12, sizeof v3);
                s0 += w * v0;
                s1 += w * v1;
                s2 += w * v2;
                s3 += w * v3;
            }
#if defined(__SSE2__)
            const __m128 low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
            auto round = [&](TFloat4 v) {
                return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(__m128(v), low), high), half));
            };
            const __m128i words0 = _mm_packs_epi32(round(s0), round(s1));
            const __m128i words1 = _mm_packs_epi32(round(s2), round(s3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packus_epi16(words0, words1));
#else
            const TFloat4 sums[4] = {s0, s1, s2, s3};
            for (std::size_t j = 0; j < BlockFloats; ++j) {
                const float v = sums[j / 4][j % 4];
                line[i + j] = std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5f));
            }
#endif
        }
        std::memcpy(target.ScanLine(y), line, outBytes);
    }
    target.NotifyChanged();
}

void StretchLanczos(const TBitmap& source, TBitmap& target)
{
    TLanczosStretcher stretcher;
    stretcher.Stretch(source, target);
}

} // namespace animora
