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

    TBitmap& target = *dest->Surface();
    const bool monoDest = IsMonochrome(target);
    TSourceRows rows;
    if (source != nullptr) {
        rows.Context = source;
        rows.Bitmap = source->Surface();
    }
    const bool monoSource = rows.Bitmap != nullptr && IsMonochrome(*rows.Bitmap);
    const bool keepAlpha = !monoDest && target.AlphaFormat() == TAlphaFormat::afDefined;

    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min(x + width, target.Width());
    const int bottom = std::min(y + height, target.Height());
    if (left >= right || top >= bottom)
        return true;

    const std::uint32_t pattern =
        monoDest ? ((dest->BrushColor & 0xFFFFFF) == 0xFFFFFF ? AllOnes : 0) : ArgbOf(dest->BrushColor);
    const std::uint32_t sourceBack = source != nullptr ? ArgbOf(source->BkColor) & 0xFFFFFF : 0;
    std::vector<std::uint32_t> out(std::size_t(target.Width()) + 1);

    for (int ty = top; ty < bottom; ++ty) {
        // The nearest source row of a stretched copy; the same row at 1:1.
        const int srcY = sy + int((std::int64_t(2 * (ty - y) + 1) * sourceHeight) / (2 * std::int64_t(height)));
        const bool sourceRowValid = rows.Bitmap != nullptr && srcY >= 0 && srcY < rows.Bitmap->Height();
        if (sourceRowValid)
            rows.Load(srcY);
        if (!monoDest)
            target.ReadRowArgb(ty, out.data());
        auto* monoRow = monoDest ? static_cast<std::uint8_t*>(target.ScanLine(ty)) : nullptr;
        const int maskY = my + (ty - y);

        for (int tx = left; tx < right; ++tx) {
            std::uint8_t code = back;
            if (mask != nullptr) {
                const int maskX = mx + (tx - x);
                if (maskX >= 0 && maskY >= 0 && maskX < mask->Width() && maskY < mask->Height() &&
                    BitAt(*mask, maskX, maskY))
                    code = fore;
            }
            if (code == 0xAA)
                continue;

            std::uint32_t s = 0;
            std::uint32_t sourceAlpha = Opaque;
            if (UsesSource(code)) {
                const int srcX = sx + int((std::int64_t(2 * (tx - x) + 1) * sourceWidth) / (2 * std::int64_t(width)));
                // Source pixels outside the source surface leave the destination alone.
                if (!sourceRowValid || srcX < 0 || srcX >= rows.Bitmap->Width())
                    continue;
                if (monoSource) {
                    const bool bit = BitAt(*rows.Bitmap, srcX, srcY);
                    s = monoDest ? (bit ? AllOnes : 0) : ArgbOf(bit ? dest->BkColor : dest->TextColor);
                } else {
                    const std::uint32_t argb = rows.Row[std::size_t(srcX)];
                    if (monoDest)
                        s = (argb & 0xFFFFFF) == sourceBack ? AllOnes : 0;
                    else {
                        s = argb;
                        sourceAlpha = argb & Opaque;
                    }
                }
            }

            if (monoDest) {
                const bool bit = ((monoRow[tx >> 3] >> (7 - (tx & 7))) & 1) != 0;
                const std::uint32_t d = bit ? AllOnes : 0;
                const bool result = (Rop3(code, pattern, s, d) & 1) != 0;
                const std::uint8_t mask8 = std::uint8_t(0x80 >> (tx & 7));
                monoRow[tx >> 3] =
                    result ? std::uint8_t(monoRow[tx >> 3] | mask8) : std::uint8_t(monoRow[tx >> 3] & ~mask8);
            } else {
                const std::uint32_t d = out[std::size_t(tx)];
                const std::uint32_t rgb = Rop3(code, pattern, s, d) & 0xFFFFFF;
                const bool plainCopy = code == 0xCC || code == 0x33;
                const std::uint32_t alpha = keepAlpha && plainCopy ? sourceAlpha : Opaque;
                out[std::size_t(tx)] = rgb | alpha;
            }
        }
        if (!monoDest)
            target.WriteRowArgb(ty, out.data());
    }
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
