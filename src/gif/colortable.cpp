#include "gif/colortable.h"

#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/streamio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace animora {

TGIFColor TGIFColorMap::ColorToTriple(TColor color)
{
    return TGIFColor{GetRValue(color), GetGValue(color), GetBValue(color)};
}

TColor TGIFColorMap::TripleToColor(TGIFColor triple)
{
    return RGBColor(triple.Red, triple.Green, triple.Blue);
}

int TGIFColorMap::PixelDepth() const
{
    return BitsForColors(Count);
}

// Drops the colours without a change notice, so that a loader can call it first and notify once
// the new colours are in place.
void TGIFColorMap::ClearColors()
{
    Storage.clear();
    Storage.shrink_to_fit();
    Count = 0;
    SortedFlag = false;
}

void TGIFColorMap::Release()
{
    ClearColors();
    NotifyChange();
}

void TGIFColorMap::WriteTable(TStream& stream) const
{
    if (Count == 0)
        return;
    // Entries are written straight from memory, which relies on TGIFColor being exactly three
    // bytes in the order red, green, blue.
    stream.WriteBuffer(Storage.data(), std::int64_t(Count) * 3);
    // A table on file always holds a power of two of entries; the rest are black.
    const int padding = (1 << PixelDepth()) - Count;
    // With 5 colours and a depth of 3 bits, 8 - 5 = 3 entries are missing and 9 zero bytes follow.
    if (padding > 0) {
        std::vector<std::uint8_t> black(std::size_t(padding) * 3, 0);
        stream.WriteBuffer(black.data(), std::int64_t(black.size()));
    }
}

void TGIFColorMap::ReadTable(TStream& stream, int count)
{
    ClearColors();
    Reserve(count);
    ReadExact(stream, Storage.data(), std::int64_t(count) * 3);
    // Set only after the read has succeeded: if it throws, the table stays empty instead of
    // showing half-read colours.
    Count = count;
}

void TGIFColorMap::Reserve(int count)
{
    if (count < AllocatedEntries())
        return;
    // Small tables get 16 entries, larger ones the next multiple of 32, so that repeated appends
    // seldom reallocate: 17 gives 48 / 32 * 32 = 32, and 33 gives 64. Only the buffer grows here;
    // Count is the caller's to set.
    int allocated = count <= 16 ? 16 : (count + 31) / 32 * 32;
    allocated = std::min(allocated, 256);
    GuardAllocation([&] { Storage.resize(std::size_t(allocated)); });
}

int TGIFColorMap::FindColor(TColor color) const
{
    const TGIFColor wanted = ColorToTriple(color);
    if (SortedFlag) {
        // Sorted tables list the most used colours first; the first match is the best one.
        for (int i = 0; i < Count; ++i)
            if (Storage[std::size_t(i)] == wanted)
                return i;
    } else {
        // In an unsorted table the newest entry of a colour wins.
        for (int i = Count - 1; i >= 0; --i)
            if (Storage[std::size_t(i)] == wanted)
                return i;
    }
    return -1;
}

int TGIFColorMap::AppendColor(TColor color)
{
    if (Count >= 256)
        throw GIFException(GIFMessages::ColorTableOverflow);
    if (Count >= AllocatedEntries())
        Reserve(Count + 1);
    Storage[std::size_t(Count)] = ColorToTriple(color);
    ++Count;
    // The new colour lands at the end whatever its usage, so the order by usage no longer holds
    // and FindColor goes back to searching from the end.
    SortedFlag = false;
    NotifyChange();
    return Count - 1;
}

int TGIFColorMap::FindOrAppend(TColor color)
{
    const int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::RemoveAt(int index)
{
    if (index < 0 || index >= Count)
        throw GIFException(GIFMessages::InvalidColorIndex);
    --Count;
    // Count is already lowered, so Count + 1 is the old end. Removing entry 1 of 5 moves entries 2
    // to 4 down by one. Pixel indexes are not renumbered here.
    std::copy(Storage.begin() + index + 1, Storage.begin() + Count + 1, Storage.begin() + index);
    SortedFlag = false;
    NotifyChange();
}

// An index out of range gives a warning and the colour of entry 0; only an empty table, which has
// no entry to fall back on, throws.
TColor TGIFColorMap::ColorAt(int index)
{
    if (index < 0 || index >= Count) {
        ReportWarning(1, GIFMessages::InvalidColorIndex);
        if (Count == 0)
            throw GIFException(GIFMessages::ColorTableEmpty);
        index = 0;
    }
    return TripleToColor(Storage[std::size_t(index)]);
}

void TGIFColorMap::LoadFromPalette(const TPalette* palette)
{
    ClearColors();
    if (palette == nullptr)
        return;
    TPaletteEntry entries[256];
    const int fetched = palette->GetEntries(0, 256, entries);
    if (fetched <= 0)
        return;
    Reserve(fetched);
    for (int i = 0; i < fetched; ++i)
        Storage[std::size_t(i)] = TGIFColor{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    Count = fetched;
    NotifyChange();
}

void TGIFColorMap::LoadFromRGBQuads(const TRGBQuad* quads, int count)
{
    ClearColors();
    if (quads == nullptr || count <= 0)
        return;
    count = std::min(count, 256);
    Reserve(count);
    for (int i = 0; i < count; ++i)
        Storage[std::size_t(i)] = TGIFColor{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue};
    Count = count;
    NotifyChange();
}

void TGIFColorMap::LoadFromDeviceContext(const TPalette* dibColorTable)
{
    ClearColors();
    std::vector<TRGBQuad> quads(256);
    int fetched = 0;
    if (dibColorTable != nullptr) {
        TPaletteEntry entries[256];
        fetched = dibColorTable->GetEntries(0, 256, entries);
        // TRGBQuad stores blue first, the reverse of the palette entry, so the fields change
        // places.
        for (int i = 0; i < fetched; ++i)
            quads[std::size_t(i)] = TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }
    LoadFromRGBQuads(quads.data(), fetched);
    // LoadFromRGBQuads returns without a notice when nothing was fetched, yet the old colours are
    // gone by then, so the notice is given here too.
    NotifyChange();
}

TPaletteHandle TGIFColorMap::MakePalette() const
{
    if (Count == 0)
        return nullptr;
    std::vector<TPaletteEntry> entries(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        const TGIFColor& c = Storage[std::size_t(i)];
        // PC_NOCOLLAPSE asks Windows to give the colour its own system palette entry while one is
        // free, rather than match it to an existing one.
        entries[std::size_t(i)] = TPaletteEntry{c.Red, c.Green, c.Blue, PC_NOCOLLAPSE};
    }
    return std::make_unique<TPalette>(std::move(entries));
}

void TGIFColorMap::Assign(const TPersistent* source)
{
    if (auto* map = dynamic_cast<const TGIFColorMap*>(source)) {
        // Assigning a table to itself must stop here, as ClearColors would wipe the source before
        // the copy.
        if (map == this)
            return;
        ClearColors();
        GuardAllocation([&] { Storage.assign(map->Storage.size(), TGIFColor{}); });
        std::copy(map->Storage.begin(), map->Storage.begin() + map->Count, Storage.begin());
        Count = map->Count;
        SortedFlag = map->SortedFlag;
        NotifyChange();
        return;
    }
    TPersistent::Assign(source);
}

namespace {

// Orders usage records by decreasing count. The exact steps decide where equally used colours
// end up (they trade places when they meet), which keeps packed tables reproducible.
void SortUsage(TGIFUsageTable& usage, int lo, int hi)
{
    for (;;) {
        int i = lo;
        int j = hi;
        const std::int64_t pivot = usage[std::size_t((lo + hi) >> 1)].Count;
        do {
            while (usage[std::size_t(i)].Count > pivot)
                ++i;
            while (usage[std::size_t(j)].Count < pivot)
                --j;
            if (i <= j) {
                std::swap(usage[std::size_t(i)], usage[std::size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            SortUsage(usage, lo, j);
        lo = i;
        if (i >= hi)
            return;
    }
}

} // namespace

// Returns false only when there are fewer than two entries. If sorting moves nothing, the table
// keeps its size, unused entries included.
bool TGIFColorMap::SortAndTrim()
{
    if (Count <= 1)
        return false;
    SortedFlag = true;

    TGIFUsageTable usage{};
    CountUsage(usage);
    SortUsage(usage, 0, Count - 1);

    bool moved = false;
    for (int k = 0; k < Count; ++k)
        if (usage[std::size_t(k)].Index != k)
            moved = true;
    if (!moved)
        return true;

    // Indexes beyond the table map to themselves; nothing valid can refer to them.
    TGIFIndexMap map{};
    for (int i = 0; i < 256; ++i)
        map[std::size_t(i)] = std::uint8_t(i);
    // Each record holds an old index and its position is the new one. Usage 0, 7, 3 sorts to old
    // indexes 1, 2, 0, so the map sends 1 to 0, 2 to 1 and 0 to 2, and the trim below leaves two
    // colours.
    for (int k = 0; k < Count; ++k)
        map[std::size_t(usage[std::size_t(k)].Index)] = std::uint8_t(k);
    RemapPixels(map);

    // The colours are permuted from a copy, since moving them in place would overwrite entries not
    // yet read.
    const std::vector<TGIFColor> old(Storage.begin(), Storage.begin() + Count);
    for (int i = 0; i < Count; ++i)
        Storage[map[std::size_t(i)]] = old[std::size_t(i)];

    for (int k = 0; k < Count; ++k) {
        // Counts are in decreasing order, so the first zero marks the start of the unused tail.
        if (usage[std::size_t(k)].Count == 0) {
            Count = k;
            break;
        }
    }
    NotifyChange();
    return true;
}

namespace {

void ResetUsage(TGIFUsageTable& usage, int count)
{
    for (int k = 0; k < count; ++k)
        usage[std::size_t(k)] = TGIFUsage{0, k};
}

// Counted by the frame, so that a frame whose pixels were only declared is not made; a count
// that would pass what the table can hold stays at its largest value.
// With `byFrames`, each frame that uses an entry adds 2^36 besides its pixels (at most 2^36 - 1
// of them), so that the frames count first.
void CountFrame(TGIFSubImage& frame, TGIFUsageTable& usage, bool byFrames = false)
{
    std::array<std::uint64_t, 256> counts;
    frame.CountIndexes(counts);
    using TCount = decltype(TGIFUsage::Count);
    constexpr auto most = std::uint64_t(std::numeric_limits<TCount>::max());
    constexpr std::uint64_t frameWeight = std::uint64_t(1) << 36;
    const std::uint64_t distinct = std::uint64_t(std::max<std::ptrdiff_t>(
        1, std::count_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c > 0; })));
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::uint64_t add =
            byFrames ? (counts[i] > 0 ? frameWeight * 256 / distinct + std::min(counts[i], frameWeight - 1) : 0)
                     : std::min(counts[i], most);
        const std::uint64_t sum = std::uint64_t(usage[i].Count) + add;
        usage[i].Count = TCount(std::min(sum, most));
    }
}

// After the pixels are counted: colours players show without a pixel of their own stay in the
// table. A transparent colour no pixel uses counts as one use (Pillow shows it where the first
// frame leaves the screen as it was), and where the first frame leaves part of the screen
// uncovered, entry 0 of its table (which Pillow shows there) keeps its place ahead of every
// counted use.
void KeepColorsShownWithoutPixels(const TGIFSubImage& frame, TGIFUsageTable& usage)
{
    const TGIFExtensionList& extensions = frame.ExtensionBlocks();
    for (int k = 0; k < extensions.ItemCount(); ++k)
        if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extensions.ItemAt(k));
            control != nullptr && control->UsesTransparency() && usage[control->TransparentIndex()].Count == 0)
            usage[control->TransparentIndex()].Count = 1;
    const TGIFImage* document = frame.OwnerDocument();
    if (document != nullptr && document->Frames().ItemCount() > 0 && document->Frames().FrameAt(0) == &frame &&
        !frame.CoversScreen())
        usage[0].Count += usage[0].Count < (std::int64_t(1) << 62) ? std::int64_t(1) << 62 : 0;
}

void RemapFrame(TGIFSubImage& frame, const TGIFIndexMap& map)
{
    frame.RemapIndexes(map);
    // Every control block that marks a transparent colour is renumbered, not only the first:
    // players differ in which of several blocks they take, and each must keep meaning the
    // same colour.
    TGIFExtensionList& extensions = frame.ExtensionBlocks();
    for (int k = 0; k < extensions.ItemCount(); ++k)
        if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extensions.ItemAt(k));
            control != nullptr && control->UsesTransparency())
            control->SetTransparentIndexRaw(map[control->TransparentIndex()]);
}

} // namespace

// Global table.

TGIFGlobalColorMap::~TGIFGlobalColorMap()
{
    // Done in this destructor because a base class destructor could no longer reach this class's
    // NotifyChange.
    Release();
}

TGIFImage* TGIFGlobalColorMap::Document() const
{
    return OwnerHeader ? OwnerHeader->OwnerDocument() : nullptr;
}

void TGIFGlobalColorMap::ReportWarning(int severity, const std::string& text)
{
    if (TGIFImage* document = Document())
        document->ReportWarning(this, severity, text);
}

void TGIFGlobalColorMap::CountUsage(TGIFUsageTable& usage)
{
    ResetUsage(usage, EntryCount());
    if (TGIFImage* document = Document())
        for (int i = 0; i < document->Frames().ItemCount(); ++i) {
            TGIFSubImage& frame = *document->Frames().FrameAt(i);
            if (&frame.EffectiveColorTable() == this)
                CountFrame(frame, usage, CountFrames);
        }
    if (TGIFImage* document = Document())
        for (int i = 0; i < document->Frames().ItemCount(); ++i) {
            TGIFSubImage& frame = *document->Frames().FrameAt(i);
            if (&frame.EffectiveColorTable() == this)
                KeepColorsShownWithoutPixels(frame, usage);
        }
    // The screen's background colour is kept too: players show it whether or not a pixel has it.
    if (OwnerHeader != nullptr && OwnerHeader->BackgroundIndex < EntryCount() &&
        usage[OwnerHeader->BackgroundIndex].Count == 0)
        usage[OwnerHeader->BackgroundIndex].Count = 1;
}

void TGIFGlobalColorMap::RemapPixels(const TGIFIndexMap& map)
{
    if (TGIFImage* document = Document())
        for (int i = 0; i < document->Frames().ItemCount(); ++i) {
            TGIFSubImage& frame = *document->Frames().FrameAt(i);
            if (&frame.EffectiveColorTable() == this)
                RemapFrame(frame, map);
        }
    if (OwnerHeader != nullptr)
        OwnerHeader->BackgroundIndex = map[OwnerHeader->BackgroundIndex];
}

bool TGIFGlobalColorMap::PackByUsage()
{
    TGIFImage* document = Document();
    // Without frames every count would be zero and the trim would remove all colours.
    if (document == nullptr || document->Frames().ItemCount() == 0)
        return false;
    return SortAndTrim();
}

bool TGIFGlobalColorMap::PackByFrameUse()
{
    struct TCountingFrames {
        bool& Flag;
        explicit TCountingFrames(bool& flag) : Flag(flag) { Flag = true; }
        ~TCountingFrames() { Flag = false; }
    } counting(CountFrames);
    return PackByUsage();
}

void TGIFGlobalColorMap::NotifyChange()
{
    if (TGIFImage* document = Document())
        document->SetPalette(nullptr);
}

// Local table.

TGIFLocalColorMap::~TGIFLocalColorMap()
{
    Release();
}

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& text)
{
    if (OwnerFrame != nullptr && OwnerFrame->OwnerDocument() != nullptr)
        OwnerFrame->OwnerDocument()->ReportWarning(this, severity, text);
}

void TGIFLocalColorMap::CountUsage(TGIFUsageTable& usage)
{
    ResetUsage(usage, EntryCount());
    if (OwnerFrame != nullptr) {
        CountFrame(*OwnerFrame, usage);
        KeepColorsShownWithoutPixels(*OwnerFrame, usage);
    }
}

void TGIFLocalColorMap::RemapPixels(const TGIFIndexMap& map)
{
    if (OwnerFrame != nullptr)
        RemapFrame(*OwnerFrame, map);
}

bool TGIFLocalColorMap::PackByUsage()
{
    return SortAndTrim();
}

void TGIFLocalColorMap::NotifyChange()
{
    if (OwnerFrame != nullptr)
        OwnerFrame->SetFramePalette(nullptr);
}

} // namespace animora
