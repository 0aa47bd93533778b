// The save path on arbitrary pictures: a BMP is imported into a new document with the colour
// reduction, dithering and palette size that the input's last three bytes choose, the document
// is saved, and the saved GIF must load again cleanly to the same frame. The BMP is everything
// before those three bytes; pictures the BMP reader refuses, and large ones, end the run early.
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/settings.h"

#include "platform/bitmap.h"
#include "platform/bmp.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

using namespace animora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t* choices = data + size - 3;
    std::unique_ptr<TBitmap> picture;
    try {
        picture = ReadBmp(data, size - 3);
    } catch (const Exception&) {
        return 0;
    }
    if (std::int64_t(picture->Width()) * picture->Height() > 64 * 64)
        return 0;

    TGIFImage document;
    // Every method, the named ones and one past them (which names none).
    document.Reduction = TReductionMethod(choices[0] % (int(TReductionMethod::CustomPalette) + 2));
    document.Dither = AllDitherKinds[choices[1] % std::size(AllDitherKinds)];
    document.PaletteBits = 1 + choices[2] % 8;
    try {
        document.AddFrame(*picture);
    } catch (const Exception&) {
        // An import may be refused (a method that names nothing, a custom palette not given).
        return 0;
    }
    // A frame that was imported must save, and read back the same.
    TMemoryStream saved;
    try {
        document.SaveToStream(saved);
    } catch (const Exception&) {
        __builtin_trap();
    }
    TGIFImage again;
    bool warned = false;
    again.WarningHandler = [&warned](TObject*, int, const std::string&) { warned = true; };
    saved.SetPosition(0);
    try {
        again.LoadFromStream(saved);
    } catch (const Exception&) {
        __builtin_trap();
    }
    if (warned || again.Frames().ItemCount() != document.Frames().ItemCount())
        __builtin_trap();
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& a = *document.Frames().FrameAt(i);
        const TGIFSubImage& b = *again.Frames().FrameAt(i);
        if (a.FrameWidth() != b.FrameWidth() || a.FrameHeight() != b.FrameHeight() || a.PixelCount() != b.PixelCount())
            __builtin_trap();
        if (a.PixelCount() > 0 && std::memcmp(a.Pixels(), b.Pixels(), std::size_t(a.PixelCount())) != 0)
            __builtin_trap();
    }
    return 0;
}
