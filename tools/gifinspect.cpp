// gifinspect FILE [--raw DIR]
//
// Loads a GIF file with the module and prints what the module read as one JSON object: the
// logical screen, the warnings in the order they came, the failure of the load (or null), and
// for every frame its descriptor, its extensions, how many pixels its image data carried
// ("dataPixels"; the rest hold the fill value) and a SHA-256 of its pixels. The digest of a
// frame whose data ended early hashes the declared fill as well, so it is given only while such
// declared pixels hashed in the whole file stay within 16 M (a few hundred bytes can declare
// gigabytes of them); beyond that, and for a frame without pixels, it is null. With --raw DIR it
// also writes DIR/frame-N.idx (the frame's colour indexes, one byte per pixel, rows top to
// bottom) and DIR/frame-N.pal (the colour table the frame uses, as RGB triples), N from 0.
//
// Exit status: 0 when the load succeeded, 1 when it failed (the JSON is printed all the same),
// 2 for a usage error or a file that cannot be read or written.
#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

#include "sha256.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace animora;

namespace {

// JSON text of a byte string. GIF texts carry no declared encoding, so every byte is taken as
// one character (Latin-1): bytes outside printable ASCII are written as \u00XX, and the output
// is plain ASCII that any JSON reader accepts, whatever a damaged comment holds.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string Bool(bool value)
{
    return value ? "true" : "false";
}

// The 3 version bytes after "GIF". The reader accepts "GIF" in any case, directly at the start
// or after a prefix of 4 bytes, and never looks at the version; the model does not keep it, so
// it is taken from the file by the same rule. Empty when there is no signature.
std::string VersionBytes(const std::vector<std::uint8_t>& bytes)
{
    auto signatureAt = [&](std::size_t offset) {
        if (bytes.size() < offset + 6)
            return false;
        for (int i = 0; i < 3; ++i)
            if (std::toupper(bytes[offset + i]) != "GIF"[i])
                return false;
        return true;
    };
    for (std::size_t offset : {std::size_t(0), std::size_t(4)})
        if (signatureAt(offset))
            return std::string(bytes.begin() + std::ptrdiff_t(offset + 3), bytes.begin() + std::ptrdiff_t(offset + 6));
    return {};
}

std::string ExtensionJson(TGIFExtension* extension)
{
    if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
        return "{\"type\": \"graphicControl\", \"delay\": " + std::to_string(control->DelayHundredths()) +
               ", \"disposal\": " + std::to_string(control->DisposalMode()) + ", \"transparent\": " +
               (control->UsesTransparency() ? std::to_string(control->TransparentIndex()) : "null") +
               ", \"userInput\": " + Bool(control->WaitsForInput()) + "}";
    }
    auto lines = [](const std::vector<std::string>& texts) {
        std::string out = "[";
        for (std::size_t i = 0; i < texts.size(); ++i)
            out += (i ? ", " : "") + Quote(texts[i]);
        return out + "]";
    };
    if (auto* comment = dynamic_cast<TGIFCommentExtension*>(extension))
        return "{\"type\": \"comment\", \"lines\": " + lines(comment->CommentLines) + "}";
    if (auto* text = dynamic_cast<TGIFTextExtension*>(extension))
        return "{\"type\": \"text\", \"lines\": " + lines(text->TextLines) + "}";
    if (auto* application = dynamic_cast<TGIFApplicationExtension*>(extension)) {
        const std::string identity(application->AppIdentity.begin(), application->AppIdentity.end());
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(application))
            return "{\"type\": \"loop\", \"count\": " + std::to_string(loop->LoopCount) +
                   ", \"identity\": " + Quote(identity) + "}";
        return "{\"type\": \"application\", \"identity\": " + Quote(identity) + "}";
    }
    return "{\"type\": \"unknown\", \"label\": " + std::to_string(extension->BlockLabel()) + "}";
}

static_assert(sizeof(TGIFColor) == 3, "colour table entries are written as they lie in memory");

void WriteRaw(const std::filesystem::path& path, const void* bytes, std::size_t count)
{
    TOutputFile out(path.string(), TOutputFlush::BySystem);
    out.Stream().WriteBuffer(bytes, std::int64_t(count));
    out.Commit();
}

// The digest of a frame's pixels, and the pixels into `raw` when it is open, read a piece at a
// time: a frame that declares far more pixels than its data carried never needs its whole
// buffer here.
std::string PixelDigest(const TGIFSubImage& frame, TStream* raw)
{
    TSha256 sha;
    std::vector<std::uint8_t> piece(std::size_t(1) << 20);
    for (std::int64_t at = 0; at < frame.PixelCount(); at += std::int64_t(piece.size())) {
        const std::int64_t n = std::min<std::int64_t>(std::int64_t(piece.size()), frame.PixelCount() - at);
        frame.CopyPixels(at, n, piece.data());
        sha.Update(piece.data(), std::size_t(n));
        if (raw != nullptr)
            raw->WriteBuffer(piece.data(), n);
    }
    return sha.HexDigest();
}

// The digest of a frame's pixels, written to BASE.idx on the way, and its colour table to
// BASE.pal.
std::string DigestAndDump(const TGIFSubImage& frame, const std::filesystem::path& base)
{
    TOutputFile raw(base.string() + ".idx", TOutputFlush::BySystem);
    const std::string digest = PixelDigest(frame, &raw.Stream());
    raw.Commit();
    const TGIFColorMap& table = frame.EffectiveColorTable();
    WriteRaw(base.string() + ".pal", table.Entries(), std::size_t(table.EntryCount()) * 3);
    return digest;
}

// The declared pixels (beyond what the data carried) that digests may hash in one file.
constexpr std::int64_t DeclaredPixelsToHash = std::int64_t(16) << 20;

} // namespace

int main(int argc, char** argv)
{
    std::string fileName, rawDir;
    if (argc == 2 && argv[1][0] != '-') {
        fileName = argv[1];
    } else if (argc == 4 && std::string(argv[2]) == "--raw") {
        fileName = argv[1];
        rawDir = argv[3];
    } else if (argc == 4 && std::string(argv[1]) == "--raw") {
        rawDir = argv[2];
        fileName = argv[3];
    } else {
        std::cerr << "usage: gifinspect FILE [--raw DIR]\n";
        return 2;
    }

    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(fileName);
    } catch (const Exception& e) {
        std::cerr << "gifinspect: " << e.Message << "\n";
        return 2;
    }

    TGIFImage document;
    std::vector<std::string> warnings;
    document.WarningHandler = [&](TObject*, int, const std::string& text) { warnings.push_back(text); };
    std::string error;
    bool failed = false;
    try {
        TMemoryStream stream(bytes);
        document.LoadFromStream(stream);
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    }

    const TGIFHeader& header = document.ScreenHeader();
    const std::string version = VersionBytes(bytes);
    std::string json = "{\"version\": " + (version.empty() ? std::string("null") : Quote(version)) +
                       ", \"width\": " + std::to_string(header.LogicalWidth) +
                       ", \"height\": " + std::to_string(header.LogicalHeight) +
                       ", \"screenFlags\": " + std::to_string(header.ScreenFlags) +
                       ", \"background\": " + std::to_string(header.BackgroundIndex) +
                       ", \"aspect\": " + std::to_string(header.PixelAspect) +
                       ", \"globalColors\": " + std::to_string(header.GlobalColorTable().EntryCount()) +
                       ",\n \"warnings\": [";
    for (std::size_t i = 0; i < warnings.size(); ++i)
        json += (i ? ", " : "") + Quote(warnings[i]);
    json += "],\n \"error\": " + (failed ? Quote(error) : std::string("null")) + ",\n \"frames\": [";

    bool rawFailed = false;
    if (!rawDir.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(rawDir, ignored);
    }
    TGIFImageList& frames = document.Frames();
    std::int64_t declaredBudget = DeclaredPixelsToHash;
    for (int n = 0; n < frames.ItemCount(); ++n) {
        TGIFSubImage* frame = frames.FrameAt(n);
        const std::size_t pixelCount = std::size_t(frame->PixelCount());
        json += std::string(n ? ",\n  " : "\n  ") + "{\"left\": " + std::to_string(frame->OriginLeft()) +
                ", \"top\": " + std::to_string(frame->OriginTop()) +
                ", \"width\": " + std::to_string(frame->FrameWidth()) +
                ", \"height\": " + std::to_string(frame->FrameHeight()) +
                ", \"interlaced\": " + Bool(frame->IsInterlaced()) +
                ", \"localColors\": " + std::to_string(frame->LocalColorTable().EntryCount()) + ", \"extensions\": [";
        TGIFExtensionList& extensions = frame->ExtensionBlocks();
        for (int e = 0; e < extensions.ItemCount(); ++e)
            json += (e ? ", " : "") + ExtensionJson(extensions.ItemAt(e));
        const std::filesystem::path base = std::filesystem::path(rawDir) / ("frame-" + std::to_string(n));
        const std::int64_t declared = frame->PixelCount() - frame->CarriedPixels();
        const bool hash = declared <= declaredBudget;
        if (hash)
            declaredBudget -= declared;
        std::string digest;
        try {
            if (!rawDir.empty() && !rawFailed)
                digest = DigestAndDump(*frame, base);
            else if (hash)
                digest = PixelDigest(*frame, nullptr);
        } catch (const Exception& e) {
            std::cerr << "gifinspect: " << e.Message << "\n";
            rawFailed = true;
            if (hash)
                digest = PixelDigest(*frame, nullptr);
        }
        json += "], \"dataPixels\": " + std::to_string(frame->CarriedPixels()) +
                ", \"pixelsSha256\": " + (pixelCount && !digest.empty() ? Quote(digest) : std::string("null")) + "}";
    }
    json += frames.ItemCount() ? "\n ]}\n" : "]}\n";
    std::cout << json;
    if (rawFailed) {
        std::cerr << "gifinspect: cannot write the raw frames into " << rawDir << "\n";
        return 2;
    }
    return failed ? 1 : 0;
}
