#include "platform/canvas.h"

#include "platform/axisfilter.h"
#include "platform/bitmap.h"
#include "platform/errors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace animora {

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

// The most the resampler has held at once since the last reset.
std::atomic<std::size_t> ResamplerPeak{0};

void RecordResamplerBytes(std::size_t bytes)
{
    std::size_t seen = ResamplerPeak.load(std::memory_order_relaxed);
    while (bytes > seen && !ResamplerPeak.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
    }
}

template <typename T>
std::size_t BytesOf(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

// Source rows filtered across (four float channels per destination pixel), kept while the next
// destination row still needs them.
struct FilteredRow {
    int Row = -1;
    std::vector<float> Values;
};

std::uint32_t ToByte(float v)
{
    return std::uint32_t(std::clamp(int(std::lround(v)), 0, 255));
}

// Premultiplied "over": the source where it is opaque, blended at resampled edges.
std::uint32_t Over(std::uint32_t s, std::uint32_t d)
{
    const std::uint32_t inv = 255 - (s >> 24);
    auto channel = [&](int shift) {
        std::uint32_t v = ((s >> shift) & 255) + (((d >> shift) & 255) * inv + 127) / 255;
        return std::min<std::uint32_t>(v, 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// One copy of StretchCopy, with rectangles already clipped to both pictures: `clip` is the part
// of the destination that lies on the target, in stretched coordinates.
class TStretchCopy {
public:
    TStretchCopy(TBitmap& target, const TRect& destRect, const TBitmap& source, const TRect& sourceRect,
                 const TRect& visible, TCopyMode mode, const TBitmap* mask)
        : Target(target), Source(source), SourceRect(sourceRect),
          Visible(visible), Clip{visible.Left - destRect.Left, visible.Top - destRect.Top,
                                 visible.Right - destRect.Left, visible.Bottom - destRect.Top},
          DestWidth(destRect.Width()), DestHeight(destRect.Height()), Mode(mode), Mask(mask),
          Exact(sourceRect.Width() == destRect.Width() && sourceRect.Height() == destRect.Height()),
          // A plain 1:1 copy between bitmaps with defined alpha carries the alpha along, so that a
          // copy of a partly transparent picture stays partly transparent. The 1:1 path gathers
          // the source row right before it puts the destination row, so the alpha is read there.
          CarryAlpha(!mask && mode == TCopyMode::cmSrcCopy && Exact &&
                     source.AlphaFormat() == TAlphaFormat::afDefined && target.AlphaFormat() == TAlphaFormat::afDefined)
    {
        GuardAllocation([&] {
            SourceRow.resize(std::size_t(source.Width()) + 1);
            Gathered.resize(std::size_t(sourceRect.Width()));
            Scaled.resize(std::size_t(Clip.Width()));
            TargetRow.resize(std::size_t(target.Width()) + 1);
        });
        Working = BytesOf(SourceRow) + BytesOf(Gathered) + BytesOf(Scaled) + BytesOf(TargetRow);
    }

    void Run()
    {
        if (Exact)
            CopyExact();
        else
            CopyFiltered();
    }

private:
    // At 1:1 the copy is exact: no filter touches the pixels.
    void CopyExact()
    {
        RecordResamplerBytes(Working);
        for (int y = 0; y < Clip.Height(); ++y) {
            Gather(Clip.Top + y);
            std::copy_n(Gathered.begin() + Clip.Left, Clip.Width(), Scaled.begin());
            Put(y);
        }
    }

    void CopyFiltered()
    {
        const int cw = Clip.Width();
        const int ch = Clip.Height();
        Across = AxisFilter(SourceRect.Width(), DestWidth, Clip.Left, Clip.Right);
        const AxisTaps down = AxisFilter(SourceRect.Height(), DestHeight, Clip.Top, Clip.Bottom);
        Working += Across.Bytes() + down.Bytes();
        std::vector<float> sum;
        GuardAllocation([&] { sum.resize(std::size_t(cw) * 4); });
        Working += BytesOf(sum);
        for (int y = 0; y < ch; ++y) {
            const std::size_t yi = std::size_t(y);
            const int first = down.First[yi];
            const int count = down.Count(yi);
            const float* weights = down.WeightsOf(yi);
            // The first source row the next destination row needs: rows from there on are kept.
            const int nextFirst = y + 1 < ch ? down.First[yi + 1] : std::numeric_limits<int>::max();
            std::erase_if(Kept, [&](const FilteredRow& r) { return r.Row < first; });
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int k = 0; k < count; ++k) {
                const float w = weights[k];
                const float* in = FilteredSourceRow(first + k, nextFirst).data();
                for (std::size_t c = 0; c < sum.size(); ++c)
                    sum[c] += w * in[c];
            }
            for (int x = 0; x < cw; ++x) {
                const float* p = sum.data() + std::size_t(x) * 4;
                Scaled[std::size_t(x)] =
                    (ToByte(p[0]) << 24) | (ToByte(p[1]) << 16) | (ToByte(p[2]) << 8) | ToByte(p[3]);
            }
            Put(y);
        }
        const std::size_t rowBytes = std::size_t(cw) * 4 * sizeof(float);
        RecordResamplerBytes(Working + (PeakKept + (Scratch.empty() ? 0 : 1)) * rowBytes +
                             Kept.capacity() * sizeof(FilteredRow));
    }

    // Source row `row` filtered across: a kept one, or made now, and kept when the next
    // destination row needs it too.
    const std::vector<float>& FilteredSourceRow(int row, int nextFirst)
    {
        for (const FilteredRow& r : Kept)
            if (r.Row == row)
                return r.Values;
        if (row < nextFirst) {
            FilterAcross(row, Scratch);
            return Scratch;
        }
        GuardAllocation([&] { Kept.push_back(FilteredRow{row, {}}); });
        FilterAcross(row, Kept.back().Values);
        PeakKept = std::max(PeakKept, Kept.size());
        return Kept.back().Values;
    }

    void FilterAcross(int row, std::vector<float>& out)
    {
        Gather(row);
        const int cw = Clip.Width();
        GuardAllocation([&] { out.resize(std::size_t(cw) * 4); });
        for (int x = 0; x < cw; ++x) {
            const std::size_t i = std::size_t(x);
            const int first = Across.First[i];
            const int count = Across.Count(i);
            const float* weights = Across.WeightsOf(i);
            float total[4] = {0, 0, 0, 0};
            for (int k = 0; k < count; ++k) {
                std::uint32_t p = Gathered[std::size_t(first + k)];
                float w = weights[k];
                total[0] += w * float(p >> 24);
                total[1] += w * float((p >> 16) & 255);
                total[2] += w * float((p >> 8) & 255);
                total[3] += w * float(p & 255);
            }
            std::copy_n(total, 4, out.data() + i * 4);
        }
    }

    // Source row y of the rectangle as premultiplied pixels in Gathered.
    void Gather(int y)
    {
        const int maskY = SourceRect.Top + y;
        Source.ReadRowArgb(maskY, SourceRow.data());
        const std::uint8_t* maskRow = nullptr;
        if (Mask && Mask->PixelFormat() == TPixelFormat::pf1bit && maskY < Mask->Height())
            maskRow = static_cast<const std::uint8_t*>(Mask->ScanLine(maskY));
        for (int x = 0; x < SourceRect.Width(); ++x) {
            const int sx = SourceRect.Left + x;
            Gathered[std::size_t(x)] = Hidden(maskRow, sx, maskY) ? 0 : (SourceRow[std::size_t(sx)] | 0xFF000000u);
        }
    }

    // Whether the mask hides source pixel (sx, maskY): a set bit of a 1-bit mask (its row is
    // `maskRow`), or any colour but black in a mask of another format.
    bool Hidden(const std::uint8_t* maskRow, int sx, int maskY) const
    {
        if (maskRow && sx < Mask->Width())
            return (maskRow[sx >> 3] >> (7 - (sx & 7))) & 1;
        if (Mask && !maskRow && Mask->PixelFormat() != TPixelFormat::pf1bit && sx < Mask->Width() &&
            maskY < Mask->Height())
            return (Mask->PixelColor(sx, maskY) & 0xFFFFFF) != 0;
        return false;
    }

    // Writes Scaled (destination row y of the clip) onto the target.
    void Put(int y)
    {
        const int ty = Visible.Top + y;
        Target.ReadRowArgb(ty, TargetRow.data());
        for (int x = Visible.Left; x < Visible.Right; ++x) {
            const std::uint32_t s = Scaled[std::size_t(x - Visible.Left)];
            const std::uint32_t d = TargetRow[std::size_t(x)];
            const std::uint32_t result = Mask ? Over(s, d) : Combine(Mode, s, d);
            const std::uint32_t alpha =
                CarryAlpha ? SourceRow[std::size_t(SourceRect.Left + Clip.Left + (x - Visible.Left))] & 0xFF000000u
                           : 0xFF000000u;
            TargetRow[std::size_t(x)] = (result & 0xFFFFFF) | alpha;
        }
        Target.WriteRowArgb(ty, TargetRow.data());
    }

    TBitmap& Target;
    const TBitmap& Source;
    const TRect SourceRect;
    const TRect Visible;
    const TRect Clip;
    const int DestWidth;
    const int DestHeight;
    const TCopyMode Mode;
    const TBitmap* const Mask;
    const bool Exact;
    const bool CarryAlpha;
    std::vector<std::uint32_t> SourceRow, Gathered, Scaled, TargetRow;
    AxisTaps Across;
    std::vector<FilteredRow> Kept;
    std::vector<float> Scratch;
    std::size_t PeakKept = 0;
    std::size_t Working = 0;
};

// Copies `sourceRect` of `source` into `destRect` of `target`, stretched when the sizes differ.
// With a mask, set mask bits leave the destination as it is (the copy mode is then ignored:
// masked copies always copy).
//
// The work goes one destination row at a time: the source rows it needs are gathered
// (premultiplied: opaque, or fully transparent under the mask) and filtered across one by one
// into an accumulator for that row, then the row is filtered down, combined with the target and
// written. Source rows shared with the next destination row are kept filtered. So the memory
// grows with a source row, a destination row and the taps, never with the product of the widths
// or with the area of either picture.
void StretchCopy(TBitmap& target, const TRect& destRect, const TBitmap& source, TRect sourceRect, TCopyMode mode,
                 const TBitmap* mask)
{
    if (destRect.Width() <= 0 || destRect.Height() <= 0)
        return;
    sourceRect = Intersect(sourceRect, TRect{0, 0, source.Width(), source.Height()});
    if (sourceRect.Width() <= 0 || sourceRect.Height() <= 0)
        return;
    const TRect visible = Intersect(destRect, TRect{0, 0, target.Width(), target.Height()});
    if (visible.Width() <= 0 || visible.Height() <= 0)
        return;
    TStretchCopy(target, destRect, source, sourceRect, visible, mode, mask).Run();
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

std::size_t ResamplerPeakBytes()
{
    return ResamplerPeak.load(std::memory_order_relaxed);
}

void ResetResamplerPeakBytes()
{
    ResamplerPeak.store(0, std::memory_order_relaxed);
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

} // namespace animora
