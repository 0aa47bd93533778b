#include "gif/document.h"

#include "gif/coding.h"
#include "gif/colortable.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/playback.h"
#include "gif/reduce/lookup.h"
#include "gif/streamio.h"
#include "gif/wire.h"

#include "platform/display.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/pipeline.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <thread>

namespace animora {

// Copied field by field in the TGIFImage constructor, so a later change reaches only documents
// made after it.
TDocumentDefaults DocumentDefaults;
// Set by InitializeGIFModule from the screen depth; NeedsDithering reads it when dithering is
// limited to palette displays.
bool AutoDither = false;
// Passed by ReadAll as the redraw request after each loaded frame.
bool RenderWhileLoading = false;
bool OptimizeWhenEmbedding = false;
// Stays 0 until InitializeGIFModule stores the registered format here.
std::uint32_t GifClipboardFormat = 0;

// NoVersion gives an empty string, so a caller that needs exactly three characters must rule it
// out first, as TGIFHeader::SaveToStream does.
std::string GIFVersionText(TGIFVersion version)
{
    switch (version) {
    case TGIFVersion::GIF87a: return "87a";
    case TGIFVersion::GIF89a: return "89a";
    default: return "";
    }
}

// Items.

void TGIFItem::ReportWarning(int severity, const std::string& text)
{
    // An item without a document has nowhere to report to, and its warning is dropped.
    if (Document != nullptr)
        Document->ReportWarning(this, severity, text);
}

void TGIFItem::WriteToFile(const std::string& fileName)
{
    TOutputFile file(fileName);
    SaveToStream(file.Stream());
    file.Commit();
}

void TGIFItem::ReadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, TFileMode::OpenRead);
    LoadFromStream(stream);
}

// Lists.

TGIFList::~TGIFList()
{
    RemoveAll();
}

namespace {
[[noreturn]] void ListIndexError(int index)
{
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}
} // namespace

// Indexes count from the first live item, not from the start of the vector: with First at 3, index
// 0 reads Items[3].
TGIFItem* TGIFList::ItemAt(int index) const
{
    if (index < 0 || index >= ItemCount())
        ListIndexError(index);
    return Items[First + std::size_t(index)].get();
}

int TGIFList::AppendItem(std::unique_ptr<TGIFItem> item)
{
    TGIFItem* appended = item.get();
    GuardAllocation([&] {
        // Room for three from the first: a frame's extensions come in twos and threes, and the
        // smallest block the allocator hands out holds three slots anyway.
        if (Items.capacity() == 0)
            Items.reserve(3);
        Items.push_back(std::move(item));
    });
    appended->ListedIn = this;
    return ItemCount() - 1;
}

// Removes one item and hands its ownership to the caller. The index is not checked here; DeleteAt
// and Detach check it first. Taking the front item only advances First, which makes emptying a
// long list from the front cheap, while any other position shifts the items behind it.
std::unique_ptr<TGIFItem> TGIFList::TakeAt(int index)
{
    const auto at = Items.begin() + std::ptrdiff_t(First) + index;
    std::unique_ptr<TGIFItem> item = std::move(*at);
    if (index == 0) {
        // The slot passed over stays in the vector as a null pointer, which is why loops over
        // Items must begin at First.
        ++First;
        // The slots left in front are given back once they are half of the vector, so the
        // vector never holds more than twice the items.
        if (First == Items.size()) {
            Items.clear();
            First = 0;
        } else if (First >= 64 && 2 * First >= Items.size()) {
            // With 128 slots, the 64th removal from the front makes First 64, and 2 * 64 >= 128
            // drops the 64 empty slots in one go. The lower bound of 64 keeps short lists from
            // compacting again and again.
            Items.erase(Items.begin(), Items.begin() + std::ptrdiff_t(First));
            First = 0;
        }
    } else {
        Items.erase(at);
    }
    // Detach relies on this mark, so it has to be cleared before the item leaves the list.
    item->ListedIn = nullptr;
    return item;
}

void TGIFList::DeleteAt(int index)
{
    if (index < 0 || index >= ItemCount())
        ListIndexError(index);
    // Out of the list first, so the item finds nothing to detach from when it is freed.
    TakeAt(index).reset();
}

// Gives the item back to the caller without freeing it; a null result means this list did not hold
// it.
std::unique_ptr<TGIFItem> TGIFList::Detach(TGIFItem* item)
{
    // An item that is in no list, or in another, is not searched for.
    if (item == nullptr || item->ListedIn != this)
        return nullptr;
    const int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    return TakeAt(index);
}

// Linear search by address. The result is relative to First, so it can be passed straight to
// ItemAt or TakeAt.
int TGIFList::IndexOf(const TGIFItem* item) const
{
    for (std::size_t i = First; i < Items.size(); ++i)
        if (Items[i].get() == item)
            return int(i - First);
    return -1;
}

void TGIFList::RemoveAll()
{
    // The count is read again on each pass, and index 0 takes the cheap path in TakeAt.
    while (ItemCount() > 0)
        DeleteAt(0);
}

void TGIFList::ReportWarning(int severity, const std::string& text)
{
    if (Document != nullptr)
        Document->ReportWarning(this, severity, text);
}

void TGIFList::WriteAll(TStream& stream)
{
    for (std::size_t i = First; i < Items.size(); ++i)
        Items[i]->SaveToStream(stream);
}

// Frames.

TGIFSubImage* TGIFImageList::FrameAt(int index) const
{
    // The unchecked cast holds as long as the list contains only frames, which the parameter type
    // of Append ensures for items added through it.
    return static_cast<TGIFSubImage*>(ItemAt(index));
}

int TGIFImageList::Append(std::unique_ptr<TGIFSubImage> frame)
{
    return AppendItem(std::move(frame));
}

namespace {

// Frames are coded on every core when there are several and enough pixels to pay for the
// threads; frames whose pixels were partly only declared are not, since coding makes them, and
// several at once would hold that much memory at once.
bool WorthCodingInParallel(const TGIFImageList& frames)
{
    constexpr std::int64_t parallelPixels = std::int64_t(1) << 20;
    std::int64_t pixels = 0;
    for (int i = 0; i < frames.ItemCount(); ++i) {
        const TGIFSubImage& frame = *frames.FrameAt(i);
        if (!frame.CarriesAllPixels())
            return false;
        pixels += frame.PixelCount();
    }
    return frames.ItemCount() > 1 && pixels >= parallelPixels && DefaultWorkerCount() > 1;
}

} // namespace

void TGIFImageList::WriteAll(TStream& stream)
{
    WriteFrames(stream, nullptr);
}

void TGIFImageList::WriteFrames(TStream& stream, std::vector<std::int64_t>* frameSizes)
{
    const int count = ItemCount();
    if (frameSizes != nullptr)
        frameSizes->assign(std::size_t(count), 0);
    auto written = [&](int i) {
        if (Document != nullptr)
            Document->ReportProgress(this, TProgressStage::Running, std::uint8_t(MulDiv(i + 1, 100, count)), false,
                                     GIFMessages::Saving);
    };
    if (!WorthCodingInParallel(*this)) {
        TMemoryStream buffer;
        for (int i = 0; i < count; ++i) {
            if (frameSizes == nullptr) {
                FrameAt(i)->SaveToStream(stream);
            } else {
                buffer.Clear();
                FrameAt(i)->SaveToStream(buffer);
                stream.WriteBuffer(buffer.Memory(), buffer.Size());
                (*frameSizes)[std::size_t(i)] = buffer.Size();
            }
            written(i);
        }
        return;
    }
    // Each frame codes into a buffer of its slot, and the buffers go out in frame order: the
    // same bytes as one frame after the other.
    const int workers = DefaultWorkerCount();
    std::vector<TMemoryStream> coded(std::size_t(2 * workers));
    RunOrderedPipeline(
        count, {{[&](int item, int slot) {
            TMemoryStream& buffer = coded[std::size_t(slot)];
            buffer.Clear();
            FrameAt(item)->SaveToStream(buffer);
        }}},
        [&](int item, int slot) {
            const TMemoryStream& buffer = coded[std::size_t(slot)];
            stream.WriteBuffer(buffer.Memory(), std::int64_t(buffer.Bytes().size()));
            if (frameSizes != nullptr)
                (*frameSizes)[std::size_t(item)] = std::int64_t(buffer.Bytes().size());
            written(item);
        },
        workers, 2 * workers);
}

namespace {
// Rounds to the nearest percent by adding half the total before dividing: 2 of 3 gives (200 + 1) /
// 3 = 67. An empty or unknown total gives 0, and the clamp keeps the narrowing to one byte from
// wrapping.
std::uint8_t PercentOf(std::int64_t done, std::int64_t total)
{
    if (total <= 0)
        return 0;
    const std::int64_t percent = (done * 100 + total / 2) / total;
    return std::uint8_t(std::clamp<std::int64_t>(percent, 0, 100));
}
} // namespace

// Reads frames until the trailer, the end of the stream or an unknown block. The parent must be
// the document, because new frames are created for it and progress is reported through it.
void TGIFImageList::ReadAll(TStream& stream, TPersistent* parent)
{
    auto* document = dynamic_cast<TGIFImage*>(parent);
    if (document == nullptr)
        throw GIFException(GIFMessages::UnsupportedObject);
    for (;;) {
        std::uint8_t introducer = 0;
        // Zero bytes between blocks are padding some writers leave; they are skipped.
        do {
            // Running out of data is a normal end here; the trailer check that follows accepts it
            // without a warning too.
            if (!ReadByte(stream, introducer))
                return;
        } while (introducer == GIFWire::BlockTerminator);
        // The byte was only peeked at: the frame has to see its own introducer, and
        // TGIFTrailer::LoadFromStream reads the trailer byte itself.
        StepBack(stream);
        if (introducer == GIFWire::Trailer)
            return;
        if (introducer != GIFWire::ExtensionIntroducer && introducer != GIFWire::ImageSeparator) {
            // Reading frames ends here. The stream goes back to the byte in front of the
            // unknown one, which the trailer check then reads.
            ReportWarning(1, GIFMessages::UnknownBlockType);
            StepBack(stream);
            return;
        }
        // A frame that fails to read is freed by its unique_ptr before the failure passes on.
        auto frame = std::make_unique<TGIFSubImage>(document);
        frame->LoadFromStream(stream);
        // Appended only once fully read, so the list never holds a half-loaded frame.
        Append(std::move(frame));
        // Progress follows the stream position, because the number of frames is not known until
        // the trailer is reached.
        document->ReportProgress(this, TProgressStage::Running, PercentOf(stream.Position(), stream.Size()),
                                 RenderWhileLoading, GIFMessages::Loading);
    }
}

// Header.

TGIFHeader::TGIFHeader(TGIFImage* document) : TGIFItem(document)
{
    // The table has to exist before Clear, which uses it without a check.
    ColorTable = std::make_unique<TGIFGlobalColorMap>(this);
    Clear();
}

TGIFHeader::~TGIFHeader()
{
    // Freed here, while the header still exists for the table's last notification.
    ColorTable.reset();
}

void TGIFHeader::Clear()
{
    ColorTable->ClearColors();
    LogicalWidth = 0;
    LogicalHeight = 0;
    ScreenFlags = 0;
    BackgroundIndex = 0;
    PixelAspect = 0;
}

// Accepts another header, copied whole, or just a colour table. Other sources go to the base
// class.
void TGIFHeader::Assign(const TPersistent* source)
{
    if (auto* header = dynamic_cast<const TGIFHeader*>(source)) {
        if (header == this)
            return;
        ColorTable->Assign(&header->GlobalColorTable());
        LogicalWidth = header->LogicalWidth;
        LogicalHeight = header->LogicalHeight;
        ScreenFlags = header->ScreenFlags;
        BackgroundIndex = header->BackgroundIndex;
        PixelAspect = header->PixelAspect;
        return;
    }
    if (auto* map = dynamic_cast<const TGIFColorMap*>(source)) {
        // A bare table carries no screen data, so size, flags, background and aspect are reset to
        // 0 instead of being kept from before.
        Clear();
        ColorTable->Assign(map);
        return;
    }
    TGIFItem::Assign(source);
}

TGIFVersion TGIFHeader::RequiredVersion() const
{
    // The sort flag and the pixel aspect ratio have a meaning only since 89a; a header using
    // neither can be written as 87a.
    return ColorTable->Sorted() || PixelAspect != 0 ? TGIFVersion::GIF89a : TGIFVersion::GIF87a;
}

int TGIFHeader::PixelDepth() const
{
    return ColorTable->PixelDepth();
}

int TGIFHeader::ColorResolutionField() const
{
    // The file stores the depth minus one, so an empty table, whose depth is 0, gives -1.
    return PixelDepth() - 1;
}

TColor TGIFHeader::ScreenBackgroundColor() const
{
    return ColorTable->ColorAt(BackgroundIndex);
}

// Rebuilds ScreenFlags from the present tables. With a document it asks for the maxima over header
// and frames, and those go back through the document's own Header pointer, so it must not run
// before that pointer is set.
void TGIFHeader::PrepareForWrite()
{
    const int documentResolution = Document != nullptr ? Document->ColorResolutionField() : ColorResolutionField();
    const int documentDepth = Document != nullptr ? Document->PixelDepth() : PixelDepth();
    std::uint8_t flags = 0;
    if (ColorTable->EntryCount() >= 1) {
        flags |= GIFWire::GlobalTableFlag;
        if (ColorTable->Sorted())
            flags |= GIFWire::GlobalSortFlag;
    }
    // No table anywhere gives -1, which the mask turns into resolution 7.
    flags |= std::uint8_t((documentResolution << GIFWire::ColorResolutionShift) & GIFWire::ColorResolutionMask);
    // The size field stands for 2^(field + 1) entries. Five colours have depth 3 and give field 2,
    // which matches the 8 triples WriteTable writes after padding.
    if (ColorTable->EntryCount() >= 1)
        flags |= std::uint8_t((ColorTable->PixelDepth() - 1) & GIFWire::GlobalTableSizeMask);
    else
        // Without a global table the size field still tells a reader which display depth the
        // frames need.
        flags |= std::uint8_t((documentDepth - 1) & GIFWire::GlobalTableSizeMask);
    ScreenFlags = flags;
}

void TGIFHeader::SaveToStream(TStream& stream)
{
    // In a document the frames decide the version, and one without frames yields NoVersion. The
    // check comes before any output, so a refused save writes nothing, and it also guarantees that
    // the signature below really has the six bytes that are written.
    const TGIFVersion version = Document != nullptr ? Document->RequiredVersion() : RequiredVersion();
    if (version == TGIFVersion::NoVersion)
        throw GIFException(GIFMessages::UnsupportedVersion);
    // Must come before the descriptor is filled: the flag it sets also decides whether a table
    // follows, so the two cannot disagree in the file.
    PrepareForWrite();
    const std::string signature = "GIF" + GIFVersionText(version);
    stream.WriteBuffer(signature.data(), 6);
    TGIFScreenDescriptor descriptor;
    descriptor.Width = LogicalWidth;
    descriptor.Height = LogicalHeight;
    descriptor.Flags = ScreenFlags;
    descriptor.BackgroundIndex = BackgroundIndex;
    descriptor.PixelAspect = PixelAspect;
    WriteRecord(stream, descriptor);
    if ((ScreenFlags & GIFWire::GlobalTableFlag) != 0)
        ColorTable->WriteTable(stream);
}

namespace {
// Some containers put a 4-byte length in front of the GIF data.
constexpr std::size_t SignaturePrefix = 4;

bool IsGIFSignature(const std::uint8_t* bytes)
{
    return std::toupper(bytes[0]) == 'G' && std::toupper(bytes[1]) == 'I' && std::toupper(bytes[2]) == 'F';
}
} // namespace

int GIFSignatureOffset(const std::uint8_t* bytes, std::size_t size)
{
    for (const std::size_t offset : {std::size_t(0), SignaturePrefix})
        if (size >= offset + GIFWire::SignatureSize && IsGIFSignature(bytes + offset))
            return int(offset);
    return -1;
}

TGIFScreenSize ReadGIFScreenSize(const std::uint8_t* bytes, std::size_t size)
{
    const int offset = GIFSignatureOffset(bytes, size);
    if (offset < 0)
        throw GIFException(GIFMessages::InvalidSignature);
    const std::size_t descriptorAt = std::size_t(offset) + GIFWire::SignatureSize;
    if (size < descriptorAt + TGIFScreenDescriptor::Size)
        throw GIFException(GIFMessages::PrematureEnd);
    TGIFScreenDescriptor descriptor;
    LoadRecord(bytes + descriptorAt, descriptor);
    return {descriptor.Width, descriptor.Height};
}

void TGIFHeader::LoadFromStream(TStream& stream)
{
    const std::int64_t position = stream.Position();
    std::uint8_t signature[GIFWire::SignatureSize];
    ReadExact(stream, signature, sizeof signature);
    if (!IsGIFSignature(signature)) {
        stream.SetPosition(position);
        SkipBytes(stream, SignaturePrefix);
        ReadExact(stream, signature, sizeof signature);
        if (!IsGIFSignature(signature))
            throw GIFException(GIFMessages::InvalidSignature);
    }
    // The version bytes are not examined: readers take what they understand of any version.
    TGIFScreenDescriptor descriptor;
    ReadRecord(stream, descriptor);
    LogicalWidth = descriptor.Width;
    LogicalHeight = descriptor.Height;
    ScreenFlags = descriptor.Flags;
    BackgroundIndex = descriptor.BackgroundIndex;
    PixelAspect = descriptor.PixelAspect;
    if ((ScreenFlags & GIFWire::GlobalTableFlag) != 0) {
        const int count = GIFWire::TableEntries(ScreenFlags & GIFWire::GlobalTableSizeMask);
        if (count < 2 || count > 256)
            throw GIFException(GIFMessages::ScreenDescriptorColors);
        ColorTable->ReadTable(stream, count);
    } else {
        ColorTable->ClearColors();
    }
}

// Trailer.

void TGIFTrailer::SaveToStream(TStream& stream)
{
    WriteByte(stream, GIFWire::Trailer);
}

// Consumes one byte if there is one. A wrong byte causes only a warning, so the frames already
// read are kept.
void TGIFTrailer::LoadFromStream(TStream& stream)
{
    std::uint8_t byte = 0;
    // A stream that simply ends after its last frame is common and is not worth a warning.
    if (ReadByte(stream, byte) && byte != GIFWire::Trailer)
        ReportWarning(1, GIFMessages::InvalidTrailer);
}

// Document.

TGIFImage::TGIFImage()
{
    FrameList = std::make_unique<TGIFImageList>(this);
    Header = std::make_unique<TGIFHeader>(this);
    DrawFlags = DocumentDefaults.DrawFlags;
    Reduction = DocumentDefaults.Reduction;
    PaletteBits = DocumentDefaults.PaletteBits;
    Dither = DocumentDefaults.Dither;
    Coding = DocumentDefaults.Coding;
    PainterPriority = DocumentDefaults.PainterPriority;
    PlaybackSpeedPercent = DocumentDefaults.PlaybackSpeedPercent;
    MaxFramePixels = DocumentDefaults.MaxFramePixels;
    MaxDocumentPixels = DocumentDefaults.MaxDocumentPixels;
    MaxRenderPixels = DocumentDefaults.MaxRenderPixels;
    PaintBackgroundColor = clNone;
    InsideDraw = false;
    InsidePaletteQuery = false;
    // A new document is empty already (no frames, no painters, no table, a 0 x 0 screen): of
    // what ClearAll does only the screen's flags are left to set, without its locks.
    Header->PrepareForWrite();
}

TGIFImage::~TGIFImage()
{
    StopAllPainters();
    {
        // Painters still in the list are told to drop their document pointer before it dangles.
        // The inner scope lets go of the locked list before ClearAll, which calls StopAllPainters
        // again.
        auto painters = Painters.LockList();
        for (TGIFPainter* painter : *painters)
            painter->ForgetDocument();
    }
    ClearAll();
    // Frames first, then the header: frames look at the global table while they are freed.
    FrameList.reset();
    Header.reset();
}

void TGIFImage::ClearAll()
{
    // Stopping the painters releases the document bitmap too.
    StopAllPainters();
    FrameList->RemoveAll();
    Header->GlobalColorTable().ClearColors();
    Header->LogicalWidth = 0;
    Header->LogicalHeight = 0;
    Header->PrepareForWrite();
    SetPalette(nullptr);
}

// Takes ownership in every case: a rejected frame is freed when the parameter goes out of scope.
// On success the cached bitmap is dropped before Changed is called, so a listener that redraws
// does not meet the old picture.
int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame)
{
    // A frame made for another document would keep pointing at that document.
    if (!frame || frame->OwnerDocument() != this)
        throw GIFException(GIFMessages::UnsupportedObject);
    const int index = FrameList->Append(std::move(frame));
    ReleaseDocumentBitmap();
    Changed(this);
    return index;
}

// Only graphics are accepted; the check comes first, so an unsuitable source costs no frame. The
// finished frame then goes through the other overload, which does the notifying.
int TGIFImage::AddFrame(const TPersistent& source)
{
    if (dynamic_cast<const TGraphic*>(&source) == nullptr)
        throw GIFException(GIFMessages::UnsupportedObject);
    // The picture is imported into a new frame of this document; a failed import frees the
    // frame with its unique_ptr before the failure passes on, so Frames stays unchanged.
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(&source);
    return AddFrame(std::move(frame));
}

void TGIFImage::SaveToStream(TStream& stream)
{
    Save(stream, nullptr);
}

void TGIFImage::SaveMeasuringFrames(TStream& stream, std::vector<std::int64_t>& frameSizes)
{
    Save(stream, &frameSizes);
}

void TGIFImage::Save(TStream& stream, std::vector<std::int64_t>* frameSizes)
{
    ReportProgress(this, TProgressStage::Starting, 0, false, GIFMessages::Saving);
    TProgressEnd progress([&](std::uint8_t percent) {
        ReportProgress(this, TProgressStage::Ending, percent, true, GIFMessages::Saving);
    });
    SavingPixelDepth = PixelDepth();
    struct TForgetDepth {
        int& Depth;
        ~TForgetDepth() { Depth = 0; }
    } forget{SavingPixelDepth};
    GuardAllocation([&] {
        Header->SaveToStream(stream);
        FrameList->WriteFrames(stream, frameSizes);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    });
    progress.Finish();
}

void TGIFImage::LoadFromStream(TStream& stream)
{
    ReportProgress(this, TProgressStage::Starting, 0, false, GIFMessages::Loading);
    TProgressEnd progress([&](std::uint8_t percent) {
        ReportProgress(this, TProgressStage::Ending, percent, true, GIFMessages::Loading);
    });
    // The old content is gone before the first byte is read, so a failed load does not bring it
    // back.
    ClearAll();
    // The peak restarts from what is still held after clearing, so it measures this load and not
    // an earlier one. ClaimPixels raises it from here.
    PixelBytesPeak.store(PixelBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Remembered rather than assumed to be 0, since the GIF may start in the middle of a larger
    // stream.
    const std::int64_t position = stream.Position();
    {
        // The document keeps what was read; the stream goes back to where the load began.
        TOnFailure rewind([&] { stream.SetPosition(position); });
        GuardAllocation([&] {
            Header->LoadFromStream(stream);
            FrameList->ReadAll(stream, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(stream);
        });
    }
    progress.Finish();
}

// The highest version among the frames; std::max needs the enumerators in ascending order. The
// loop stops at GIF89a because nothing ranks above it. Without frames the result is NoVersion,
// which the header refuses to write.
TGIFVersion TGIFImage::RequiredVersion() const
{
    TGIFVersion version = TGIFVersion::NoVersion;
    for (int i = 0; i < FrameList->ItemCount() && version != TGIFVersion::GIF89a; ++i)
        version = std::max(version, FrameList->FrameAt(i)->RequiredVersion());
    return version;
}

int TGIFImage::ColorResolutionField() const
{
    // A header without a table starts this at -1, so a frame with a value of 0 or more decides.
    int field = Header->ColorResolutionField();
    for (int i = 0; i < FrameList->ItemCount(); ++i)
        field = std::max(field, FrameList->FrameAt(i)->ColorResolutionField());
    return field;
}

int TGIFImage::PixelDepth() const
{
    if (SavingPixelDepth > 0)
        return SavingPixelDepth;
    int depth = Header->PixelDepth();
    for (int i = 0; i < FrameList->ItemCount(); ++i)
        depth = std::max(depth, FrameList->FrameAt(i)->PixelDepth());
    return depth;
}

TColor TGIFImage::ScreenBackgroundColor() const
{
    return Header->ScreenBackgroundColor();
}

int TGIFImage::Width() const
{
    return Header->LogicalWidth;
}

int TGIFImage::Height() const
{
    return Header->LogicalHeight;
}

// Checks everything before changing anything, so a refused width leaves the document as it was.
// The screen may not cut off a frame: one at left 10 with width 100 needs at least 110, and 109
// throws.
void TGIFImage::SetWidth(int value)
{
    // The logical screen is 16 bits wide on file; a larger value cannot be stored.
    if (value < 0 || value > 0xFFFF)
        throw GIFException(GIFMessages::InvalidDimensions);
    for (int i = 0; i < FrameList->ItemCount(); ++i) {
        const TGIFSubImage& frame = *FrameList->FrameAt(i);
        if (value < frame.OriginLeft() + frame.FrameWidth())
            throw GIFException(GIFMessages::WidthTooSmall);
    }
    // Setting the same width again keeps the cached bitmap and notifies nobody.
    if (value != Header->LogicalWidth) {
        Header->LogicalWidth = std::uint16_t(value);
        ReleaseDocumentBitmap();
        Changed(this);
    }
}

// Works like SetWidth, with the bottom edge of each frame as the lower limit.
void TGIFImage::SetHeight(int value)
{
    if (value < 0 || value > 0xFFFF)
        throw GIFException(GIFMessages::InvalidDimensions);
    for (int i = 0; i < FrameList->ItemCount(); ++i) {
        const TGIFSubImage& frame = *FrameList->FrameAt(i);
        if (value < frame.OriginTop() + frame.FrameHeight())
            throw GIFException(GIFMessages::HeightTooSmall);
    }
    if (value != Header->LogicalHeight) {
        Header->LogicalHeight = std::uint16_t(value);
        ReleaseDocumentBitmap();
        Changed(this);
    }
}

bool TGIFImage::Empty() const
{
    return FrameList->ItemCount() == 0;
}

void TGIFImage::ReportWarning(TObject* sender, int severity, const std::string& text)
{
    if (WarningHandler)
        WarningHandler(sender, severity, text);
}

void TGIFImage::ReportProgress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                               const std::string& message)
{
    Progress(sender, stage, percentDone, redrawNow, TRect{0, 0, 0, 0}, message);
}

TGIFGlobalColorMap& TGIFImage::GlobalColorTable() const
{
    return Header->GlobalColorTable();
}

// Needs the DitherForDisplay flag. If DitherOnlyOnPaletteDisplay is also set, AutoDither has the
// last word; otherwise dithering applies on every display.
bool TGIFImage::NeedsDithering() const
{
    return HasDrawFlag(DrawFlags, TDrawFlag::DitherForDisplay) &&
           (!HasDrawFlag(DrawFlags, TDrawFlag::DitherOnlyOnPaletteDisplay) || AutoDither);
}

bool PalettesDiffer(const TPalette* a, const TPalette* b)
{
    // Two missing palettes count as equal, and one missing palette differs from one that exists,
    // even if that one has no entries.
    if (a == nullptr || b == nullptr)
        return a != b;
    return a->Entries != b->Entries;
}

// Reserves bytes against the document's limit without a lock, so several threads can claim at
// once. With a limit of 100 and 60 held, a claim of 30 succeeds and makes 90; another 30 would
// make 120 and throws, leaving the count at 90. Reaching the limit exactly is allowed.
void TGIFImage::ClaimPixels(std::int64_t bytes)
{
    std::int64_t held = PixelBytes.load(std::memory_order_relaxed);
    do {
        if (held + bytes > MaxDocumentPixels)
            throw GIFException(GIFMessages::FrameTooLarge);
    } while (!PixelBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    std::int64_t peak = PixelBytesPeak.load(std::memory_order_relaxed);
    // After the successful exchange held is still the old count, so held + bytes is the new one.
    // The loop ends when this thread has stored it or another has stored a peak at least as high.
    while (held + bytes > peak &&
           !PixelBytesPeak.compare_exchange_weak(peak, held + bytes, std::memory_order_relaxed)) {
    }
}

// Module start-up.

const TGraphicClass& GIFImageClass()
{
    // One static record, so registering and unregistering pass the same address.
    static const TGraphicClass record{"TGIFImage",
                                      []() -> std::unique_ptr<TGraphic> { return std::make_unique<TGIFImage>(); }};
    return record;
}

namespace {
bool ModuleInitialized = false;
}

void InitializeGIFModule()
{
    // Repeated calls do nothing until FinalizeGIFModule clears the flag. It is a plain bool
    // without a lock, so start-up and shutdown calls must not overlap.
    if (ModuleInitialized)
        return;
    ModuleInitialized = true;
    TPicture::RegisterFileFormat("GIF", GIFMessages::GIFImage, &GIFImageClass());
    // The format number has to be obtained before the next line can register it for pictures.
    GifClipboardFormat = RegisterClipboardFormat(GIFMessages::GIFImage);
    TPicture::RegisterClipboardFormat(GifClipboardFormat, &GIFImageClass());
    // Dithering for the display is only worth it on palette displays of at most 8 bits.
    const TDisplayCaps caps = ScreenCaps();
    // A screen with 8 bits on one plane gives 8 and turns dithering on; 24 bits on one plane
    // leaves it off.
    AutoDither = caps.BitsPerPixel * caps.Planes < 9;
}

void FinalizeGIFModule()
{
    if (!ModuleInitialized)
        return;
    // Cleared so that the module can be initialized again afterwards.
    ModuleInitialized = false;
    FreeExtensionRegistries();
    TPicture::UnregisterGraphicClass(&GIFImageClass());
}

} // namespace animora
