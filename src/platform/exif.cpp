/*
 * Finds the orientation by walking the JPEG's marker segments up to the first Exif block, then
 * searching that block's first directory for the tag. Nothing is thrown for damaged input: a
 * failed check at either level ends the search with the upright value. The second half is
 * independent of the parsing and builds a turned or mirrored copy by asking, for each target
 * pixel, which stored pixel belongs there.
 */
#include "platform/exif.h"

#include "platform/bitmap.h"
#include "platform/bytes.h"

#include <cstring>
#include <utility>

namespace animora {

namespace {

constexpr std::uint8_t MarkerStart = 0xFF;
constexpr std::uint8_t StartOfImage = 0xD8;
constexpr std::uint8_t StartOfScan = 0xDA;
constexpr std::uint8_t EndOfImage = 0xD9;
constexpr std::uint8_t App1 = 0xE1;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;
// Within an entry the tag is at byte 0, the type at 2, the count at 4 and the value at 8.
constexpr std::size_t IfdEntryBytes = 12;

// The Exif block's TIFF structure, read in the byte order its header names. Every read is
// checked against the block's end: out of range reads give nothing.
class TTiffReader {
public:
    TTiffReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    // Must succeed before the other reads mean anything, since it sets the byte order they use.
    // The offset it returns counts from the start of this block.
    bool ReadHeader(std::uint32_t& firstIfd)
    {
        if (Size < 8)
            return false;
        if (Data[0] == 'I' && Data[1] == 'I')
            BigEndian = false;
        else if (Data[0] == 'M' && Data[1] == 'M')
            BigEndian = true;
        else
            return false;
        std::uint16_t magic = 0;
        return Read16(2, magic) && magic == 42 && Read32(4, firstIfd);
    }

    bool Read16(std::size_t at, std::uint16_t& value) const
    {
        // Written as a subtraction after the first test, so that a huge offset cannot wrap around
        // as at + 2 could.
        if (at > Size || Size - at < 2)
            return false;
        value = BigEndian ? LoadBE16(Data + at) : LoadLE16(Data + at);
        return true;
    }

    bool Read32(std::size_t at, std::uint32_t& value) const
    {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        if (!Read16(at, first) || !Read16(at + 2, second))
            return false;
        // The value 8 is stored as 00 00 00 08 in big-endian order (first 0, second 8) and as 08
        // 00 00 00 in little-endian order (first 8, second 0); both give 8.
        value = BigEndian ? std::uint32_t(first) << 16 | second : std::uint32_t(second) << 16 | first;
        return true;
    }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    bool BigEndian = false;
};

// The orientation tag of IFD0 in an Exif block (after its "Exif\0\0" identifier).
int OrientationInTiff(const std::uint8_t* tiff, std::size_t size)
{
    TTiffReader reader(tiff, size);
    std::uint32_t ifd = 0;
    std::uint16_t entries = 0;
    if (!reader.ReadHeader(ifd) || !reader.Read16(ifd, entries))
        return UprightOrientation;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = std::size_t(ifd) + 2 + i * IfdEntryBytes;
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::uint16_t value = 0;
        if (!reader.Read16(entry, tag) || !reader.Read16(entry + 2, type) || !reader.Read32(entry + 4, count) ||
            !reader.Read16(entry + 8, value))
            return UprightOrientation;
        if (tag != OrientationTag)
            continue;
        // A single 16-bit value sits in the first two bytes of the value field in both byte
        // orders, so the 16-bit read above is enough.
        if (type != ShortType || count != 1 || value < 1 || value > 8)
            return UprightOrientation;
        return value;
    }
    return UprightOrientation;
}

} // namespace

int ReadExifOrientation(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != MarkerStart || data[1] != StartOfImage)
        return UprightOrientation;
    std::size_t at = 2;
    // Four bytes cover the marker and its length field, both read below.
    while (at + 4 <= size) {
        if (data[at] != MarkerStart)
            return UprightOrientation;
        const std::uint8_t marker = data[at + 1];
        if (marker == MarkerStart) {
            // Fill bytes before a marker.
            ++at;
            continue;
        }
        if (marker == StartOfScan || marker == EndOfImage)
            return UprightOrientation;
        // The length is big-endian and counts its own two bytes but not the marker: with 16, the
        // payload is 14 bytes and the next marker is 18 bytes on.
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return UprightOrientation;
        const std::uint8_t* payload = data + at + 4;
        const std::size_t payloadSize = length - 2;
        // An APP1 segment without this identifier is skipped like other segments, and the walk
        // goes on.
        if (marker == App1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
            return OrientationInTiff(payload + 6, payloadSize - 6);
        at += 2 + length;
    }
    return UprightOrientation;
}

std::unique_ptr<TBitmap> OrientedBitmap(TBitmap& source, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return nullptr;
    // This changes the caller's bitmap itself, and the three-byte pixel copies below depend on it.
    // The early return above leaves the source as it was.
    source.SetPixelFormat(TPixelFormat::pf24bit);
    const int w = source.Width();
    const int h = source.Height();
    const bool swap = OrientationSwapsSides(orientation);
    auto result = std::make_unique<TBitmap>(swap ? h : w, swap ? w : h, TPixelFormat::pf24bit);
    // For every pixel of the upright picture, the stored pixel it shows.
    auto sourceOf = [&](int x, int y, int& sx, int& sy) {
        // Example for 6 with a stored picture 4 wide and 2 high: the result is 2 by 4, and its top
        // left pixel (0, 0) takes sx = 0, sy = 1, the stored bottom left.
        switch (orientation) {
        case 2:
            sx = w - 1 - x;
            sy = y;
            break;
        case 3:
            sx = w - 1 - x;
            sy = h - 1 - y;
            break;
        case 4:
            sx = x;
            sy = h - 1 - y;
            break;
        case 5:
            sx = y;
            sy = x;
            break;
        case 6:
            sx = y;
            sy = h - 1 - x;
            break;
        case 7:
            sx = w - 1 - y;
            sy = h - 1 - x;
            break;
        // Only 8 arrives here, because the range check has already turned away everything outside
        // 2 to 8.
        default:
            sx = w - 1 - y;
            sy = x;
            break;
        }
    };
    for (int y = 0; y < result->Height(); ++y) {
        auto* out = static_cast<std::uint8_t*>(result->ScanLine(y));
        for (int x = 0; x < result->Width(); ++x) {
            int sx = 0;
            int sy = 0;
            sourceOf(x, y, sx, sy);
            // The source row is looked up for each pixel because for 5 to 8 it changes with x.
            const auto* in = static_cast<const std::uint8_t*>(std::as_const(source).ScanLine(sy)) + std::size_t(sx) * 3;
            std::memcpy(out + std::size_t(x) * 3, in, 3);
        }
    }
    return result;
}

} // namespace animora
