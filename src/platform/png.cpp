#include "platform/png.h"

#include "platform/errors.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

namespace animora {

namespace {

// libpng reports failures through a callback that must not return. It keeps the message and
// jumps back into TPNGReader::Run; nothing with a destructor lives in the frames it skips, as
// libpng's own buffers are freed by the reader's destructor.
struct TPNGFailure {
    std::jmp_buf Jump;
    char Message[200] = {};
    // The first warnings libpng gave (damage it read past), and how many there were.
    char Warnings[MaxPNGWarningTexts][200] = {};
    int WarningCount = 0;
};

void OnError(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<TPNGFailure*>(png_get_error_ptr(png));
    std::strncpy(failure->Message, message, sizeof failure->Message - 1);
    std::longjmp(failure->Jump, 1);
}

// Keeps the text; it is handed on once the picture is read, outside libpng's frames.
void OnWarning(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<TPNGFailure*>(png_get_error_ptr(png));
    if (failure->WarningCount < MaxPNGWarningTexts)
        std::strncpy(failure->Warnings[failure->WarningCount], message, sizeof failure->Warnings[0] - 1);
    failure->WarningCount++;
}

struct TMemorySource {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<TMemorySource*>(png_get_io_ptr(png));
    if (count > source->Size - source->At)
        png_error(png, "Premature end of PNG file");
    std::memcpy(out, source->Data + source->At, count);
    source->At += count;
}

// One read of a PNG file from memory with libpng's classic interface: every colour type and bit
// depth is turned into 8-bit RGBA as Qt's and Pillow's readers see it (16-bit samples keep their
// upper byte; no gamma conversion).
class TPNGReader {
public:
    TPNGReader(const std::uint8_t* data, std::size_t size) : Source{data, size, 0}
    {
        if (!HasPNGSignature(data, size))
            throw EInvalidGraphic("Not a PNG file");
        Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Failure, OnError, OnWarning);
        if (Png != nullptr)
            Info = png_create_info_struct(Png);
        if (Png == nullptr || Info == nullptr)
            throw EOutOfMemory();
        png_set_read_fn(Png, &Source, ReadFromMemory);
        // Only the header, the palette, the transparency and the image data make the pixels.
        // libpng reads every other chunk it knows into a buffer of the length the chunk
        // declares, and a length beyond its limit is only a warning: a few bytes declaring a
        // 2 GB text chunk would take that memory. Skipped, such chunks are read past in small
        // pieces; the picture is the same.
        png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        static constexpr png_byte Transparency[] = {'t', 'R', 'N', 'S', '\0'};
        png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_AS_DEFAULT, Transparency, 1);
    }
    ~TPNGReader() { png_destroy_read_struct(&Png, &Info, nullptr); }
    TPNGReader(const TPNGReader&) = delete;
    TPNGReader& operator=(const TPNGReader&) = delete;

    TPNGPixels Decode()
    {
        if (!ReadInfo()) {
            if (!TooLarge)
                Fail();
            throw EInvalidGraphic("PNG image is too large (" + std::to_string(Size.Width) + " x " +
                                  std::to_string(Size.Height) + " pixels)");
        }
        TPNGPixels pixels;
        pixels.Width = Size.Width;
        pixels.Height = Size.Height;
        try {
            pixels.RGBA.resize(std::size_t(Size.Width) * std::size_t(Size.Height) * 4);
            Rows.resize(std::size_t(Size.Height));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
        for (int y = 0; y < Size.Height; ++y)
            Rows[std::size_t(y)] = pixels.RGBA.data() + std::size_t(y) * std::size_t(Size.Width) * 4;
        if (!ReadRows())
            Fail();
        return pixels;
    }

    void ReportWarnings(const TPNGWarningHandler& warned) const
    {
        if (!warned)
            return;
        for (int i = 0; i < Failure.WarningCount && i < MaxPNGWarningTexts; ++i)
            warned(std::string("PNG: ") + Failure.Warnings[i]);
        if (Failure.WarningCount > MaxPNGWarningTexts)
            warned("and " + std::to_string(Failure.WarningCount - MaxPNGWarningTexts) + " more warnings");
    }

private:
    [[noreturn]] void Fail() const { throw EInvalidGraphic(std::string("PNG: ") + Failure.Message); }

    // The header, with the transformations to 8-bit RGBA set up. False when libpng failed.
    bool ReadInfo()
    {
        if (setjmp(Failure.Jump) != 0)
            return false;
        png_read_info(Png, Info);
        const png_uint_32 width = png_get_image_width(Png, Info);
        const png_uint_32 height = png_get_image_height(Png, Info);
        Size = {int(width), int(height)};
        TooLarge = std::int64_t(width) * std::int64_t(height) > MaxPNGPixels;
        if (TooLarge)
            return false;
        png_set_expand(Png);
        png_set_strip_16(Png);
        png_set_gray_to_rgb(Png);
        png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(Png);
        png_read_update_info(Png, Info);
        return true;
    }

    bool ReadRows()
    {
        if (setjmp(Failure.Jump) != 0)
            return false;
        png_read_image(Png, Rows.data());
        return true;
    }

    TMemorySource Source;
    TPNGFailure Failure;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TPNGSize Size;
    bool TooLarge = false;
    std::vector<png_bytep> Rows;
};

} // namespace

bool HasPNGSignature(const std::uint8_t* data, std::size_t size)
{
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

TPNGSize ReadPNGSize(const std::uint8_t* data, std::size_t size)
{
    // The signature, then the IHDR chunk: length (4), "IHDR", width (4), height (4), big-endian.
    if (!HasPNGSignature(data, size))
        throw EInvalidGraphic("Not a PNG file");
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        throw EInvalidGraphic("PNG: IHDR chunk missing");
    auto big32 = [data](std::size_t at) {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
               data[at + 3];
    };
    const std::uint32_t width = big32(16);
    const std::uint32_t height = big32(20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        throw EInvalidGraphic("PNG: invalid image size");
    if (std::int64_t(width) * std::int64_t(height) > MaxPNGPixels)
        throw EInvalidGraphic("PNG image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels)");
    return {int(width), int(height)};
}

TPNGPixels DecodePNG(const std::uint8_t* data, std::size_t size, const TPNGWarningHandler& warned)
{
    // libpng passes over chunks it does not handle wherever they are, even before the header; a
    // file is only read when its header is where the size check finds it, so that what the
    // check refuses is never decoded.
    ReadPNGSize(data, size);
    TPNGReader reader(data, size);
    TPNGPixels pixels = reader.Decode();
    reader.ReportWarnings(warned);
    return pixels;
}

} // namespace animora
