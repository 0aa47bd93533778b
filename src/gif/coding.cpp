// The parts shared by both encoders: the sub-block writer, code packing and the pixel walk.
#include "gif/coding.h"
#include "gif/wire.h"

#include <cstring>
#include <iterator>

#include "platform/errors.h"

namespace animora {

// ---- TGIFStream, TGIFWriter ----

std::int64_t TGIFStream::Read(void*, std::int64_t)
{
    throw Exception(GIFMessages::InvalidStreamOperation);
}

std::int64_t TGIFStream::Write(const void*, std::int64_t)
{
    throw Exception(GIFMessages::InvalidStreamOperation);
}

std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin)
{
    throw Exception(GIFMessages::InvalidStreamOperation);
}

TGIFWriter::~TGIFWriter()
{
    // Bytes already coded still reach the target, also while a failure unwinds, so a truncated
    // stream ends with everything that was coded before the failure. A second failure here
    // cannot be thrown out of a destructor; the first one is the one the caller needs to see.
    try {
        Flush();
    } catch (...) {
    }
}

std::int64_t TGIFWriter::Write(const void* buffer, std::int64_t count)
{
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    std::int64_t left = count;
    while (left > 0) {
        std::int64_t n = std::min<std::int64_t>(left, 256 - FillPosition);
        std::memcpy(Buffer + FillPosition, from, std::size_t(n));
        FillPosition += std::int32_t(n);
        from += n;
        left -= n;
        // Marked after every copy, not once per call: bytes that follow a full block in the
        // same call must still go out when the writer is flushed.
        Dirty = true;
        if (FillPosition == 256)
            EmitBlock();
    }
    return count;
}

void TGIFWriter::EmitBlock()
{
    if (FillPosition > 0) {
        Buffer[0] = std::uint8_t(FillPosition - 1);
        std::int32_t n = FillPosition;
        // The buffer is free again before the write, so that a failed write does not leave the
        // same bytes to be written a second time by the destructor.
        FillPosition = 1;
        Dirty = false;
        Target.WriteBuffer(Buffer, n);
    }
}

// ---- TGIFEncoder ----

TGIFEncoder::~TGIFEncoder() = default;

void TGIFEncoder::Encode(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height,
                         bool interlaced, const std::uint8_t* pixels, std::int32_t colorCount)
{
    EncodeWith(stream, bitsPerPixel, width, height, interlaced, pixels, nullptr, colorCount);
}

void TGIFEncoder::Encode(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height,
                         bool interlaced, const TRowSource& rows, std::int32_t colorCount)
{
    EncodeWith(stream, bitsPerPixel, width, height, interlaced, nullptr, &rows, colorCount);
}

void TGIFEncoder::EncodeWith(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height,
                             bool interlaced, const std::uint8_t* pixels, const TRowSource* rows,
                             std::int32_t colorCount)
{
    // Pixels are bytes, so no frame needs more than 8 bits per pixel; larger values would make
    // codes wider than the 12 bits the format allows.
    if (bitsPerPixel > 8)
        throw EInvalidGraphicOperation("Bits per pixel out of range");
    Stream = &stream;
    BitsPerPixel = bitsPerPixel < 2 ? 2 : bitsPerPixel;
    Width = width;
    Height = height;
    Interlaced = interlaced;
    Pixels = pixels;
    Rows = rows;
    ColorCount = colorCount;

    InitialCodeWidth = BitsPerPixel + 1;
    // The LZW minimum code size; a short write here is not checked, as for the terminator.
    stream.Write(&BitsPerPixel, 1);

    CodeWidth = InitialCodeWidth;
    LargestCode = MaxCodeOfWidth(CodeWidth);
    ClearCode = std::int16_t(1 << BitsPerPixel);
    EndCode = std::int16_t(ClearCode + 1);
    FirstFreeCode = std::int16_t(ClearCode + 2);
    Packer = TCodePacker{0, 0, Packed};

    const bool hasPixels = (pixels != nullptr || rows != nullptr) && height > 0 && width > 0;
    RowsDone = 0;
    ReadPosition = rows != nullptr && hasPixels ? rows->Row(0) : pixels;
    PixelsLeft = RowByRow() ? width : std::int64_t(width) * height;
    CurrentRow = 0;
    Pass = 0;

    {
        TGIFWriter writer(stream);
        Writer = &writer;
        try {
            if (hasPixels)
                EncodePixels();
            PutCode(EndCode);
            FlushPacked();
        } catch (...) {
            // The bytes coded before the failure still go out, as they would have if each had
            // gone to the writer at once. A write failure while doing so is the one to report:
            // writing bytes one at a time would have met it first.
            try {
                FlushPacked();
            } catch (...) {
                Writer = nullptr;
                throw;
            }
            Writer = nullptr;
            throw;
        }
        writer.Flush();
        Writer = nullptr;
    }

    const std::uint8_t terminator = 0;
    stream.Write(&terminator, 1);
}

void TGIFEncoder::PutCode(std::int32_t code)
{
    Packer.Put(std::uint32_t(code), CodeWidth);
    if (code == EndCode)
        Packer.PadToByte();
    FlushPackedIfFull();
}

void TGIFEncoder::FlushPacked()
{
    const std::int64_t count = Packer.Next - Packed;
    // Emptied before the write, so that bytes a failed write took are not written again.
    Packer.Next = Packed;
    if (count > 0)
        Writer->Write(Packed, count);
}

void TGIFEncoder::Restart()
{
    ClearPending = true;
    PutCode(ClearCode);
}

void TGIFEncoder::FailColorNotInTable()
{
    throw GIFException(GIFMessages::ColorNotInTable);
}

bool TGIFEncoder::NextRow()
{
    PixelsLeft = Width;
    ++RowsDone;
    if (Interlaced) {
        // Rows go out pass by pass. A pass whose first row lies beyond the frame is skipped.
        constexpr std::int32_t LastPass = std::int32_t(std::size(GIFWire::InterlacePasses)) - 1;
        CurrentRow += GIFWire::InterlacePasses[Pass].Step;
        while (CurrentRow >= Height && Pass < LastPass) {
            ++Pass;
            CurrentRow = GIFWire::InterlacePasses[Pass].FirstRow;
        }
    } else {
        ++CurrentRow;
    }
    if (CurrentRow >= Height)
        return false;
    ReadPosition = Rows != nullptr ? Rows->Row(CurrentRow) : Pixels + std::int64_t(CurrentRow) * Width;
    return true;
}

std::int64_t TGIFEncoder::FillToEnd() const
{
    if (Rows == nullptr || !Rows->FillFrom || Rows->Fill >= ColorCount || !Rows->FillFrom(CurrentRow))
        return 0;
    return std::int64_t(Height - RowsDone) * Width;
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TCodingMethod method)
{
    if (method == TCodingMethod::RunLengthCoding)
        return std::make_unique<TRLEEncoder>();
    return std::make_unique<TLZWEncoder>();
}

} // namespace animora
