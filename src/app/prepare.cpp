#include "app/prepare.h"

#include "app/project.h"
#include "platform/bmp.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/pipeline.h"
#include "platform/resample.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace animora {

namespace {

std::atomic<bool> AutoRotate{true};
std::atomic<TPictureWarningPolicy> WarningPolicy{TPictureWarningPolicy::Report};
std::mutex ClipRangeLock;
TClipRange ClipRange;
// The clips with a range of their own, by path.
std::map<std::string, TClipRange> OwnClipRanges;

} // namespace

void SetAutoRotatePictures(bool on)
{
    AutoRotate = on;
}
bool AutoRotatePictures()
{
    return AutoRotate.load();
}

void SetPictureWarningPolicy(TPictureWarningPolicy policy)
{
    WarningPolicy = policy;
}

void SetClipRange(const TClipRange& range)
{
    const std::lock_guard lock(ClipRangeLock);
    ClipRange = range;
}

TClipRange CurrentClipRange()
{
    const std::lock_guard lock(ClipRangeLock);
    return ClipRange;
}

void SetClipRangeOf(const std::string& path, const std::optional<TClipRange>& range)
{
    const std::lock_guard lock(ClipRangeLock);
    if (range)
        OwnClipRanges[path] = *range;
    else
        OwnClipRanges.erase(path);
}

TClipRange ClipRangeOf(const std::string& path)
{
    const std::lock_guard lock(ClipRangeLock);
    const auto own = OwnClipRanges.find(path);
    return own != OwnClipRanges.end() ? own->second : ClipRange;
}

bool HasOwnClipRange(const std::string& path)
{
    const std::lock_guard lock(ClipRangeLock);
    return OwnClipRanges.count(path) > 0;
}

TPictureDecoding PictureDecodingOf(const std::string& path, int fitWidth, int fitHeight)
{
    TPictureDecoding decoding = CurrentPictureDecoding(fitWidth, fitHeight);
    decoding.Clip = ClipRangeOf(path);
    return decoding;
}

TPictureDecoding CurrentPictureDecoding(int fitWidth, int fitHeight)
{
    TPictureDecoding decoding;
    decoding.FitWidth = fitWidth;
    decoding.FitHeight = fitHeight;
    decoding.AutoRotate = AutoRotatePictures();
    decoding.Warnings = WarningPolicy.load();
    decoding.Clip = CurrentClipRange();
    return decoding;
}

std::string PictureErrorText(const std::string& path, const std::string& message)
{
    if (message.find("\"" + path + "\"") != std::string::npos)
        return message;
    return "Cannot read \"" + path + "\": " + message;
}

TPictureSize CheckPicture(const std::string& path)
{
    return CheckPictureKind(path).Size;
}

TCheckedPicture CheckPictureKind(const std::string& path)
{
    return CheckPictureFile(path, PictureDecodingOf(path));
}

TPictureKind DetectPictureKind(const std::string& path)
{
    return SniffPictureFile(path).Kind;
}

std::unique_ptr<TBitmap> DecodePicture(const std::string& path, int fitWidth, int fitHeight)
{
    return DecodePicture(SniffPictureFile(path), fitWidth, fitHeight);
}

std::unique_ptr<TBitmap> DecodePicture(const TPictureFile& file, int fitWidth, int fitHeight)
{
    TPictureDecoding decoding = PictureDecodingOf(file.Path, fitWidth, fitHeight);
    decoding.FirstOnly = true;
    auto bitmap = std::make_unique<TBitmap>();
    OpenPictureFrames(file, decoding)->Next(*bitmap);
    return bitmap;
}

void DecodeTimedPictureFrames(const std::string& path, int fitWidth, int fitHeight, const TTimedPictureSink& sink)
{
    const std::unique_ptr<TPictureFrames> frames =
        OpenPictureFrames(SniffPictureFile(path), PictureDecodingOf(path, fitWidth, fitHeight));
    TBitmap picture;
    while (frames->Next(picture))
        sink(picture, frames->OwnDelayMs());
}

void DecodePictureFrames(const std::string& path, int fitWidth, int fitHeight, const TPictureSink& sink)
{
    DecodeTimedPictureFrames(path, fitWidth, fitHeight, [&](TBitmap& picture, int) { sink(picture); });
}

TPictureSize ReadPictureSize(const std::string& path)
{
    const TPictureFile file = SniffPictureFile(path);
    if (file.Kind == TPictureKind::Jpeg)
        return CheckPictureFile(path, PictureDecodingOf(path)).Size;
    std::unique_ptr<TBitmap> bitmap = DecodePicture(path);
    return {bitmap->Width(), bitmap->Height()};
}

int TFramePreparation::ProgressStep(int count)
{
    if (count <= 0)
        return 0;
    return int(RoundHalfEven(100.0L / count));
}

int TFramePreparation::ProgressPosition(int done, int count)
{
    // Up to 100 pictures the bar moves by the rounded step. Beyond, that step is 1 or 0, and the
    // bar would stand still at 100 or at 0 long before the end: there it shows the share done.
    if (count <= 0)
        return 0;
    if (count <= 100)
        return done * ProgressStep(count);
    return int(std::int64_t(done) * 100 / count);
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
        return centred(targetWidth, targetHeight,
                       std::min(targetWidth, scaled(targetHeight, sourceWidth, sourceHeight)), targetHeight);
    }
    if (wider)
        return centred(sourceWidth, sourceHeight,
                       std::min(sourceWidth, scaled(sourceHeight, targetWidth, targetHeight)), sourceHeight);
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

void TFrameMaker::Decode(const TPictureFile& picture, int fitWidth, int fitHeight)
{
    OpenPictureFrames(picture, PictureDecodingOf(picture.Path, fitWidth, fitHeight))->Next(Decoded);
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

void TFrameMaker::Make(const TPictureFile& picture, TBitmap& frame)
{
    const std::string& path = picture.Path;
    Place = TRect{0, 0, Width, Height};
    try {
        // A plain 24-bit BMP picture over the whole frame goes from the file through the filter
        // a band of rows at a time: the same pixels, without the whole picture in memory.
        if (Quality == TOutputQuality::Best && Fit == TFitMode::Stretch && picture.Kind == TPictureKind::Bitmap &&
            BmpRows.Open(path)) {
            TOnFailure close([this] { BmpRows.Close(); });
            SizeFrame(frame);
            Lanczos.Stretch(
                BmpRows.Width(), BmpRows.Height(), [this](int y) { return BmpRows.Row(y); }, frame);
            BmpRows.Close();
            return;
        }
        // The sharper path leaves the resampler at least a 2-fold reduction: libjpeg's scaled
        // decoding is soft, and measured against a Lanczos resize of the full picture it costs
        // photos 2 dB when it does all of the shrinking, and still 0.15 dB (SSIM 0.0007) when
        // it leaves only a 1.5-fold one.
        if (Quality == TOutputQuality::Best)
            Decode(picture, int(std::int64_t(Width) * 2), int(std::int64_t(Height) * 2));
        else
            Decode(picture, Width, Height);
        Fill(Decoded, frame);
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(path, error.Message));
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(path, error.Message));
    }
}

void TFrameMaker::MakeFrames(const TPictureFile& picture,
                             const std::function<void(std::unique_ptr<TBitmap>, int ownDelayMs)>& each)
{
    if (!HoldsManyPictures(picture)) {
        auto frame = std::make_unique<TBitmap>();
        Make(picture, *frame);
        each(std::move(frame), -1);
        return;
    }
    try {
        const std::unique_ptr<TPictureFrames> frames = OpenPictureFrames(picture, PictureDecodingOf(picture.Path));
        while (frames->Next(Decoded)) {
            auto frame = std::make_unique<TBitmap>();
            Fill(Decoded, *frame);
            each(std::move(frame), frames->OwnDelayMs());
        }
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(picture.Path, error.Message));
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(picture.Path, error.Message));
    }
}

void TFrameMaker::SizeFrame(TBitmap& frame) const
{
    if (frame.PixelFormat() != TPixelFormat::pf24bit || frame.Width() != Width || frame.Height() != Height) {
        frame.Assign(nullptr);
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(Width, Height);
    }
}

void TFrameMaker::Fill(TBitmap& picture, TBitmap& frame)
{
    SizeFrame(frame);
    Place = TRect{0, 0, Width, Height};
    // Covering keeps the middle of the picture in the output's proportions, and then stretches
    // as usual; containing stretches the whole picture into a smaller frame on black.
    // Stretching and covering cover the whole frame.
    if (Fit == TFitMode::Cover) {
        std::unique_ptr<TBitmap> middle =
            CroppedCopy(picture, FitRect(picture.Width(), picture.Height(), Width, Height, TFitMode::Cover));
        Stretch(*middle, frame);
    } else if (Fit == TFitMode::Contain) {
        const TRect place = FitRect(picture.Width(), picture.Height(), Width, Height, TFitMode::Contain);
        Place = place;
        TBitmap inner(place.Width(), place.Height(), TPixelFormat::pf24bit);
        Stretch(picture, inner);
        frame.Canvas().Brush.Style = TBrushStyle::bsSolid;
        frame.Canvas().Brush.Color = RGBColor(0, 0, 0);
        frame.Canvas().FillRect(TRect{0, 0, Width, Height});
        frame.Canvas().Draw(place.Left, place.Top, inner);
    } else {
        Stretch(picture, frame);
    }
}

void TFramePreparation::Prepare(const std::vector<std::string>& paths, const std::string& widthText,
                                const std::string& heightText, const TPreparationProgress& progress,
                                TOutputQuality quality, TFitMode fit, int workers)
{
    // The size fields are checked before any file is opened.
    StrToInt(widthText);
    StrToInt(heightText);
    OutputSizeFromField(widthText, "width");
    OutputSizeFromField(heightText, "height");
    std::vector<TPictureFile> pictures;
    pictures.reserve(paths.size());
    for (const std::string& path : paths)
        pictures.push_back(SniffPictureFile(path));
    PreparePictures(pictures, widthText, heightText, progress, quality, fit, workers);
}

void TFramePreparation::PreparePictures(const std::vector<TPictureFile>& pictures, const std::string& widthText,
                                        const std::string& heightText, const TPreparationProgress& progress,
                                        TOutputQuality quality, TFitMode fit, int workers)
{
    std::vector<std::string> paths;
    paths.reserve(pictures.size());
    for (const TPictureFile& picture : pictures)
        paths.push_back(picture.Path);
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
        FramePictures.clear();
        FrameOwnDelaysMs.clear();
        FramePlaces.clear();
        PreparedFrom = StampsOf(paths);
        PreparedQuality = quality;
        PreparedFit = fit;
        PreparedAutoRotate = AutoRotatePictures();

        // Every frame is made on a worker, straight into the bitmap that is kept; each picture
        // covers its frame completely. The progress follows the frames in order.
        // A GIF picture gives several frames, all made by the worker that takes the picture.
        std::vector<std::vector<std::unique_ptr<TBitmap>>> frames(paths.size());
        std::vector<std::vector<int>> ownDelays(paths.size());
        std::vector<std::vector<TRect>> places(paths.size());
        std::vector<std::unique_ptr<TFrameMaker>> makers;
        const int count = int(paths.size());
        if (workers <= 0)
            workers = DefaultWorkerCount();
        const int window = 2 * std::max(1, std::min(workers, count));
        for (int i = 0; i < window; ++i)
            makers.push_back(std::make_unique<TFrameMaker>(width, height, quality, fit));
        RunOrderedPipeline(
            count, {TPipelineStage{[&](int item, int slot) {
                makers[std::size_t(slot)]->MakeFrames(
                    pictures[std::size_t(item)], [&](std::unique_ptr<TBitmap> frame, int ownDelayMs) {
                        frames[std::size_t(item)].push_back(std::move(frame));
                        ownDelays[std::size_t(item)].push_back(ownDelayMs);
                        places[std::size_t(item)].push_back(makers[std::size_t(slot)]->LastPlace());
                    });
            }}},
            [&](int item, int) {
                for (std::unique_ptr<TBitmap>& frame : frames[std::size_t(item)]) {
                    PreparedFrames.push_back(std::move(frame));
                    FramePictures.push_back(item);
                }
                FrameOwnDelaysMs.insert(FrameOwnDelaysMs.end(), ownDelays[std::size_t(item)].begin(),
                                        ownDelays[std::size_t(item)].end());
                FramePlaces.insert(FramePlaces.end(), places[std::size_t(item)].begin(),
                                   places[std::size_t(item)].end());
                frames[std::size_t(item)].clear();
                ownDelays[std::size_t(item)].clear();
                places[std::size_t(item)].clear();
                ++done;
                report(ProgressPosition(done, count));
            },
            workers, window);
        Valid = true;
        report(100);
        report(0);
    } catch (...) {
        PreparedFrames.clear();
        FramePictures.clear();
        FrameOwnDelaysMs.clear();
        FramePlaces.clear();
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
    if (!Valid || quality != PreparedQuality || fit != PreparedFit || PreparedAutoRotate != AutoRotatePictures())
        return false;
    try {
        if (StrToInt(widthText) != OutputWidth || StrToInt(heightText) != OutputHeight)
            return false;
    } catch (const EConvertError&) {
        return false;
    }
    return int(paths.size()) == PreparedCount && StampsOf(paths) == PreparedFrom;
}

std::vector<int> TFramePreparation::FrameValues(const std::vector<int>& perPicture) const
{
    std::vector<int> values;
    for (const int picture : FramePictures)
        values.push_back(std::size_t(picture) < perPicture.size() ? perPicture[std::size_t(picture)] : -1);
    return values;
}

std::vector<int> TFramePreparation::FrameDelays(const std::vector<int>& perPicture, bool commonDelayGiven) const
{
    std::vector<int> delays = FrameValues(perPicture);
    for (std::size_t i = 0; i < delays.size() && i < FrameOwnDelaysMs.size(); ++i)
        if (delays[i] < 0 && !commonDelayGiven)
            delays[i] = FrameOwnDelaysMs[i];
    return delays;
}

void TFramePreparation::Release()
{
    PreparedFrames.clear();
    FramePictures.clear();
    FrameOwnDelaysMs.clear();
    FramePlaces.clear();
    PreparedFrom.clear();
    Valid = false;
}

} // namespace animora
