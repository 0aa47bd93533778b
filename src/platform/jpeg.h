// The JPEG picture: a graphic that holds the bytes of a JPEG file and decodes them with
// libjpeg-turbo when a bitmap or pixels are asked of it.
#pragma once

#include "platform/graphics.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace animora {

// The DCT scaling a JPEG picture is decoded at. Smaller scales decode much faster because whole
// frequency bands are skipped, which is what a thumbnail or a strong reduction wants.
enum class TJPEGScale { FullSize, Half, Quarter, Eighth };

// A decoded picture: Width × Height pixels, rows top to bottom, three bytes per pixel in the
// order red, green, blue, no row padding.
struct TJPEGPixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> RGB;
};

// The largest picture (in pixels, after scaling) that is decoded: the same limit as for BMP
// files, about 134 million pixels. A JPEG header can claim 65500 × 65500 pixels in a few hundred
// bytes; beyond this limit a picture is refused before any pixel memory is taken.
inline constexpr std::int64_t MaxJPEGPixels = std::int64_t(1) << 27;

// Files with more scans than this are refused ("JPEG image has more than 500 scans"): every scan
// of a progressive file walks the whole picture, so a small file with thousands of scans would
// keep the decoder busy for minutes. Real encoders write about ten.
inline constexpr int MaxJPEGScans = 500;

// Receives the warnings of a decoding, one text each (libjpeg's own, such as "Corrupt JPEG data:
// premature end of data segment"): damage that libjpeg read past, filling what it could not
// decode with grey. They are handed over once the picture is decoded. At most
// MaxJPEGWarningTexts texts are kept; one more then says how many were left out.
using TJPEGWarningHandler = std::function<void(const std::string& text)>;
inline constexpr int MaxJPEGWarningTexts = 4;

// Decodes the JPEG file in `data` at the DCT scale `scaleNum`/`scaleDenom` (libjpeg rounds it to
// the nearest supported factor n/8) into RGB pixels. Decoding uses libjpeg's defaults, as djpeg
// without options: the accurate integer inverse DCT and smooth ("fancy") chroma upsampling.
// Grayscale pictures come out with red = green = blue; CMYK and YCCK pictures are converted with their ink values
// inverted when an Adobe marker says so. Every failure is an EInvalidGraphic carrying libjpeg's own message, with two
// exceptions: memory libjpeg cannot get is EOutOfMemory, and data that ends before the picture
// is complete fails with "Premature end of JPEG file" instead of giving a grey bottom part.
// Damage that libjpeg reads past goes to `warned`. A single-scan file whose picture is complete but
// whose end marker is missing decodes without a warning.
TJPEGPixels DecodeJPEG(const std::uint8_t* data, std::size_t size, int scaleNum = 1, int scaleDenom = 1,
                       const TJPEGWarningHandler& warned = {});

class TBitmap;

class TJPEGImage : public TGraphic {
public:
    std::string ClassName() const override { return "TJPEGImage"; }

    bool Empty() const override { return Data.empty(); }
    // The size of the picture as it decodes at the current Scale, known from the header alone.
    int Width() const override;
    int Height() const override;
    // A JPEG picture cannot be resized: EInvalidGraphicOperation ("Cannot change the size of a
    // JPEG image").
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    // The size of the picture at full scale.
    int ImageWidth() const { return FullWidth; }
    int ImageHeight() const { return FullHeight; }
    // True for a picture with a single (grey) component.
    bool Grayscale() const { return IsGrayscale; }

    TJPEGScale Scale() const { return ScaleSetting; }
    void SetScale(TJPEGScale value);

    // Reads the rest of the stream as one JPEG file and checks its header (the pixels are only
    // decoded when asked for). A file whose header cannot be read fails with EInvalidGraphic and
    // libjpeg's message; the picture and the stream position are then left as they were.
    void LoadFromStream(TStream& stream) override;
    // Writes the JPEG file as it was loaded; an empty picture writes nothing.
    void SaveToStream(TStream& stream) override;

    // Decodes the picture at the current Scale.
    TJPEGPixels DecodeRGB() const;

    // The JPEG file's bytes.
    const std::vector<std::uint8_t>& Bytes() const { return Data; }

    // Decodes the picture at the current Scale into `bitmap`, which becomes a 24-bit bitmap of
    // Width × Height pixels (empty for an empty picture). When decoding fails the bitmap is left
    // empty and the failure passes on. Warnings go to `warned` (see DecodeJPEG).
    void DecodeInto(TBitmap& bitmap, const TJPEGWarningHandler& warned = {}) const;

    // Another JPEG picture is copied; nullptr empties this one.
    void Assign(const TPersistent* source) override;

    // Draws the decoded picture stretched into `rect` of the canvas.
    void Draw(TCanvas& canvas, const TRect& rect) override;

protected:
    // A bitmap receives the decoded picture (DecodeInto); other objects fail as usual.
    void AssignTo(TPersistent* dest) const override;

private:
    std::vector<std::uint8_t> Data;
    int FullWidth = 0;
    int FullHeight = 0;
    // The output size at each scale, in TJPEGScale order, as libjpeg computes it.
    int ScaledWidth[4] = {};
    int ScaledHeight[4] = {};
    bool IsGrayscale = false;
    TJPEGScale ScaleSetting = TJPEGScale::FullSize;
};

} // namespace animora
