#include "gif/compose.h"

#include "gif/colortable.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/pixelrows.h"
#include "gif/render.h"
#include "gif/wire.h"

#include "platform/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace animora {

namespace {

constexpr std::uint8_t RestoreBackground = std::uint8_t(TFrameDisposal::RestoreBackground);
constexpr std::uint8_t RestorePrevious = std::uint8_t(TFrameDisposal::RestorePrevious);

// A pixel whose four bytes in memory are red, green, blue and alpha.
std::uint32_t RgbaPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    const std::uint8_t bytes[4] = {red, green, blue, alpha};
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// The disposal playback applies to the frame: the last graphic control extension's.
std::uint8_t DisposalOf(const TGIFSubImage& frame)
{
    std::uint8_t disposal = 0;
    const TGIFExtensionList& extensions = frame.ExtensionBlocks();
    // The label first: a cast costs more than the whole of a small frame.
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (extensions.ItemAt(i)->BlockLabel() == GIFWire::GraphicControlLabel)
            if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extensions.ItemAt(i)))
                disposal = control->DisposalMode();
    return disposal;
}

const TGIFAppExtNSLoop* LoopingOf(const TGIFSubImage& frame)
{
    const TGIFExtensionList& extensions = frame.ExtensionBlocks();
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (extensions.ItemAt(i)->BlockLabel() == GIFWire::ApplicationLabel)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extensions.ItemAt(i)))
                return loop;
    return nullptr;
}

bool IsEmpty(const TRect& area)
{
    return area.Left >= area.Right || area.Top >= area.Bottom;
}

} // namespace

TGIFComposer::TGIFComposer(const TGIFImage& document)
    : Document(document), Width(document.DrawingScreen().Width()), Height(document.DrawingScreen().Height())
{
    CheckRenderSize(document.MaxRenderPixels, Width, Height);
    Colors.fill(RgbaPixel(0, 0, 0, 255));
    // Every byte 0: black and fully transparent.
    Screen = GuardAllocation([&] { return std::vector<std::uint32_t>(std::size_t(Width) * std::size_t(Height)); });
}

const std::uint8_t* TGIFComposer::Pixels() const
{
    return Screen.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(Screen.data());
}

const std::uint8_t* TGIFComposer::Row(int y) const
{
    return reinterpret_cast<const std::uint8_t*>(Screen.data() + std::size_t(y) * std::size_t(Width));
}

const TGIFSubImage& TGIFComposer::Frame() const
{
    return *Document.Frames().FrameAt(Shown);
}

bool TGIFComposer::Next()
{
    if (NextFrame >= Document.Frames().ItemCount())
        return false;
    const TGIFSubImage& frame = *Document.Frames().FrameAt(NextFrame);
    if (frame.IsBlank()) {
        NoteLoopAtEnd(frame);
        return false;
    }
    ApplyPendingDisposal();
    const TRect area = ClippedArea(frame);
    const std::uint8_t disposal = DisposalOf(frame);
    if (disposal == RestorePrevious)
        SaveArea(area);
    DrawFrame(frame, area);
    PendingArea = area;
    PendingDisposal = disposal;
    Shown = NextFrame++;
    ShownDisposal = disposal;
    NoteFrame(frame);
    return true;
}

void TGIFComposer::Repeat()
{
    NextFrame = LoopStart;
}

void TGIFComposer::NoteFrame(const TGIFSubImage& frame)
{
    const TGIFGraphicControlExtension* control = frame.ControlBlock();
    Delay = control != nullptr ? control->DelayHundredths() : 0;
    ShownRect = frame.FrameRect();
    if (LoopSeen)
        return;
    if (const TGIFAppExtNSLoop* loop = LoopingOf(frame)) {
        LoopSeen = true;
        Loops = loop->LoopCount;
        LoopStart = Shown;
    }
}

// A looping extension after the last image is kept by the reader as a frame without pixels,
// where the pass ends. Players read it all the same and repeat from the first frame.
void TGIFComposer::NoteLoopAtEnd(const TGIFSubImage& blank)
{
    if (LoopSeen)
        return;
    if (const TGIFAppExtNSLoop* loop = LoopingOf(blank)) {
        LoopSeen = true;
        Loops = loop->LoopCount;
        LoopStart = 0;
    }
}

TRect TGIFComposer::ClippedArea(const TGIFSubImage& frame) const
{
    const int left = std::min<int>(frame.OriginLeft(), Width);
    const int top = std::min<int>(frame.OriginTop(), Height);
    return TRect{left, top, std::min(Width, frame.OriginLeft() + frame.FrameWidth()),
                 std::min(Height, frame.OriginTop() + frame.FrameHeight())};
}

void TGIFComposer::ApplyPendingDisposal()
{
    const std::uint8_t disposal = std::exchange(PendingDisposal, std::uint8_t(0));
    if (IsEmpty(PendingArea))
        return;
    const auto width = std::size_t(PendingArea.Width());
    if (disposal == RestoreBackground) {
        for (int y = PendingArea.Top; y < PendingArea.Bottom; ++y)
            std::fill_n(ScreenRow(y) + PendingArea.Left, width, 0u);
    } else if (disposal == RestorePrevious) {
        const std::uint32_t* from = Saved.data();
        for (int y = PendingArea.Top; y < PendingArea.Bottom; ++y, from += width)
            std::copy_n(from, width, ScreenRow(y) + PendingArea.Left);
    }
}

void TGIFComposer::SaveArea(const TRect& area)
{
    if (IsEmpty(area))
        return;
    const auto width = std::size_t(area.Width());
    GuardAllocation([&] { Saved.resize(width * std::size_t(area.Height())); });
    std::uint32_t* to = Saved.data();
    for (int y = area.Top; y < area.Bottom; ++y, to += width)
        std::copy_n(ScreenRow(y) + area.Left, width, to);
}

const std::uint32_t* TGIFComposer::ColorsOf(const TGIFColorMap& table)
{
    if (&table == ColorsTable)
        return Colors.data();
    // Opaque black beyond the table: the entries the last table set and this one does not are
    // put back to black, the rest are black already.
    const int count = std::min(table.EntryCount(), 256);
    for (int i = 0; i < count; ++i) {
        const TGIFColor& c = table.Entries()[i];
        Colors[std::size_t(i)] = RgbaPixel(c.Red, c.Green, c.Blue, 255);
    }
    std::fill(Colors.begin() + count, Colors.begin() + std::max(count, ColorsCount), RgbaPixel(0, 0, 0, 255));
    ColorsTable = &table;
    ColorsCount = count;
    return Colors.data();
}

// A row no data reached is one run of the fill value: drawn as such, and false for any other.
bool TGIFComposer::DrawFillRow(const TGIFSubImage& frame, int y, const TRect& area, int transparentIndex,
                               const std::uint32_t* colors)
{
    if (!frame.RowIsFill(y - frame.OriginTop()))
        return false;
    if (frame.FillIndex() != transparentIndex)
        std::fill_n(ScreenRow(y) + area.Left, std::size_t(area.Width()), colors[frame.FillIndex()]);
    return true;
}

void TGIFComposer::DrawFrame(const TGIFSubImage& frame, const TRect& area)
{
    if (IsEmpty(area))
        return;
    const std::uint32_t* colors = ColorsOf(frame.EffectiveColorTable());
    const bool transparent = frame.HasTransparency() && frame.ControlBlock() != nullptr;
    const std::uint8_t transparentIndex = transparent ? frame.ControlBlock()->TransparentIndex() : 0;
    const auto width = std::size_t(area.Width());
    const std::int64_t frameWidth = frame.FrameWidth();
    // A frame whose buffer exists is read in place; one whose pixels were only declared is read
    // row by row from what its data carried and its fill value, so that it stays unmade.
    const std::uint8_t* pixels = frame.PixelsMaterialized() ? frame.Pixels() : nullptr;
    if (pixels == nullptr)
        GuardAllocation([&] { Indexes.resize(width); });
    for (int y = area.Top; y < area.Bottom; ++y) {
        if (pixels == nullptr && DrawFillRow(frame, y, area, transparent ? transparentIndex : -1, colors))
            continue;
        const std::int64_t first = (y - frame.OriginTop()) * frameWidth + (area.Left - frame.OriginLeft());
        const std::uint8_t* in = pixels != nullptr ? pixels + first : Indexes.data();
        if (pixels == nullptr)
            frame.CopyPixels(first, std::int64_t(width), Indexes.data());
        std::uint32_t* out = ScreenRow(y) + area.Left;
        if (transparent)
            PaintRowKeyed(out, in, width, colors, transparentIndex);
        else
            PaintRow(out, in, width, colors);
    }
}

} // namespace animora
