/*
 * Assembles GIF streams in memory behind a chainable interface. The block methods append to one
 * shared buffer, Data, and return the builder, so the order of the calls is the order of the
 * blocks, and nothing checks that this order makes a valid file. Header and Frame take their
 * colour tables from TableBytes, and Frame turns pixels into image data through LzwData. The
 * static helpers hold no state and work without a builder.
 */
#include "support/gifbuilder.h"

#include "platform/bytes.h"

#include <stdexcept>

namespace animora {

namespace testsupport {

// Finds the smallest field whose table of 2 shl field entries holds `count` colours: 5 colours
// give 2, a table of 8, and 256 give 7, the most three bits can hold. Counts of 0 and 1 give 0.
std::uint8_t GifBuilder::SizeField(std::size_t count)
{
    std::uint8_t field = 0;
    while ((std::size_t(2) << field) < count)
        ++field;
    return field;
}

std::vector<std::uint8_t> GifBuilder::TableBytes(const std::vector<Rgb>& table)
{
    std::vector<std::uint8_t> bytes;
    if (table.empty())
        return bytes;
    // A decoder derives the table length from the size field alone, so the padding must match it:
    // 3 colours become 4 entries, 12 bytes.
    std::size_t padded = std::size_t(2) << SizeField(table.size());
    for (std::size_t i = 0; i < padded; ++i) {
        Rgb c = i < table.size() ? table[i] : Rgb{};
        bytes.insert(bytes.end(), {c.R, c.G, c.B});
    }
    return bytes;
}

std::vector<std::uint8_t> GifBuilder::SubBlocks(const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out;
    // 300 bytes become blocks of 255 and 45 plus the terminator, 303 bytes in all. Empty input
    // gives the terminator alone.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> GifBuilder::LzwData(const std::vector<std::uint8_t>& indexes, int codeSize)
{
    // Every pixel goes out as its own literal code. A clear code follows before the decoder's
    // table could grow far enough to widen the codes, so the code width never changes and the
    // coder needs no string table at all.
    const int clear = 1 << codeSize;
    const int width = codeSize + 1;
    // At code size 2 the first free entry is 6, and codes widen once entry 7 is filled. The first
    // literal after a clear adds no entry and the second fills 6, so clearing after two keeps 3
    // bits enough.
    const int literalsPerClear = clear - 2;
    std::vector<std::uint8_t> packed;
    std::uint32_t bits = 0;
    int bitCount = 0;
    auto put = [&](int code) {
        // Codes are packed from the low bit up, and at most 7 bits wait between calls. Indexes 0 1
        // 1 0 at code size 2 become codes 4 0 1 4 1 0 5, packed as hex 44 18 14.
        bits |= std::uint32_t(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            packed.push_back(std::uint8_t(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    // Starting at the limit makes the first pixel emit the opening clear code.
    int sinceClear = literalsPerClear;
    for (std::uint8_t index : indexes) {
        if (index >= clear)
            throw std::invalid_argument("pixel index does not fit the code size");
        if (sinceClear == literalsPerClear) {
            put(clear);
            sinceClear = 0;
        }
        put(index);
        ++sinceClear;
    }
    put(clear + 1);
    if (bitCount > 0)
        packed.push_back(std::uint8_t(bits));
    std::vector<std::uint8_t> out{std::uint8_t(codeSize)};
    auto blocks = SubBlocks(packed);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

GifBuilder& GifBuilder::Raw(std::initializer_list<std::uint8_t> bytes)
{
    Data.insert(Data.end(), bytes);
    return *this;
}

GifBuilder& GifBuilder::Raw(const std::vector<std::uint8_t>& bytes)
{
    Data.insert(Data.end(), bytes.begin(), bytes.end());
    return *this;
}

GifBuilder& GifBuilder::Word(std::uint16_t value)
{
    AppendLE16(Data, value);
    return *this;
}

GifBuilder& GifBuilder::Header(std::uint16_t width, std::uint16_t height, const std::vector<Rgb>& globalTable,
                               const std::string& version, std::uint8_t backgroundIndex, std::uint8_t pixelAspect)
{
    Raw({'G', 'I', 'F'});
    for (char c : version)
        Data.push_back(std::uint8_t(c));
    Word(width);
    Word(height);
    std::uint8_t packed = 0;
    if (!globalTable.empty()) {
        std::uint8_t field = SizeField(globalTable.size());
        // Four colours give field 1 and a packed byte of 0x91.
        packed = std::uint8_t(0x80 | (field << 4) | field); // table present, resolution, size
    }
    Raw({packed, backgroundIndex, pixelAspect});
    return Raw(TableBytes(globalTable));
}

GifBuilder& GifBuilder::GraphicControl(std::uint16_t delay, int transparentIndex, int disposal)
{
    // Index 0 can be transparent too, so bit 0, not the index byte, tells whether there is
    // transparency. Disposal 2 with index 1 packs to 0x09.
    std::uint8_t packed = std::uint8_t(((disposal & 7) << 2) | (transparentIndex >= 0 ? 1 : 0));
    Raw({0x21, 0xF9, 0x04, packed});
    Word(delay);
    return Raw({std::uint8_t(transparentIndex >= 0 ? transparentIndex : 0), 0x00});
}

GifBuilder& GifBuilder::Loop(std::uint16_t loopCount)
{
    Raw({0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01});
    Word(loopCount);
    return Raw({0x00});
}

GifBuilder& GifBuilder::Comment(const std::string& text)
{
    return Extension(0xFE, std::vector<std::uint8_t>(text.begin(), text.end()));
}

GifBuilder& GifBuilder::Extension(std::uint8_t label, const std::vector<std::uint8_t>& data)
{
    Raw({0x21, label});
    return Raw(SubBlocks(data));
}

GifBuilder& GifBuilder::Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                              const std::vector<std::uint8_t>& pixels, const std::vector<Rgb>& localTable,
                              bool interlaced, int codeSize)
{
    // The interlaced copy below takes whole rows by offset and relies on this check.
    if (pixels.size() != std::size_t(width) * height)
        throw std::invalid_argument("pixel count does not match the frame size");
    Raw({0x2C});
    Word(left);
    Word(top);
    Word(width);
    Word(height);
    std::uint8_t packed = interlaced ? 0x40 : 0x00;
    if (!localTable.empty())
        packed |= std::uint8_t(0x80 | SizeField(localTable.size()));
    Raw({packed});
    Raw(TableBytes(localTable));

    std::vector<std::uint8_t> ordered;
    if (interlaced) {
        // Five rows go out in the order 0, 4, 2, 1, 3.
        const int starts[4] = {0, 4, 2, 1};
        const int steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = starts[pass]; row < height; row += steps[pass])
                ordered.insert(ordered.end(), pixels.begin() + std::ptrdiff_t(row) * width,
                               pixels.begin() + std::ptrdiff_t(row + 1) * width);
    } else {
        ordered = pixels;
    }
    if (codeSize == 0) {
        int highest = 0;
        for (std::uint8_t p : pixels)
            highest = std::max<int>(highest, p);
        // GIF image data starts at code size 2 even for two colours. A highest index of 3 still
        // fits, 4 needs 3 bits and 255 needs 8.
        codeSize = 2;
        while ((1 << codeSize) <= highest)
            ++codeSize;
    }
    return Raw(LzwData(ordered, codeSize));
}

GifBuilder& GifBuilder::Trailer()
{
    return Raw({0x3B});
}

} // namespace testsupport

} // namespace animora
