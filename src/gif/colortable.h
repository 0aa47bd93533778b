// Colour tables: the global table of a document's logical screen and the local table of each
// frame. Both keep up to 256 RGB triples and know the GIF byte layout, lookups, platform
// palettes and packing by use; the two subclasses add what depends on their owner.
#pragma once

#include "platform/graphics.h"
#include "platform/palette.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace animora {

class TStream;
class TGIFHeader;
class TGIFImage;
class TGIFSubImage;

// One colour table entry as stored in a GIF file: red, green, blue.
struct TGIFColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend constexpr bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// How often one entry is used, and where it stood before packing reordered the table.
struct TGIFUsage {
    // 64 bits: one frame can hold 2^32 pixels of one value.
    std::int64_t Count = 0;
    std::int32_t Index = 0;
};

using TGIFUsageTable = std::array<TGIFUsage, 256>;
using TGIFIndexMap = std::array<std::uint8_t, 256>;

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    ~TGIFColorMap() override = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    std::string ClassName() const override { return "TGIFColorMap"; }

    static TGIFColor ColorToTriple(TColor color);
    static TColor TripleToColor(TGIFColor triple);

    // The entries in use; in-place writers (picture import) may change their bytes but keep
    // EntryCount.
    TGIFColor* Entries() { return Storage.empty() ? nullptr : Storage.data(); }
    const TGIFColor* Entries() const { return Storage.empty() ? nullptr : Storage.data(); }
    int EntryCount() const { return Count; }
    int AllocatedEntries() const { return int(Storage.size()); }
    bool Sorted() const { return SortedFlag; }
    int PixelDepth() const;

    void ClearColors();
    // Writes the entries, padded with black to 2^PixelDepth triples; nothing when empty.
    void WriteTable(TStream& stream) const;
    // Replaces the entries by `count` triples read from the stream.
    void ReadTable(TStream& stream, int count);

    int FindColor(TColor color) const;
    int AppendColor(TColor color);
    int FindOrAppend(TColor color);
    void RemoveAt(int index);
    TColor ColorAt(int index);
    void Reserve(int count);

    void LoadFromPalette(const TPalette* palette);
    void LoadFromRGBQuads(const TRGBQuad* quads, int count);
    // Loads the DIB colour table of the bitmap selected into a device context. On this
    // platform a bitmap's DIB colour table is its palette, which the caller passes.
    void LoadFromDeviceContext(const TPalette* dibColorTable);
    // A new logical palette with one no-collapse entry per colour; none for an empty table.
    TPaletteHandle MakePalette() const;

    void Assign(const TPersistent* source) override;

    virtual void ReportWarning(int severity, const std::string& text) = 0;
    virtual void CountUsage(TGIFUsageTable& usage) = 0;
    virtual void RemapPixels(const TGIFIndexMap& map) = 0;
    virtual bool PackByUsage() = 0;
    virtual void NotifyChange() = 0;

protected:
    // Sorts the entries by decreasing use, renumbers the pixels and drops unused entries.
    bool SortAndTrim();
    // Subclass destructors call this: it empties the table and notifies the owner while the
    // subclass still exists.
    void Release();

private:
    std::vector<TGIFColor> Storage;
    int Count = 0;
    bool SortedFlag = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* owner) : OwnerHeader(owner) {}
    ~TGIFGlobalColorMap() override;
    std::string ClassName() const override { return "TGIFGlobalColorMap"; }

    TGIFHeader* Header() const { return OwnerHeader; }

    void ReportWarning(int severity, const std::string& text) override;
    void CountUsage(TGIFUsageTable& usage) override;
    void RemapPixels(const TGIFIndexMap& map) override;
    bool PackByUsage() override;
    // The same, with the entries that more frames use first (by pixels among those that as many
    // use): after the optimiser has cut later frames down to what changes, their colours come
    // first, and their data can code with fewer bits.
    bool PackByFrameUse();
    void NotifyChange() override;

private:
    TGIFImage* Document() const;
    TGIFHeader* OwnerHeader;
    bool CountFrames = false;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* owner) : OwnerFrame(owner) {}
    ~TGIFLocalColorMap() override;
    std::string ClassName() const override { return "TGIFLocalColorMap"; }

    TGIFSubImage* Frame() const { return OwnerFrame; }

    void ReportWarning(int severity, const std::string& text) override;
    void CountUsage(TGIFUsageTable& usage) override;
    void RemapPixels(const TGIFIndexMap& map) override;
    bool PackByUsage() override;
    void NotifyChange() override;

private:
    TGIFSubImage* OwnerFrame;
};

} // namespace animora
