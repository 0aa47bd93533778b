// Feeds arbitrary bytes to the BMP reader. A refusal is a normal outcome; anything else the
// sanitizers report (over-reads, overflows, leaks, huge allocations) is a finding. Small
// pictures that load are also converted, saved and loaded again, so the paths behind a
// successful load are exercised too.
#include "platform/bitmap.h"
#include "platform/bmp.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace animora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<TBitmap> bitmap;
    try {
        bitmap = ReadBmp(data, size);
    } catch (const Exception&) {
        return 0;
    }
    if (std::int64_t(bitmap->Width()) * bitmap->Height() > 64 * 64)
        return 0;
    try {
        TMemoryStream saved;
        bitmap->SaveToStream(saved);
        saved.SetPosition(0);
        TBitmap again;
        again.LoadFromStream(saved);

        TBitmap target(7, 5, TPixelFormat::pf24bit);
        target.Canvas().StretchDraw(TRect{0, 0, 7, 5}, *bitmap);
        bitmap->SetTransparent(true);
        target.Canvas().StretchDraw(TRect{-3, 1, 40, 9}, *bitmap);
        bitmap->SetPixelFormat(TPixelFormat::pf8bit);
        bitmap->SetPixelFormat(TPixelFormat::pf1bit);
        bitmap->SetPixelFormat(TPixelFormat::pf16bit);
    } catch (const Exception&) {
        // Loading our own output again must not fail; let the fuzzer see it as a crash.
        __builtin_trap();
    }
    return 0;
}
