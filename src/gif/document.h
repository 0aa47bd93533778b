// The GIF document model: items and the owning lists they live in, the logical screen header,
// the trailer, the document (TGIFImage) with its settings, and the module's flags and start-up
// registration.
//
// Ownership: the document owns its header and its frame list; the list owns its frames; a
// frame owns its extension list, local colour table and pixels. Lists hold their items in
// std::unique_ptrs, and an item destroyed while still in its list takes itself out first, so
// deleting an item directly and deleting it through its list are both safe.
#pragma once

#include "gif/colortable.h"
#include "gif/messages.h"
#include "gif/optimize.h"
#include "gif/settings.h"

#include "platform/bitmap.h"
#include "platform/graphics.h"
#include "platform/palette.h"
#include "platform/threadlist.h"
#include "platform/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace animora {

class TStream;
class TGIFImage;
class TGIFList;
class TGIFSubImage;
enum class TCodingMethod : std::uint8_t;

// The GIF version an object needs: none, "87a" or "89a". Ordered, so the highest wins.
enum class TGIFVersion : std::uint8_t { NoVersion = 0, GIF87a = 1, GIF89a = 2 };

// The version text written after "GIF" ("87a", "89a"); empty for NoVersion.
std::string GIFVersionText(TGIFVersion version);

// How the reader finds a GIF stream in the first bytes of a file: "GIF" in any mix of case at the
// start, or after a 4-byte prefix that some containers put in front; the version bytes are not
// examined. Returns where the signature starts (0 or 4), or -1 when the bytes hold none.
int GIFSignatureOffset(const std::uint8_t* bytes, std::size_t size);

// The logical screen size a GIF stream declares, from the first bytes of its file (the signature
// and the screen descriptor, after a prefix when there is one). Fails with "Invalid GIF
// signature" or, when the bytes end before the descriptor does, "Premature end of data".
struct TGIFScreenSize {
    int Width = 0;
    int Height = 0;
};
TGIFScreenSize ReadGIFScreenSize(const std::uint8_t* bytes, std::size_t size);

// Base of every block of a GIF stream: the header, the trailer, frames and extensions.
class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* document) : Document(document) {}
    ~TGIFItem() override = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    std::string ClassName() const override { return "TGIFItem"; }
    TGIFImage* OwnerDocument() const { return Document; }

    virtual TGIFVersion RequiredVersion() const { return TGIFVersion::GIF87a; }
    // Passes a warning to the owning document, with this item as its sender.
    virtual void ReportWarning(int severity, const std::string& text);
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    // Writes the item into the file as TOutputFile writes it: an existing file is replaced only by
    // the complete new one, a pipe or a device is written into.
    void WriteToFile(const std::string& fileName);
    // Opens the file for reading (writing by others denied), then reads the item from it.
    void ReadFromFile(const std::string& fileName);

protected:
    TGIFImage* Document;

private:
    friend class TGIFList;
    // The list holding the item, none while it is out of every list; lets an item that is freed
    // after its list let go of it skip the search.
    const TGIFList* ListedIn = nullptr;
};

// An ordered list that owns its items: deleting an item from it frees the item, and freeing the
// list frees all of them.
class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* document) : Document(document) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    std::string ClassName() const override { return "TGIFList"; }
    TGIFImage* OwnerDocument() const { return Document; }

    TGIFItem* ItemAt(int index) const;
    int ItemCount() const { return int(Items.size() - First); }
    // Takes the item out of the list, then frees it.
    void DeleteAt(int index);
    // Takes the item out without freeing it; the caller receives it. Empty when not listed.
    [[nodiscard]] std::unique_ptr<TGIFItem> Detach(TGIFItem* item);
    void RemoveAll();
    int IndexOf(const TGIFItem* item) const;

    virtual void ReportWarning(int severity, const std::string& text);
    virtual void WriteAll(TStream& stream);
    // Reads items from the stream; `parent` is the object that will own them.
    virtual void ReadAll(TStream& stream, TPersistent* parent) = 0;

protected:
    // Subclasses offer typed Append operations that take ownership; this is their common step.
    int AppendItem(std::unique_ptr<TGIFItem> item);

    TGIFImage* Document;

private:
    std::unique_ptr<TGIFItem> TakeAt(int index);

    // The items are Items[First] onwards: taking the first item out only moves First, so
    // emptying a list from the front costs one step per item. An empty list allocates nothing.
    std::vector<std::unique_ptr<TGIFItem>> Items;
    std::size_t First = 0;
};

// The document's frames.
class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFImageList"; }

    TGIFSubImage* FrameAt(int index) const;
    // Takes ownership of the frame and returns its index.
    int Append(std::unique_ptr<TGIFSubImage> frame);

    void WriteAll(TStream& stream) override;
    // The same, giving the number of bytes each frame took when `frameSizes` is not null.
    void WriteFrames(TStream& stream, std::vector<std::int64_t>* frameSizes);
    // The block dispatch: reads frames until the trailer, the end of the stream or a byte that
    // starts no known block. `parent` must be the document.
    void ReadAll(TStream& stream, TPersistent* parent) override;
};

class TGIFGlobalColorMap;

// The logical screen descriptor and the global colour table.
class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* document);
    ~TGIFHeader() override;
    std::string ClassName() const override { return "TGIFHeader"; }

    // The 7 bytes of the logical screen descriptor, in file order.
    std::uint16_t LogicalWidth = 0;
    std::uint16_t LogicalHeight = 0;
    std::uint8_t ScreenFlags = 0;
    std::uint8_t BackgroundIndex = 0;
    std::uint8_t PixelAspect = 0;

    TGIFGlobalColorMap& GlobalColorTable() const { return *ColorTable; }

    // Empties the global table and zeroes the 7 descriptor bytes.
    void Clear();
    void Assign(const TPersistent* source) override;
    TGIFVersion RequiredVersion() const override;
    int PixelDepth() const;
    int ColorResolutionField() const;
    TColor ScreenBackgroundColor() const;
    // Rebuilds ScreenFlags from the tables of the document.
    void PrepareForWrite();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

private:
    std::unique_ptr<TGIFGlobalColorMap> ColorTable;
};

// The one-byte end of a GIF stream. Lives only for one save or load.
class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    std::string ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// The animation painter (gif/playback.h). A document keeps its running painters in its
// PainterList, asks them to stop, and makes them forget it when it is destroyed.
class TGIFPainter;

using TGIFWarning = std::function<void(TObject* sender, int severity, const std::string& text)>;

// The settings every new document copies.
struct TDocumentDefaults {
    TDrawFlags DrawFlags = DrawFlagBit(TDrawFlag::PaintInThread) | DrawFlagBit(TDrawFlag::HonourTransparency) |
                           DrawFlagBit(TDrawFlag::PlayAnimation) | DrawFlagBit(TDrawFlag::RepeatAnimation) |
                           DrawFlagBit(TDrawFlag::DitherForDisplay) |
                           DrawFlagBit(TDrawFlag::DitherOnlyOnPaletteDisplay);
    TReductionMethod Reduction = TReductionMethod::Netscape216;
    std::int32_t PaletteBits = 8;
    TDitherKind Dither = TDitherKind::Nearest;
    TCodingMethod Coding = TCodingMethod{0}; // LZWCoding
    TThreadPriority PainterPriority = TThreadPriority::Normal;
    std::int32_t PlaybackSpeedPercent = 100;
    // The most pixels one frame may declare. A hostile file can declare 65535 x 65535 frames
    // from a few bytes; beyond this limit the frame is refused with a message of our own instead
    // of taking gigabytes of memory.
    std::int64_t MaxFramePixels = std::int64_t(16384) * 16384;
    // The most pixel bytes all frames of one document may hold together, for the same reason:
    // many frames just below MaxFramePixels would otherwise exhaust memory just as well.
    std::int64_t MaxDocumentPixels = std::int64_t(4) << 30;
    // The most pixels of a picture made from a document: a composed screen, a frame's rendered
    // bitmap. 64 M pixels (8192 x 8192 and the like) take 256 MB as 32-bit colours, and a screen
    // that restores previous pictures may need as much again; a larger declared size is refused
    // before anything is made, with its size in the message.
    std::int64_t MaxRenderPixels = std::int64_t(64) << 20;
};

// Module-wide settings and flags. They are set on the main thread before documents are made.
extern TDocumentDefaults DocumentDefaults;
// True on palette displays of at most 8 bits per pixel; set by InitializeGIFModule.
extern bool AutoDither;
// When true, every frame renders its bitmap right after it has been read.
extern bool RenderWhileLoading;
// When true, a document written as embedded picture data is optimised first.
extern bool OptimizeWhenEmbedding;
// The clipboard format number of "GIF Image", registered by InitializeGIFModule.
extern std::uint32_t GifClipboardFormat;
// What WriteData runs before writing when OptimizeWhenEmbedding is set: by default the animation
// optimiser with all five steps, no colour reduction, 8 bits and nearest colours; a program may
// put another (or none) in its place.
extern void (*OptimizeBeforeEmbedding)(TGIFImage& document);

// Whether two palettes hold different colours; none differs from any palette.
bool PalettesDiffer(const TPalette* a, const TPalette* b);

// Where a cached palette (a frame's, the document's) came from: given by its setter, which is
// kept as it is, or made for the plain or the dithered drawing, which is made again when the
// document's DrawFlags have changed that choice since.
enum class TPaletteOrigin { Given, ForPlainDrawing, ForDithering };
constexpr TPaletteOrigin PaletteOriginFor(bool dithering)
{
    return dithering ? TPaletteOrigin::ForDithering : TPaletteOrigin::ForPlainDrawing;
}

// Registers the document with the picture framework ("GIF" files, "GIF Image" clipboard format)
// and reads the display depth into AutoDither. Runs once; later calls do nothing.
void InitializeGIFModule();
// Frees the extension registries and unregisters the document class.
void FinalizeGIFModule();
// The class record the picture framework knows the document by.
const TGraphicClass& GIFImageClass();

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    std::string ClassName() const override { return "TGIFImage"; }

    void ClearAll();
    // Adds a frame made for this document; the document takes ownership of it. A frame made
    // for another document is refused with "Object type not supported for operation".
    int AddFrame(std::unique_ptr<TGIFSubImage> frame);
    // Adds a frame imported from a picture (a TGraphic) through TGIFSubImage::Assign. Anything
    // else is refused with "Object type not supported for operation"; Frames then stays
    // unchanged, as it does when the import fails.
    int AddFrame(const TPersistent& source);

    void SaveToStream(TStream& stream) override;
    // The same, giving the number of bytes each frame took (its extensions, descriptor, table
    // and image data).
    void SaveMeasuringFrames(TStream& stream, std::vector<std::int64_t>& frameSizes);
    void LoadFromStream(TStream& stream) override;

    TGIFVersion RequiredVersion() const;
    int ColorResolutionField() const;
    int PixelDepth() const;
    TColor ScreenBackgroundColor() const;
    int Width() const override;
    int Height() const override;
    // The logical screen size. Every frame must still fit: a smaller value fails with "Image
    // width too small for contained frames" (height likewise).
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override;
    // The screen frames are drawn on, at (0, 0): the logical screen; in a dimension where that is
    // 0, the extent of all frames together (at least 1), so that every frame of such a document
    // is placed, scaled, tiled and erased by the same rule.
    TRect DrawingScreen() const;
    // A document equals only itself.
    bool Equals(const TGraphic* picture) const { return picture == this; }

    virtual void ReportWarning(TObject* sender, int severity, const std::string& text);
    // Lets items and lists report progress and changes through the picture's events.
    void ReportProgress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                        const std::string& message);
    using TGraphic::Changed;

    TGIFGlobalColorMap& GlobalColorTable() const;
    TGIFImageList& Frames() const { return *FrameList; }
    // The frame list, or none while the document is being destroyed.
    TGIFImageList* FrameListIfAny() const { return FrameList.get(); }
    TGIFHeader& ScreenHeader() const { return *Header; }

    // The document's palette: the cached one, or the cube palette when dithering for the display,
    // or one made from the global table, or frame 0's palette. Not owned by the caller.
    const TPalette* Palette();
    // Replaces the document's palette (nullptr drops it); a changed palette invalidates the
    // document bitmap.
    void SetPalette(TPaletteHandle palette);
    bool PaletteModified = false;
    bool NeedsDithering() const;

    // Drawing, assignment and the clipboard (gif/draw.cpp).
    //
    // Draws the document into `rect`: a still document (one frame, or no PlayAnimation) draws
    // frame 0; an animation is played by a painter, onto the canvas itself (PaintOnTarget) or
    // into the document bitmap, which later calls only copy. A Draw from within a Draw does
    // nothing.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // The bitmap of the whole document (the logical screen), made from frame 0 on first use;
    // none for a document without frames. Released whenever frames, size or palette change.
    TBitmap* DocumentBitmap();
    // The document bitmap a painter draws into, made empty when there is none yet.
    TBitmap* PrepareDocumentBitmap();
    // Stops the drawing painter (without waiting) and frees the document bitmap.
    void ReleaseDocumentBitmap();
    // Starts a painter on `canvas` within `rect` with `options`; `slot`, when given, holds the
    // painter while it lives. A threaded painter is returned not yet launched; a synchronous one
    // plays to its end at once and none is returned. An empty document or rectangle starts none.
    TGIFPainter* StartPainter(TGIFPainter** slot, TCanvas* canvas, TDrawFlags options, const TRect& rect);
    // Ask every painter to stop and wait until the threaded ones have ended (serving their
    // synchronised calls when on the main thread); then the document bitmap is freed.
    void StopAllPainters();
    void StopDrawingPainter();

    // Makes an animated document smaller with the chosen steps, without changing what it shows
    // or when (see optimize.cpp). Only the steps and the method are used: ReduceFrameColors with
    // CustomPalette and without DropRedundantData fails with "Invalid reduction method" after
    // the other steps. Painters are stopped first and the painter list stays locked throughout.
    void OptimizeAnimation(TOptimizeSteps steps, TReductionMethod method, int bits, TDitherKind dither);
    // A document copies a document (frames, screen, drawing settings and playback handlers), a
    // bitmap or any other graphic (as one frame); none empties it.
    void Assign(const TPersistent* source) override;
    // The clipboard: the document bitmap in the bitmap format and the whole document in the
    // "GIF Image" format; loading takes either.
    void SaveToClipboardFormat(std::uint32_t& format, TGlobalMemory*& data, TPaletteHandle& palette) override;
    void LoadFromClipboardFormat(std::uint32_t format, TGlobalMemory* data, const TPalette* palette) override;
    // Writes the document as embedded picture data, optimised first when OptimizeWhenEmbedding
    // is set and an optimiser is installed (OptimizeBeforeEmbedding).
    void WriteData(TStream& stream) override;
    TThreadList<TGIFPainter*>& PainterList() { return Painters; }
    // Guards the rendering caches of the frames and the document's palette: a painter thread
    // renders frames while the main thread draws them. Held only for short bookkeeping, never
    // while notifications run, so a handler may stop painters without deadlock.
    std::recursive_mutex& RenderLock() const { return RenderMutex; }

    // Settings, copied from DocumentDefaults at creation.
    TDrawFlags DrawFlags;
    TReductionMethod Reduction;
    std::int32_t PaletteBits;
    TDitherKind Dither;
    TCodingMethod Coding;
    TGIFWarning WarningHandler;
    TThreadPriority PainterPriority;
    std::int32_t PlaybackSpeedPercent;
    // The pixel limits (see TDocumentDefaults), checked before the memory is taken. They belong
    // to this document: a copy or a load leaves them as they are.
    std::int64_t MaxFramePixels;
    std::int64_t MaxDocumentPixels;
    std::int64_t MaxRenderPixels;
    TColor PaintBackgroundColor = clNone;
    // Each frame's image data is written with the narrowest code size its pixel values allow,
    // where that is narrower than its table's: the optimiser turns this on, after putting the
    // colours later frames use first. Off, a table of 2^n entries always codes with n bits.
    bool NarrowCodeSizes = false;
    // Playback events, given to painters when they start.
    TNotifyEvent OnPlaybackStart;
    TNotifyEvent OnFrameDue;
    TNotifyEvent OnFrameShown;
    TNotifyEvent OnLoopRestart;
    TNotifyEvent OnPlaybackEnd;

    bool InsideDraw = false;
    bool InsidePaletteQuery = false;
    TGIFPainter* DrawingPainter = nullptr;

    // Pixel memory bookkeeping for MaxDocumentPixels; frames call these, possibly from a
    // painter's thread when it is the first to read a frame's pixels.
    void ClaimPixels(std::int64_t bytes);
    void ReturnPixels(std::int64_t bytes) { PixelBytes.fetch_sub(bytes, std::memory_order_relaxed); }
    // The pixel memory the frames hold now, and the most they held since the document was made
    // or last began a load.
    std::int64_t HeldPixelBytes() const { return PixelBytes.load(std::memory_order_relaxed); }
    std::int64_t PeakPixelBytes() const { return PixelBytesPeak.load(std::memory_order_relaxed); }

protected:
    // Into a bitmap: the bitmap takes the document bitmap. Anything else is refused.
    void AssignTo(TPersistent* dest) const override;

private:
    void CopyDocument(const TGIFImage& source);
    std::unique_ptr<TBitmap> NewDocumentBitmap();
    // `dithered`: the dithering choice the bitmap's palette belongs to.
    void PublishDocumentBitmap(std::unique_ptr<TBitmap> bitmap, bool dithered);
    void DrawDocumentBitmap(TCanvas& canvas, const TRect& rect);

    std::unique_ptr<TGIFImageList> FrameList;
    std::unique_ptr<TGIFHeader> Header;
    TPaletteHandle DocumentPalette;
    TPaletteOrigin DocumentPaletteOrigin = TPaletteOrigin::Given;
    TThreadList<TGIFPainter*> Painters;
    std::unique_ptr<TBitmap> DocumentBitmapCache;
    // The dithering choice the document bitmap's palette was made for.
    bool DocumentBitmapDithered = false;
    std::atomic<std::int64_t> PixelBytes{0};
    std::atomic<std::int64_t> PixelBytesPeak{0};
    void Save(TStream& stream, std::vector<std::int64_t>* frameSizes);
    // While the document is written: its PixelDepth, worked out once. Every frame that uses the
    // global table asks for it, and working it out walks every frame.
    int SavingPixelDepth = 0;
    mutable std::recursive_mutex RenderMutex;
};

} // namespace animora
