/*
 * Assembles a PNG in memory by appending to one growing byte vector. Header, ImageData and End
 * each prepare their data and hand it to Chunk, which frames it with a length and a CRC and
 * returns the builder so that calls chain. The order of calls is the order in the result, and
 * neither order, count nor content of the chunks is checked.
 */
#include "support/pngbuilder.h"

#include <algorithm>

namespace animora {

namespace testsupport {

namespace {

// The CRC-32 of PNG chunks (and zlib's), bit by bit from its polynomial.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The low bit goes first because PNG uses the reflected CRC: 0xEDB88320 is the polynomial
        // 0x04C11DB7 with its bits reversed.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        // Reducing at each byte keeps both sums below 65521, so the 32-bit additions cannot
        // overflow however long the data is.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void AppendBig32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

} // namespace

PngBuilder::PngBuilder() : Data{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} {}

void PngBuilder::Big32(std::uint32_t value)
{
    AppendBig32(Data, value);
}

PngBuilder& PngBuilder::Chunk(const std::string& type, const std::vector<std::uint8_t>& data, std::uint32_t crcDelta)
{
    Big32(std::uint32_t(data.size()));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    const std::size_t start = Data.size();
    Data.insert(Data.end(), type.begin(), type.end());
    Data.insert(Data.end(), data.begin(), data.end());
    Big32(Crc32(Data.data() + start, Data.size() - start) + crcDelta);
    return *this;
}

PngBuilder& PngBuilder::Header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
                               bool interlaced)
{
    std::vector<std::uint8_t> fields;
    AppendBig32(fields, width);
    AppendBig32(fields, height);
    fields.insert(fields.end(), {depth, colorType, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    return Chunk("IHDR", fields);
}

PngBuilder& PngBuilder::ImageData(const std::vector<std::uint8_t>& rows)
{
    // zlib header (deflate, 32 KB window, no dictionary), then stored blocks of at most 65535
    // bytes, each: final flag, length, its complement, the bytes; then the Adler-32.
    std::vector<std::uint8_t> stream = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for empty rows, since a deflate stream needs a final block.
    do {
        const std::size_t length = std::min<std::size_t>(rows.size() - at, 0xFFFF);
        const bool last = at + length == rows.size();
        stream.push_back(last ? 1 : 0);
        // Lengths are little-endian here, unlike the rest of PNG: 70000 bytes give blocks of 65535
        // and 4465 (0x1171), the second written 71 11 8E EE.
        stream.insert(stream.end(), {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(~length),
                                     std::uint8_t(~length >> 8)});
        stream.insert(stream.end(), rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(at + length));
        at += length;
    } while (at < rows.size());
    AppendBig32(stream, Adler32(rows));
    return Chunk("IDAT", stream);
}

PngBuilder& PngBuilder::End()
{
    return Chunk("IEND", {});
}

} // namespace testsupport

} // namespace animora
