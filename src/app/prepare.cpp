#include "app/prepare.h"

#include "app/project.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/playback.h"
#include "gif/streamio.h"
#include "platform/bmp.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "platform/messagequeue.h"
#include "platform/pipeline.h"
#include "platform/png.h"
#include "platform/resample.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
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

std::atomic<bool> AutoRotate{true};

// The orientation a JPEG picture is shown in: its Exif orientation, or upright as stored when
// turning is off.
int JpegOrientation(const TJPEGImage& jpeg)
{
    if (!AutoRotate.load())
        return UprightOrientation;
    return ReadExifOrientation(jpeg.Bytes().data(), jpeg.Bytes().size());
}

// Decodes a JPEG file into `bitmap` (see DecodePicture for the scale), upright.
void DecodeJpegInto(const std::string& path, TBitmap& bitmap, int fitWidth, int fitHeight)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    CheckJpegSize(jpeg);
    const int orientation = JpegOrientation(jpeg);
    // A picture that is turned by a quarter fills the output with its stored height.
    if (OrientationSwapsSides(orientation))
        std::swap(fitWidth, fitHeight);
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
    if (std::unique_ptr<TBitmap> upright = OrientedBitmap(bitmap, orientation))
        bitmap.Assign(upright.get());
}
std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    TFileStream stream(path, TFileMode::OpenRead);
    std::vector<std::uint8_t> bytes(std::size_t(stream.Size()));
    if (!bytes.empty())
        ReadExact(stream, bytes.data(), bytes.size());
    return bytes;
}

// A PNG picture as a 24-bit bitmap; pixels that are partly or fully transparent are laid on
// white, as the picture would look on a page.
std::unique_ptr<TBitmap> DecodePng(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const TPNGPixels pixels = DecodePNG(bytes.data(), bytes.size());
    auto bitmap = std::make_unique<TBitmap>(pixels.Width, pixels.Height, TPixelFormat::pf24bit);
    for (int y = 0; y < pixels.Height; ++y) {
        const std::uint8_t* in = pixels.RGBA.data() + std::size_t(y) * std::size_t(pixels.Width) * 4;
        auto* out = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < pixels.Width; ++x) {
            const unsigned alpha = in[3];
            auto onWhite = [alpha](unsigned value) {
                return std::uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255);
            };
            out[0] = onWhite(in[2]);
            out[1] = onWhite(in[1]);
            out[2] = onWhite(in[0]);
            in += 4;
            out += 3;
        }
    }
    return bitmap;
}

// A GIF's screen is composed in one 24-bit bitmap: beyond the pixel limit of the other readers
// it is refused before that bitmap is made.
void CheckGifSize(const TPictureSize& size)
{
    if (std::int64_t(size.Width) * size.Height > MaxJPEGPixels)
        throw EInvalidGraphic("GIF picture is too large (" + std::to_string(size.Width) + " x " +
                              std::to_string(size.Height) + " pixels)");
}

// While a GIF's frames are composed, the painter's waits between frames pump no messages: in the
// window that would run the user's commands in the middle of a preparation.
class TQuietMessages {
public:
    TQuietMessages() : Previous(CurrentMessageQueue()) { SetMessageQueue(&Quiet); }
    ~TQuietMessages() { SetMessageQueue(&Previous); }
    TQuietMessages(const TQuietMessages&) = delete;
    TQuietMessages& operator=(const TQuietMessages&) = delete;

private:
    class TNoMessages : public TMessageQueue {
    public:
        bool PeekMessage(TMessage&) override { return false; }
        void DispatchMessage(const TMessage&) override {}
        void PostQuitMessage(int) override {}
    };
    TMessageQueue& Previous;
    TNoMessages Quiet;
};

// Plays a GIF file once with a synchronous painter on a white 24-bit screen and hands the screen
// to `sink` after every frame, with the frame's own delay (see TTimedPictureSink). `firstOnly`
// ends the playback after the first frame.
void DecodeGifFrames(const std::string& path, const TTimedPictureSink& sink, bool firstOnly)
{
    TGIFImage document;
    document.LoadFromFile(path);
    if (document.Empty() || document.Width() <= 0 || document.Height() <= 0)
        throw EInvalidGraphic("the GIF picture has no frames");
    CheckGifSize({document.Width(), document.Height()});
    // The painter waits each frame's delay scaled by the speed; the highest speed makes the
    // waits next to nothing, so the frames come as fast as they are composed.
    document.PlaybackSpeedPercent = INT32_MAX;
    TBitmap screen(document.Width(), document.Height(), TPixelFormat::pf24bit);
    screen.Canvas().Brush.Color = RGBColor(255, 255, 255);
    screen.Canvas().Brush.Style = TBrushStyle::bsSolid;
    screen.Canvas().FillRect(TRect{0, 0, screen.Width(), screen.Height()});
    std::exception_ptr sinkFailure;
    const bool animation = document.Frames().ItemCount() > 1;
    document.OnFrameShown = [&](TObject* sender) {
        auto* painter = static_cast<TGIFPainter*>(sender);
        try {
            int delayMs = -1;
            if (animation) {
                const TGIFGraphicControlExtension* control =
                    document.Frames().FrameAt(painter->CurrentFrame.load())->ControlBlock();
                delayMs = control != nullptr ? int(control->DelayHundredths()) * 10 : 0;
            }
            sink(screen, delayMs);
        } catch (...) {
            sinkFailure = std::current_exception();
            painter->RequestStop();
            return;
        }
        if (firstOnly)
            painter->RequestStop();
    };
    const TDrawFlags options = DrawFlagBit(TDrawFlag::HonourTransparency) | DrawFlagBit(TDrawFlag::PlayAnimation);
    TGIFPainter* painter = nullptr;
    const TQuietMessages quiet;
    document.StartPainter(&painter, &screen.Canvas(), options, TRect{0, 0, screen.Width(), screen.Height()});
    if (sinkFailure)
        std::rethrow_exception(sinkFailure);
}

// The size of a GIF file's logical screen, read from its header.
TPictureSize GifScreenSize(const std::uint8_t* head, std::size_t size)
{
    if (size < 10)
        throw EInvalidGraphic("Premature end of data");
    return {head[6] | head[7] << 8, head[8] | head[9] << 8};
}

} // namespace

void SetAutoRotatePictures(bool on)
{
    AutoRotate = on;
}
bool AutoRotatePictures()
{
    return AutoRotate.load();
}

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
    const std::string readable = "; Animora reads BMP, JPEG, PNG and GIF pictures (.bmp, .jpg, .jpeg, .png, .gif)";
    try {
        if (got >= 2 && head[0] == 'B' && head[1] == 'M') {
            const TBmpHeaderSize size = ReadBmpHeader(head, std::size_t(got));
            return {size.Width, size.Height};
        }
        if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
            return ReadPictureSize(path);
        if (HasPNGSignature(head, std::size_t(got))) {
            const TPNGSize size = ReadPNGSize(head, std::size_t(got));
            return {size.Width, size.Height};
        }
        if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
            const TPictureSize size = GifScreenSize(head, std::size_t(got));
            if (size.Width == 0 || size.Height == 0)
                refuse("the GIF picture has no size");
            CheckGifSize(size);
            return size;
        }
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(path, error.Message));
    } catch (const Exception& error) {
        refuse(error.Message);
    }
    if (got == 0)
        refuse("the file is empty" + readable);
    refuse("it is not a picture Animora can read" + readable);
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
        if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N')
            return TPictureKind::Png;
        if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F')
            return TPictureKind::Gif;
    }
    // The content gave no answer (a damaged or missing file): the extension decides, so that
    // the error the user sees comes from the reader the file claims to need.
    const std::string ext = LowerExtension(path);
    if (ext == ".jpg" || ext == ".jpeg")
        return TPictureKind::Jpeg;
    if (ext == ".bmp")
        return TPictureKind::Bitmap;
    if (ext == ".png")
        return TPictureKind::Png;
    if (ext == ".gif")
        return TPictureKind::Gif;
    return TPictureKind::Unknown;
}

std::unique_ptr<TBitmap> DecodePicture(const std::string& path, int fitWidth, int fitHeight)
{
    switch (DetectPictureKind(path)) {
    case TPictureKind::Jpeg: {
        auto bitmap = std::make_unique<TBitmap>();
        DecodeJpegInto(path, *bitmap, fitWidth, fitHeight);
        return bitmap;
    }
    case TPictureKind::Png: return DecodePng(path);
    case TPictureKind::Gif: {
        std::unique_ptr<TBitmap> first;
        DecodeGifFrames(
            path,
            [&](TBitmap& screen, int) {
                first = std::make_unique<TBitmap>();
                first->Assign(&screen);
            },
            true);
        if (!first)
            throw EInvalidGraphic("the GIF picture has no frames");
        return first;
    }
    default: break;
    }
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(path);
    return bitmap;
}

void DecodeTimedPictureFrames(const std::string& path, int fitWidth, int fitHeight, const TTimedPictureSink& sink)
{
    if (DetectPictureKind(path) == TPictureKind::Gif) {
        DecodeGifFrames(path, sink, false);
        return;
    }
    std::unique_ptr<TBitmap> picture = DecodePicture(path, fitWidth, fitHeight);
    sink(*picture, -1);
}

void DecodePictureFrames(const std::string& path, int fitWidth, int fitHeight, const TPictureSink& sink)
{
    DecodeTimedPictureFrames(path, fitWidth, fitHeight, [&](TBitmap& picture, int) { sink(picture); });
}

TPictureSize ReadPictureSize(const std::string& path)
{
    if (DetectPictureKind(path) == TPictureKind::Jpeg) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        CheckJpegSize(jpeg);
        if (OrientationSwapsSides(JpegOrientation(jpeg)))
            return {jpeg.ImageHeight(), jpeg.ImageWidth()};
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

void TFrameMaker::Decode(const std::string& path, int fitWidth, int fitHeight)
{
    switch (DetectPictureKind(path)) {
    case TPictureKind::Jpeg: DecodeJpegInto(path, Decoded, fitWidth, fitHeight); break;
    case TPictureKind::Png:
    case TPictureKind::Gif: Decoded.Assign(DecodePicture(path).get()); break;
    default: Decoded.LoadFromFile(path); break;
    }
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
    try {
        // A plain 24-bit BMP picture over the whole frame goes from the file through the filter
        // a band of rows at a time: the same pixels, without the whole picture in memory.
        if (Quality == TOutputQuality::Best && Fit == TFitMode::Stretch &&
            DetectPictureKind(path) == TPictureKind::Bitmap && BmpRows.Open(path)) {
            TOnFailure close([this] { BmpRows.Close(); });
            SizeFrame(frame);
            Lanczos.Stretch(BmpRows.Width(), BmpRows.Height(), [this](int y) { return BmpRows.Row(y); }, frame);
            BmpRows.Close();
            return;
        }
        // The sharper path leaves the resampler at least a 2-fold reduction: libjpeg's scaled
        // decoding is soft, and measured against a Lanczos resize of the full picture it costs
        // photos 2 dB when it does all of the shrinking, and still 0.15 dB (SSIM 0.0007) when
        // it leaves only a 1.5-fold one.
        if (Quality == TOutputQuality::Best)
            Decode(path, int(std::int64_t(Width) * 2), int(std::int64_t(Height) * 2));
        else
            Decode(path, Width, Height);
        Fill(Decoded, frame);
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(path, error.Message));
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(path, error.Message));
    }
}

void TFrameMaker::MakeFrames(const std::string& path,
                             const std::function<void(std::unique_ptr<TBitmap>, int ownDelayMs)>& each)
{
    if (DetectPictureKind(path) != TPictureKind::Gif) {
        auto frame = std::make_unique<TBitmap>();
        Make(path, *frame);
        each(std::move(frame), -1);
        return;
    }
    try {
        DecodeTimedPictureFrames(path, 0, 0, [&](TBitmap& screen, int ownDelayMs) {
            auto frame = std::make_unique<TBitmap>();
            Fill(screen, *frame);
            each(std::move(frame), ownDelayMs);
        });
    } catch (const EOutOfMemory& error) {
        throw EOutOfMemory(PictureErrorText(path, error.Message));
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(path, error.Message));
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
    // Covering keeps the middle of the picture in the output's proportions, and then stretches
    // as usual; containing stretches the whole picture into a smaller frame on black.
    // Stretching and covering cover the whole frame.
    if (Fit == TFitMode::Cover) {
        std::unique_ptr<TBitmap> middle =
            CroppedCopy(picture, FitRect(picture.Width(), picture.Height(), Width, Height, TFitMode::Cover));
        Stretch(*middle, frame);
    } else if (Fit == TFitMode::Contain) {
        const TRect place = FitRect(picture.Width(), picture.Height(), Width, Height, TFitMode::Contain);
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
        PreparedFrom = StampsOf(paths);
        PreparedQuality = quality;
        PreparedFit = fit;
        PreparedAutoRotate = AutoRotatePictures();

        // Every frame is made on a worker, straight into the bitmap that is kept; each picture
        // covers its frame completely. The progress follows the frames in order.
        // A GIF picture gives several frames, all made by the worker that takes the picture.
        std::vector<std::vector<std::unique_ptr<TBitmap>>> frames(paths.size());
        std::vector<std::vector<int>> ownDelays(paths.size());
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
            count, {TPipelineStage{[&](int item, int slot) {
                makers[std::size_t(slot)]->MakeFrames(paths[std::size_t(item)],
                                                      [&](std::unique_ptr<TBitmap> frame, int ownDelayMs) {
                                                          frames[std::size_t(item)].push_back(std::move(frame));
                                                          ownDelays[std::size_t(item)].push_back(ownDelayMs);
                                                      });
            }}},
            [&](int item, int) {
                for (std::unique_ptr<TBitmap>& frame : frames[std::size_t(item)]) {
                    PreparedFrames.push_back(std::move(frame));
                    FramePictures.push_back(item);
                }
                FrameOwnDelaysMs.insert(FrameOwnDelaysMs.end(), ownDelays[std::size_t(item)].begin(),
                                        ownDelays[std::size_t(item)].end());
                frames[std::size_t(item)].clear();
                ownDelays[std::size_t(item)].clear();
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
        FramePictures.clear();
        FrameOwnDelaysMs.clear();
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
    PreparedFrom.clear();
    Valid = false;
}
