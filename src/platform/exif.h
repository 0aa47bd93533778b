// The orientation a camera records in a JPEG file's Exif data, and the turn or mirror that shows
// such a picture upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace animora {

class TBitmap;

// Exif orientation values: 1 is upright; 2 to 8 say how the stored picture must be mirrored and
// turned to be seen upright (2 mirror left-right, 3 turn 180°, 4 mirror top-bottom, 5 mirror
// along the main diagonal, 6 turn 90° clockwise, 7 mirror along the other diagonal, 8 turn 90°
// counter-clockwise).
inline constexpr int UprightOrientation = 1;

// The orientation in the first APP1 Exif segment of a JPEG file's markers (before the first
// scan), 1 when the file has none or the value is not 1 to 8. Damaged Exif data never fails: a
// picture with a broken tag is shown as stored.
int ReadExifOrientation(const std::uint8_t* data, std::size_t size);

// True for the orientations whose upright picture has width and height exchanged (5 to 8).
constexpr bool OrientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The picture seen upright: a new 24-bit bitmap made from `source` (converted to 24 bits) for
// the orientations 2 to 8; nullptr for 1 or any other value, when the source is already upright.
std::unique_ptr<TBitmap> OrientedBitmap(TBitmap& source, int orientation);

} // namespace animora
