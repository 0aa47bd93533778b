#include "app/prepare.h"

#include "app/project.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/bmp.h"
#include "platform/jpeg.h"
#include "platform/pipeline.h"
#include "platform/resample.h"
#include "platform/streams.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace {

std::string LowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The JPEG reader decodes at most MaxJPEGPixels after scaling; a picture beyond that at full size
// is refused with the reader's own words before anything chooses a smaller scale for it, so a
// header of a few bytes never costs a reduced decode of billions of pixels.
void CheckJpegSize(const TJPEGImage& jpeg)
{
    const std::int64_t width = jpeg.ImageWidth();
    const std::int64_t height = jpeg.ImageHeight();
    if (width * height > MaxJPEGPixels)
        throw EInvalidGraphic("JPEG image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels)");
}

// Decodes a JPEG file into `bitmap` (see DecodePicture for the scale).
void DecodeJpegInto(const std::string& path, TBitmap& bitmap, int fitWidth, int fitHeight)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    CheckJpegSize(jpeg);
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
    // The rows come from the decoder as the bitmap stores them (blue, green, red).
    jpeg.DecodeInto(bitmap);
}

} // namespace

std::string PictureErrorText(const std::string& path, const std::string& message)
{
    if (message.find("\"" + path + "\"") != std::string::npos)
        return message;
    return "Cannot read \"" + path + "\": " + message;
}

TPictureSize CheckPicture(const std::string& path)
{
    auto refuse = [&](const std::string& reason) { throw Exception(PictureErrorText(path, reason)); };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        refuse("it is a folder, not a picture");
    if (!S_ISREG(info.st_mode))
        refuse("it is not a regular file");

    std::uint8_t head[256] = {};
    std::int64_t got = 0;
    {
        TFileStream stream(path, TFileMode::OpenRead);
        got = stream.Read(head, sizeof head);
    }
    const std::string readable = "; Animora reads BMP and JPEG pictures (.bmp, .jpg, .jpeg)";
    try {
        if (got >= 2 && head[0] == 'B' && head[1] == 'M') {
            const TBmpHeaderSize size = ReadBmpHeader(head, std::size_t(got));
            return {size.Width, size.Height};
        }
        if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
            TJPEGImage jpeg;
            jpeg.LoadFromFile(path);
            CheckJpegSize(jpeg);
            return {jpeg.ImageWidth(), jpeg.ImageHeight()};
        }
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(path, error.Message));
    } catch (const Exception& error) {
        refuse(error.Message);
    }
    if (got == 0)
        refuse("the file is empty" + readable);
    struct Known {
        const char* Signature;
        const char* Kind;
    };
    for (const Known known : {Known{"\x89PNG", "a PNG picture"}, Known{"GIF8", "a GIF picture"}}) {
        const std::size_t n = std::strlen(known.Signature);
        if (std::size_t(got) >= n && std::memcmp(head, known.Signature, n) == 0)
            refuse(std::string("it is ") + known.Kind + readable);
    }
    refuse("it is neither a BMP nor a JPEG picture" + readable);
    return {};
}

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
    auto bitmap = std::make_unique<TBitmap>();
    if (DetectPictureKind(path) == TPictureKind::Jpeg)
        DecodeJpegInto(path, *bitmap, fitWidth, fitHeight);
    else
        bitmap->LoadFromFile(path);
    return bitmap;
}

TPictureSize ReadPictureSize(const std::string& path)
{
    if (DetectPictureKind(path) == TPictureKind::Jpeg) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        CheckJpegSize(jpeg);
        return {jpeg.ImageWidth(), jpeg.ImageHeight()};
    }
    std::unique_ptr<TBitmap> bitmap = DecodePicture(path);
    return {bitmap->Width(), bitmap->Height()};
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

namespace {

// Where a picture of `source` size goes on an output of `target` size to fit it as `fit` asks:
// for Contain the rectangle of the output it fills, for Cover the rectangle of the picture that
// is kept. The other side of each is the whole output or the whole picture. Sizes are rounded to
// the nearest pixel and never below 1; the rectangles are centred (an odd pixel left over goes
// to the right or bottom).
TRect FitRect(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, TFitMode fit)
{
    // Compare the aspect ratios without division: source wider than target or not.
    const bool wider = std::int64_t(sourceWidth) * targetHeight > std::int64_t(targetWidth) * sourceHeight;
    auto scaled = [](int a, int b, int c) { return int(std::max<std::int64_t>(1, (std::int64_t(a) * b + c / 2) / c)); };
    auto centred = [](int outerWidth, int outerHeight, int width, int height) {
        const int left = (outerWidth - width) / 2, top = (outerHeight - height) / 2;
        return TRect{left, top, left + width, top + height};
    };
    if (fit == TFitMode::Contain) {
        if (wider)
            return centred(targetWidth, targetHeight, targetWidth,
                           std::min(targetHeight, scaled(targetWidth, sourceHeight, sourceWidth)));
        return centred(targetWidth, targetHeight, std::min(targetWidth, scaled(targetHeight, sourceWidth, sourceHeight)),
                       targetHeight);
    }
    if (wider)
        return centred(sourceWidth, sourceHeight, std::min(sourceWidth, scaled(sourceHeight, targetWidth, targetHeight)),
                       sourceHeight);
    return centred(sourceWidth, sourceHeight, sourceWidth,
                   std::min(sourceHeight, scaled(sourceWidth, targetHeight, targetWidth)));
}

// A 24-bit copy of part of a picture.
std::unique_ptr<TBitmap> CroppedCopy(TBitmap& picture, const TRect& part)
{
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    auto crop = std::make_unique<TBitmap>(part.Width(), part.Height(), TPixelFormat::pf24bit);
    for (int y = 0; y < part.Height(); ++y)
        std::memcpy(crop->ScanLine(y), static_cast<const std::uint8_t*>(picture.ScanLine(part.Top + y)) + part.Left * 3,
                    std::size_t(part.Width()) * 3);
    return crop;
}

} // namespace

TFrameMaker::TFrameMaker(int width, int height, TOutputQuality quality, TFitMode fit)
    : Width(width), Height(height), Quality(quality), Fit(fit)
{
}

void TFrameMaker::Decode(const std::string& path, int fitWidth, int fitHeight)
{
    if (DetectPictureKind(path) == TPictureKind::Jpeg)
        DecodeJpegInto(path, Decoded, fitWidth, fitHeight);
    else
        Decoded.LoadFromFile(path);
}

void TFrameMaker::Stretch(TBitmap& picture, TBitmap& target)
{
    if (Quality == TOutputQuality::Best) {
        picture.SetPixelFormat(TPixelFormat::pf24bit);
        Lanczos.Stretch(picture, target);
    } else if (picture.PixelFormat() == TPixelFormat::pf24bit && !picture.Transparent() &&
               target.PixelFormat() == TPixelFormat::pf24bit) {
        // An opaque 24-bit picture (every JPEG) takes the direct way; anything else the
        // canvas's, which gives the same pixels for those.
        Box.Stretch(picture, target);
    } else {
        target.Canvas().StretchDraw(TRect{0, 0, target.Width(), target.Height()}, picture);
    }
}

void TFrameMaker::Make(const std::string& path, TBitmap& frame)
{
    if (frame.PixelFormat() != TPixelFormat::pf24bit || frame.Width() != Width || frame.Height() != Height) {
        frame.Assign(nullptr);
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(Width, Height);
    }
    try {
        // The sharper path leaves the resampler at least a 1.5-fold reduction: libjpeg's
        // scaled decoding is soft, and measured against a Lanczos resize of the full
        // picture it costs photos 2 dB when it does all of the shrinking.
        if (Quality == TOutputQuality::Best)
            Decode(path, int((std::int64_t(Width) * 3 + 1) / 2), int((std::int64_t(Height) * 3 + 1) / 2));
        else
            Decode(path, Width, Height);
        // Covering keeps the middle of the picture in the output's proportions, and then
        // stretches as usual; containing stretches the whole picture into a smaller frame on
        // black. Stretching and covering cover the whole frame.
        if (Fit == TFitMode::Cover) {
            std::unique_ptr<TBitmap> middle =
                CroppedCopy(Decoded, FitRect(Decoded.Width(), Decoded.Height(), Width, Height, TFitMode::Cover));
            Stretch(*middle, frame);
        } else if (Fit == TFitMode::Contain) {
            const TRect place = FitRect(Decoded.Width(), Decoded.Height(), Width, Height, TFitMode::Contain);
            TBitmap inner(place.Width(), place.Height(), TPixelFormat::pf24bit);
            Stretch(Decoded, inner);
            frame.Canvas().Brush.Style = TBrushStyle::bsSolid;
            frame.Canvas().Brush.Color = RGBColor(0, 0, 0);
            frame.Canvas().FillRect(TRect{0, 0, Width, Height});
            frame.Canvas().Draw(place.Left, place.Top, inner);
        } else {
            Stretch(Decoded, frame);
        }
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(path, error.Message));
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(path, error.Message));
    }
}

void TFramePreparation::Prepare(const std::vector<std::string>& paths, const std::string& widthText,
                                const std::string& heightText, const TPreparationProgress& progress,
                                TOutputQuality quality, TFitMode fit, int workers)
{
    // Not a number: the conversion error; a number out of range: the range.
    StrToInt(widthText);
    StrToInt(heightText);
    const int width = OutputSizeFromField(widthText, "width");
    const int height = OutputSizeFromField(heightText, "height");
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
        PreparedFit = fit;

        // Every frame is made on a worker, straight into the bitmap that is kept; each picture
        // covers its frame completely. The progress follows the frames in order.
        std::vector<std::unique_ptr<TBitmap>> frames(paths.size());
        std::vector<std::unique_ptr<TFrameMaker>> makers;
        const int count = int(paths.size());
        if (workers <= 0)
            workers = DefaultWorkerCount();
        const int window = 2 * std::max(1, std::min(workers, count));
        for (int i = 0; i < window; ++i)
            makers.push_back(std::make_unique<TFrameMaker>(width, height, quality, fit));
        const int step = ProgressStep(PreparedCount);
        int position = 0;
        RunOrderedPipeline(
            count,
            {TPipelineStage{[&](int item, int slot) {
                 auto frame = std::make_unique<TBitmap>();
                 makers[std::size_t(slot)]->Make(paths[std::size_t(item)], *frame);
                 frames[std::size_t(item)] = std::move(frame);
             }}},
            [&](int item, int) {
                PreparedFrames.push_back(std::move(frames[std::size_t(item)]));
                ++done;
                position += step;
                report(position);
            },
            workers, window);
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
                                const std::string& heightText, TOutputQuality quality, TFitMode fit) const
{
    if (!Valid || quality != PreparedQuality || fit != PreparedFit)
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
