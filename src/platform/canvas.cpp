#include "platform/canvas.h"

#include "platform/bitmap.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::shared_ptr<TTextRenderer>& InstalledRenderer()
{
    static std::shared_ptr<TTextRenderer> renderer;
    return renderer;
}

constexpr std::uint32_t ArgbFromColor(TColor color)
{
    return 0xFF000000u | (std::uint32_t(GetRValue(color)) << 16) | (std::uint32_t(GetGValue(color)) << 8) |
           GetBValue(color);
}

TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

std::uint32_t Combine(TCopyMode mode, std::uint32_t src, std::uint32_t dst)
{
    switch (mode) {
    case TCopyMode::cmSrcCopy: return src;
    case TCopyMode::cmSrcAnd: return src & dst;
    case TCopyMode::cmSrcPaint: return src | dst;
    case TCopyMode::cmSrcInvert: return src ^ dst;
    case TCopyMode::cmNotSrcCopy: return ~src;
    case TCopyMode::cmDstInvert: return ~dst;
    case TCopyMode::cmBlackness: return 0;
    case TCopyMode::cmWhiteness: return 0xFFFFFF;
    }
    return src;
}

// The source pixels that make up one destination pixel along one axis, with their weights.
struct Taps {
    int First = 0;
    std::vector<float> Weights;
};

// The filter of one axis for the destination positions [from, to) of a source of `source`
// pixels stretched to `dest` pixels:
//   - shrinking: each destination pixel is the average of the source area it covers (a box
//     filter), so a one-pixel line leaves a trace in every destination pixel it crosses;
//   - enlarging: bilinear interpolation between the two nearest source pixel centres, the
//     edges padded with the outermost pixels;
//   - 1:1: the source pixel itself.
std::vector<Taps> AxisFilter(int source, int dest, int from, int to)
{
    std::vector<Taps> taps(std::size_t(to - from));
    const double scale = double(source) / dest;
    for (int i = from; i < to; ++i) {
        Taps& t = taps[std::size_t(i - from)];
        if (source == dest) {
            t.First = i;
            t.Weights = {1.0f};
        } else if (scale > 1.0) {
            double begin = i * scale;
            double end = (i + 1) * scale;
            int first = int(begin);
            int last = std::min(source - 1, int(std::ceil(end)) - 1);
            t.First = first;
            for (int j = first; j <= last; ++j) {
                double overlap = std::min(end, double(j + 1)) - std::max(begin, double(j));
                t.Weights.push_back(float(std::max(0.0, overlap) / scale));
            }
        } else {
            double centre = (i + 0.5) * scale - 0.5;
            int left = int(std::floor(centre));
            double fraction = centre - left;
            int a = std::clamp(left, 0, source - 1);
            int b = std::clamp(left + 1, 0, source - 1);
            t.First = a;
            if (a == b)
                t.Weights = {1.0f};
            else
                t.Weights = {float(1.0 - fraction), float(fraction)};
        }
    }
    return taps;
}

// Resamples the premultiplied `source` (sw x sh) as if stretched to dw x dh and returns the part
// `clip` of that stretched picture (clip in stretched coordinates), filtering each axis on its
// own (see AxisFilter).
std::vector<std::uint32_t> Resample(const std::vector<std::uint32_t>& source, int sw, int sh, int dw, int dh,
                                    const TRect& clip)
{
    const int cw = clip.Width();
    const int ch = clip.Height();
    std::vector<Taps> across = AxisFilter(sw, dw, clip.Left, clip.Right);
    std::vector<Taps> down = AxisFilter(sh, dh, clip.Top, clip.Bottom);
    // Only the source rows that some destination row uses are filtered across.
    int firstRow = down.front().First;
    int lastRow = firstRow;
    for (const Taps& t : down) {
        firstRow = std::min(firstRow, t.First);
        lastRow = std::max(lastRow, t.First + int(t.Weights.size()) - 1);
    }
    const int rows = lastRow - firstRow + 1;
    std::vector<float> horizontal =
        GuardAllocation([&] { return std::vector<float>(std::size_t(rows) * std::size_t(cw) * 4); });
    for (int y = 0; y < rows; ++y) {
        const std::uint32_t* in = source.data() + std::size_t(firstRow + y) * std::size_t(sw);
        float* out = horizontal.data() + std::size_t(y) * std::size_t(cw) * 4;
        for (int x = 0; x < cw; ++x) {
            const Taps& t = across[std::size_t(x)];
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.Weights.size(); ++k) {
                std::uint32_t p = in[std::size_t(t.First) + k];
                float w = t.Weights[k];
                sum[0] += w * float(p >> 24);
                sum[1] += w * float((p >> 16) & 255);
                sum[2] += w * float((p >> 8) & 255);
                sum[3] += w * float(p & 255);
            }
            std::copy_n(sum, 4, out + std::size_t(x) * 4);
        }
    }
    std::vector<std::uint32_t> result =
        GuardAllocation([&] { return std::vector<std::uint32_t>(std::size_t(cw) * std::size_t(ch)); });
    auto toByte = [](float v) { return std::uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    for (int y = 0; y < ch; ++y) {
        const Taps& t = down[std::size_t(y)];
        for (int x = 0; x < cw; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.Weights.size(); ++k) {
                const float* p = horizontal.data() + (std::size_t(t.First - firstRow) + k) * std::size_t(cw) * 4 + std::size_t(x) * 4;
                for (int c = 0; c < 4; ++c)
                    sum[c] += t.Weights[k] * p[c];
            }
            result[std::size_t(y) * std::size_t(cw) + std::size_t(x)] =
                (toByte(sum[0]) << 24) | (toByte(sum[1]) << 16) | (toByte(sum[2]) << 8) | toByte(sum[3]);
        }
    }
    return result;
}

// Copies `sourceRect` of `source` into `destRect` of `target`, stretched when the sizes differ.
// With a mask, set mask bits leave the destination as it is (the copy mode is then ignored:
// masked copies always copy).
void StretchCopy(TBitmap& target, const TRect& destRect, const TBitmap& source, TRect sourceRect, TCopyMode mode,
                 const TBitmap* mask)
{
    if (destRect.Width() <= 0 || destRect.Height() <= 0)
        return;
    sourceRect = Intersect(sourceRect, TRect{0, 0, source.Width(), source.Height()});
    const int sw = sourceRect.Width();
    const int sh = sourceRect.Height();
    const int dw = destRect.Width();
    const int dh = destRect.Height();
    if (sw <= 0 || sh <= 0)
        return;
    // The part of the destination that lies on the target, in stretched coordinates.
    TRect visible = Intersect(destRect, TRect{0, 0, target.Width(), target.Height()});
    if (visible.Width() <= 0 || visible.Height() <= 0)
        return;
    TRect clip{visible.Left - destRect.Left, visible.Top - destRect.Top, visible.Right - destRect.Left,
               visible.Bottom - destRect.Top};

    // Gather the source as premultiplied pixels: opaque, or fully transparent under the mask.
    std::vector<std::uint32_t> pixels = GuardAllocation([&] { return std::vector<std::uint32_t>(std::size_t(sw) * sh); });
    std::vector<std::uint32_t> row(std::size_t(std::max(source.Width(), target.Width())) + 1);
    for (int y = 0; y < sh; ++y) {
        source.ReadRowArgb(sourceRect.Top + y, row.data());
        const std::uint8_t* maskRow = nullptr;
        int maskY = sourceRect.Top + y;
        if (mask && mask->PixelFormat() == TPixelFormat::pf1bit && maskY < mask->Height())
            maskRow = static_cast<const std::uint8_t*>(mask->ScanLine(maskY));
        std::uint32_t* out = pixels.data() + std::size_t(y) * sw;
        for (int x = 0; x < sw; ++x) {
            int sx = sourceRect.Left + x;
            bool hidden = false;
            if (maskRow && sx < mask->Width())
                hidden = (maskRow[sx >> 3] >> (7 - (sx & 7))) & 1;
            else if (mask && !maskRow && mask->PixelFormat() != TPixelFormat::pf1bit && sx < mask->Width() &&
                     maskY < mask->Height())
                hidden = (mask->PixelColor(sx, maskY) & 0xFFFFFF) != 0;
            out[x] = hidden ? 0 : (row[std::size_t(sx)] | 0xFF000000u);
        }
    }

    // A plain 1:1 copy between bitmaps with defined alpha carries the alpha along, so that a
    // copy of a partly transparent picture stays partly transparent.
    const bool carryAlpha = !mask && mode == TCopyMode::cmSrcCopy && sw == dw && sh == dh &&
                            source.AlphaFormat() == TAlphaFormat::afDefined &&
                            target.AlphaFormat() == TAlphaFormat::afDefined;
    std::vector<std::uint8_t> alphas;
    if (carryAlpha) {
        alphas.resize(std::size_t(clip.Width()) * clip.Height());
        for (int y = 0; y < clip.Height(); ++y) {
            source.ReadRowArgb(sourceRect.Top + clip.Top + y, row.data());
            for (int x = 0; x < clip.Width(); ++x)
                alphas[std::size_t(y) * clip.Width() + x] = std::uint8_t(row[std::size_t(sourceRect.Left + clip.Left + x)] >> 24);
        }
    }

    std::vector<std::uint32_t> scaled;
    if (sw == dw && sh == dh) {
        // At 1:1 the copy is exact: no filter touches the pixels.
        scaled.resize(std::size_t(clip.Width()) * clip.Height());
        for (int y = 0; y < clip.Height(); ++y)
            std::copy_n(pixels.begin() + std::ptrdiff_t(std::size_t(clip.Top + y) * sw + clip.Left), clip.Width(),
                        scaled.begin() + std::ptrdiff_t(std::size_t(y) * clip.Width()));
    } else
        scaled = Resample(pixels, sw, sh, dw, dh, clip);

    for (int y = visible.Top; y < visible.Bottom; ++y) {
        target.ReadRowArgb(y, row.data());
        const std::uint32_t* in = scaled.data() + std::size_t(y - visible.Top) * clip.Width();
        for (int x = visible.Left; x < visible.Right; ++x) {
            std::uint32_t s = in[x - visible.Left];
            std::uint32_t d = row[std::size_t(x)];
            std::uint32_t result;
            if (mask) {
                // Premultiplied "over": the source where it is opaque, blended at resampled edges.
                std::uint32_t a = s >> 24;
                std::uint32_t inv = 255 - a;
                auto channel = [&](int shift) {
                    std::uint32_t v = ((s >> shift) & 255) + (((d >> shift) & 255) * inv + 127) / 255;
                    return std::min<std::uint32_t>(v, 255) << shift;
                };
                result = channel(16) | channel(8) | channel(0);
            } else
                result = Combine(mode, s, d);
            const std::uint32_t alpha =
                carryAlpha ? std::uint32_t(alphas[std::size_t(y - visible.Top) * clip.Width() + (x - visible.Left)]) << 24
                           : 0xFF000000u;
            row[std::size_t(x)] = (result & 0xFFFFFF) | alpha;
        }
        target.WriteRowArgb(y, row.data());
    }
}

} // namespace

void SetTextRenderer(std::shared_ptr<TTextRenderer> renderer)
{
    InstalledRenderer() = std::move(renderer);
}

TTextRenderer* TextRenderer()
{
    return InstalledRenderer().get();
}

TCanvas::~TCanvas()
{
    ReleaseHandle();
}

HDC TCanvas::Handle()
{
    // A painter thread may take the handle of the canvas it watches while the main thread draws
    // on it, so the first use is made under a lock.
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (DeviceContext == HDC::None)
        DeviceContext = RegisterCanvasDC(*this, Kind);
    return DeviceContext;
}

void TCanvas::SetDeviceKind(TDeviceKind kind)
{
    if (kind == Kind)
        return;
    ReleaseHandle();
    Kind = kind;
}

void TCanvas::ReleaseHandle()
{
    if (DeviceContext != HDC::None)
        UnregisterDC(std::exchange(DeviceContext, HDC::None));
}

void TCanvas::Changed()
{
    Target.NotifyChanged();
    if (OnChange)
        OnChange(nullptr);
}

TColor TCanvas::Pixels(int x, int y) const
{
    return Target.PixelColor(x, y);
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= Target.Width() || y >= Target.Height())
        return;
    Target.SetPixelColor(x, y, color);
    Changed();
}

void TCanvas::FillRect(const TRect& rect)
{
    if (Brush.Style == TBrushStyle::bsClear)
        return;
    TRect r = Intersect(rect, TRect{0, 0, Target.Width(), Target.Height()});
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    std::vector<std::uint32_t> row(std::size_t(Target.Width()) + 1);
    std::uint32_t color = ArgbFromColor(Brush.Color);
    for (int y = r.Top; y < r.Bottom; ++y) {
        Target.ReadRowArgb(y, row.data());
        std::fill(row.begin() + r.Left, row.begin() + r.Right, color);
        Target.WriteRowArgb(y, row.data());
    }
    Changed();
}

void TCanvas::CopyRect(const TRect& destRect, const TCanvas& source, const TRect& sourceRect)
{
    StretchCopy(Target, destRect, source.Target, sourceRect, CopyMode, nullptr);
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic)
{
    StretchDraw(TRect{x, y, x + graphic.Width(), y + graphic.Height()}, graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic)
{
    auto* bitmap = dynamic_cast<TBitmap*>(&graphic);
    if (bitmap == nullptr) {
        graphic.Draw(*this, rect);
        return;
    }
    if (bitmap->Empty())
        return;
    TRect whole{0, 0, bitmap->Width(), bitmap->Height()};
    if (bitmap->Transparent()) {
        std::unique_ptr<TBitmap> mask = bitmap->Mask();
        StretchCopy(Target, rect, *bitmap, whole, CopyMode, mask.get());
    } else
        StretchCopy(Target, rect, *bitmap, whole, CopyMode, nullptr);
    Changed();
}

void TCanvas::MaskedStretchDraw(const TRect& destRect, const TBitmap& source, const TBitmap& mask)
{
    StretchCopy(Target, destRect, source, TRect{0, 0, source.Width(), source.Height()}, TCopyMode::cmSrcCopy, &mask);
    Changed();
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    if (TTextRenderer* renderer = TextRenderer()) {
        renderer->TextOut(*this, x, y, text);
        Changed();
    }
}

TPoint TCanvas::TextExtent(const std::string& text) const
{
    if (TTextRenderer* renderer = TextRenderer())
        return renderer->TextExtent(*this, text);
    return TPoint{0, 0};
}
