/*
 * Loads, saves and classifies the extension blocks of a GIF frame. TGIFExtensionList::ReadAll
 * drives loading: TGIFExtension::ResolveClass looks ahead to pick a class record, the stream steps
 * back to the introducer, and the object made from that record loads itself from there. The lookup
 * uses two process-wide registries, one by label and one by application identity, filled with
 * built-in entries on first use and shared by all threads. Saving mirrors loading: the base class
 * writes introducer and label, then the derived class adds its record or sub-blocks.
 */
#include "gif/extensions.h"

#include "gif/colortable.h"
#include "gif/frame.h"
#include "gif/streamio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace animora {

// Registries.

void TExtensionList::Add(std::uint8_t label, const TGIFExtensionClass* extensionClass)
{
    // Only the pointer is kept, so the record must outlive the registry; the built-in ones are
    // function-local statics. A second entry for the same label is appended, not merged.
    Entries.push_back(Entry{extensionClass, label});
}

const TGIFExtensionClass* TExtensionList::Find(std::uint8_t label) const
{
    // The newest registration wins, so a program can replace a built-in class.
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
        if (it->Label == label)
            return it->Class;
    return nullptr;
}

void TAppExtensionList::Add(const TGIFIdentity& identity, const TGIFExtensionClass* extensionClass)
{
    Entries.push_back(Entry{extensionClass, identity});
}

const TGIFExtensionClass* TAppExtensionList::Find(const TGIFIdentity& identity) const
{
    // Searched from the back as for labels, so a program can take over a built-in identity by
    // registering it again.
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
        if (it->Identity == identity)
            return it->Class;
    return nullptr;
}

TGIFIdentity MakeIdentity(const std::string& text)
{
    // Zero-filled first, so a text shorter than 11 bytes is padded with zeros and compares equal
    // only to an identity with the same padding. A longer text is cut at 11; "NETSCAPE2.0" fits
    // exactly.
    TGIFIdentity identity{};
    std::memcpy(identity.data(), text.data(), std::min(text.size(), identity.size()));
    return identity;
}

namespace {

// A static inside a function is made on the first call, so the slot does not depend on the order
// in which source files initialise their globals.
std::unique_ptr<TExtensionList>& ExtensionRegistrySlot()
{
    static std::unique_ptr<TExtensionList> registry;
    return registry;
}

std::unique_ptr<TAppExtensionList>& ApplicationRegistrySlot()
{
    static std::unique_ptr<TAppExtensionList> registry;
    return registry;
}

// The registries are made on first use, which may come from several threads decoding at once
// (the frames of pictures are prepared in parallel); they are made under this lock. Once made,
// they are found through these pointers without the lock: every extension read looks one up.
std::mutex& RegistryCreationLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<TExtensionList*> MadeExtensionRegistry{nullptr};
std::atomic<TAppExtensionList*> MadeApplicationRegistry{nullptr};

TExtensionList& ExtensionRegistry()
{
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // list with its built-in entries in place.
    if (TExtensionList* made = MadeExtensionRegistry.load(std::memory_order_acquire))
        return *made;
    const std::lock_guard lock(RegistryCreationLock());
    auto& slot = ExtensionRegistrySlot();
    // Checked again under the lock, because another thread may have filled the slot between the
    // load above and getting the lock. Without this the list would be built twice and the first
    // one freed under its users.
    if (!slot) {
        slot = std::make_unique<TExtensionList>();
        slot->Add(GIFWire::PlainTextLabel, &TGIFTextExtension::ClassRecord());
        slot->Add(GIFWire::GraphicControlLabel, &TGIFGraphicControlExtension::ClassRecord());
        slot->Add(GIFWire::CommentLabel, &TGIFCommentExtension::ClassRecord());
        slot->Add(GIFWire::ApplicationLabel, &TGIFApplicationExtension::ClassRecord());
    }
    // Published only after the built-in entries are in. Stored any earlier, a thread on the
    // lock-free path could search a half-filled list and take a known label for an unknown one.
    MadeExtensionRegistry.store(slot.get(), std::memory_order_release);
    return *slot;
}

TAppExtensionList& ApplicationRegistry()
{
    if (TAppExtensionList* made = MadeApplicationRegistry.load(std::memory_order_acquire))
        return *made;
    const std::lock_guard lock(RegistryCreationLock());
    auto& slot = ApplicationRegistrySlot();
    if (!slot) {
        slot = std::make_unique<TAppExtensionList>();
        slot->Add(MakeIdentity("NETSCAPE2.0"), &TGIFAppExtNSLoop::ClassRecord());
        slot->Add(MakeIdentity("ANIMEXTS1.0"), &TGIFAppExtNSLoop::ClassRecord());
    }
    // Same order as for the label registry: fill first, publish last.
    MadeApplicationRegistry.store(slot.get(), std::memory_order_release);
    return *slot;
}

// Gives each constructor the same plain function signature, since the Create field of a class
// record cannot point at a constructor.
template <typename T>
std::unique_ptr<TGIFExtension> CreateExtension(TGIFSubImage* frame)
{
    return std::make_unique<T>(frame);
}

// The fields of a looping extension's sub-block: one announced too short for them is invalid,
// one whose fields the stream does not hold ends the read with "Premature end of data". Bytes
// beyond the fields are passed over.
template <typename TRecord>
void LoadFields(const TSubBlockReader& reader, TRecord& record)
{
    if (reader.Announced() < TRecord::Size)
        throw GIFException(GIFMessages::InvalidData);
    if (reader.Size() < TRecord::Size)
        throw GIFException(GIFMessages::PrematureEnd);
    LoadRecord(reader.Data(), record);
}

} // namespace

void RegisterExtension(std::uint8_t label, const TGIFExtensionClass* extensionClass)
{
    ExtensionRegistry().Add(label, extensionClass);
}

const TGIFExtensionClass* ClassForLabel(std::uint8_t label)
{
    return ExtensionRegistry().Find(label);
}

void RegisterApplication(const TGIFIdentity& identity, const TGIFExtensionClass* extensionClass)
{
    ApplicationRegistry().Add(identity, extensionClass);
}

void RegisterApplication(const std::string& identity, const TGIFExtensionClass* extensionClass)
{
    RegisterApplication(MakeIdentity(identity), extensionClass);
}

const TGIFExtensionClass* ClassForIdentity(const TGIFIdentity& identity)
{
    return ApplicationRegistry().Find(identity);
}

// The published pointers are cleared before the lists go, so a later lookup takes the slow path
// and builds a new registry. That one holds the built-in entries only; what a program registered
// must be registered again. The lock does not cover a lookup in progress, so call this when no
// thread is decoding.
void FreeExtensionRegistries()
{
    const std::lock_guard lock(RegistryCreationLock());
    MadeExtensionRegistry.store(nullptr, std::memory_order_release);
    MadeApplicationRegistry.store(nullptr, std::memory_order_release);
    ExtensionRegistrySlot().reset();
    ApplicationRegistrySlot().reset();
}

// TGIFExtension.

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->OwnerDocument() : nullptr), Frame(frame) {}

// Detach hands back ownership of this very object, which is already being destroyed; release()
// drops that ownership so it is not deleted a second time. An extension whose load failed comes
// through here too, although it was never appended.
TGIFExtension::~TGIFExtension()
{
    if (Frame != nullptr)
        if (TGIFExtensionList* list = Frame->ExtensionListIfAny())
            (void)list->Detach(this).release();
}

const TGIFExtensionClass* TGIFExtension::ResolveToSelf(const TGIFExtensionClass& self, TStream&)
{
    return &self;
}

// Narrows the class step by step. For label 0xFF followed by 11 and "NETSCAPE2.0", the label gives
// the application record, whose step reads the identity and gives the looping record; that one's
// step then meets the count 3 of the first data sub-block, returns itself and ends the loop.
const TGIFExtensionClass* TGIFExtension::ResolveClass(TStream& stream)
{
    const std::int64_t position = stream.Position();
    std::uint8_t label = 0;
    const TGIFExtensionClass* result = nullptr;
    if (ReadByte(stream, label)) {
        result = ClassForLabel(label);
        // The unknown record resolves to itself, so an unregistered label never yields null; null
        // means the stream ended too soon.
        if (result == nullptr)
            result = &TGIFUnknownExtension::ClassRecord();
        while (result != nullptr) {
            const TGIFExtensionClass* next = result->ResolveSubclass(*result, stream);
            if (next == result)
                break;
            result = next;
        }
    }
    // Put back on every path, because this is only a look ahead: the object created afterwards
    // reads the label and everything behind it itself.
    stream.SetPosition(position);
    return result;
}

void TGIFExtension::SaveToStream(TStream& stream)
{
    const std::uint8_t bytes[2] = {GIFWire::ExtensionIntroducer, BlockLabel()};
    stream.WriteBuffer(bytes, 2);
}

void TGIFExtension::LoadFromStream(TStream& stream)
{
    std::uint8_t bytes[2];
    ReadExact(stream, bytes, 2);
    if (bytes[0] != GIFWire::ExtensionIntroducer)
        throw GIFException(GIFMessages::InvalidExtensionIntroducer);
    // Guards against a class registered under a label other than its own: an object whose
    // BlockLabel() is 0xFE, created for a block labelled 0x01, is refused here.
    if (bytes[1] != BlockLabel())
        throw GIFException(GIFMessages::ExtensionMismatch);
}

// TGIFExtensionList.

TGIFExtension* TGIFExtensionList::ItemAt(int index) const
{
    return static_cast<TGIFExtension*>(TGIFList::ItemAt(index));
}

int TGIFExtensionList::Append(std::unique_ptr<TGIFExtension> extension)
{
    return AppendItem(std::move(extension));
}

void TGIFExtensionList::ReadAll(TStream& stream, TPersistent* parent)
{
    // The cast gives null for a null parent as well as for one of another type, and both are
    // refused before a byte is read.
    auto* frame = dynamic_cast<TGIFSubImage*>(parent);
    if (frame == nullptr)
        throw GIFException(GIFMessages::UnsupportedObject);
    std::uint8_t introducer = 0;
    if (!ReadByte(stream, introducer))
        return;
    // The byte that ends the loop belongs to the caller, so the StepBack after the loop returns
    // it. That also holds for an unexpected byte, which only causes a warning here.
    while (introducer != GIFWire::ImageSeparator && introducer != GIFWire::Trailer) {
        if (introducer != GIFWire::ExtensionIntroducer) {
            ReportWarning(1, GIFMessages::InvalidExtensionIntroducer);
            break;
        }
        // Must run while the stream is just after the introducer, hence before the step back;
        // LoadFromStream in turn expects to find the introducer again.
        const TGIFExtensionClass* extensionClass = TGIFExtension::ResolveClass(stream);
        if (extensionClass == nullptr)
            throw GIFException(GIFMessages::UnknownExtension);
        // A label nobody registered is passed over by its sub-blocks, as players do; the block
        // is kept so that a save writes it back.
        if (extensionClass == &TGIFUnknownExtension::ClassRecord())
            ReportWarning(1, GIFMessages::UnknownExtension);
        StepBack(stream);
        // A failed read frees the extension with the unique_ptr; those read before it stay.
        std::unique_ptr<TGIFExtension> extension = extensionClass->Create(frame);
        extension->LoadFromStream(stream);
        Append(std::move(extension));
        // A stream that ends after a complete extension is no error here. There is no byte to hand
        // back, so this returns without stepping back.
        if (!ReadByte(stream, introducer))
            return;
    }
    StepBack(stream);
}

// Text sub-blocks.

void WriteStringBlocks(TStream& stream, const std::vector<std::string>& lines)
{
    // Each line starts a sub-block of its own.
    for (const std::string& line : lines)
        WriteSubBlocks(stream, reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    // Written even when there are no lines, so an empty text still forms a complete block.
    WriteBlockTerminator(stream);
}

// The split into lines follows the sub-blocks, not the original lines: a line of 300 bytes is
// written as pieces of 255 and 45 and comes back as two lines. Earlier contents of `lines` are
// discarded.
void ReadStringBlocks(TStream& stream, std::vector<std::string>& lines)
{
    lines.clear();
    TSubBlockReader reader(stream, TDamagedSubBlock::Fail);
    while (reader.Next()) {
        const auto* text = reinterpret_cast<const char*>(reader.Data());
        // When there is no 0 byte, find returns the end and the whole sub-block is kept; the bytes
        // "ab", 0, "cd" give "ab".
        lines.emplace_back(text, std::find(text, text + reader.Size(), '\0'));
    }
}

// Graphic control.

const TGIFExtensionClass& TGIFGraphicControlExtension::ClassRecord()
{
    // Records are told apart by address, in the stop test of ResolveClass and in ReadAll's check
    // for unknown labels, so each class needs exactly one record at a fixed address.
    static const TGIFExtensionClass record{"TGIFGraphicControlExtension", &CreateExtension<TGIFGraphicControlExtension>,
                                           &TGIFExtension::ResolveToSelf};
    return record;
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame)
{
    // The first control extension made for a frame becomes its control block; a later one does not
    // displace it. This happens at construction, before the load, so a failed load relies on the
    // destructor to undo it.
    if (Frame != nullptr && Frame->ControlBlock() == nullptr)
        Frame->SetControlBlock(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    if (Frame == nullptr)
        return;
    if (UsesTransparency())
        Frame->SetHasTransparency(false);
    // Only its own registration is withdrawn: destroying a second control extension leaves the
    // first one as the frame's control block.
    if (Frame->ControlBlock() == this)
        Frame->SetControlBlock(nullptr);
}

// The frame holds a transparency flag of its own, so both are changed together. The index is
// separate: setting it does not turn transparency on.
void TGIFGraphicControlExtension::SetUsesTransparency(bool value)
{
    if (Frame != nullptr)
        Frame->SetHasTransparency(value);
    Packed =
        value ? std::uint8_t(Packed | GIFWire::TransparencyFlag) : std::uint8_t(Packed & ~GIFWire::TransparencyFlag);
}

void TGIFGraphicControlExtension::SetTransparentIndex(std::uint8_t value)
{
    if (Frame != nullptr) {
        // With 4 entries, index 3 is stored and index 4 becomes 0 with a warning. With an empty
        // table, or without a frame, there is no range to check and the value is stored as given.
        const int count = Frame->EffectiveColorTable().EntryCount();
        if (count >= 1 && value >= count) {
            ReportWarning(1, GIFMessages::InvalidColorIndex);
            value = 0;
        }
    }
    Transparent = value;
}

void TGIFGraphicControlExtension::SetDisposalMode(std::uint8_t value)
{
    // Clears the old mode, then masks the shifted value so it cannot spill into neighbouring
    // flags. The field is three bits wide at bit 2: mode 2 turns 0x01 into 0x09, and a value of 9
    // is stored as 1.
    Packed =
        std::uint8_t((Packed & ~GIFWire::DisposalMask) | ((value << GIFWire::DisposalShift) & GIFWire::DisposalMask));
}

// Serves saving, and also gives loading its starting values.
TGIFControlBlock TGIFGraphicControlExtension::Record() const
{
    TGIFControlBlock record;
    record.BlockSize = BlockSize;
    record.Packed = Packed;
    record.Delay = Delay;
    record.TransparentIndex = Transparent;
    record.Terminator = Terminator;
    return record;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    WriteRecord(stream, Record());
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    // A cut-short record is kept as far as it arrived; many writers end files this way.
    TGIFControlBlock record = Record();
    const std::int64_t got = ReadPartialRecord(stream, record);
    // Copied back whatever number of bytes arrived, which is why the record started from the
    // present fields. Block size and terminator are taken as read, without a check, and a save
    // writes them back.
    BlockSize = record.BlockSize;
    Packed = record.Packed;
    Delay = record.Delay;
    Transparent = record.TransparentIndex;
    Terminator = record.Terminator;
    // Only a complete record marks the frame as transparent. A cut-short one gives the warning
    // alone, even if its transparency bit arrived, since the index may be missing.
    if (got < std::int64_t(TGIFControlBlock::Size))
        ReportWarning(1, GIFMessages::PrematureEnd);
    else if (UsesTransparency() && Frame != nullptr)
        Frame->SetHasTransparency(true);
}

// Plain text.

const TGIFExtensionClass& TGIFTextExtension::ClassRecord()
{
    static const TGIFExtensionClass record{"TGIFTextExtension", &CreateExtension<TGIFTextExtension>,
                                           &TGIFExtension::ResolveToSelf};
    return record;
}

void TGIFTextExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    // The grid has to precede the text, as LoadFromStream reads them in that order.
    WriteRecord(stream, TextGrid);
    WriteStringBlocks(stream, TextLines);
}

void TGIFTextExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    ReadRecord(stream, TextGrid);
    ReadStringBlocks(stream, TextLines);
}

// Comment.

const TGIFExtensionClass& TGIFCommentExtension::ClassRecord()
{
    static const TGIFExtensionClass record{"TGIFCommentExtension", &CreateExtension<TGIFCommentExtension>,
                                           &TGIFExtension::ResolveToSelf};
    return record;
}

void TGIFCommentExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    WriteStringBlocks(stream, CommentLines);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    ReadStringBlocks(stream, CommentLines);
}

// Application extensions.

const TGIFExtensionClass& TGIFApplicationExtension::ClassRecord()
{
    static const TGIFExtensionClass record{"TGIFApplicationExtension", &CreateExtension<TGIFApplicationExtension>,
                                           &TGIFApplicationExtension::ResolveApplication};
    return record;
}

// Called with the stream after the label, and again after the identity once a more specific record
// has been found. Paths that read an identity leave the stream behind it; ResolveClass restores
// the position in the end.
const TGIFExtensionClass* TGIFApplicationExtension::ResolveApplication(const TGIFExtensionClass& self, TStream& stream)
{
    const std::int64_t position = stream.Position();
    std::uint8_t size = 0;
    // Also reached when the stream ends right after an identity, as the next step finds no byte.
    // The result is then null and ReadAll throws, even for a registered application.
    if (!ReadByte(stream, size))
        return nullptr;
    // The registry holds 11-byte identities only, so a 10-byte one is not looked up. Its bytes are
    // read just to see that they are there and to move past them.
    if (size == 10) {
        std::uint8_t identity[10];
        if (stream.Read(identity, 10) != 10)
            return nullptr;
        return &TGIFUnknownAppExtension::ClassRecord();
    }
    if (size == 11) {
        TGIFIdentity identity{};
        // An identity cut short leaves the present record in place, so the missing bytes are met
        // by LoadFromStream instead.
        if (stream.Read(identity.data(), 11) != 11) {
            stream.SetPosition(position);
            return &self;
        }
        const TGIFExtensionClass* registered = ClassForIdentity(identity);
        return registered != nullptr ? registered : &TGIFUnknownAppExtension::ClassRecord();
    }
    // Any other count ends the search with the present record. On a second step this byte is the
    // count of the first data sub-block, and putting it back leaves the stream as it was found.
    stream.SetPosition(position);
    return &self;
}

void TGIFApplicationExtension::WriteAppData(TStream& stream)
{
    // The 0 is the block terminator, so the block ends straight after the identity.
    WriteByte(stream, 0);
}

void TGIFApplicationExtension::ReadAppData(TStream&)
{
    throw GIFException(GIFMessages::ApplicationIdentifierTooLong);
}

void TGIFApplicationExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    // The count is 11 whatever count was read, because AppIdentity always holds 11 bytes.
    WriteByte(stream, 11);
    stream.WriteBuffer(AppIdentity.data(), 11);
    WriteAppData(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    std::uint8_t size = 0;
    ReadExact(stream, &size, 1);
    if (size < 10)
        throw GIFException(GIFMessages::ApplicationBlockSize);
    if (size == 10) {
        ReadExact(stream, AppIdentity.data(), 10);
        // Cleared because the array may still hold a byte from the constructor or an earlier load.
        AppIdentity[10] = 0;
    } else {
        ReadExact(stream, AppIdentity.data(), 11);
        // Bytes beyond the identity are dropped to reach the first data sub-block: a count of 14
        // reads 11 and skips 3.
        SkipBytes(stream, size - 11);
    }
    // Virtual: derived application classes replace only the data part and share the identity
    // handling above.
    ReadAppData(stream);
}

const TGIFExtensionClass& TGIFAppExtNSLoop::ClassRecord()
{
    static const TGIFExtensionClass record{"TGIFAppExtNSLoop", &CreateExtension<TGIFAppExtNSLoop>,
                                           &TGIFApplicationExtension::ResolveApplication};
    return record;
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame)
{
    // Lets a newly made object be saved at once. A load overwrites it, so a block read as
    // "ANIMEXTS1.0" is saved under that name.
    AppIdentity = MakeIdentity("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::WriteAppData(TStream& stream)
{
    TGIFLoopingBlock loop;
    loop.LoopCount = LoopCount;
    std::uint8_t loopBytes[TGIFLoopingBlock::Size];
    StoreRecord(loopBytes, loop);
    // Written even for a count of 0, because 0 stands for endless repetition and is not the same
    // as having no count.
    WriteSubBlock(stream, loopBytes, TGIFLoopingBlock::Size);
    if (BufferingSize != 0) {
        TGIFBufferingBlock buffering;
        buffering.BufferingSize = BufferingSize;
        std::uint8_t bufferingBytes[TGIFBufferingBlock::Size];
        StoreRecord(bufferingBytes, buffering);
        WriteSubBlock(stream, bufferingBytes, TGIFBufferingBlock::Size);
    }
    WriteBlockTerminator(stream);
}

void TGIFAppExtNSLoop::ReadAppData(TStream& stream)
{
    // Sub-blocks of other identifiers are passed over, and so is one whose identifier the stream
    // ends before.
    TSubBlockReader reader(stream, TDamagedSubBlock::KeepWhatArrived);
    // A value whose sub-block does not occur keeps what it had, and if one occurs twice the later
    // replaces the earlier.
    while (reader.Next()) {
        // Has to come before the switch, which reads the first byte of the data.
        if (reader.Size() == 0)
            return;
        switch (reader.Data()[0] & GIFWire::SubBlockIdMask) {
        case GIFWire::LoopCountBlock: {
            TGIFLoopingBlock loop;
            LoadFields(reader, loop);
            LoopCount = loop.LoopCount;
            break;
        }
        case GIFWire::BufferingBlock: {
            TGIFBufferingBlock buffering;
            LoadFields(reader, buffering);
            BufferingSize = buffering.BufferingSize;
            break;
        }
        default: break;
        }
    }
}

const TGIFExtensionClass& TGIFUnknownAppExtension::ClassRecord()
{
    static const TGIFExtensionClass record{"TGIFUnknownAppExtension", &CreateExtension<TGIFUnknownAppExtension>,
                                           &TGIFApplicationExtension::ResolveApplication};
    return record;
}

namespace {

// Sub-blocks kept byte for byte, and their terminator.
void WriteRawBlocks(TStream& stream, const std::vector<std::unique_ptr<TGIFBlock>>& blocks)
{
    // The resize also cuts: a block whose count was lowered loses its surplus bytes in memory, not
    // just in the file.
    for (const auto& block : blocks) {
        // A block whose count was changed without its bytes is padded with zeros, never read
        // beyond its buffer.
        block->BlockBytes.resize(block->ByteCount, 0);
        WriteSubBlock(stream, block->BlockBytes.data(), block->ByteCount);
    }
    WriteBlockTerminator(stream);
}

void ReadRawBlocks(TStream& stream, std::vector<std::unique_ptr<TGIFBlock>>& blocks)
{
    blocks.clear();
    TSubBlockReader reader(stream, TDamagedSubBlock::Fail);
    while (reader.Next()) {
        // A sub-block's count is a single byte, so the cast loses nothing. The constructor sizes
        // the buffer to that count, which gives the copy below its room.
        auto block = std::make_unique<TGIFBlock>(std::uint8_t(reader.Size()));
        std::copy(reader.Data(), reader.Data() + reader.Size(), block->BlockBytes.begin());
        blocks.push_back(std::move(block));
    }
}

} // namespace

void TGIFUnknownAppExtension::WriteAppData(TStream& stream)
{
    WriteRawBlocks(stream, RawBlocks);
}

void TGIFUnknownAppExtension::ReadAppData(TStream& stream)
{
    ReadRawBlocks(stream, RawBlocks);
}

// Extensions of unregistered labels.

const TGIFExtensionClass& TGIFUnknownExtension::ClassRecord()
{
    // Not entered in the registry under any label; ResolveClass falls back to it directly.
    static const TGIFExtensionClass record{"TGIFUnknownExtension", &CreateExtension<TGIFUnknownExtension>,
                                           &TGIFExtension::ResolveToSelf};
    return record;
}

void TGIFUnknownExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    WriteRawBlocks(stream, RawBlocks);
}

// Does not call the base version, which compares the label with BlockLabel(): here that is the
// Label field, still 0 in a new object, so nearly every block would be refused.
void TGIFUnknownExtension::LoadFromStream(TStream& stream)
{
    std::uint8_t bytes[2];
    ReadExact(stream, bytes, 2);
    if (bytes[0] != GIFWire::ExtensionIntroducer)
        throw GIFException(GIFMessages::InvalidExtensionIntroducer);
    // From here on BlockLabel() returns the label read, which is how a save writes the same one
    // back.
    Label = bytes[1];
    ReadRawBlocks(stream, RawBlocks);
}

} // namespace animora
