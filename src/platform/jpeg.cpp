#include "platform/jpeg.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace animora {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return. We leave libjpeg
// with longjmp back into the guarded call below and throw from there, so that no C++ exception
// ever travels through libjpeg's C frames. Between setjmp and longjmp only libjpeg's frames and
// trivially destructible locals of ours are skipped, which keeps the jump well defined.
struct ErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool OutOfMemory;
    bool EndTolerated; // see EmitMessage
    bool DataEnded;
    // The texts of the first warnings (damage libjpeg read past), and how many there were.
    char Warnings[MaxJPEGWarningTexts][JMSG_LENGTH_MAX];
    int WarningCount;
};

// The picture must decode within this much of libjpeg's own working memory; the largest picture
// we accept needs about 1.1 GiB of coefficients when it is a progressive CMYK file without
// subsampling. A header that asks for more fails with libjpeg's "Backing store not supported".
constexpr long MaxLibjpegMemory = 2048L * 1024 * 1024;

[[noreturn]] void Fail(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->Jump, 1);
}

void ErrorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->Message);
    manager->OutOfMemory = info->err->msg_code == JERR_OUT_OF_MEMORY;
    Fail(info);
}

// Fails with libjpeg's own text for `code`.
[[noreturn]] void FailWith(j_common_ptr info, int code)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->msg_code = code;
    (*info->err->format_message)(info, manager->Message);
    manager->OutOfMemory = false;
    Fail(info);
}

// Warnings (damage libjpeg reads past, such as "Corrupt JPEG data: premature end of data segment",
// after which it fills with grey) are kept for the caller, with one exception: libjpeg only warns
// when the data ends before the picture is complete and then fills the rest with grey. A
// truncated file is a damaged file, so that warning ends the decoding as an error.
//
// One ending is harmless: a single-scan Huffman-coded file whose last scan is complete but whose
// end marker is missing. The Huffman decoder reads a few bytes ahead of what it needs, so it meets
// the end of the data there too. In that phase (EndTolerated) the end is only noted; if the decoder
// then really lacks bits, it warns again (its data segment ended early) and that warning is the
// error. Progressive, multi-scan and arithmetic-coded files get no such leniency: a file cut between
// two scans cannot be told from one without its end marker, and the arithmetic decoder pads
// missing data silently.
void EmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        if (!manager->EndTolerated)
            FailWith(info, JWRN_JPEG_EOF);
        manager->DataEnded = true;
    } else if (manager->DataEnded) {
        FailWith(info, JWRN_JPEG_EOF);
    } else {
        if (manager->WarningCount < MaxJPEGWarningTexts)
            (*info->err->format_message)(info, manager->Warnings[manager->WarningCount]);
        manager->WarningCount++;
    }
    info->err->num_warnings++;
}

void OutputMessage(j_common_ptr) {}

// Called by libjpeg between rows and while it takes in the scans of a multi-scan file.
void MonitorProgress(j_common_ptr info)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxJPEGScans) {
        auto* manager = reinterpret_cast<ErrorManager*>(info->err);
        std::snprintf(manager->Message, sizeof manager->Message, "JPEG image has more than %d scans", MaxJPEGScans);
        manager->OutOfMemory = false;
        Fail(info);
    }
}

// One libjpeg decompressor over a block of memory, destroyed with its owner.
class Decompressor {
public:
    Decompressor(const std::uint8_t* data, std::size_t size)
    {
        std::memset(&Info, 0, sizeof Info);
        std::memset(&Errors, 0, sizeof Errors);
        Info.err = jpeg_std_error(&Errors.Pub);
        Errors.Pub.error_exit = ErrorExit;
        Errors.Pub.emit_message = EmitMessage;
        Errors.Pub.output_message = OutputMessage;
        Progress.progress_monitor = MonitorProgress;
        try {
            Guarded([&] {
                jpeg_create_decompress(&Info);
                Info.mem->max_memory_to_use = MaxLibjpegMemory;
                Info.progress = &Progress;
                jpeg_mem_src(&Info, data, static_cast<unsigned long>(size));
                jpeg_read_header(&Info, TRUE);
            });
        } catch (...) {
            // The destructor does not run for a constructor that fails.
            jpeg_destroy_decompress(&Info);
            throw;
        }
    }
    ~Decompressor() { jpeg_destroy_decompress(&Info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Runs `body`, which calls into libjpeg, and turns a libjpeg failure into an exception.
    // The body must not create objects with destructors that would be live during a libjpeg call.
    template <typename F>
    void Guarded(F&& body)
    {
        if (setjmp(Errors.Jump) != 0) {
            if (Errors.OutOfMemory)
                throw EOutOfMemory();
            throw EInvalidGraphic(Errors.Message);
        }
        body();
    }

    // Sets the DCT scale and computes the output size; the caller has read the header.
    void SetScale(int scaleNum, int scaleDenom)
    {
        Guarded([&] {
            Info.scale_num = static_cast<unsigned int>(scaleNum);
            Info.scale_denom = static_cast<unsigned int>(scaleDenom);
            jpeg_calc_output_dimensions(&Info);
        });
    }

    // Hands the warnings met so far to `warned`, one text each; beyond the first few, one more
    // text says how many were left out.
    void ReportWarnings(const TJPEGWarningHandler& warned) const
    {
        if (!warned)
            return;
        for (int i = 0; i < Errors.WarningCount && i < MaxJPEGWarningTexts; ++i)
            warned(Errors.Warnings[i]);
        if (Errors.WarningCount > MaxJPEGWarningTexts)
            warned("and " + std::to_string(Errors.WarningCount - MaxJPEGWarningTexts) + " more warnings");
    }

    // Lets a missing end marker pass while the rows of a single-scan Huffman file are read.
    void TolerateMissingEndMarker()
    {
        Errors.EndTolerated = !Info.progressive_mode && !Info.arith_code && !jpeg_has_multiple_scans(&Info);
    }

    jpeg_decompress_struct Info;

private:
    ErrorManager Errors;
    jpeg_progress_mgr Progress{};
};

struct HeaderFacts {
    int FullWidth = 0;
    int FullHeight = 0;
    int ScaledWidth[4] = {};
    int ScaledHeight[4] = {};
    bool Grayscale = false;
};

constexpr int ScaleDenominator(TJPEGScale scale)
{
    switch (scale) {
    case TJPEGScale::FullSize: return 1;
    case TJPEGScale::Half: return 2;
    case TJPEGScale::Quarter: return 4;
    case TJPEGScale::Eighth: return 8;
    }
    return 1;
}

HeaderFacts ReadHeader(const std::uint8_t* data, std::size_t size)
{
    Decompressor decompressor(data, size);
    HeaderFacts facts;
    facts.FullWidth = int(decompressor.Info.image_width);
    facts.FullHeight = int(decompressor.Info.image_height);
    facts.Grayscale = decompressor.Info.num_components == 1;
    for (TJPEGScale scale : {TJPEGScale::FullSize, TJPEGScale::Half, TJPEGScale::Quarter, TJPEGScale::Eighth}) {
        decompressor.SetScale(1, ScaleDenominator(scale));
        facts.ScaledWidth[int(scale)] = int(decompressor.Info.output_width);
        facts.ScaledHeight[int(scale)] = int(decompressor.Info.output_height);
    }
    return facts;
}

// Ink values to screen colour. With an Adobe marker the file holds 255 − ink (the convention of
// the program that introduced CMYK JPEGs), so a stored value is already the share of light that
// passes; without it the stored values are the inks themselves.
inline std::uint8_t InkToLight(unsigned colorant, unsigned black)
{
    return std::uint8_t((colorant * black + 127) / 255);
}

// A row of `width` CMYK pixels (four bytes each, stored as inks or, `inverted`, as 255 − ink)
// to screen colours, three bytes a pixel with red at `red` and blue at the other end.
void InksToColors(const std::uint8_t* inks, int width, bool inverted, int red, std::uint8_t* out)
{
    const int blue = 2 - red;
    for (int x = 0; x < width; ++x) {
        unsigned c = inks[x * 4], m = inks[x * 4 + 1], y = inks[x * 4 + 2], k = inks[x * 4 + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x * 3 + red] = InkToLight(c, k);
        out[x * 3 + 1] = InkToLight(m, k);
        out[x * 3 + blue] = InkToLight(y, k);
    }
}

} // namespace

namespace {

// The channel order rows are delivered in.
enum class TRowOrder { RGB, BGR };

// Decodes the file and delivers its rows: `prepare(width, height)` is called once the output size
// is known and checked, then `row(y)` must give the address where row y (width × 3 bytes in
// `order`) goes. Both run outside libjpeg's frames, so they may throw.
template <typename Prepare, typename Row>
void DecodeRows(const std::uint8_t* data, std::size_t size, int scaleNum, int scaleDenom, TRowOrder order,
                const TJPEGWarningHandler& warned, Prepare&& prepare, Row&& row)
{
    Decompressor decompressor(data, size);
    jpeg_decompress_struct& info = decompressor.Info;

    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = info.saw_Adobe_marker != FALSE;
    decompressor.Guarded([&] {
        info.scale_num = static_cast<unsigned int>(scaleNum);
        info.scale_denom = static_cast<unsigned int>(scaleDenom);
        // libjpeg's own defaults: the accurate integer DCT and smooth ("fancy") chroma
        // upsampling, so colour edges of 4:2:0 and 4:2:2 pictures come out as libjpeg means them.
        info.dct_method = JDCT_ISLOW;
        info.do_fancy_upsampling = TRUE;
        info.out_color_space = inks ? JCS_CMYK : order == TRowOrder::RGB ? JCS_RGB : JCS_EXT_BGR;
        jpeg_calc_output_dimensions(&info);
    });
    if (std::int64_t(info.output_width) * info.output_height > MaxJPEGPixels)
        throw EInvalidGraphic("JPEG image is too large (" + std::to_string(info.output_width) + " x " +
                              std::to_string(info.output_height) + " pixels)");

    // Starting takes in every scan of a progressive or multi-scan file and sets up libjpeg's own
    // buffers, so damaged data and impossible memory demands fail here, before our pixel memory
    // is taken.
    decompressor.Guarded([&] {
        jpeg_start_decompress(&info);
        decompressor.TolerateMissingEndMarker();
    });
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    prepare(width, height);
    std::vector<std::uint8_t> inkRow;
    if (inks)
        GuardAllocation([&] { inkRow.resize(std::size_t(width) * 4); });
    // Where red goes in an output pixel.
    const int red = order == TRowOrder::RGB ? 0 : 2;

    decompressor.Guarded([&] {
        while (info.output_scanline < info.output_height) {
            std::uint8_t* out = row(int(info.output_scanline));
            JSAMPROW samples = inks ? inkRow.data() : out;
            // A memory source never suspends, so every call delivers a row.
            if (jpeg_read_scanlines(&info, &samples, 1) != 1)
                break;
            if (inks) {
                InksToColors(inkRow.data(), width, inverted, red, out);
            }
        }
        // The picture is complete here. Whatever follows its last scan (usually only the end
        // marker) is not needed, so the decoder is released without reading it.
    });
    if (info.output_scanline < info.output_height)
        throw EInvalidGraphic("Premature end of JPEG file");
    decompressor.ReportWarnings(warned);
}

} // namespace

TJPEGPixels DecodeJPEG(const std::uint8_t* data, std::size_t size, int scaleNum, int scaleDenom,
                       const TJPEGWarningHandler& warned)
{
    TJPEGPixels pixels;
    DecodeRows(
        data, size, scaleNum, scaleDenom, TRowOrder::RGB, warned,
        [&](int width, int height) {
            pixels.Width = width;
            pixels.Height = height;
            GuardAllocation([&] { pixels.RGB.resize(std::size_t(width) * height * 3); });
        },
        [&](int y) { return pixels.RGB.data() + std::size_t(y) * pixels.Width * 3; });
    return pixels;
}

int TJPEGImage::Width() const
{
    return ScaledWidth[int(ScaleSetting)];
}
int TJPEGImage::Height() const
{
    return ScaledHeight[int(ScaleSetting)];
}

void TJPEGImage::SetWidth(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetHeight(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetScale(TJPEGScale value)
{
    if (value != ScaleSetting) {
        ScaleSetting = value;
        Changed(this);
    }
}

void TJPEGImage::LoadFromStream(TStream& stream)
{
    const std::int64_t start = stream.Position();
    try {
        std::vector<std::uint8_t> bytes = stream.ReadToEnd();
        HeaderFacts facts = ReadHeader(bytes.data(), bytes.size());
        Data = std::move(bytes);
        FullWidth = facts.FullWidth;
        FullHeight = facts.FullHeight;
        std::memcpy(ScaledWidth, facts.ScaledWidth, sizeof ScaledWidth);
        std::memcpy(ScaledHeight, facts.ScaledHeight, sizeof ScaledHeight);
        IsGrayscale = facts.Grayscale;
    } catch (...) {
        stream.SetPosition(start);
        throw;
    }
    Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    stream.WriteBuffer(Data.data(), std::int64_t(Data.size()));
}

TJPEGPixels TJPEGImage::DecodeRGB() const
{
    if (Data.empty())
        return {};
    return DecodeJPEG(Data.data(), Data.size(), 1, ScaleDenominator(ScaleSetting));
}

void TJPEGImage::Assign(const TPersistent* source)
{
    if (source == nullptr) {
        Data.clear();
        FullWidth = FullHeight = 0;
        std::memset(ScaledWidth, 0, sizeof ScaledWidth);
        std::memset(ScaledHeight, 0, sizeof ScaledHeight);
        IsGrayscale = false;
        Changed(this);
        return;
    }
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
        if (jpeg == this)
            return;
        Data = jpeg->Data;
        FullWidth = jpeg->FullWidth;
        FullHeight = jpeg->FullHeight;
        std::memcpy(ScaledWidth, jpeg->ScaledWidth, sizeof ScaledWidth);
        std::memcpy(ScaledHeight, jpeg->ScaledHeight, sizeof ScaledHeight);
        IsGrayscale = jpeg->IsGrayscale;
        ScaleSetting = jpeg->ScaleSetting;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TJPEGImage::DecodeInto(TBitmap& bitmap, const TJPEGWarningHandler& warned) const
{
    // A 24-bit bitmap of the decoded size keeps its memory, as every pixel is written anew: a
    // run of pictures decoded into one bitmap takes its memory once.
    if (!Data.empty() && bitmap.PixelFormat() == TPixelFormat::pf24bit && bitmap.Width() == Width() &&
        bitmap.Height() == Height())
        bitmap.SetPalette(static_cast<const TPalette*>(nullptr));
    else
        bitmap.Assign(nullptr);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetAlphaFormat(TAlphaFormat::afIgnored);
    bitmap.SetTransparent(false);
    if (Data.empty())
        return;
    try {
        // The rows go straight into the bitmap, whose 24-bit pixels are blue, green, red.
        DecodeRows(
            Data.data(), Data.size(), 1, ScaleDenominator(ScaleSetting), TRowOrder::BGR, warned,
            [&](int width, int height) { bitmap.SetSize(width, height); },
            [&](int y) { return static_cast<std::uint8_t*>(bitmap.ScanLine(y)); });
    } catch (...) {
        // No half-decoded picture is left behind.
        bitmap.Assign(nullptr);
        throw;
    }
    bitmap.NotifyChanged();
}

void TJPEGImage::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        DecodeInto(*bitmap);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Data.empty())
        return;
    TBitmap picture;
    DecodeInto(picture);
    canvas.StretchDraw(rect, picture);
}

} // namespace animora
