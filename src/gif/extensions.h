// Extension blocks: the blocks that start with "!" and a label byte and belong to the frame
// whose image follows them. Registries map a label, and for application extensions an
// 11-byte identity, to the class that reads the block.
#pragma once

#include "gif/document.h"
#include "gif/wire.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace animora {

class TGIFExtension;
class TGIFSubImage;

// A class of extension as the registries know it: how to make an instance for a frame, and how
// to look further into the stream for a more specific class.
struct TGIFExtensionClass {
    const char* Name;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* frame);
    // With the stream just after the label (or after what the previous step read): the class
    // that reads this block. The class itself when it knows no more specific one, none when
    // the stream ends too early to tell.
    const TGIFExtensionClass* (*ResolveSubclass)(const TGIFExtensionClass& self, TStream& stream);
};

using TGIFIdentity = std::array<std::uint8_t, 11>;

// Registry of extension classes by label.
class TExtensionList {
public:
    void Add(std::uint8_t label, const TGIFExtensionClass* extensionClass);
    // The newest registration for the label, or none.
    const TGIFExtensionClass* Find(std::uint8_t label) const;

private:
    struct Entry {
        const TGIFExtensionClass* Class;
        std::uint8_t Label;
    };
    std::vector<Entry> Entries;
};

// Registry of application extension classes by their 11-byte identity.
class TAppExtensionList {
public:
    void Add(const TGIFIdentity& identity, const TGIFExtensionClass* extensionClass);
    const TGIFExtensionClass* Find(const TGIFIdentity& identity) const;

private:
    struct Entry {
        const TGIFExtensionClass* Class;
        TGIFIdentity Identity;
    };
    std::vector<Entry> Entries;
};

// Both registries are created with their built-in entries on first use and freed by
// FreeExtensionRegistries (module shutdown).
void RegisterExtension(std::uint8_t label, const TGIFExtensionClass* extensionClass);
const TGIFExtensionClass* ClassForLabel(std::uint8_t label);
void RegisterApplication(const TGIFIdentity& identity, const TGIFExtensionClass* extensionClass);
void RegisterApplication(const std::string& identity, const TGIFExtensionClass* extensionClass);
const TGIFExtensionClass* ClassForIdentity(const TGIFIdentity& identity);
void FreeExtensionRegistries();

TGIFIdentity MakeIdentity(const std::string& text);

// Base of all extensions. Creating one does not put it in the frame's list; its creator
// appends it. Destroying one takes it out of that list first.
class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    ~TGIFExtension() override;
    std::string ClassName() const override { return "TGIFExtension"; }

    TGIFSubImage* OwnerFrame() const { return Frame; }
    // Every extension needs GIF 89a.
    TGIFVersion RequiredVersion() const override { return TGIFVersion::GIF89a; }
    virtual std::uint8_t BlockLabel() const = 0;
    virtual const TGIFExtensionClass& ExtensionClass() const = 0;

    // With the stream just after an introducer "!": the class that reads the block, or none.
    // The stream is left where it was.
    static const TGIFExtensionClass* ResolveClass(TStream& stream);
    // The resolution step of classes that know no subclasses: the class itself.
    static const TGIFExtensionClass* ResolveToSelf(const TGIFExtensionClass& self, TStream& stream);

    // Writes "!" and the label; every extension's SaveToStream starts with it.
    void SaveToStream(TStream& stream) override;
    // Reads and checks "!" and the label; every extension's LoadFromStream starts with it.
    void LoadFromStream(TStream& stream) override;

protected:
    TGIFSubImage* Frame;
};

// A frame's extensions, in stream order.
class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFExtensionList"; }

    TGIFExtension* ItemAt(int index) const;
    int Append(std::unique_ptr<TGIFExtension> extension);
    // Reads extension blocks until the next byte is not "!"; `parent` must be the frame.
    void ReadAll(TStream& stream, TPersistent* parent) override;
};

enum class TFrameDisposal : std::uint8_t {
    UnspecifiedDisposal = 0,
    KeepFrame = 1,
    RestoreBackground = 2,
    RestorePrevious = 3,
};

// Delay, disposal and transparency of the frame (label 0xF9).
class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }
    std::uint8_t BlockLabel() const override { return GIFWire::GraphicControlLabel; }

    std::uint16_t DelayHundredths() const { return Delay; }
    void SetDelayHundredths(std::uint16_t value) { Delay = value; }
    bool UsesTransparency() const { return (Packed & GIFWire::TransparencyFlag) != 0; }
    void SetUsesTransparency(bool value);
    std::uint8_t TransparentIndex() const { return Transparent; }
    // An index outside a non-empty effective colour table warns "Invalid color index" and
    // stores 0.
    void SetTransparentIndex(std::uint8_t value);
    // Stores the index unchecked; used when a table is renumbered.
    void SetTransparentIndexRaw(std::uint8_t value) { Transparent = value; }
    bool WaitsForInput() const { return (Packed & GIFWire::UserInputFlag) != 0; }
    // Values 4-7 are kept and written unchanged.
    std::uint8_t DisposalMode() const
    {
        return std::uint8_t((Packed & GIFWire::DisposalMask) >> GIFWire::DisposalShift);
    }
    void SetDisposalMode(std::uint8_t value);
    void SetDisposalMode(TFrameDisposal value) { SetDisposalMode(std::uint8_t(value)); }
    std::uint8_t PackedFlags() const { return Packed; }

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

private:
    // The fields as the record on the wire.
    TGIFControlBlock Record() const;

    // The record in file order.
    std::uint8_t BlockSize = 4;
    std::uint8_t Packed = 0;
    std::uint16_t Delay = 0;
    std::uint8_t Transparent = 0;
    std::uint8_t Terminator = 0;
};

// Plain text (label 0x01).
class TGIFTextExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFTextExtension"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }
    std::uint8_t BlockLabel() const override { return GIFWire::PlainTextLabel; }

    std::vector<std::string> TextLines;
    TGIFTextGrid TextGrid;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// Comment (label 0xFE).
class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFCommentExtension"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }
    std::uint8_t BlockLabel() const override { return GIFWire::CommentLabel; }

    std::vector<std::string> CommentLines;

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// Application extension (label 0xFF): an 8-byte application identifier and a 3-byte
// authentication code, then data that the registered class for that identity reads. This base
// class is what an identification block of another size than 10 or 11 resolves to: it reads the
// identity but has no reader for the data.
class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFApplicationExtension"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }
    std::uint8_t BlockLabel() const override { return GIFWire::ApplicationLabel; }
    static const TGIFExtensionClass* ResolveApplication(const TGIFExtensionClass& self, TStream& stream);

    TGIFIdentity AppIdentity{};

    // Writes the data sub-blocks and their terminator. The base writes no data.
    virtual void WriteAppData(TStream& stream);
    // Reads the data sub-blocks and their terminator. The base fails: it is only reached for
    // identification blocks of 12 or more bytes, which no application is known to use.
    virtual void ReadAppData(TStream& stream);

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

// The looping extension ("NETSCAPE2.0", also read under "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }

    // 0 repeats without end.
    std::uint16_t LoopCount = 0;
    // 0 is not written.
    std::uint32_t BufferingSize = 0;

    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;
};

// One data sub-block kept byte for byte.
class TGIFBlock : public TObject {
public:
    explicit TGIFBlock(std::uint8_t byteCount) : ByteCount(byteCount), BlockBytes(byteCount, 0) {}
    std::string ClassName() const override { return "TGIFBlock"; }
    std::uint8_t ByteCount;
    std::vector<std::uint8_t> BlockBytes;
};

// An application extension of an application nobody registered, kept byte for byte.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }

    std::vector<std::unique_ptr<TGIFBlock>> RawBlocks;

    void WriteAppData(TStream& stream) override;
    void ReadAppData(TStream& stream) override;
};

// An extension of a label nobody registered: players pass over such a block by its sub-blocks,
// so the reader keeps it byte for byte (with a warning) and a save writes it back unchanged.
class TGIFUnknownExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::string ClassName() const override { return "TGIFUnknownExtension"; }
    static const TGIFExtensionClass& ClassRecord();
    const TGIFExtensionClass& ExtensionClass() const override { return ClassRecord(); }
    std::uint8_t BlockLabel() const override { return Label; }

    // The label as read.
    std::uint8_t Label = 0;
    std::vector<std::unique_ptr<TGIFBlock>> RawBlocks;

    void SaveToStream(TStream& stream) override;
    // Reads "!", takes whatever label follows, then the sub-blocks and their terminator.
    void LoadFromStream(TStream& stream) override;
};

// Text as data sub-blocks: each line cut into pieces of at most 255 bytes, then a terminator.
void WriteStringBlocks(TStream& stream, const std::vector<std::string>& lines);
// Reads sub-blocks into lines, one line per sub-block, each cut at its first 0 byte.
void ReadStringBlocks(TStream& stream, std::vector<std::string>& lines);

} // namespace animora
