#include "app/prepare.h"

#include "app/project.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/resample.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace {

std::string LowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::unique_ptr<TBitmap> DecodeJpeg(const std::string& path, int fitWidth, int fitHeight)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    if (fitWidth > 0 && fitHeight > 0) {
        // The smallest scale that still has at least the output's pixels in both directions:
        // the stretch afterwards only shrinks, so nothing is lost that the output could show.
        for (TJPEGScale scale : {TJPEGScale::Eighth, TJPEGScale::Quarter, TJPEGScale::Half}) {
            jpeg.SetScale(scale);
            if (jpeg.Width() >= fitWidth && jpeg.Height() >= fitHeight)
                break;
            jpeg.SetScale(TJPEGScale::FullSize);
        }
    }
    TJPEGPixels pixels = jpeg.DecodeRGB();
    auto bitmap = std::make_unique<TBitmap>(pixels.Width, pixels.Height, TPixelFormat::pf24bit);
    for (int y = 0; y < pixels.Height; ++y) {
        const std::uint8_t* in = pixels.RGB.data() + std::size_t(y) * std::size_t(pixels.Width) * 3;
        auto* out = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < pixels.Width; ++x) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            in += 3;
            out += 3;
        }
    }
    return bitmap;
}

} // namespace

TPictureKind DetectPictureKind(const std::string& path)
{
    unsigned char head[3] = {};
    std::ifstream in(path, std::ios::binary);
    if (in.read(reinterpret_cast<char*>(head), sizeof head)) {
        if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
            return TPictureKind::Jpeg;
        if (head[0] == 'B' && head[1] == 'M')
            return TPictureKind::Bitmap;
    }
    // The content gave no answer (a damaged or missing file): the extension decides, so that
    // the error the user sees comes from the reader the file claims to need.
    const std::string ext = LowerExtension(path);
    if (ext == ".jpg" || ext == ".jpeg")
        return TPictureKind::Jpeg;
    if (ext == ".bmp")
        return TPictureKind::Bitmap;
    return TPictureKind::Unknown;
}

std::unique_ptr<TBitmap> DecodePicture(const std::string& path, int fitWidth, int fitHeight)
{
    if (DetectPictureKind(path) == TPictureKind::Jpeg)
        return DecodeJpeg(path, fitWidth, fitHeight);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(path);
    return bitmap;
}

TPictureSize ReadPictureSize(const std::string& path)
{
    if (DetectPictureKind(path) == TPictureKind::Jpeg) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        return {jpeg.ImageWidth(), jpeg.ImageHeight()};
    }
    std::unique_ptr<TBitmap> bitmap = DecodePicture(path);
    return {bitmap->Width(), bitmap->Height()};
}

const char* QualityName(TOutputQuality quality)
{
    return quality == TOutputQuality::Best ? "best" : "standard";
}

bool QualityFromName(const std::string& name, TOutputQuality& quality)
{
    for (TOutputQuality q : {TOutputQuality::Standard, TOutputQuality::Best})
        if (name == QualityName(q)) {
            quality = q;
            return true;
        }
    return false;
}

int TFramePreparation::ProgressStep(int count)
{
    if (count <= 0)
        return 0;
    return int(RoundHalfEven(100.0L / count));
}

std::vector<TFramePreparation::TSourceStamp> TFramePreparation::StampsOf(const std::vector<std::string>& paths)
{
    std::vector<TSourceStamp> stamps;
    for (const std::string& path : paths) {
        TSourceStamp stamp;
        stamp.Path = path;
        std::error_code ignored;
        stamp.Modified = std::filesystem::last_write_time(path, ignored);
        stamp.Size = std::filesystem::file_size(path, ignored);
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

void TFramePreparation::Prepare(const std::vector<std::string>& paths, const std::string& widthText,
                                const std::string& heightText, const TPreparationProgress& progress,
                                TOutputQuality quality)
{
    const int width = StrToInt(widthText);
    const int height = StrToInt(heightText);
    int done = 0;
    auto report = [&](int position) {
        if (progress)
            progress(position, done);
    };

    try {
        Valid = false;
        OutputWidth = width;
        OutputHeight = height;
        PreparedCount = int(paths.size());
        PreparedFrames.clear();
        PreparedFrom = StampsOf(paths);
        PreparedQuality = quality;

        // One working bitmap for all pictures: each picture covers it completely, so nothing of
        // one picture shows through in the next frame.
        TBitmap working(width, height, TPixelFormat::pf24bit);
        const TRect whole{0, 0, width, height};
        const int step = ProgressStep(PreparedCount);
        int position = 0;
        for (const std::string& path : paths) {
            // The sharper path leaves the resampler at least a 1.5-fold reduction: libjpeg's
            // scaled decoding is soft, and measured against a Lanczos resize of the full picture
            // it costs photos 2 dB when it does all of the shrinking.
            std::unique_ptr<TBitmap> picture =
                quality == TOutputQuality::Best
                    ? DecodePicture(path, int((std::int64_t(width) * 3 + 1) / 2), int((std::int64_t(height) * 3 + 1) / 2))
                    : DecodePicture(path, width, height);
            if (quality == TOutputQuality::Best) {
                picture->SetPixelFormat(TPixelFormat::pf24bit);
                StretchLanczos(*picture, working);
            } else {
                working.Canvas().StretchDraw(whole, *picture);
            }
            auto frame = std::make_unique<TBitmap>();
            frame->Assign(&working);
            PreparedFrames.push_back(std::move(frame));
            ++done;
            position += step;
            report(position);
        }
        Valid = true;
        report(100);
        report(0);
    } catch (...) {
        PreparedFrames.clear();
        PreparedCount = 0;
        PreparedFrom.clear();
        Valid = false;
        report(0);
        throw;
    }
}

bool TFramePreparation::Matches(const std::vector<std::string>& paths, const std::string& widthText,
                                const std::string& heightText, TOutputQuality quality) const
{
    if (!Valid || quality != PreparedQuality)
        return false;
    try {
        if (StrToInt(widthText) != OutputWidth || StrToInt(heightText) != OutputHeight)
            return false;
    } catch (const EConvertError&) {
        return false;
    }
    return int(paths.size()) == PreparedCount && StampsOf(paths) == PreparedFrom;
}

void TFramePreparation::Release()
{
    PreparedFrames.clear();
    PreparedFrom.clear();
    Valid = false;
}
