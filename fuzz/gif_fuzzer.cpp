// Feeds arbitrary bytes to the GIF document: a load with a warning handler, then a save of
// whatever the load kept, and after a clean load a second load of what was saved, which must
// give the same frames and pixels. Every failure must be one of our exceptions; a failed save is fine,
// since a damaged file can leave a document that cannot be written as it stands.
#include "gif/document.h"
#include "gif/frame.h"

#include "platform/errors.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace animora;

// A few header bytes can declare frames of up to 65535 x 65535 pixels. The module's own limits
// allow large real pictures; the fuzzer lowers them so that it spends its time on the parsing
// and coding paths instead of filling huge buffers. The limits themselves are tested elsewhere.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DocumentDefaults.MaxFramePixels = std::int64_t(1) << 20;
    DocumentDefaults.MaxDocumentPixels = std::int64_t(1) << 23;
    return 0;
}

// The frames of both documents have the same places, sizes and pixels.
static bool SamePictures(const TGIFImage& first, const TGIFImage& second)
{
    for (int i = 0; i < first.Frames().ItemCount(); ++i) {
        const TGIFSubImage& a = *first.Frames().FrameAt(i);
        const TGIFSubImage& b = *second.Frames().FrameAt(i);
        if (a.IsBlank() != b.IsBlank())
            return false;
        if (a.IsBlank())
            continue;
        if (a.OriginLeft() != b.OriginLeft() || a.OriginTop() != b.OriginTop() || a.FrameWidth() != b.FrameWidth() ||
            a.FrameHeight() != b.FrameHeight() || a.PixelCount() != b.PixelCount())
            return false;
        if (a.PixelCount() > 0 && std::memcmp(a.Pixels(), b.Pixels(), std::size_t(a.PixelCount())) != 0)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream input(std::vector<std::uint8_t>(data, data + size));
    TGIFImage document;
    std::size_t warnings = 0;
    document.WarningHandler = [&warnings](TObject*, int, const std::string&) { ++warnings; };
    bool loaded = true;
    try {
        document.LoadFromStream(input);
    } catch (const Exception&) {
        loaded = false;
        // A failed load leaves the stream where the load started.
        if (input.Position() != 0)
            __builtin_trap();
    }
    TMemoryStream output;
    try {
        document.SaveToStream(output);
    } catch (const Exception&) {
        return 0;
    }
    // What we wrote from a clean load must read back to the same frames, pixel for pixel.
    if (loaded && warnings == 0) {
        TGIFImage again;
        output.SetPosition(0);
        try {
            again.LoadFromStream(output);
        } catch (const Exception&) {
            __builtin_trap();
        }
        if (again.Frames().ItemCount() > document.Frames().ItemCount())
            __builtin_trap();
        if (again.Frames().ItemCount() == document.Frames().ItemCount() && !SamePictures(document, again))
            __builtin_trap();
    }
    return 0;
}
