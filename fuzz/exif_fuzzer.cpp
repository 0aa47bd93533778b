// Feeds arbitrary bytes to the Exif reader twice: as a whole JPEG file (the markers before the
// first scan, as the app reads a picture), and as the TIFF structure of an Exif segment of a
// file made around it, so the structure is reached without getting the markers right first.
// Every orientation read must be 1 to 8; a small picture turned by it has the sides the
// orientation says, and turned back by the opposite orientation is the picture it was.
#include "platform/bitmap.h"
#include "platform/exif.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace animora;

namespace {

// The orientation that undoes `orientation`: the quarter turns undo each other, every other
// orientation undoes itself.
int OppositeOrientation(int orientation)
{
    if (orientation == 6)
        return 8;
    if (orientation == 8)
        return 6;
    return orientation;
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

// A picture of a size chosen by the input whose pixels all differ, turned and turned back.
void CheckTurn(int orientation, std::size_t size)
{
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
    const int width = 1 + int(size % 7);
    const int height = 1 + int(size / 7 % 5);
    TBitmap stored(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(stored.ScanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x * 3] = std::uint8_t(x);
            row[x * 3 + 1] = std::uint8_t(y);
            row[x * 3 + 2] = 0x5A;
        }
    }
    std::unique_ptr<TBitmap> upright = OrientedBitmap(stored, orientation);
    if (orientation == UprightOrientation) {
        if (upright != nullptr)
            __builtin_trap();
        return;
    }
    const bool swapped = OrientationSwapsSides(orientation);
    if (upright == nullptr || upright->Width() != (swapped ? height : width) ||
        upright->Height() != (swapped ? width : height))
        __builtin_trap();
    std::unique_ptr<TBitmap> back = OrientedBitmap(*upright, OppositeOrientation(orientation));
    if (back == nullptr || !SamePixels(stored, *back))
        __builtin_trap();
}

// A JPEG file's start with one APP1 Exif segment holding `tiff`, then the start of a scan.
std::vector<std::uint8_t> FileAround(const std::uint8_t* tiff, std::size_t size)
{
    static constexpr std::uint8_t Identifier[] = {'E', 'x', 'i', 'f', 0, 0};
    const std::size_t length = 2 + sizeof Identifier + size;
    std::vector<std::uint8_t> file = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)};
    file.insert(file.end(), Identifier, Identifier + sizeof Identifier);
    file.insert(file.end(), tiff, tiff + size);
    file.insert(file.end(), {0xFF, 0xDA});
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckTurn(ReadExifOrientation(data, size), size);
    // A segment's length field has 16 bits.
    if (size <= 0xFFFF - 8) {
        const std::vector<std::uint8_t> file = FileAround(data, size);
        CheckTurn(ReadExifOrientation(file.data(), file.size()), size);
    }
    return 0;
}
