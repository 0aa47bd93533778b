#include "platform/devicecontext.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace animora {

namespace {

struct TContext {
    TDeviceKind Kind = TDeviceKind::Memory;
    // A canvas's context draws on the canvas's bitmap; a memory context on its selection.
    TCanvas* Canvas = nullptr;
    TBitmap* Selected = nullptr;
    std::unique_ptr<TBitmap> StockBitmap;
    TColor TextColor = RGBColor(0, 0, 0);
    TColor BkColor = RGBColor(255, 255, 255);
    TColor BrushColor = RGBColor(255, 255, 255);
    const TPalette* Palette = &DefaultPalette();

    TBitmap* Surface() const { return Canvas != nullptr ? &Canvas->Bitmap() : Selected; }
};

// Contexts by handle. Contexts are used by the thread that made them; the table itself is
// shared, because a painter thread may ask whether a context still exists.
struct TContextTable {
    std::mutex Lock;
    std::unordered_map<std::uint64_t, std::unique_ptr<TContext>> Contexts;
    std::uint64_t NextHandle = 1;
};

TContextTable& Table()
{
    // Never destroyed: canvases of static bitmaps may let their contexts go after the end of
    // main, when function-local statics are already gone.
    static TContextTable* table = new TContextTable;
    return *table;
}

TContext* Find(HDC dc)
{
    if (dc == HDC::None)
        return nullptr;
    TContextTable& table = Table();
    std::lock_guard guard(table.Lock);
    auto it = table.Contexts.find(std::uint64_t(dc));
    return it == table.Contexts.end() ? nullptr : it->second.get();
}

HDC Register(std::unique_ptr<TContext> context)
{
    TContextTable& table = Table();
    std::lock_guard guard(table.Lock);
    const std::uint64_t handle = table.NextHandle++;
    table.Contexts.emplace(handle, std::move(context));
    return HDC(handle);
}

std::atomic<bool> NTFamily{true};

thread_local std::string LastError;

constexpr std::uint32_t Opaque = 0xFF000000u;
constexpr std::uint32_t AllOnes = 0xFFFFFFFFu;

std::uint32_t ArgbOf(TColor color)
{
    return Opaque | (std::uint32_t(GetRValue(color)) << 16) | (std::uint32_t(GetGValue(color)) << 8) | GetBValue(color);
}

// The combination a ternary code's truth table describes, bit by bit.
std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    switch (code) {
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    case 0xAA: return d;
    default: break;
    }
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1)
            result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return result;
}

bool UsesSource(std::uint8_t code)
{
    return ((code >> 2) & 0x33) != (code & 0x33);
}

bool IsMonochrome(const TBitmap& bitmap)
{
    return bitmap.PixelFormat() == TPixelFormat::pf1bit;
}

bool BitAt(const TBitmap& bitmap, int x, int y)
{
    const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
    return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
}

// One side of a copy: a surface and how its pixels are read.
struct TSourceRows {
    const TContext* Context = nullptr;
    const TBitmap* Bitmap = nullptr;
    int CachedRow = -1;
    std::vector<std::uint32_t> Row;

    void Load(int y)
    {
        if (y == CachedRow || IsMonochrome(*Bitmap))
            return;
        Row.resize(std::size_t(Bitmap->Width()) + 1);
        Bitmap->ReadRowArgb(y, Row.data());
        CachedRow = y;
    }
};

// Where a copy writes (the destination rectangle) and what it reads (the source rectangle,
// stretched to the destination's size by taking the nearest pixel).
struct TCopyArea {
    int X, Y, Width, Height;
    int SourceX, SourceY, SourceWidth, SourceHeight;
};

// The mask of a masked copy, and where its top left corner lies in the destination's terms.
struct TCopyMask {
    const TBitmap* Bitmap;
    int X, Y;
};

// What every pixel of a copy is made with, fixed for the whole copy. The row and pixel steps
// below take it by value or as a local copy, so that its fields stay in registers: a store
// into a row could otherwise be taken to change them.
struct TCopyPlan {
    TCopyArea Area;
    TCopyMask Mask;
    // The raster codes where the mask is set and where it is clear (or everywhere without one).
    std::uint8_t Fore, Back;
    bool MonoDest, MonoSource;
    // A plain copy onto a surface with alpha brings the source's alpha along.
    bool KeepAlpha;
    // The brush, and the source's background colour (the one that becomes white on a
    // monochrome destination).
    std::uint32_t Pattern, SourceBack;
    // The colours a monochrome source's ones and zeros become on a colour destination.
    TColor BkColor, TextColor;
};

// A source pixel in the destination's terms, with its alpha.
struct TSourcePixel {
    std::uint32_t Value = 0;
    std::uint32_t Alpha = Opaque;
};

// The source row a copy reads for one destination row: none outside the source surface.
struct TSourceRow {
    const TBitmap* Bitmap;
    const std::uint32_t* Argb;
    int Y;
    bool Valid;
};

// The raster code for column `tx`: `Fore` where the mask is set, `Back` elsewhere.
std::uint8_t CodeAt(const TCopyPlan& plan, int tx, int maskY)
{
    if (plan.Mask.Bitmap == nullptr)
        return plan.Back;
    const TBitmap& mask = *plan.Mask.Bitmap;
    const int maskX = plan.Mask.X + (tx - plan.Area.X);
    const bool set =
        maskX >= 0 && maskY >= 0 && maskX < mask.Width() && maskY < mask.Height() && BitAt(mask, maskX, maskY);
    return set ? plan.Fore : plan.Back;
}

// The source column a destination column reads: the nearest one of a stretched copy, the same
// one at 1:1.
int SourceColumn(const TCopyArea& area, int tx)
{
    return area.SourceX +
           int((std::int64_t(2 * (tx - area.X) + 1) * area.SourceWidth) / (2 * std::int64_t(area.Width)));
}

// The source pixel at `srcX` of the row. Between a colour and a monochrome surface, the source's
// background colour is white and every other colour black; a monochrome source's ones take the
// destination's background colour, its zeros the text colour.
TSourcePixel SourcePixel(const TCopyPlan& plan, const TSourceRow& row, int srcX)
{
    TSourcePixel s;
    if (plan.MonoSource) {
        const bool bit = BitAt(*row.Bitmap, srcX, row.Y);
        s.Value = plan.MonoDest ? (bit ? AllOnes : 0) : ArgbOf(bit ? plan.BkColor : plan.TextColor);
        return s;
    }
    const std::uint32_t argb = row.Argb[std::size_t(srcX)];
    if (plan.MonoDest) {
        s.Value = (argb & 0xFFFFFF) == plan.SourceBack ? AllOnes : 0;
    } else {
        s.Value = argb;
        s.Alpha = argb & Opaque;
    }
    return s;
}

void PutMonochrome(std::uint8_t* row, int tx, std::uint8_t code, std::uint32_t pattern, const TSourcePixel& s)
{
    const bool bit = ((row[tx >> 3] >> (7 - (tx & 7))) & 1) != 0;
    const std::uint32_t d = bit ? AllOnes : 0;
    const bool result = (Rop3(code, pattern, s.Value, d) & 1) != 0;
    const std::uint8_t mask8 = std::uint8_t(0x80 >> (tx & 7));
    row[tx >> 3] = result ? std::uint8_t(row[tx >> 3] | mask8) : std::uint8_t(row[tx >> 3] & ~mask8);
}

// Whether the code, with this pattern and source, gives back whatever the destination holds:
// an AND with white, an OR with black. Such a pixel is not touched at all.
bool KeepsDestination(std::uint8_t code, std::uint32_t pattern, std::uint32_t source)
{
    return (Rop3(code, pattern, source, 0) & 0xFFFFFF) == 0 &&
           (Rop3(code, pattern, source, AllOnes) & 0xFFFFFF) == 0xFFFFFF;
}

// A plain copy (or its inverse) onto a surface with alpha brings the source's alpha along, and a
// pixel whose colour the code keeps as it is keeps its alpha too; every other result is opaque.
void PutColour(std::uint32_t* row, int tx, std::uint8_t code, const TCopyPlan& plan, const TSourcePixel& s)
{
    const std::uint32_t d = row[std::size_t(tx)];
    const bool plainCopy = code == 0xCC || code == 0x33;
    // Masked drawing clears a hole with an AND and paints into it with an OR: the pixels around
    // the hole, which neither step changes, must stay as transparent as they were.
    if (plan.KeepAlpha && !plainCopy && KeepsDestination(code, plan.Pattern, s.Value))
        return;
    const std::uint32_t rgb = Rop3(code, plan.Pattern, s.Value, d) & 0xFFFFFF;
    const std::uint32_t alpha = plan.KeepAlpha && plainCopy ? s.Alpha : Opaque;
    row[std::size_t(tx)] = rgb | alpha;
}

// Makes columns `left` to `right` of one destination row, on the row's bits (monochrome) or on
// its colours (`out`).
void CopyPixels(const TCopyPlan plan, const TSourceRow source, std::uint8_t* monoRow, std::uint32_t* out, int maskY,
                int left, int right)
{
    for (int tx = left; tx < right; ++tx) {
        const std::uint8_t code = CodeAt(plan, tx, maskY);
        if (code == 0xAA)
            continue;
        TSourcePixel s;
        if (UsesSource(code)) {
            const int srcX = SourceColumn(plan.Area, tx);
            // Source pixels outside the source surface leave the destination alone.
            if (!source.Valid || srcX < 0 || srcX >= source.Bitmap->Width())
                continue;
            s = SourcePixel(plan, source, srcX);
        }
        if (plan.MonoDest)
            PutMonochrome(monoRow, tx, code, plan.Pattern, s);
        else
            PutColour(out, tx, code, plan, s);
    }
}

// One copy behind BitBlt, StretchBlt and MaskBlt on checked contexts, made row by row.
class TRasterCopy {
public:
    TRasterCopy(const TContext& dest, const TContext* source, const TCopyArea& area, const TCopyMask& mask,
                std::uint8_t fore, std::uint8_t back)
        : Target(*dest.Surface())
    {
        if (source != nullptr) {
            Rows.Context = source;
            Rows.Bitmap = source->Surface();
        }
        const bool monoDest = IsMonochrome(Target);
        Plan = TCopyPlan{
            area,
            mask,
            fore,
            back,
            monoDest,
            Rows.Bitmap != nullptr && IsMonochrome(*Rows.Bitmap),
            !monoDest && Target.AlphaFormat() == TAlphaFormat::afDefined,
            monoDest ? ((dest.BrushColor & 0xFFFFFF) == 0xFFFFFF ? AllOnes : 0) : ArgbOf(dest.BrushColor),
            source != nullptr ? ArgbOf(source->BkColor) & 0xFFFFFF : 0,
            dest.BkColor,
            dest.TextColor,
        };
    }

    void Run()
    {
        const TCopyArea& area = Plan.Area;
        const int left = std::max(area.X, 0);
        const int top = std::max(area.Y, 0);
        const int right = std::min(area.X + area.Width, Target.Width());
        const int bottom = std::min(area.Y + area.Height, Target.Height());
        if (left >= right || top >= bottom)
            return;
        Out.resize(std::size_t(Target.Width()) + 1);
        for (int ty = top; ty < bottom; ++ty)
            CopyRow(ty, left, right);
    }

private:
    void CopyRow(int ty, int left, int right)
    {
        const TCopyArea& area = Plan.Area;
        // The nearest source row of a stretched copy; the same row at 1:1.
        const int srcY = area.SourceY + int((std::int64_t(2 * (ty - area.Y) + 1) * area.SourceHeight) /
                                            (2 * std::int64_t(area.Height)));
        const bool valid = Rows.Bitmap != nullptr && srcY >= 0 && srcY < Rows.Bitmap->Height();
        if (valid)
            Rows.Load(srcY);
        if (!Plan.MonoDest)
            Target.ReadRowArgb(ty, Out.data());
        auto* monoRow = Plan.MonoDest ? static_cast<std::uint8_t*>(Target.ScanLine(ty)) : nullptr;
        CopyPixels(Plan, TSourceRow{Rows.Bitmap, Rows.Row.data(), srcY, valid}, monoRow, Out.data(),
                   Plan.Mask.Y + (ty - area.Y), left, right);
        if (!Plan.MonoDest)
            Target.WriteRowArgb(ty, Out.data());
    }

    TBitmap& Target;
    TCopyPlan Plan{};
    TSourceRows Rows;
    // The destination row in ARGB, for a colour destination.
    std::vector<std::uint32_t> Out;
};

// The copy behind BitBlt, StretchBlt and MaskBlt. `back` applies where the mask is clear (or
// everywhere without a mask), `fore` where it is set.
bool RasterCopy(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx, int sy, int sourceWidth,
                int sourceHeight, const TBitmap* mask, int mx, int my, std::uint8_t fore, std::uint8_t back)
{
    TContext* dest = Find(destHandle);
    if (dest == nullptr || dest->Surface() == nullptr) {
        SetLastPlatformError("The handle is invalid.");
        return false;
    }
    const bool needSource = UsesSource(back) || (mask != nullptr && UsesSource(fore));
    TContext* source = needSource ? Find(sourceHandle) : nullptr;
    if (needSource && (source == nullptr || source->Surface() == nullptr)) {
        SetLastPlatformError("The handle is invalid.");
        return false;
    }
    // Mirrored copies are not offered.
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return false;
    if (width == 0 || height == 0 || (needSource && (sourceWidth == 0 || sourceHeight == 0)))
        return true;
    TRasterCopy copy(*dest, source, {x, y, width, height, sx, sy, sourceWidth, sourceHeight}, {mask, mx, my}, fore,
                     back);
    copy.Run();
    return true;
}

} // namespace

bool IsNTFamilyPlatform()
{
    return NTFamily.load();
}

void SetNTFamilyPlatformForTesting(bool value)
{
    NTFamily.store(value);
}

HDC CreateCompatibleDC(HDC reference)
{
    if (reference != ScreenDC && Find(reference) == nullptr) {
        SetLastPlatformError("The handle is invalid.");
        return HDC::None;
    }
    auto context = std::make_unique<TContext>();
    context->StockBitmap = std::make_unique<TBitmap>(1, 1, TPixelFormat::pf1bit);
    context->Selected = context->StockBitmap.get();
    return Register(std::move(context));
}

bool DeleteDC(HDC dc)
{
    TContextTable& table = Table();
    std::lock_guard guard(table.Lock);
    auto it = table.Contexts.find(std::uint64_t(dc));
    if (it == table.Contexts.end() || it->second->Canvas != nullptr)
        return false;
    table.Contexts.erase(it);
    return true;
}

TObjectType GetObjectType(HDC dc)
{
    const TContext* context = Find(dc);
    if (context == nullptr)
        return TObjectType::None;
    return context->Kind == TDeviceKind::Display ? TObjectType::DC : TObjectType::MemDC;
}

std::unique_ptr<TBitmap> CreateCompatibleBitmap(HDC dc, int width, int height)
{
    const TContext* context = dc == ScreenDC ? nullptr : Find(dc);
    if (dc != ScreenDC && context == nullptr) {
        SetLastPlatformError("The handle is invalid.");
        return nullptr;
    }
    const bool mono = context != nullptr && context->Surface() != nullptr && IsMonochrome(*context->Surface());
    try {
        return std::make_unique<TBitmap>(width, height, mono ? TPixelFormat::pf1bit : TPixelFormat::pfDevice);
    } catch (const std::exception&) {
        SetLastPlatformError("Not enough memory resources are available to create the bitmap.");
        return nullptr;
    }
}

std::unique_ptr<TBitmap> CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits)
{
    if (planes != 1 || bitsPerPixel != 1 || width < 0 || height < 0) {
        SetLastPlatformError("The parameter is incorrect.");
        return nullptr;
    }
    std::unique_ptr<TBitmap> bitmap;
    try {
        bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf1bit);
    } catch (const std::exception&) {
        SetLastPlatformError("Not enough memory resources are available to create the bitmap.");
        return nullptr;
    }
    if (bits != nullptr) {
        const std::size_t rowBytes = std::size_t((width + 15) / 16) * 2;
        const std::size_t used = std::size_t((width + 7) / 8);
        const auto* in = static_cast<const std::uint8_t*>(bits);
        for (int y = 0; y < height; ++y)
            std::copy_n(in + std::size_t(y) * rowBytes, used, static_cast<std::uint8_t*>(bitmap->ScanLine(y)));
    }
    return bitmap;
}

TBitmap* SelectObject(HDC dc, TBitmap* bitmap)
{
    TContext* context = Find(dc);
    if (context == nullptr || context->Canvas != nullptr || bitmap == nullptr)
        return nullptr;
    TBitmap* previous = context->Selected;
    context->Selected = bitmap;
    return previous;
}

TBitmap* CurrentBitmap(HDC dc)
{
    const TContext* context = Find(dc);
    return context == nullptr ? nullptr : context->Surface();
}

TColor SetTextColor(HDC dc, TColor color)
{
    TContext* context = Find(dc);
    if (context == nullptr)
        return clNone;
    return std::exchange(context->TextColor, color);
}

TColor SetBkColor(HDC dc, TColor color)
{
    TContext* context = Find(dc);
    if (context == nullptr)
        return clNone;
    return std::exchange(context->BkColor, color);
}

TColor GetTextColor(HDC dc)
{
    const TContext* context = Find(dc);
    return context == nullptr ? clNone : context->TextColor;
}

TColor GetBkColor(HDC dc)
{
    const TContext* context = Find(dc);
    return context == nullptr ? clNone : context->BkColor;
}

const TPalette* SelectPalette(HDC dc, const TPalette* palette, bool /*forceBackground*/)
{
    TContext* context = Find(dc);
    if (context == nullptr || palette == nullptr)
        return nullptr;
    return std::exchange(context->Palette, palette);
}

unsigned RealizePalette(HDC /*dc*/)
{
    // True-colour surfaces show every colour as it is: there is no system palette to map into.
    return 0;
}

const TPalette* CurrentPalette(HDC dc)
{
    const TContext* context = Find(dc);
    return context == nullptr ? nullptr : context->Palette;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, std::uint32_t rop)
{
    return RasterCopy(dest, x, y, width, height, source, sx, sy, width, height, nullptr, 0, 0, 0,
                      std::uint8_t(rop >> 16));
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, std::uint32_t rop)
{
    return RasterCopy(dest, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight, nullptr, 0, 0, 0,
                      std::uint8_t(rop >> 16));
}

bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, const TBitmap* mask, int mx,
             int my, std::uint32_t rop4)
{
    const auto fore = std::uint8_t(rop4 >> 16);
    const auto back = std::uint8_t(rop4 >> 24);
    if (mask == nullptr)
        return RasterCopy(dest, x, y, width, height, source, sx, sy, width, height, nullptr, 0, 0, 0, fore);
    if (!IsMonochrome(*mask)) {
        SetLastPlatformError("The parameter is incorrect.");
        return false;
    }
    return RasterCopy(dest, x, y, width, height, source, sx, sy, width, height, mask, mx, my, fore, back);
}

const std::string& LastPlatformError()
{
    return LastError;
}

void SetLastPlatformError(std::string text)
{
    LastError = std::move(text);
}

void RaiseOutOfResources()
{
    if (LastError.empty())
        throw EOutOfResources("Out of system resources");
    throw EOutOfResources(LastError);
}

HDC RegisterCanvasDC(TCanvas& canvas, TDeviceKind kind)
{
    auto context = std::make_unique<TContext>();
    context->Canvas = &canvas;
    context->Kind = kind;
    return Register(std::move(context));
}

void UnregisterDC(HDC dc)
{
    TContextTable& table = Table();
    std::lock_guard guard(table.Lock);
    table.Contexts.erase(std::uint64_t(dc));
}

} // namespace animora
