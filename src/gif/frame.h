// A frame of a GIF document: the image descriptor, the local colour table, the pixels as one
// colour index per pixel, the extension blocks written before the image, and the caches that
// rendering fills.
#pragma once

#include "gif/document.h"
#include "gif/wire.h"

#include "platform/bitmap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace animora {

class TGIFExtensionList;
class TGIFGraphicControlExtension;
class TGIFLocalColorMap;
class TCanvas;

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* document);
    // Takes the frame out of its document's frame list first, then frees what it owns.
    ~TGIFSubImage() override;
    std::string ClassName() const override { return "TGIFSubImage"; }

    // Empties the frame: extensions, local table, pixels, size and caches. The origin stays.
    void ResetFrame();

    // Bounds. Setting one of them repositions the frame with the other three unchanged.
    std::uint16_t OriginLeft() const { return Left; }
    std::uint16_t OriginTop() const { return Top; }
    std::uint16_t FrameWidth() const { return Width; }
    std::uint16_t FrameHeight() const { return Height; }
    void SetOriginLeft(std::uint16_t value) { Reposition(value, Top, Width, Height); }
    void SetOriginTop(std::uint16_t value) { Reposition(Left, value, Width, Height); }
    void SetFrameWidth(std::uint16_t value) { Reposition(Left, Top, value, Height); }
    void SetFrameHeight(std::uint16_t value) { Reposition(Left, Top, Width, value); }
    // Moves and sizes the frame. A new size discards the pixels (a zero-filled buffer of the new
    // size replaces them) and grows the logical screen when the frame reaches beyond it.
    void Reposition(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height);
    TRect FrameRect() const;
    // Whether the frame's rectangle covers the whole logical screen of its document.
    bool CoversScreen() const;
    // Keeps only the pixels of the given rectangle (in frame coordinates, inside the frame): the
    // frame moves and shrinks to it without growing the logical screen; extensions, tables and
    // transparency stay.
    void CropTo(int left, int top, int width, int height);
    // Cuts a transparent frame down to the smallest rectangle that holds a pixel other than the
    // transparent index; a frame without such a pixel is reset (ResetFrame).
    void TrimTransparentEdges();
    // Makes the pixels that look the same as the previous frame's pixel at the same place
    // transparent, obtaining a transparent index when the frame has none. Nothing happens when
    // the previous frame is none, blank or does not stay on screen (it restores the background
    // or the previous picture).
    void MergeWithPrevious(TGIFSubImage* previous);
    std::uint8_t DescriptorFlags() const { return Flags; }

    // Pixels: FrameWidth x FrameHeight bytes, rows top to bottom, no padding; none when the
    // frame has no pixels. A frame whose pixels were only declared (a new size, or image data
    // that ends before the last pixel) holds just its fill value and the values its data
    // carried; the buffer is made on the first call of any of these accessors, so a file that
    // declares far more pixels than it carries costs what it carries until they are read.
    // Making the buffer may fail like any allocation (out of memory, or the document's limit).
    std::uint8_t* Pixels() { return MaterializedPixels(); }
    const std::uint8_t* Pixels() const { return MaterializedPixels(); }
    std::int64_t PixelCount() const { return PixelBytes; }
    std::uint8_t PixelAt(int x, int y);
    std::uint8_t* RowAt(int y);
    void EnsurePixels();
    void AllocatePixels();
    void ReleasePixels();
    bool IsBlank() const;
    // Copies `count` pixels from position `first` (row-major) into `into` without making the
    // buffer: for readers that only look, such as checksums of large frames.
    void CopyPixels(std::int64_t first, std::int64_t count, std::uint8_t* into) const;
    // Whether the buffer exists yet (false for a frame without pixels).
    bool PixelsMaterialized() const { return PixelBuffer.load(std::memory_order_acquire) != nullptr; }
    // Whether the frame holds a value for every pixel (its buffer, or data that reached the last
    // pixel); false for a frame whose pixels were partly or wholly only declared.
    bool CarriesAllPixels() const;
    // How many pixels hold a value of their own: every one once the buffer is made, else those
    // the image data carried.
    std::int64_t CarriedPixels() const;
    // Whether row y is only the fill value because no data reached it (never once the buffer
    // exists): what the row holds is then FillIndex, whatever its width.
    bool RowIsFill(int y) const;
    std::uint8_t FillIndex() const { return FillValue; }
    // How many pixels hold each index, counted without making the buffer: a run of the fill
    // value is one addition.
    void CountIndexes(std::array<std::uint64_t, 256>& counts) const;
    // The largest index any pixel holds (0 without pixels), counted as CountIndexes counts.
    int LargestIndex() const;
    // Replaces every index i by map[i], without making the buffer when it is not made yet.
    void RemapIndexes(const std::array<std::uint8_t, 256>& map);
    bool IsInterlaced() const { return (Flags & GIFWire::InterlaceFlag) != 0; }

    TGIFLocalColorMap& LocalColorTable() const { return *ColorTable; }
    // The table the pixels index: the local one when it has entries, else the document's
    // global one when that has entries, else the empty local one.
    TGIFColorMap& EffectiveColorTable() const;
    TGIFExtensionList& ExtensionBlocks() const { return *Extensions; }
    // The extension list, or none while the frame is being destroyed.
    TGIFExtensionList* ExtensionListIfAny() const { return Extensions.get(); }

    int PixelDepth() const;
    int ColorResolutionField() const;
    TGIFVersion RequiredVersion() const override;

    // Rebuilds DescriptorFlags from the local table.
    void PrepareForWrite();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    // The image data: code size byte, sub-blocks and terminator.
    void WriteImageData(TStream& stream);
    void ReadImageData(TStream& stream);

    // Maintained by the frame's graphic control extensions.
    bool HasTransparency() const { return Transparent; }
    void SetHasTransparency(bool value) { Transparent = value; }
    TGIFGraphicControlExtension* ControlBlock() const { return Control; }
    void SetControlBlock(TGIFGraphicControlExtension* value) { Control = value; }

    // Caches. The rendering fields are guarded by the document's render lock, so that a painter
    // thread may render a frame while the main thread draws it.
    bool HasCachedBitmap() const;
    void ReleaseBitmap();
    // Drops the mask; the next rendering builds it again.
    void ReleaseMask();
    // Whether a transparency mask exists, rendering the frame again first when it is stale.
    bool MaskAvailable();
    // The monochrome mask of the transparent pixels (set = transparent), or none.
    const TBitmap* TransparencyMaskBitmap() const;
    // The frame rendered as a bitmap, made on first use (gif/render.cpp); none for a blank frame
    // or when rendering was cancelled with EAbort.
    TBitmap* RenderedBitmap();
    // Whether the cached bitmap is the dithered rendering (the choice in force when it was made).
    bool RenderedDithered() const;
    // The palette the frame is drawn with; not owned by the caller.
    const TPalette* FramePalette();
    void SetFramePalette(TPaletteHandle palette);

    // Drawing (gif/render.cpp). `target` is the rectangle the whole document fills.
    // MapToTarget maps the frame's rectangle from document coordinates into it.
    TRect MapToTarget(const TRect& target) const;
    // Draws the frame where it belongs in a document drawn into `target`; with `tile` the frame
    // is repeated over the whole target instead.
    void PaintFrame(TCanvas& canvas, const TRect& target, bool tile, bool transparent);
    // Draws the rendered bitmap stretched into `rect`, or tiled over it at its own size. With
    // `transparent` a transparent frame leaves its transparent pixels out.
    void PaintFrameInto(TCanvas& canvas, const TRect& rect, bool tile, bool transparent);

    // Fills the frame from a picture: another frame is copied, a bitmap imported (reduced to a
    // palette with the document's settings unless it has one), another graphic drawn into a
    // bitmap first, a picture container's graphic assigned; none empties the frame. Other
    // objects are refused as persistent objects refuse them. Defined with the picture import
    // (gif/import.cpp).
    void Assign(const TPersistent* source) override;

protected:
    // Into a platform bitmap: the bitmap takes the frame's rendered bitmap. Anything else is
    // refused as persistent objects refuse it.
    void AssignTo(TPersistent* dest) const override;

private:
    friend class TFrameImport;

    struct FreeDeleter {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    std::unique_lock<std::recursive_mutex> LockRendering() const;
    // Renders the pixels into CachedBitmap (and the transparency mask when it is stale) unless
    // another thread did first, reporting the percentage of rows done through `running`.
    void RenderIntoCache(const std::function<void(int percent)>& running);
    // The screen the frame is placed on and tiled by (TGIFImage::DrawingScreen); a frame
    // without a document has its own extent.
    TRect DrawingScreen() const;

    std::unique_ptr<TBitmap> CachedBitmap;
    bool CachedBitmapDithered = false;
    std::unique_ptr<TBitmap> TransparencyMask;
    bool MaskStale = true;
    TPaletteHandle CachedPalette;
    TPaletteOrigin CachedPaletteOrigin = TPaletteOrigin::Given;
    std::uint8_t* MaterializedPixels() const;
    // Refuses a frame of more pixels than its document's MaxFramePixels.
    void CheckFrameSize(std::int64_t pixels) const;
    void ClaimPixelMemory(std::int64_t bytes) const;
    void ReturnPixelMemory(std::int64_t bytes) const;
    friend class TFrameDecodeTarget;

    // The pixel buffer once made; PixelBytes bytes. Made at most once between two
    // ReleasePixels, by whichever reader comes first (a painter thread may be one).
    mutable std::atomic<std::uint8_t*> PixelBuffer{nullptr};
    // Counts the releases of bitmap and mask, so that a rendering that ran while the frame was
    // changed is not kept.
    std::uint64_t CacheGeneration = 0;
    std::int64_t PixelBytes = 0;
    // Until then: every pixel is FillValue except the first DecodedCount values, which the image
    // data carried in its own order (pass by pass when DecodedInterlaced).
    mutable std::unique_ptr<std::uint8_t[], FreeDeleter> DecodedValues;
    mutable std::int64_t DecodedCount = 0;
    std::uint8_t FillValue = 0;
    bool DecodedInterlaced = false;
    // Bytes of pixel memory this frame has claimed from its document.
    mutable std::int64_t ClaimedBytes = 0;
    std::unique_ptr<TGIFLocalColorMap> ColorTable;
    // The image descriptor, in file order.
    std::uint8_t Separator = GIFWire::ImageSeparator;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t Flags = 0;
    std::unique_ptr<TGIFExtensionList> Extensions;
    bool Transparent = false;
    TGIFGraphicControlExtension* Control = nullptr;
};

} // namespace animora
