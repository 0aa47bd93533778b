// The picture framework the module plugs into: persistent objects with Assign, the TGraphic
// base with change and progress notifications, and the registries of picture file formats
// and clipboard formats.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace animora {

class TStream;
class TCanvas;
class TPalette;
struct TGlobalMemory;

// Root of every object that can be the sender of an event or warning.
class TObject {
public:
    virtual ~TObject() = default;
    // The class name shown in conversion errors ("Cannot assign a TBitmap to a TGIFHeader").
    virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }

    // Copies `source` into this object. The base asks the source to AssignTo this object,
    // and fails with EConvertError when neither side knows the other.
    virtual void Assign(const TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum class TProgressStage { Starting, Running, Ending };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

class TGraphic : public TPersistent {
public:
    std::string ClassName() const override { return "TGraphic"; }

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file for reading (writing by others denied) and loads it.
    virtual void LoadFromFile(const std::string& fileName);
    // Saves into the file as TOutputFile writes it: an existing file is replaced only by the
    // complete new one (a failure leaves it as it was), a pipe or a device is written into.
    virtual void SaveToFile(const std::string& fileName);

    // Draws the picture stretched into `rect` of the canvas. Pictures that cannot draw do nothing.
    virtual void Draw(TCanvas& canvas, const TRect& rect);

    // The clipboard (platform/clipboard.h). Saving fills in the format, a memory block the
    // receiver owns and a palette the receiver owns (or none); loading reads a block of the
    // format, which stays the caller's. Pictures without clipboard support fail with
    // EInvalidGraphic "Unsupported clipboard format".
    virtual void SaveToClipboardFormat(std::uint32_t& format, TGlobalMemory*& data, std::unique_ptr<TPalette>& palette);
    virtual void LoadFromClipboardFormat(std::uint32_t format, TGlobalMemory* data, const TPalette* palette);

    // Writes the picture as data embedded in another document (by default, as SaveToStream).
    virtual void WriteData(TStream& stream);

    virtual bool Transparent() const { return TransparentFlag; }
    virtual void SetTransparent(bool value);
    bool Modified() const { return ModifiedFlag; }
    void SetModified(bool value) { ModifiedFlag = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    // Marks the picture modified and tells OnChange.
    virtual void Changed(TObject* sender);
    // Forwards a progress report to OnProgress.
    virtual void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                          const TRect& rect, const std::string& message);

private:
    bool TransparentFlag = false;
    bool ModifiedFlag = false;
};

// A graphic class as the registries know it: a name and a way to make an empty instance.
struct TGraphicClass {
    std::string Name;
    std::function<std::unique_ptr<TGraphic>()> Create;
};

// The holder of one picture, and the registries that let it load any registered format.
class TPicture : public TPersistent {
public:
    std::string ClassName() const override { return "TPicture"; }

    // Registers `graphicClass` for files ending in `extension` (compared without regard to
    // case, without the dot). A later registration of the same extension wins.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const TGraphicClass* graphicClass);
    static void RegisterClipboardFormat(std::uint32_t format, const TGraphicClass* graphicClass);
    // Removes every file and clipboard registration of the class.
    static void UnregisterGraphicClass(const TGraphicClass* graphicClass);

    static const TGraphicClass* FileFormatFor(const std::string& extension);
    static std::string FileFormatDescription(const std::string& extension);
    static const TGraphicClass* ClipboardFormatFor(std::uint32_t format);
    // Every clipboard format a graphic class is registered for, in ascending order.
    static std::vector<std::uint32_t> ClipboardFormats();

    TGraphic* Graphic() const { return Current.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { Current = std::move(graphic); }
    // Chooses the graphic class by the file's extension and loads the file into a new instance.
    // An unknown extension fails with EInvalidGraphic ("Unknown picture file extension (.xyz)").
    void LoadFromFile(const std::string& fileName);

private:
    std::unique_ptr<TGraphic> Current;
};

// Registers a clipboard format name with the system and returns its number; the same name
// always gives the same number.
std::uint32_t RegisterClipboardFormat(const std::string& name);

} // namespace animora
