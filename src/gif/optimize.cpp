// Animation optimisation. Every step keeps what the animation shows: the same composed picture
// for the same span of time, and the same loop count. A player composes frames on a screen that
// starts transparent; a frame's transparent pixels leave the screen as it is; after a frame's
// delay its disposal applies: 2 clears the frame's rectangle, 3 puts back the screen as it was
// before the frame, anything else keeps the frame on screen. The rules below that go further
// than the plain step (which disposals may be dropped, which transparent frames may be
// trimmed or dropped, which transparent index a frame may take) all follow from that.
#include "gif/optimize.h"

#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include "gif/streamio.h"

#include "platform/pipeline.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace animora {

namespace {

std::uint8_t Disposal(const TGIFSubImage& frame)
{
    return frame.ControlBlock() != nullptr ? frame.ControlBlock()->DisposalMode() : 0;
}

// The frame's picture leaves the screen when its delay is over.
bool LeavesScreen(const TGIFSubImage& frame)
{
    const std::uint8_t disposal = Disposal(frame);
    return disposal == std::uint8_t(TFrameDisposal::RestoreBackground) ||
           disposal == std::uint8_t(TFrameDisposal::RestorePrevious);
}

std::uint16_t Delay(const TGIFSubImage& frame)
{
    return frame.ControlBlock() != nullptr ? frame.ControlBlock()->DelayHundredths() : 0;
}

bool WaitsForInput(const TGIFSubImage& frame)
{
    return frame.ControlBlock() != nullptr && frame.ControlBlock()->WaitsForInput();
}

// Players differ in which of several control blocks in front of one image they take (giflib the
// first, Pillow the last), so nothing that depends on how such a frame plays is changed: its
// blocks, its pixels, and the frames drawn over it or dropped into its time.
bool HasSeveralControlBlocks(const TGIFSubImage& frame)
{
    const TGIFExtensionList& list = frame.ExtensionBlocks();
    int count = 0;
    for (int k = 0; k < list.ItemCount(); ++k)
        if (dynamic_cast<const TGIFGraphicControlExtension*>(list.ItemAt(k)) != nullptr && ++count > 1)
            return true;
    return false;
}

// Both ask the frame for its counts, so that pixels that were only declared stay unmade.
bool HoldsIndex(const TGIFSubImage& frame, std::uint8_t index)
{
    std::array<std::uint64_t, 256> counts;
    frame.CountIndexes(counts);
    return counts[index] > 0;
}

bool OnlyIndex(const TGIFSubImage& frame, std::uint8_t index)
{
    std::array<std::uint64_t, 256> counts;
    frame.CountIndexes(counts);
    return counts[index] == std::uint64_t(frame.PixelCount());
}

TRect Intersection(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return TRect{};
    return r;
}

bool Contains(const TRect& outer, const TRect& inner)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

// The colours of a table as comparable numbers: red, green, blue in the low 24 bits. Indexes
// beyond the table get `missing`, which matches no colour: what a player shows for them is its
// own affair, so no pixel is taken to look like one.
void ColorKeys(const TGIFColorMap& table, std::int32_t missing, std::int32_t (&keys)[256])
{
    const TGIFColor* entries = table.Entries();
    for (int i = 0; i < 256; ++i)
        keys[i] = i < table.EntryCount()
                      ? std::int32_t(entries[i].Red | (entries[i].Green << 8) | (entries[i].Blue << 16))
                      : missing;
}

void FreeExtension(TGIFSubImage& frame, TGIFExtension* extension)
{
    TGIFExtensionList& list = frame.ExtensionBlocks();
    list.DeleteAt(list.IndexOf(extension));
}

} // namespace

void TGIFSubImage::CropTo(int left, int top, int width, int height)
{
    // Read without making the buffer: a large frame whose pixels were only declared costs what
    // is kept.
    std::vector<std::uint8_t> kept(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        CopyPixels(std::int64_t(top + y) * Width + left, width, kept.data() + std::size_t(y) * std::size_t(width));
    ReleasePixels();
    // The bounds are set here rather than through Reposition: the frame only shrinks inside
    // its old rectangle, and must not grow a logical screen that it already reached beyond.
    Left = std::uint16_t(Left + left);
    Top = std::uint16_t(Top + top);
    Width = std::uint16_t(width);
    Height = std::uint16_t(height);
    AllocatePixels();
    if (!kept.empty())
        std::memcpy(Pixels(), kept.data(), kept.size());
    ReleaseBitmap();
    ReleaseMask();
}

namespace {

// The edges of a frame's picture inside its rectangle, inclusive; empty when Left > Right or
// Top > Bottom.
struct TEdges {
    int Left, Right, Top, Bottom;
};

// The smallest rectangle of `width` x `height` pixels that holds every pixel other than `t`.
TEdges EdgesWithout(const std::uint8_t* pixels, int width, int height, std::uint8_t t)
{
    auto columnClear = [&](int x, int top, int bottom) {
        for (int y = top; y <= bottom; ++y)
            if (pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != t)
                return false;
        return true;
    };
    auto rowClear = [&](int y, int left, int right) {
        const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(width);
        for (int x = left; x <= right; ++x)
            if (row[x] != t)
                return false;
        return true;
    };

    TEdges e{0, width - 1, 0, height - 1};
    while (e.Left <= e.Right && columnClear(e.Left, e.Top, e.Bottom))
        ++e.Left;
    while (e.Left <= e.Right && columnClear(e.Right, e.Top, e.Bottom))
        --e.Right;
    if (e.Left <= e.Right) {
        while (e.Top <= e.Bottom && rowClear(e.Top, e.Left, e.Right))
            ++e.Top;
        while (e.Top <= e.Bottom && rowClear(e.Bottom, e.Left, e.Right))
            --e.Bottom;
    }
    return e;
}

// The same for a frame whose pixels were partly only declared, row by row without making its
// buffer: a row no data reached is only the fill, so it is clear or full at once.
TEdges EdgesWithoutByRows(const TGIFSubImage& frame, std::uint8_t t)
{
    const int width = frame.FrameWidth();
    TEdges e{width, -1, frame.FrameHeight(), -1};
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < frame.FrameHeight(); ++y) {
        int first = 0, last = width - 1;
        if (frame.RowIsFill(y)) {
            if (frame.FillIndex() == t)
                continue;
        } else {
            frame.CopyPixels(std::int64_t(y) * width, width, row.data());
            while (first < width && row[std::size_t(first)] == t)
                ++first;
            if (first == width)
                continue;
            while (row[std::size_t(last)] == t)
                --last;
        }
        e = TEdges{std::min(e.Left, first), std::max(e.Right, last), std::min(e.Top, y), y};
    }
    return e;
}

} // namespace

void TGIFSubImage::TrimTransparentEdges()
{
    // Players take transparency from the frame's first control block; a later one that marks a
    // transparent colour does not count.
    if (IsBlank() || !HasTransparency() || Control == nullptr || !Control->UsesTransparency())
        return;
    const std::uint8_t t = Control->TransparentIndex();
    const TEdges e = CarriesAllPixels() ? EdgesWithout(Pixels(), Width, Height, t) : EdgesWithoutByRows(*this, t);
    if (e.Left > e.Right || e.Top > e.Bottom) {
        ResetFrame();
        return;
    }
    if (e.Left == 0 && e.Top == 0 && e.Right == Width - 1 && e.Bottom == Height - 1) {
        ReleaseBitmap();
        ReleaseMask();
        return;
    }
    CropTo(e.Left, e.Top, e.Right - e.Left + 1, e.Bottom - e.Top + 1);
}

namespace {

// The transparent index a merge marks pixels with: the frame's own, or one it obtains when the
// first pixel needs it: a colour appended to its local table or to the global table, another
// frame's transparent index in the global table, or, in a full table, an entry that only pixels
// the merge makes transparent use.
struct TMergeTarget {
    enum class TSource { Own, AppendLocal, AppendGlobal, Shared, Freed } Source = TSource::Own;
    int Index = 0;
};

// Whether a pixel of `frame` looks the same as the pixel of `previous` at the same place: the
// same colour, where `previous` is not transparent.
class TRepeatTest {
public:
    TRepeatTest(const TGIFSubImage& frame, const TGIFSubImage& previous)
        : SameTable(&frame.EffectiveColorTable() == &previous.EffectiveColorTable()),
          PreviousIndex(previous.HasTransparency() && previous.ControlBlock() != nullptr
                            ? previous.ControlBlock()->TransparentIndex()
                            : -1)
    {
        ColorKeys(frame.EffectiveColorTable(), -1, MyKeys);
        ColorKeys(previous.EffectiveColorTable(), -2, TheirKeys);
    }
    bool Repeats(std::uint8_t p, std::uint8_t q) const
    {
        return q != PreviousIndex && ((SameTable && p == q) || MyKeys[p] == TheirKeys[q]);
    }
    // The entry of the frame's table with the colour `previous` shows at a pixel of value `q`;
    // -1 when `previous` is transparent there or the table has no entry of that colour.
    int Shown(std::uint8_t q)
    {
        if (q == PreviousIndex || TheirKeys[q] < 0)
            return -1;
        if (SameTable)
            return q;
        if (Mine.empty()) {
            for (int i = 0; i < 256; ++i)
                if (MyKeys[i] >= 0)
                    Mine.push_back({MyKeys[i], i});
            // The first entry of each colour comes first among its equals.
            std::stable_sort(Mine.begin(), Mine.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        const auto at = std::lower_bound(Mine.begin(), Mine.end(), std::pair<std::int32_t, int>{TheirKeys[q], -1},
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return at != Mine.end() && at->first == TheirKeys[q] ? at->second : -1;
    }

private:
    bool SameTable;
    int PreviousIndex;
    std::int32_t MyKeys[256], TheirKeys[256];
    std::vector<std::pair<std::int32_t, int>> Mine; // the frame's colours and entries, by colour
};

bool UsesGlobalTransparency(const TGIFSubImage& frame)
{
    return frame.HasTransparency() && frame.LocalColorTable().EntryCount() == 0 && frame.ControlBlock() != nullptr;
}

// The first frame other than `frame` with a transparent index in the global table, or none.
using TFirstSharer = std::function<const TGIFSubImage*()>;

const TGIFSubImage* FirstSharerByScan(const TGIFSubImage& frame)
{
    TGIFImageList& frames = frame.OwnerDocument()->Frames();
    for (int i = 0; i < frames.ItemCount(); ++i)
        if (const TGIFSubImage& other = *frames.FrameAt(i); &other != &frame && UsesGlobalTransparency(other))
            return &other;
    return nullptr;
}

// The frames with a transparent index in the global table, by position, kept up to date while
// MergeFrames walks the animation, so that finding the first one costs no walk over all frames.
class TGlobalSharers {
public:
    explicit TGlobalSharers(TGIFImageList& frames) : Frames(frames)
    {
        for (int i = 0; i < frames.ItemCount(); ++i)
            Note(i);
    }
    void Note(int position)
    {
        if (UsesGlobalTransparency(*Frames.FrameAt(position)))
            Positions.insert(position);
    }
    const TGIFSubImage* FirstOtherThan(int position) const
    {
        for (const int p : Positions)
            if (p != position)
                return Frames.FrameAt(p);
        return nullptr;
    }

private:
    TGIFImageList& Frames;
    std::set<int> Positions;
};

// Another frame's transparent index in the global table is shared when it is a colour of the
// table that no pixel of this frame uses; an index this frame draws with would make those pixels
// transparent as well. Only the first frame with a transparent index in the global table counts.
std::optional<int> SharedGlobalIndex(const TGIFSubImage& frame, const TGIFColorMap& global,
                                     const TFirstSharer& firstSharer)
{
    const TGIFSubImage* other = firstSharer();
    if (other == nullptr)
        return std::nullopt;
    const std::uint8_t index = other->ControlBlock()->TransparentIndex();
    if (index < global.EntryCount() && !HoldsIndex(frame, index))
        return index;
    return std::nullopt;
}

// Where an opaque frame would take its transparent index from; nothing when its table is full.
std::optional<TMergeTarget> NewTransparentIndex(const TGIFSubImage& frame, const TFirstSharer& firstSharer)
{
    const int local = frame.LocalColorTable().EntryCount();
    if (local > 0) {
        if (local >= 256)
            return std::nullopt;
        return TMergeTarget{TMergeTarget::TSource::AppendLocal, local};
    }
    if (frame.OwnerDocument() == nullptr)
        return std::nullopt;
    const TGIFColorMap& global = frame.OwnerDocument()->GlobalColorTable();
    if (global.EntryCount() == 0 || global.EntryCount() >= 256)
        return std::nullopt;
    if (const std::optional<int> shared = SharedGlobalIndex(frame, global, firstSharer))
        return TMergeTarget{TMergeTarget::TSource::Shared, *shared};
    return TMergeTarget{TMergeTarget::TSource::AppendGlobal, global.EntryCount()};
}

// The transparent index a merge of `frame` would use; nothing when the frame cannot have one.
std::optional<TMergeTarget> MergeTarget(const TGIFSubImage& frame, const TFirstSharer& firstSharer)
{
    if (frame.HasTransparency()) {
        const TGIFGraphicControlExtension* control = frame.ControlBlock();
        if (control == nullptr || !control->UsesTransparency())
            return std::nullopt;
        return TMergeTarget{TMergeTarget::TSource::Own, control->TransparentIndex()};
    }
    const std::optional<TMergeTarget> target = NewTransparentIndex(frame, firstSharer);
    // A pixel beyond the table that already holds the index the table would grow to would turn
    // transparent with the rest; such a frame is left as it is.
    if (!target || (target->Source != TMergeTarget::TSource::Shared && HoldsIndex(frame, std::uint8_t(target->Index))))
        return std::nullopt;
    return target;
}

// Makes the index a merge obtains real, once its first pixel needs it.
int ObtainIndex(TGIFSubImage& frame, const TMergeTarget& target)
{
    switch (target.Source) {
    case TMergeTarget::TSource::AppendLocal: return frame.LocalColorTable().AppendColor(0);
    case TMergeTarget::TSource::AppendGlobal: return frame.OwnerDocument()->GlobalColorTable().AppendColor(0);
    default: return target.Index;
    }
}

// What a merge of `frame` over `previous` keeps: the pixels that are not transparent
// (`ownTransparent`) and do not look the same as `previous`'s at their place (every pixel
// outside `overlap` among them), as the smallest
// rectangle of the frame's own coordinates that holds them (empty when none), and the entries
// they use.
struct TChanges {
    TRect Box;
    std::array<bool, 256> Kept{};
};

TChanges FindChanges(const TGIFSubImage& frame, const TGIFSubImage& previous, const TRect& overlap, int ownTransparent)
{
    const TRepeatTest repeats(frame, previous);
    TChanges changes;
    TRect box{frame.FrameWidth(), frame.FrameHeight(), 0, 0};
    const std::uint8_t* pixels = frame.Pixels();
    const int width = frame.FrameWidth();
    const int from = overlap.Left - frame.OriginLeft(), to = overlap.Right - frame.OriginLeft();
    for (int y = 0; y < frame.FrameHeight(); ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(width);
        const int screenY = y + frame.OriginTop();
        const bool inside = screenY >= overlap.Top && screenY < overlap.Bottom;
        const std::uint8_t* previousRow =
            inside ? previous.Pixels() + std::size_t(screenY - previous.OriginTop()) * previous.FrameWidth() +
                         std::size_t(overlap.Left - previous.OriginLeft())
                   : nullptr;
        int first = width, last = -1;
        for (int x = 0; x < width; ++x) {
            if (row[x] == ownTransparent ||
                (inside && x >= from && x < to && repeats.Repeats(row[x], previousRow[x - from])))
                continue;
            changes.Kept[row[x]] = true;
            first = std::min(first, x);
            last = x;
        }
        if (last >= 0)
            box = TRect{std::min(box.Left, first), std::min(box.Top, y), std::max(box.Right, last + 1), y + 1};
    }
    changes.Box = box.Right > box.Left ? box : TRect{};
    return changes;
}

// Follows the LZW coding of a frame's pixels as the encoder does it (the longest string the
// table knows, a new entry after each code, the table starting over after code 4094), where some
// pixels may take either of two values: such a pixel takes the value that makes the current
// string longer, and otherwise the one that goes on with the value before it. Nothing is coded;
// only the choices are made, so that the pixels given to the encoder code in fewer codes.
class TLZWChooser {
public:
    // Where neither value makes the string longer and the pixel before has neither, the pixel
    // keeps its own value with `preferOwn`, else takes the transparent one: sparse changes over a
    // still picture code best with long transparent runs, a picture that changes all over with
    // its own colours.
    TLZWChooser(int colorBits, bool preferOwn)
        : PreferOwn(preferOwn), FirstFree((1 << colorBits) + 2), NextFree(FirstFree), Keys(TableSize, Empty),
          Codes(TableSize)
    {
    }
    std::uint8_t Fixed(std::uint8_t value) { return Extend(value); }
    std::uint8_t Choose(std::uint8_t own, std::uint8_t transparent)
    {
        if (Current >= 0) {
            if (Find(Current, transparent) >= 0)
                return Extend(transparent);
            if (Find(Current, own) >= 0)
                return Extend(own);
        }
        if (Last == own || Last == transparent)
            return Extend(std::uint8_t(Last));
        return Extend(PreferOwn ? own : transparent);
    }
    // The codes the pixels so far take.
    std::int64_t CodeCount() const { return Sent + (Current >= 0 ? 1 : 0); }

private:
    static constexpr std::size_t TableSize = 8192; // twice the codes, a power of two
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;

    static std::uint32_t Key(int prefix, std::uint8_t value) { return std::uint32_t(prefix) << 8 | value; }
    std::size_t SlotOf(std::uint32_t key) const
    {
        std::size_t slot = (key * 2654435761u) >> 19 & (TableSize - 1);
        while (Keys[slot] != Empty && Keys[slot] != key)
            slot = (slot + 1) & (TableSize - 1);
        return slot;
    }
    int Find(int prefix, std::uint8_t value) const
    {
        const std::size_t slot = SlotOf(Key(prefix, value));
        return Keys[slot] == Empty ? -1 : Codes[slot];
    }
    std::uint8_t Extend(std::uint8_t value)
    {
        Last = value;
        if (Current < 0) {
            Current = value;
            return value;
        }
        const std::uint32_t key = Key(Current, value);
        const std::size_t slot = SlotOf(key);
        if (Keys[slot] != Empty) {
            Current = Codes[slot];
            return value;
        }
        // The current string goes out as a code.
        ++Sent;
        if (NextFree >= 4095) {
            std::fill(Keys.begin(), Keys.end(), Empty);
            NextFree = FirstFree;
        } else {
            Keys[slot] = key;
            Codes[slot] = std::uint16_t(NextFree++);
        }
        Current = value;
        return value;
    }

    bool PreferOwn;
    std::int64_t Sent = 0;
    int FirstFree;
    int NextFree;
    int Current = -1;
    int Last = -1;
    std::vector<std::uint32_t> Keys;
    std::vector<std::uint16_t> Codes;
};

// Calls `visit(x, y)` for every place of `area` outside `box`, row by row.
template <typename TVisit>
void ForEachPixelOutside(const TRect& area, const TRect& box, TVisit&& visit)
{
    for (int y = area.Top; y < area.Bottom; ++y) {
        const bool rowInBox = y >= box.Top && y < box.Bottom;
        for (int x = area.Left; x < area.Right; ++x)
            if (!rowInBox || x < box.Left || x >= box.Right)
                visit(x, y);
    }
}

// Marks the pixels of `frame` inside `overlap` that look the same as `previous`'s pixel at the
// same place with the target's index: all of them outside the rectangle of the changes, which
// trimming then cuts off; inside it, each where that codes smaller than keeping its colour
// (TLZWChooser), and there a pixel that is transparent already may show the colour below it
// again. Obtained() then tells whether the frame needs the index it obtained marked transparent
// in its control block.
class TRepeatMarking {
public:
    TRepeatMarking(TGIFSubImage& frame, const TGIFSubImage& previous, const TRect& overlap, TMergeTarget& target)
        : Frame(frame), Previous(previous), Target(target), Repeats(frame, previous),
          Own(target.Source == TMergeTarget::TSource::Own), Transparent(std::uint8_t(target.Index)),
          // In the frame's own coordinates.
          Inside{overlap.Left - frame.OriginLeft(), overlap.Top - frame.OriginTop(), overlap.Right - frame.OriginLeft(),
                 overlap.Bottom - frame.OriginTop()}
    {
        // The transparent index is known before it is obtained: an appended entry comes at the
        // end.
        const bool appends =
            target.Source == TMergeTarget::TSource::AppendLocal || target.Source == TMergeTarget::TSource::AppendGlobal;
        while (ColorBits < 8 && (1 << ColorBits) < frame.EffectiveColorTable().EntryCount() + (appends ? 1 : 0))
            ++ColorBits;
    }

    void Mark(const TRect& box)
    {
        ForEachPixelOutside(Inside, box, [&](int x, int y) {
            std::uint8_t& p = PixelAt(x, y);
            if (Repeated(x, y, p))
                MarkTransparent(p);
        });
        // Tried both ways first, without changing anything, then done the way that takes fewer
        // codes.
        const bool preferOwn = ChooseInBox(box, true, false) < ChooseInBox(box, false, false);
        ChooseInBox(box, preferOwn, true);
    }
    bool Obtained() const { return ObtainedIndex; }

private:
    std::uint8_t& PixelAt(int x, int y)
    {
        return Frame.Pixels()[std::size_t(y) * std::size_t(Frame.FrameWidth()) + std::size_t(x)];
    }
    // The value of `previous` under a pixel, -1 outside it.
    int Under(int x, int y) const
    {
        if (x < Inside.Left || x >= Inside.Right || y < Inside.Top || y >= Inside.Bottom)
            return -1;
        const std::uint8_t* row =
            Previous.Pixels() + std::size_t(y + Frame.OriginTop() - Previous.OriginTop()) * Previous.FrameWidth();
        return int(row[x + Frame.OriginLeft() - Previous.OriginLeft()]);
    }
    bool Repeated(int x, int y, std::uint8_t p) const
    {
        const int q = Under(x, y);
        return q >= 0 && !(Own && p == Transparent) && Repeats.Repeats(p, std::uint8_t(q));
    }
    void MarkTransparent(std::uint8_t& p)
    {
        if (!Own && !ObtainedIndex) {
            Target.Index = ObtainIndex(Frame, Target);
            ObtainedIndex = true;
        }
        p = std::uint8_t(Target.Index);
    }
    // One pixel of the rectangle of the changes, as `chooser` decides.
    void Choose(TLZWChooser& chooser, int x, int y, bool apply)
    {
        std::uint8_t& p = PixelAt(x, y);
        if (Own && p == Transparent) {
            const int q = Under(x, y);
            const int shown = q >= 0 ? Repeats.Shown(std::uint8_t(q)) : -1;
            const std::uint8_t chosen =
                shown >= 0 ? chooser.Choose(std::uint8_t(shown), Transparent) : chooser.Fixed(p);
            if (apply)
                p = chosen;
        } else if (!Repeated(x, y, p)) {
            chooser.Fixed(p);
        } else if (chooser.Choose(p, Transparent) == Transparent && apply) {
            MarkTransparent(p);
        }
    }
    // Returns the codes the rectangle takes.
    std::int64_t ChooseInBox(const TRect& box, bool preferOwn, bool apply)
    {
        TLZWChooser chooser(ColorBits, preferOwn);
        for (int y = box.Top; y < box.Bottom; ++y)
            for (int x = box.Left; x < box.Right; ++x)
                Choose(chooser, x, y, apply);
        return chooser.CodeCount();
    }

    TGIFSubImage& Frame;
    const TGIFSubImage& Previous;
    TMergeTarget& Target;
    TRepeatTest Repeats;
    bool Own;
    std::uint8_t Transparent;
    TRect Inside;
    int ColorBits = 2;
    bool ObtainedIndex = false;
};

// An entry of an opaque frame's table that only pixels looking the same as `previous`'s use:
// those all become transparent in the merge, so the entry may mark them. This is how a frame
// whose table has no room for one more colour still gets a transparent index; a small changed
// region over a still picture uses few of its colours.
std::optional<int> EntryFreedByMerge(const TGIFSubImage& frame, const TChanges& changes)
{
    const int entries = frame.EffectiveColorTable().EntryCount();
    for (int i = 0; i < entries; ++i)
        if (!changes.Kept[std::size_t(i)])
            return i;
    return std::nullopt;
}

// MergeWithPrevious, with the way to find the first frame whose transparent index may be shared.
void MergeFrameInto(TGIFSubImage& frame, TGIFSubImage* previous, const TFirstSharer& firstSharer)
{
    if (previous == nullptr || frame.IsBlank() || previous->IsBlank() || LeavesScreen(*previous))
        return;
    // A frame whose pixels were only declared (data that ended early) is left as it is: marking
    // its pixels would make all of them, at a cost its data does not bound.
    if (!frame.CarriesAllPixels() || !previous->CarriesAllPixels())
        return;
    const TRect overlap = Intersection(frame.FrameRect(), previous->FrameRect());
    if (overlap.Width() <= 0)
        return;
    std::optional<TMergeTarget> target = MergeTarget(frame, firstSharer);
    const TChanges changes = FindChanges(frame, *previous, overlap,
                                         target && target->Source == TMergeTarget::TSource::Own ? target->Index : -1);
    if (!target && !frame.HasTransparency())
        if (const std::optional<int> freed = EntryFreedByMerge(frame, changes))
            target = TMergeTarget{TMergeTarget::TSource::Freed, *freed};
    if (!target)
        return;

    TRepeatMarking marking(frame, *previous, overlap, *target);
    marking.Mark(changes.Box);
    if (marking.Obtained()) {
        if (frame.ControlBlock() == nullptr)
            frame.ExtensionBlocks().Append(std::make_unique<TGIFGraphicControlExtension>(&frame));
        frame.ControlBlock()->SetUsesTransparency(true);
        frame.ControlBlock()->SetTransparentIndex(std::uint8_t(target->Index));
    }
    frame.ReleaseBitmap();
    frame.ReleaseMask();
}

} // namespace

void TGIFSubImage::MergeWithPrevious(TGIFSubImage* previous)
{
    MergeFrameInto(*this, previous, [this] { return FirstSharerByScan(*this); });
}

namespace {

// The optimiser's progress: seven steps per frame in all, reported as a percentage of them.
class TOptimizeProgress {
public:
    TOptimizeProgress(TGIFImage& document, int total) : Document(document), Total(total) {}
    void Advance(int steps = 1) { DoneSteps += steps; }
    int Done() const { return DoneSteps; }
    void SetDone(int done) { DoneSteps = done; }
    void Report()
    {
        Document.ReportProgress(&Document, TProgressStage::Running,
                                std::uint8_t(std::clamp(MulDiv(DoneSteps, 100, Total), 0, 100)), false,
                                GIFMessages::Optimizing);
    }

private:
    TGIFImage& Document;
    int Total;
    int DoneSteps = 0;
};

// The number of bits of the global table and of every frame's local one.
std::vector<int> TableDepths(TGIFImage& document)
{
    std::vector<int> depths{document.GlobalColorTable().PixelDepth()};
    for (int i = 0; i < document.Frames().ItemCount(); ++i)
        depths.push_back(document.Frames().FrameAt(i)->LocalColorTable().PixelDepth());
    return depths;
}

void PackColorTables(TGIFImage& document, TOptimizeProgress& progress)
{
    if (document.GlobalColorTable().EntryCount() > 0)
        document.GlobalColorTable().PackByUsage();
    TGIFImageList& frames = document.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.LocalColorTable().EntryCount() > 0) {
            frame.LocalColorTable().PackByUsage();
            progress.Report();
        }
    }
}

// Transparency that marks no pixel changes nothing on screen. (Where the first frame leaves part
// of the screen uncovered, Pillow shows its transparent colour there: that one stays.)
void DropUnusedTransparency(TGIFImageList& frames, TOptimizeProgress& progress)
{
    for (int i = 0; i < frames.ItemCount(); ++i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.HasTransparency() && frame.ControlBlock() != nullptr && !HasSeveralControlBlocks(frame) &&
            (i > 0 || frame.CoversScreen()) && !HoldsIndex(frame, frame.ControlBlock()->TransparentIndex())) {
            frame.ControlBlock()->SetUsesTransparency(false);
            progress.Report();
        }
    }
}

// A disposal cannot be seen when the next frame is opaque, covers all of this frame and stays or
// clears itself afterwards: whatever this frame left behind is painted over. A next frame that
// restores the previous picture would bring the disposal back into sight, and one that covers
// only part of this frame would leave the rest uncleared.
void DropHiddenDisposals(TGIFImageList& frames, TOptimizeProgress& progress)
{
    for (int i = 0; i + 1 < frames.ItemCount(); ++i) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(i);
        TGIFSubImage& next = *frames.FrameAt(i + 1);
        if (!LeavesScreen(frame) || next.HasTransparency() || HasSeveralControlBlocks(frame) ||
            HasSeveralControlBlocks(next) || Intersection(frame.FrameRect(), next.FrameRect()).Width() <= 0)
            continue;
        if (!next.IsBlank() && Contains(next.FrameRect(), frame.FrameRect()) &&
            Disposal(next) != std::uint8_t(TFrameDisposal::RestorePrevious))
            frame.ControlBlock()->SetDisposalMode(TFrameDisposal::UnspecifiedDisposal);
        progress.Report();
    }
}

// Every frame is merged into the picture it is drawn over: the frame before it, passing over
// frames that restore the previous picture.
// A frame's copy as it was before merging (none when there is none), which a frame merged into
// it may read while the frame itself is merged.
using TCopyOf = std::function<TGIFSubImage*(const TGIFSubImage& frame)>;

// The frame `b` is merged into (the frame before it, passing over frames that restore the
// previous picture), or -1 when it is not merged.
int MergedInto(const TGIFImageList& frames, int b)
{
    int p = b - 1;
    while (p > 0 && !HasSeveralControlBlocks(*frames.FrameAt(p)) &&
           Disposal(*frames.FrameAt(p)) == std::uint8_t(TFrameDisposal::RestorePrevious))
        --p;
    return HasSeveralControlBlocks(*frames.FrameAt(b)) || HasSeveralControlBlocks(*frames.FrameAt(p)) ? -1 : p;
}

// Frames that each bring their own table touch nothing of one another in a merge but the
// pixels they are merged into, which their copies give: they are merged on every core, with the
// same results as one after the other.
bool MergeInParallel(TGIFImageList& frames, TOptimizeProgress& progress, const TCopyOf& copyOf)
{
    const int count = frames.ItemCount();
    if (!copyOf || count < 3 || DefaultWorkerCount() < 2)
        return false;
    for (int i = 0; i < count; ++i)
        if (frames.FrameAt(i)->LocalColorTable().EntryCount() == 0 || copyOf(*frames.FrameAt(i)) == nullptr)
            return false;
    std::vector<TGIFSubImage*> live(static_cast<std::size_t>(count), nullptr);
    std::vector<TGIFSubImage*> into(static_cast<std::size_t>(count), nullptr);
    for (int b = 0; b < count; ++b) {
        live[std::size_t(b)] = frames.FrameAt(b);
        if (const int p = b > 0 ? MergedInto(frames, b) : -1; p >= 0)
            into[std::size_t(b)] = copyOf(*frames.FrameAt(p));
    }
    RunOrderedPipeline(count - 1, {{[&](int item, int) {
                           const std::size_t b = std::size_t(count - 1 - item);
                           if (into[b] != nullptr)
                               MergeFrameInto(*live[b], into[b], [] { return nullptr; });
                       }}},
                       [&](int, int) {
                           progress.Advance();
                           progress.Report();
                       });
    return true;
}

void MergeFrames(TGIFImageList& frames, TOptimizeProgress& progress, const TCopyOf& copyOf = {})
{
    if (MergeInParallel(frames, progress, copyOf))
        return;
    TGlobalSharers sharers(frames);
    for (int b = frames.ItemCount() - 1; b >= 1; --b) {
        progress.Advance();
        if (const int p = MergedInto(frames, b); p >= 0)
            MergeFrameInto(*frames.FrameAt(b), frames.FrameAt(p), [&, b] { return sharers.FirstOtherThan(b); });
        sharers.Note(b);
        progress.Report();
    }
}

// Frame `b` shows the picture frame `a` (the one before it) left on screen: the same
// rectangle, and every pixel either transparent or of the colour `a` shows there. It may then go,
// its time added to `a`'s, as long as the screen after it stays the same too: `a` kept its
// picture (or `b` paints all of it again), and `b`'s disposal undoes as much as `a`'s would. Only
// a's and b's control blocks and looping extensions that an earlier one repeats may be lost.
bool ShowsThePictureBefore(const TGIFSubImage& a, const TGIFSubImage& b)
{
    if (a.IsBlank() || b.IsBlank() || a.FrameRect() != b.FrameRect() || !a.CarriesAllPixels() ||
        !b.CarriesAllPixels() || HasSeveralControlBlocks(a) || HasSeveralControlBlocks(b) || WaitsForInput(a) ||
        WaitsForInput(b) || int(Delay(a)) + int(Delay(b)) > 0xFFFF)
        return false;
    const TGIFExtensionList& list = b.ExtensionBlocks();
    bool loopBefore = false;
    for (int k = 0; k < a.ExtensionBlocks().ItemCount(); ++k)
        loopBefore = loopBefore || dynamic_cast<const TGIFAppExtNSLoop*>(a.ExtensionBlocks().ItemAt(k)) != nullptr;
    for (int k = 0; k < list.ItemCount(); ++k)
        if (list.ItemAt(k) != b.ControlBlock() &&
            (dynamic_cast<const TGIFAppExtNSLoop*>(list.ItemAt(k)) == nullptr || !loopBefore))
            return false;
    const int transparent = b.HasTransparency() && b.ControlBlock() != nullptr && b.ControlBlock()->UsesTransparency()
                                ? b.ControlBlock()->TransparentIndex()
                                : -1;
    const TRepeatTest repeats(b, a);
    const std::uint8_t* mine = b.Pixels();
    const std::uint8_t* theirs = a.Pixels();
    bool seeThrough = false;
    for (std::size_t i = 0, n = std::size_t(b.PixelCount()); i < n; ++i) {
        if (mine[i] == transparent)
            seeThrough = true;
        else if (!repeats.Repeats(mine[i], theirs[i]))
            return false;
    }
    if (seeThrough && LeavesScreen(a))
        return false;
    // Restoring what was there before `b` is restoring what was there before `a` only when `a`
    // restored it too.
    return Disposal(b) != std::uint8_t(TFrameDisposal::RestorePrevious) ||
           Disposal(a) == std::uint8_t(TFrameDisposal::RestorePrevious);
}

// Folds every frame that shows the picture before it into that frame, with the delays added.
// A repeated picture costs a whole frame otherwise, and in a table without a free entry merging
// could not even make it transparent.
void FoldRepeatedFrames(TGIFImageList& frames, TOptimizeProgress& progress)
{
    // From the end, so that a run of repeats folds frame by frame into its first and every frame
    // taken out is near the end of the list.
    for (int b = frames.ItemCount() - 1; b >= 1; --b) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(b);
        TGIFSubImage& before = *frames.FrameAt(b - 1);
        if (!ShowsThePictureBefore(before, frame))
            continue;
        if (before.ControlBlock() == nullptr && (Delay(frame) != 0 || Disposal(frame) != 0))
            before.ExtensionBlocks().Append(std::make_unique<TGIFGraphicControlExtension>(&before));
        if (TGIFGraphicControlExtension* control = before.ControlBlock()) {
            control->SetDelayHundredths(std::uint16_t(Delay(before) + Delay(frame)));
            control->SetDisposalMode(TFrameDisposal(Disposal(frame)));
        }
        frames.DeleteAt(b);
        progress.Report();
    }
}

// A frame that clears its rectangle afterwards keeps the whole rectangle: a smaller one would
// clear less.
bool MayTrim(const TGIFSubImage& frame)
{
    return !frame.IsBlank() && frame.HasTransparency() && frame.ControlBlock() != nullptr &&
           frame.ControlBlock()->UsesTransparency() && !HasSeveralControlBlocks(frame) &&
           Disposal(frame) != std::uint8_t(TFrameDisposal::RestoreBackground);
}

// A frame that shows nothing may go when the picture before it stays on screen for the frame's
// time as well: its delay moves to that frame. Otherwise it stays for its delay, as one
// transparent pixel.
void DropEmptyFrame(TGIFImageList& frames, int b)
{
    TGIFSubImage& frame = *frames.FrameAt(b);
    const std::uint16_t delay = Delay(frame);
    TGIFSubImage* before = b > 0 ? frames.FrameAt(b - 1) : nullptr;
    if (before == nullptr || before->IsBlank() || LeavesScreen(*before) || HasSeveralControlBlocks(*before) ||
        WaitsForInput(frame) || WaitsForInput(*before) || Delay(*before) + delay > 0xFFFF) {
        frame.CropTo(0, 0, 1, 1);
        return;
    }
    if (delay != 0) {
        if (before->ControlBlock() == nullptr)
            before->ExtensionBlocks().Append(std::make_unique<TGIFGraphicControlExtension>(before));
        before->ControlBlock()->SetDelayHundredths(std::uint16_t(Delay(*before) + delay));
    }
    frame.TrimTransparentEdges();
    frames.DeleteAt(b);
}

void TrimFrames(TGIFImageList& frames, TOptimizeProgress& progress)
{
    for (int b = frames.ItemCount() - 1; b >= 0; --b) {
        progress.Advance();
        TGIFSubImage& frame = *frames.FrameAt(b);
        if (!MayTrim(frame))
            continue;
        if (OnlyIndex(frame, frame.ControlBlock()->TransparentIndex()))
            DropEmptyFrame(frames, b);
        else
            frame.TrimTransparentEdges();
        progress.Report();
    }
}

// Players take the first looping extension of the stream; an animation keeps that one, on frame
// 0 (moved there when it was on a later frame). Returns the one kept, none for a single picture.
TGIFAppExtNSLoop* KeepFirstLoop(TGIFImageList& frames)
{
    TGIFAppExtNSLoop* firstLoop = nullptr;
    for (int b = 0; b < frames.ItemCount() && firstLoop == nullptr; ++b) {
        TGIFExtensionList& list = frames.FrameAt(b)->ExtensionBlocks();
        for (int k = 0; k < list.ItemCount() && firstLoop == nullptr; ++k)
            firstLoop = dynamic_cast<TGIFAppExtNSLoop*>(list.ItemAt(k));
    }
    if (frames.ItemCount() <= 1 || firstLoop == nullptr)
        return nullptr;
    TGIFSubImage& first = *frames.FrameAt(0);
    if (firstLoop->OwnerFrame() == &first)
        return firstLoop;
    auto moved = std::make_unique<TGIFAppExtNSLoop>(&first);
    moved->AppIdentity = firstLoop->AppIdentity;
    moved->LoopCount = firstLoop->LoopCount;
    moved->BufferingSize = firstLoop->BufferingSize;
    TGIFAppExtNSLoop* kept = moved.get();
    first.ExtensionBlocks().Append(std::move(moved));
    return kept;
}

// Comments, text, unknown application blocks, blocks of unknown labels and every looping
// extension but the kept one show nothing.
bool ShowsNothing(TGIFExtension* extension, const TGIFAppExtNSLoop* keptLoop)
{
    return dynamic_cast<TGIFCommentExtension*>(extension) != nullptr ||
           dynamic_cast<TGIFTextExtension*>(extension) != nullptr ||
           dynamic_cast<TGIFUnknownAppExtension*>(extension) != nullptr ||
           dynamic_cast<TGIFUnknownExtension*>(extension) != nullptr ||
           (dynamic_cast<TGIFAppExtNSLoop*>(extension) != nullptr && extension != keptLoop);
}

// A control block that says nothing a player would act on: no delay (or no animation to delay),
// no transparency, no wait for input, and a disposal that keeps the frame (or no frame after it).
bool SaysNothing(const TGIFGraphicControlExtension& control, bool animated)
{
    return (control.DelayHundredths() == 0 || !animated) && !control.UsesTransparency() && !control.WaitsForInput() &&
           (control.DisposalMode() < 2 || !animated);
}

// Drops the blocks that show nothing, and then the frames left with neither pixels nor blocks.
// A document whose only frame has no image keeps it as it is: a GIF needs a block to write.
void DropRedundantBlocks(TGIFImageList& frames)
{
    const bool animated = frames.ItemCount() > 1;
    if (!animated && frames.FrameAt(0)->IsBlank())
        return;
    const TGIFAppExtNSLoop* keptLoop = KeepFirstLoop(frames);
    for (int b = frames.ItemCount() - 1; b >= 0; --b) {
        TGIFSubImage& frame = *frames.FrameAt(b);
        TGIFExtensionList& list = frame.ExtensionBlocks();
        for (int k = list.ItemCount() - 1; k >= 0; --k)
            if (ShowsNothing(list.ItemAt(k), keptLoop))
                list.DeleteAt(k);
        if (TGIFGraphicControlExtension* control = frame.ControlBlock();
            control != nullptr && !HasSeveralControlBlocks(frame) && SaysNothing(*control, animated))
            FreeExtension(frame, control);
        if (frame.IsBlank() && list.ItemCount() == 0 && frames.ItemCount() > 1)
            frames.DeleteAt(b);
    }
}

// While the optimiser writes or reads the document for itself, nobody hears of it: no progress
// of a save or load, no warnings.
class TQuietDocument {
public:
    explicit TQuietDocument(TGIFImage& document)
        : Document(document), Progress(std::exchange(document.OnProgress, nullptr)),
          Warnings(std::exchange(document.WarningHandler, nullptr))
    {
    }
    ~TQuietDocument()
    {
        Document.OnProgress = std::move(Progress);
        Document.WarningHandler = std::move(Warnings);
    }
    TQuietDocument(const TQuietDocument&) = delete;
    TQuietDocument& operator=(const TQuietDocument&) = delete;

private:
    TGIFImage& Document;
    TProgressEvent Progress;
    TGIFWarning Warnings;
};

// What the document writes: its bytes, and how many of them each frame took.
struct TWritten {
    std::vector<std::uint8_t> Bytes;
    std::vector<std::int64_t> FrameSizes;
};

// The bytes the document writes now; none when it cannot be written (a GIF needs a block to
// write).
std::optional<TWritten> WrittenBytes(TGIFImage& document)
{
    const TQuietDocument quiet(document);
    TMemoryStream stream;
    TWritten written;
    try {
        // Through the document's own save, which works out the pixel depth of the frames on the
        // global table once instead of once a frame.
        document.SaveMeasuringFrames(stream, written.FrameSizes);
    } catch (const GIFException&) {
        return std::nullopt;
    }
    written.Bytes = stream.Bytes();
    return written;
}

// Puts the document back as `bytes` (what it wrote before) describe it.
void ReadBack(TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    const TQuietDocument quiet(document);
    document.Frames().RemoveAll();
    TMemoryStream stream(bytes);
    document.ScreenHeader().LoadFromStream(stream);
    document.Frames().ReadAll(stream, &document);
}

// How a measured step goes: `SizeMayChange()`, asked after the step, tells whether it can have
// changed the number of bytes written at all (when not, nothing is written to find out, and the
// bytes of before stay the measure: they write as many); `Refine(after)` may change the document
// once more from what it wrote after the step, and says whether it did.
struct TMeasuring {
    std::function<bool()> SizeMayChange = [] { return true; };
    std::function<bool(const TWritten& after)> Refine = [](const TWritten&) { return false; };
};

// Runs one step, and keeps what it did only when the document then writes no more bytes than
// before: packing, merging and trimming change how well the image data compresses, and can
// make a file larger. `written` holds what the document writes before the step (none when it
// is not measured, and then the step is kept as it is) and afterwards what it writes then.
// Returns whether the step was kept.
template <typename TStep>
bool TakeIfNoLarger(TGIFImage& document, std::optional<TWritten>& written, TStep&& step,
                    const TMeasuring& measuring = {})
{
    step();
    if (!written || !measuring.SizeMayChange())
        return true;
    std::optional<TWritten> after = WrittenBytes(document);
    if (after && measuring.Refine(*after))
        after = WrittenBytes(document);
    if (after && after->Bytes.size() <= written->Bytes.size()) {
        written = std::move(after);
        return true;
    }
    ReadBack(document, written->Bytes);
    return false;
}

// What the document writes before the first step, the measure of every step; none (no step is
// measured) when a frame holds pixels its data only declared: writing them would make them, at
// a cost the data does not bound.
std::optional<TWritten> MeasureBeforeSteps(TGIFImage& document)
{
    const TGIFImageList& frames = document.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i)
        if (!frames.FrameAt(i)->CarriesAllPixels())
            return std::nullopt;
    return WrittenBytes(document);
}

// The frames as they were before merging and trimming, each with the bytes it wrote then, so
// that a frame those steps made larger goes back as it was: the frames after it were merged with
// what it showed, which stays the same. Its delay stays as it is now (a frame after it that
// showed nothing may have given it its time).
class TFramesBefore {
public:
    TFramesBefore(const TGIFImageList& frames, const std::optional<TWritten>& written)
    {
        if (!written || written->FrameSizes.size() != std::size_t(frames.ItemCount()))
            return;
        for (int i = 0; i < frames.ItemCount(); ++i) {
            const TGIFSubImage& frame = *frames.FrameAt(i);
            if (frame.IsBlank() || HasSeveralControlBlocks(frame))
                continue;
            // A copy outside the document, so that it counts against none of its limits.
            auto copy = std::make_unique<TGIFSubImage>(nullptr);
            copy->Assign(&frame);
            Before.emplace(&frame, TBefore{std::move(copy), written->FrameSizes[std::size_t(i)]});
        }
    }

    // The copy of a frame as it was, none for a frame that has none.
    TGIFSubImage* CopyOf(const TGIFSubImage& frame) const
    {
        const auto found = Before.find(&frame);
        return found != Before.end() ? found->second.Copy.get() : nullptr;
    }

    // Puts back every frame that `after` says writes more bytes than before; returns whether any.
    bool PutBackWhatGrew(TGIFImageList& frames, const TWritten& after)
    {
        if (after.FrameSizes.size() != std::size_t(frames.ItemCount()))
            return false;
        bool putBack = false;
        for (int i = 0; i < frames.ItemCount(); ++i) {
            TGIFSubImage& frame = *frames.FrameAt(i);
            const auto found = Before.find(&frame);
            if (found == Before.end() || after.FrameSizes[std::size_t(i)] <= found->second.Bytes)
                continue;
            PutBack(frame, *found->second.Copy);
            putBack = true;
        }
        return putBack;
    }

private:
    static void PutBack(TGIFSubImage& frame, const TGIFSubImage& copy)
    {
        const std::uint16_t delay = Delay(frame);
        frame.Assign(&copy);
        if (Delay(frame) == delay)
            return;
        if (frame.ControlBlock() == nullptr)
            frame.ExtensionBlocks().Append(std::make_unique<TGIFGraphicControlExtension>(&frame));
        frame.ControlBlock()->SetDelayHundredths(delay);
    }

    struct TBefore {
        std::unique_ptr<TGIFSubImage> Copy;
        std::int64_t Bytes = 0;
    };
    std::map<const TGIFSubImage*, TBefore> Before;
};

// Merging makes repeated pixels transparent so that trimming can cut them off: the two are
// measured together, frame by frame first (a frame they made larger goes back as it was), then
// the whole document. When together they make the file larger, trimming alone is tried.
void MergeAndTrim(TGIFImage& document, TOptimizeSteps steps, std::optional<TWritten>& written,
                  TOptimizeProgress& progress)
{
    const bool merge = HasOptimizeStep(steps, TOptimizeStep::MergeFrames);
    const bool trim = HasOptimizeStep(steps, TOptimizeStep::TrimFrames);
    if (!merge && !trim) {
        progress.Advance(2 * document.Frames().ItemCount());
        return;
    }
    const int doneBefore = progress.Done();
    TFramesBefore before(document.Frames(), written);
    TMeasuring frameByFrame;
    frameByFrame.Refine = [&](const TWritten& after) { return before.PutBackWhatGrew(document.Frames(), after); };
    const bool kept = TakeIfNoLarger(
        document, written,
        [&] {
            if (merge)
                MergeFrames(document.Frames(), progress,
                            [&](const TGIFSubImage& frame) { return before.CopyOf(frame); });
            else
                progress.Advance(document.Frames().ItemCount());
            if (trim)
                TrimFrames(document.Frames(), progress);
            else
                progress.Advance(document.Frames().ItemCount());
        },
        frameByFrame);
    if (kept || !merge || !trim)
        return;
    const int doneAfter = progress.Done();
    progress.SetDone(doneBefore + document.Frames().ItemCount());
    TakeIfNoLarger(document, written, [&] { TrimFrames(document.Frames(), progress); });
    progress.SetDone(doneAfter);
}

} // namespace

void TGIFImage::OptimizeAnimation(TOptimizeSteps steps, TReductionMethod method, int /*bits*/, TDitherKind /*dither*/)
{
    TGIFImageList& frames = Frames();
    if (frames.ItemCount() == 0)
        return;
    StopAllPainters();
    auto lockedPainters = PainterList().LockList();
    ReportProgress(this, TProgressStage::Starting, 0, false, GIFMessages::Optimizing);
    TProgressEnd end([&](std::uint8_t percent) {
        ReportProgress(this, TProgressStage::Ending, percent, false, GIFMessages::Optimizing);
    });

    const int count = frames.ItemCount();
    TOptimizeProgress progress(*this, 7 * count);
    // Folding frames only takes bytes away.
    if (HasOptimizeStep(steps, TOptimizeStep::MergeFrames))
        FoldRepeatedFrames(frames, progress);
    progress.SetDone(count);
    std::optional<TWritten> written = MeasureBeforeSteps(*this);
    if (HasOptimizeStep(steps, TOptimizeStep::OptimizeColorTables)) {
        // Packing renumbers values and drops entries; where every table keeps its number of bits
        // the frames code in the same codes of the same widths, so the size cannot change.
        const std::vector<int> depths = TableDepths(*this);
        TMeasuring sameDepths;
        sameDepths.SizeMayChange = [&] { return NarrowCodeSizes || TableDepths(*this) != depths; };
        TakeIfNoLarger(
            *this, written, [&] { PackColorTables(*this, progress); }, sameDepths);
    }
    // Turning flags off writes the same bytes.
    if (HasOptimizeStep(steps, TOptimizeStep::DropRedundantData)) {
        DropUnusedTransparency(frames, progress);
        DropHiddenDisposals(frames, progress);
    } else {
        progress.Advance(2 * frames.ItemCount());
    }
    MergeAndTrim(*this, steps, written, progress);
    progress.Advance(frames.ItemCount());
    // What is left of the frames after the first now counts: packing the global table again puts
    // the colours they use first, so that their data codes with fewer bits.
    if (HasOptimizeStep(steps, TOptimizeStep::OptimizeColorTables) && frames.ItemCount() > 1 &&
        GlobalColorTable().EntryCount() > 2) {
        NarrowCodeSizes = true;
        TakeIfNoLarger(*this, written, [&] { GlobalColorTable().PackByFrameUse(); });
    }

    if (HasOptimizeStep(steps, TOptimizeStep::DropRedundantData)) {
        // Dropping blocks and frames makes no file larger; only one that cannot be written any
        // more (a GIF needs a block to write) goes back.
        DropRedundantBlocks(Frames());
        if (written && RequiredVersion() == TGIFVersion::NoVersion)
            ReadBack(*this, written->Bytes);
        progress.Report();
    } else if (HasOptimizeStep(steps, TOptimizeStep::ReduceFrameColors) && method == TReductionMethod::CustomPalette) {
        throw GIFException(GIFMessages::InvalidReductionMethod);
    }
    end.Finish();
}

} // namespace animora
