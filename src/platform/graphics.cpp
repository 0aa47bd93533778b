/*
 * Supplies the default behaviour of pictures and the process-wide tables that tie file extensions
 * and clipboard formats to picture classes. Loading a picture by name goes from its extension
 * through the table to a class, which creates an object that then reads the file. One mutex guards
 * all the tables; each function that touches them takes it for its own duration and calls no other
 * such function while holding it.
 */
#include "platform/graphics.h"

#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace animora {

// The source does the work: it is asked to write itself into this object. With a null source
// AssignError throws, so the call below is not reached.
void TPersistent::Assign(const TPersistent* source)
{
    if (source == nullptr)
        AssignError(nullptr);
    source->AssignTo(this);
}

// Reaching this default means that the source knows no way to convert itself. The error is raised
// on the destination so that the message names both classes in the right order.
void TPersistent::AssignTo(TPersistent* dest) const
{
    dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const
{
    std::string sourceName = source ? source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, TFileMode::OpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    TOutputFile file(fileName);
    SaveToStream(file.Stream());
    // Reached only when SaveToStream returns normally; an exception from it skips the commit.
    file.Commit();
}

void TGraphic::Draw(TCanvas&, const TRect&) {}

void TGraphic::SaveToClipboardFormat(std::uint32_t&, TGlobalMemory*&, std::unique_ptr<TPalette>&)
{
    throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::LoadFromClipboardFormat(std::uint32_t, TGlobalMemory*, const TPalette*)
{
    throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::WriteData(TStream& stream)
{
    SaveToStream(stream);
}

void TGraphic::SetTransparent(bool value)
{
    // Setting the same value again neither marks the picture modified nor notifies anyone.
    if (value != TransparentFlag) {
        TransparentFlag = value;
        Changed(this);
    }
}

void TGraphic::Changed(TObject*)
{
    // Set before the handler runs, so that the handler already sees the picture as modified.
    ModifiedFlag = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                        const TRect& rect, const std::string& message)
{
    if (OnProgress)
        OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

namespace {

std::string Upper(std::string text)
{
    // The cast matters: toupper is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct FileFormat {
    std::string Description;
    // Borrowed: the class object must stay alive until it is unregistered.
    const TGraphicClass* Class;
};

struct Registries {
    // Not recursive, so a function holding it must not call another one that locks.
    std::mutex Lock;
    std::map<std::string, FileFormat> Files; // by upper-case extension
    std::map<std::uint32_t, const TGraphicClass*> Clipboard;
    std::map<std::string, std::uint32_t> ClipboardNames;
    std::map<std::uint32_t, std::string> ClipboardNamesByFormat;
};

// Created on first use, so classes can register from static initialisers of other source files
// whatever order those run in.
Registries& Registry()
{
    static Registries registries;
    return registries;
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass* graphicClass)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    // Registering an extension again replaces its earlier entry.
    r.Files[Upper(extension)] = FileFormat{description, graphicClass};
}

void TPicture::RegisterClipboardFormat(std::uint32_t format, const TGraphicClass* graphicClass)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    r.Clipboard[format] = graphicClass;
}

// Removes every extension and clipboard format of the class. The clipboard names stay, since new
// format numbers are derived from how many names there are.
void TPicture::UnregisterGraphicClass(const TGraphicClass* graphicClass)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    std::erase_if(r.Files, [&](const auto& entry) { return entry.second.Class == graphicClass; });
    std::erase_if(r.Clipboard, [&](const auto& entry) { return entry.second == graphicClass; });
}

const TGraphicClass* TPicture::FileFormatFor(const std::string& extension)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    auto it = r.Files.find(Upper(extension));
    return it == r.Files.end() ? nullptr : it->second.Class;
}

std::string TPicture::FileFormatDescription(const std::string& extension)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    auto it = r.Files.find(Upper(extension));
    return it == r.Files.end() ? std::string() : it->second.Description;
}

const TGraphicClass* TPicture::ClipboardFormatFor(std::uint32_t format)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    auto it = r.Clipboard.find(format);
    return it == r.Clipboard.end() ? nullptr : it->second;
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    auto dot = fileName.find_last_of('.');
    auto slash = fileName.find_last_of('/');
    // A dot before the last slash belongs to a directory: "/a.b/pic" has no extension, while
    // "/a.b/pic.gif" gives "gif". Case is left to the lookup.
    std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : fileName.substr(dot + 1);
    const TGraphicClass* graphicClass = FileFormatFor(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    graphic->LoadFromFile(fileName);
    // The old picture is replaced only after the load has succeeded; when loading throws, it stays
    // in place.
    Current = std::move(graphic);
}

std::uint32_t RegisterClipboardFormat(const std::string& name)
{
    // Registered formats are numbered from 0xC000 upwards, as on the desktop the module was
    // written for; names are compared without regard to case.
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    // The number is computed before the insertion, so the first name gets 0xC000 and the second
    // 0xC001. For a known name the computed number is dropped and the stored one returned. Names
    // are never removed, which keeps the numbers unique.
    auto [it, added] = r.ClipboardNames.try_emplace(Upper(name), 0xC000 + std::uint32_t(r.ClipboardNames.size()));
    // Keeps the spelling of the first registration; later ones in another case do not change it.
    if (added)
        r.ClipboardNamesByFormat[it->second] = name;
    return it->second;
}

std::string ClipboardFormatName(std::uint32_t format)
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    auto it = r.ClipboardNamesByFormat.find(format);
    return it == r.ClipboardNamesByFormat.end() ? std::string() : it->second;
}

std::vector<std::uint32_t> TPicture::ClipboardFormats()
{
    auto& r = Registry();
    std::lock_guard guard(r.Lock);
    std::vector<std::uint32_t> formats;
    // The map is ordered by key, so the formats come out in ascending number, not in order of
    // registration.
    for (const auto& entry : r.Clipboard)
        formats.push_back(entry.first);
    return formats;
}

} // namespace animora
