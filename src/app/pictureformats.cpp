#include "app/pictureformats.h"

#include "gif/colortable.h"
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/messages.h"
#include "platform/bmp.h"
#include "platform/errors.h"
#include "platform/exif.h"
#include "platform/jpeg.h"
#include "platform/png.h"
#include "platform/streams.h"
#include "platform/video.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace animora {

namespace {

std::string LowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    TFileStream stream(path, TFileMode::OpenRead);
    return stream.ReadToEnd();
}

// Every reader decodes at most this many pixels; a picture beyond it is refused from its header.
constexpr std::int64_t MaxPicturePixels = MaxJPEGPixels;

void CheckPixelCount(const char* name, std::int64_t width, std::int64_t height)
{
    if (width * height > MaxPicturePixels)
        throw EInvalidGraphic(std::string(name) + " picture is too large (" + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels)");
}

std::mutex WarningsLock;
std::vector<TPictureWarning> KeptWarnings;

// Gathers the warnings a reader gives while one picture is decoded, and deals with them as the
// policy says once it is done.
class TWarningGatherer {
public:
    TWarningGatherer(std::string path, TPictureWarningPolicy policy) : Path(std::move(path)), Policy(policy) {}

    void Add(const std::string& text) { Texts.push_back(text); }
    std::function<void(const std::string&)> Handler()
    {
        return [this](const std::string& text) { Add(text); };
    }

    void Deliver()
    {
        if (Texts.empty())
            return;
        std::string message;
        for (const std::string& text : Texts)
            message += (message.empty() ? "" : "; ") + text;
        Texts.clear();
        if (Policy == TPictureWarningPolicy::Refuse)
            throw EInvalidGraphic(message);
        const std::lock_guard lock(WarningsLock);
        KeptWarnings.push_back({Path, std::move(message)});
    }

private:
    std::string Path;
    TPictureWarningPolicy Policy;
    std::vector<std::string> Texts;
};

// A still picture: one picture, decoded when it is asked for by `decode(picture, warnings)`.
template <typename Decode>
class TStillPicture : public TPictureFrames {
public:
    TStillPicture(const std::string& path, const TPictureDecoding& decoding, Decode decode)
        : Warnings(path, decoding.Warnings), DecodeInto(std::move(decode))
    {
    }
    bool Next(TBitmap& picture) override
    {
        if (Given)
            return false;
        DecodeInto(picture, Warnings);
        Given = true;
        Warnings.Deliver();
        return true;
    }

private:
    TWarningGatherer Warnings;
    Decode DecodeInto;
    bool Given = false;
};

template <typename Decode>
std::unique_ptr<TPictureFrames> StillPicture(const std::string& path, const TPictureDecoding& decoding, Decode decode)
{
    return std::make_unique<TStillPicture<Decode>>(path, decoding, std::move(decode));
}

// BMP.

bool SniffBmp(const std::uint8_t* head, std::size_t size)
{
    return size >= 2 && head[0] == 'B' && head[1] == 'M';
}

TPictureSize BmpSize(const std::uint8_t* head, std::size_t size, const TPictureDecoding&)
{
    const TBmpHeaderSize header = ReadBmpHeader(head, size);
    return {header.Width, header.Height};
}

std::unique_ptr<TPictureFrames> OpenBmp(const std::string& path, const TPictureDecoding& decoding)
{
    return StillPicture(path, decoding, [path](TBitmap& picture, TWarningGatherer&) { picture.LoadFromFile(path); });
}

// JPEG.

bool SniffJpeg(const std::uint8_t* head, std::size_t size)
{
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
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

// The orientation a JPEG picture is shown in: its Exif orientation, or upright as stored when
// turning is off.
int JpegOrientation(const TJPEGImage& jpeg, const TPictureDecoding& decoding)
{
    if (!decoding.AutoRotate)
        return UprightOrientation;
    return ReadExifOrientation(jpeg.Bytes().data(), jpeg.Bytes().size());
}

TPictureSize JpegSize(const std::uint8_t* file, std::size_t size, const TPictureDecoding& decoding)
{
    TMemoryStream stream;
    stream.WriteBuffer(file, std::int64_t(size));
    stream.SetPosition(0);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    CheckJpegSize(jpeg);
    if (OrientationSwapsSides(JpegOrientation(jpeg, decoding)))
        return {jpeg.ImageHeight(), jpeg.ImageWidth()};
    return {jpeg.ImageWidth(), jpeg.ImageHeight()};
}

// Decodes a JPEG file into `bitmap` at the scale that fits (see TPictureDecoding), upright.
void DecodeJpegInto(const std::string& path, TBitmap& bitmap, const TPictureDecoding& decoding,
                    TWarningGatherer& warnings)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    CheckJpegSize(jpeg);
    const int orientation = JpegOrientation(jpeg, decoding);
    int fitWidth = decoding.FitWidth, fitHeight = decoding.FitHeight;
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
    jpeg.DecodeInto(bitmap, warnings.Handler());
    if (std::unique_ptr<TBitmap> upright = OrientedBitmap(bitmap, orientation))
        bitmap.Assign(upright.get());
}

std::unique_ptr<TPictureFrames> OpenJpeg(const std::string& path, const TPictureDecoding& decoding)
{
    return StillPicture(path, decoding, [path, decoding](TBitmap& picture, TWarningGatherer& warnings) {
        DecodeJpegInto(path, picture, decoding, warnings);
    });
}

// PNG.

bool SniffPng(const std::uint8_t* head, std::size_t size)
{
    return HasPNGSignature(head, size);
}

TPictureSize PngSize(const std::uint8_t* head, std::size_t size, const TPictureDecoding&)
{
    const TPNGSize png = ReadPNGSize(head, size);
    return {png.Width, png.Height};
}

// A PNG picture as a 24-bit bitmap; pixels that are partly or fully transparent are laid on
// white, as the picture would look on a page.
void DecodePngInto(const std::string& path, TBitmap& bitmap, TWarningGatherer& warnings)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const TPNGPixels pixels = DecodePNG(bytes.data(), bytes.size(), warnings.Handler());
    bitmap.Assign(nullptr);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(pixels.Width, pixels.Height);
    for (int y = 0; y < pixels.Height; ++y) {
        const std::uint8_t* in = pixels.RGBA.data() + std::size_t(y) * std::size_t(pixels.Width) * 4;
        auto* out = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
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
}

std::unique_ptr<TPictureFrames> OpenPng(const std::string& path, const TPictureDecoding& decoding)
{
    return StillPicture(path, decoding, [path](TBitmap& picture, TWarningGatherer& warnings) {
        DecodePngInto(path, picture, warnings);
    });
}

// GIF.

bool SniffGif(const std::uint8_t* head, std::size_t size)
{
    return GIFSignatureOffset(head, size) >= 0;
}

TPictureSize GifSize(const std::uint8_t* head, std::size_t size, const TPictureDecoding&)
{
    const TGIFScreenSize screen = ReadGIFScreenSize(head, size);
    if (screen.Width == 0 || screen.Height == 0)
        throw EInvalidGraphic("the GIF picture has no size");
    // The screen is composed in one bitmap: beyond the pixel limit of the other readers it is
    // refused before that bitmap is made.
    CheckPixelCount("GIF", screen.Width, screen.Height);
    return {screen.Width, screen.Height};
}

// The frames of a GIF file as one pass of its animation shows them, composed by the GIF
// module's composer and laid on white.
class TGifFrames : public TPictureFrames {
public:
    TGifFrames(const std::string& path, const TPictureDecoding& decoding)
        : Warnings(path, decoding.Warnings), FirstOnly(decoding.FirstOnly)
    {
        // The reader warns while the file is read and, for a frame whose data is decoded only
        // when its pixels are first needed, while the frames are composed.
        Document.WarningHandler = [this](TObject*, int, const std::string& text) { Warnings.Add(text); };
        // Read whole first: the reader asks for a few bytes at a time, a system call each from a
        // file.
        TMemoryStream file;
        file.LoadFromFile(path);
        Document.LoadFromStream(file);
        if (Document.Empty() || Document.Width() <= 0 || Document.Height() <= 0)
            throw EInvalidGraphic("the GIF picture has no frames");
        CheckPixelCount("GIF", Document.Width(), Document.Height());
        Composer = std::make_unique<TGIFComposer>(Document);
        Animation = Document.Frames().ItemCount() > 1;
    }

    bool Next(TBitmap& picture) override
    {
        if ((FirstOnly && Composed > 0) || !Composer->Next()) {
            if (Composed == 0)
                throw EInvalidGraphic("the GIF picture has no frames");
            return false;
        }
        ++Composed;
        // A frame without a colour table of its own or a global one has no colours to show: the
        // composer shows it black, and the picture is damaged.
        if (Composer->Frame().EffectiveColorTable().EntryCount() == 0)
            Warnings.Add(GIFMessages::NoColorTable);
        LayOnWhite(picture);
        Warnings.Deliver();
        return true;
    }

    int OwnDelayMs() const override { return Animation ? Composer->DelayHundredths() * 10 : -1; }

private:
    void LayOnWhite(TBitmap& picture) const
    {
        const int width = Composer->ScreenWidth(), height = Composer->ScreenHeight();
        if (picture.PixelFormat() != TPixelFormat::pf24bit || picture.Width() != width || picture.Height() != height) {
            picture.Assign(nullptr);
            picture.SetPixelFormat(TPixelFormat::pf24bit);
            picture.SetSize(width, height);
        }
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = Composer->Row(y);
            auto* out = static_cast<std::uint8_t*>(picture.ScanLine(y));
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                // The composed screen is opaque or fully transparent: a pixel no frame covered is
                // white, as on the painter's white screen.
                const bool covered = in[3] != 0;
                out[0] = covered ? in[2] : 255;
                out[1] = covered ? in[1] : 255;
                out[2] = covered ? in[0] : 255;
            }
        }
        picture.NotifyChanged();
    }

    TWarningGatherer Warnings;
    TGIFImage Document;
    std::unique_ptr<TGIFComposer> Composer;
    bool FirstOnly;
    bool Animation = false;
    int Composed = 0;
};

std::unique_ptr<TPictureFrames> OpenGif(const std::string& path, const TPictureDecoding& decoding)
{
    return std::make_unique<TGifFrames>(path, decoding);
}

// Video clips.

bool SniffVideo(const std::uint8_t* head, std::size_t size)
{
    return HasVideoSignature(head, size);
}

TPictureSize NoSize(const std::uint8_t*, std::size_t, const TPictureDecoding&)
{
    return {};
}

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The frames a range chooses from a clip: their rate and the end of the range, checked against
// what the clip's headers say.
struct TClipChoice {
    double Fps = DefaultClipFps;
    double Start = 0;
    // 0: to the clip's end, as far as it decodes.
    double End = 0;
};

TClipChoice ChooseClipFrames(const TVideoInfo& info, const TClipRange& range)
{
    TClipChoice choice;
    choice.Fps = range.Fps > 0        ? range.Fps
                 : info.FrameRate > 0 ? std::min(info.FrameRate, DefaultClipFps)
                                      : DefaultClipFps;
    choice.Start = std::max(range.Start, 0.0);
    if (info.Duration > 0 && choice.Start >= info.Duration)
        throw EInvalidGraphic("the range starts at " + SecondsText(choice.Start) + " s, after the clip's end (" +
                              SecondsText(info.Duration) + " s)");
    // Without an end the range ends where the headers say the clip does; without that too,
    // where its frames end.
    choice.End = range.End.value_or(info.Duration);
    if (info.Duration > 0)
        choice.End = std::min(choice.End, info.Duration);
    return choice;
}

// A millisecond's leeway, so that a range of whole frames does not gain one more.
constexpr double ClipLeeway = 0.001;

// The delay of frame k of a clip at `fps` ends at the hundredth nearest to (k + 1) / fps seconds,
// so the delays add up to the clip's time within half a hundredth.
int ClipFrameDelayMs(int frame, double fps)
{
    auto hundredths = [fps](int k) { return std::llround(double(k) * 100.0 / fps); };
    return int(hundredths(frame + 1) - hundredths(frame)) * 10;
}

// The number of frames a choice gives: those whose time is before its end. 0 when the end is
// not known.
int ClipFrameCount(const TClipChoice& choice)
{
    if (choice.End <= 0)
        return 0;
    int count = std::max(1, int(std::ceil((choice.End - ClipLeeway - choice.Start) * choice.Fps)));
    // The frame times are computed as Next computes them, so the two agree to the last one.
    while (count > 1 && choice.Start + double(count - 1) / choice.Fps >= choice.End - ClipLeeway)
        --count;
    while (choice.Start + double(count) / choice.Fps < choice.End - ClipLeeway)
        ++count;
    return count;
}

std::optional<std::vector<int>> PlanVideo(const std::string& path, const TPictureDecoding& decoding)
{
    const TVideoReader reader(path, decoding.AutoRotate);
    const TClipChoice choice = ChooseClipFrames(reader.Info(), decoding.Clip);
    const int count = decoding.FirstOnly ? std::min(1, ClipFrameCount(choice)) : ClipFrameCount(choice);
    if (count == 0)
        return std::nullopt;
    std::vector<int> delays(std::size_t(count), 0);
    for (int k = 0; k < count; ++k)
        delays[std::size_t(k)] = ClipFrameDelayMs(k, choice.Fps);
    return delays;
}

TPictureSize VideoSize(const std::string& path, const TPictureDecoding& decoding)
{
    const TVideoReader reader(path, decoding.AutoRotate);
    ChooseClipFrames(reader.Info(), decoding.Clip);
    return {reader.Info().Width, reader.Info().Height};
}

// The frames of a clip at the chosen rate over the chosen range, decoded one at a time.
class TVideoFrames : public TPictureFrames {
public:
    TVideoFrames(const std::string& path, const TPictureDecoding& decoding)
        : Warnings(path, decoding.Warnings), Reader(path, decoding.AutoRotate), FirstOnly(decoding.FirstOnly)
    {
        Choice = ChooseClipFrames(Reader.Info(), decoding.Clip);
        Reader.SetWarningHandler(Warnings.Handler());
        Reader.Seek(Choice.Start);
    }

    bool Next(TBitmap& picture) override
    {
        if (FirstOnly && Given > 0)
            return false;
        const double time = Choice.Start + double(Given) / Choice.Fps;
        if (Choice.End > 0 && time >= Choice.End - ClipLeeway)
            return false;
        if (!Reader.FrameAt(time, picture)) {
            if (Given == 0)
                throw EInvalidGraphic("no frame of the video clip decodes");
            NoteEarlyEnd();
            Warnings.Deliver();
            return false;
        }
        DelayMs = ClipFrameDelayMs(Given, Choice.Fps);
        ++Given;
        Warnings.Deliver();
        return true;
    }

    int OwnDelayMs() const override { return DelayMs; }

private:
    // A clip that ends well before its headers said was cut short.
    void NoteEarlyEnd()
    {
        const double declared = Choice.End > 0 ? Choice.End : Reader.Info().Duration;
        const double ended = Reader.EndedAt();
        const double frame = 1.0 / std::max(Choice.Fps, 1.0);
        if (declared > 0 && ended + frame < declared)
            Warnings.Add("the video clip ends at " + SecondsText(ended) + " s, before its declared " +
                         SecondsText(declared) + " s (cut short?)");
    }

    TWarningGatherer Warnings;
    TVideoReader Reader;
    TClipChoice Choice;
    bool FirstOnly;
    int Given = 0;
    int DelayMs = -1;
};

std::unique_ptr<TPictureFrames> OpenVideo(const std::string& path, const TPictureDecoding& decoding)
{
    return std::make_unique<TVideoFrames>(path, decoding);
}

std::string Joined(const std::vector<std::string>& items, const std::string& between, const std::string& last)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? last : between) + items[i];
    return text;
}

enum class TFormatGroup { Pictures, Clips, All };

bool InGroup(const TPictureFormat& format, TFormatGroup group)
{
    return group == TFormatGroup::All || format.Clip == (group == TFormatGroup::Clips);
}

std::vector<std::string> AllExtensions(const std::string& prefix, TFormatGroup group)
{
    std::vector<std::string> all;
    for (const TPictureFormat& format : PictureFormats())
        if (InGroup(format, group))
            for (const std::string& extension : format.Extensions)
                all.push_back(prefix + extension);
    return all;
}

} // namespace

std::vector<TPictureWarning> TakePictureWarnings()
{
    const std::lock_guard lock(WarningsLock);
    return std::exchange(KeptWarnings, {});
}

const std::vector<TPictureFormat>& PictureFormats()
{
    static const std::vector<TPictureFormat> formats = {
        {TPictureKind::Bitmap, "BMP", {".bmp"}, SniffBmp, false, BmpSize, OpenBmp},
        {TPictureKind::Jpeg, "JPEG", {".jpg", ".jpeg"}, SniffJpeg, true, JpegSize, OpenJpeg},
        {TPictureKind::Png, "PNG", {".png"}, SniffPng, false, PngSize, OpenPng},
        {TPictureKind::Gif, "GIF", {".gif"}, SniffGif, false, GifSize, OpenGif, true},
        {TPictureKind::Video,
         "video",
         {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi"},
         SniffVideo,
         false,
         NoSize,
         OpenVideo,
         true,
         VideoSize,
         true},
    };
    return formats;
}

const TPictureFormat* PictureFormatOf(TPictureKind kind)
{
    for (const TPictureFormat& format : PictureFormats())
        if (format.Kind == kind)
            return &format;
    return nullptr;
}

const TPictureFormat* SniffPictureFormat(const std::uint8_t* head, std::size_t size)
{
    for (const TPictureFormat& format : PictureFormats())
        if (format.Sniff(head, size))
            return &format;
    return nullptr;
}

bool HoldsManyPictures(const TPictureFile& file)
{
    const TPictureFormat* format = PictureFormatOf(file.Kind);
    return format != nullptr && format->ManyPictures;
}

const TPictureFormat* PictureFormatByExtension(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    for (const TPictureFormat& format : PictureFormats())
        if (std::find(format.Extensions.begin(), format.Extensions.end(), extension) != format.Extensions.end())
            return &format;
    return nullptr;
}

std::string PictureFormatNames()
{
    std::vector<std::string> names;
    for (const TPictureFormat& format : PictureFormats())
        if (!format.Clip)
            names.push_back(format.Name);
    return Joined(names, ", ", " and ");
}

std::string PictureExtensionList()
{
    return Joined(AllExtensions("", TFormatGroup::Pictures), ", ", ", ");
}

std::string ClipExtensionList()
{
    return Joined(AllExtensions("", TFormatGroup::Clips), ", ", ", ");
}

std::string PictureNamePatterns()
{
    return Joined(AllExtensions("*", TFormatGroup::All), " ", " ");
}

TCheckedPicture CheckPictureFile(const std::string& path, const TPictureDecoding& decoding)
{
    auto refuse = [&](const std::string& reason) {
        if (reason.find("\"" + path + "\"") != std::string::npos)
            throw Exception(reason);
        throw Exception("Cannot read \"" + path + "\": " + reason);
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        refuse("it is a folder, not a picture");
    if (!S_ISREG(info.st_mode))
        refuse("it is not a regular file");

    TFileStream stream(path, TFileMode::OpenRead);
    std::vector<std::uint8_t> bytes(PictureHeadSize);
    bytes.resize(std::size_t(stream.Read(bytes.data(), std::int64_t(bytes.size()))));
    const std::string readable = "; Animora reads " + PictureFormatNames() + " pictures (" + PictureExtensionList() +
                                 ") and video clips (" + ClipExtensionList() + ")";
    const TPictureFormat* format = SniffPictureFormat(bytes.data(), bytes.size());
    if (format == nullptr) {
        if (bytes.empty())
            refuse("the file is empty" + readable);
        refuse("it is not a picture Animora can read" + readable);
    }
    try {
        if (format->SizeOfFile != nullptr)
            return {{path, format->Kind}, format->SizeOfFile(path, decoding)};
        if (format->NeedsWholeFile) {
            const std::vector<std::uint8_t> rest = stream.ReadToEnd();
            bytes.insert(bytes.end(), rest.begin(), rest.end());
        }
        return {{path, format->Kind}, format->Size(bytes.data(), bytes.size(), decoding)};
    } catch (const EOutOfMemory& error) {
        if (error.Message.find("\"" + path + "\"") != std::string::npos)
            throw;
        throw EOutOfMemory("Cannot read \"" + path + "\": " + error.Message);
    } catch (const Exception& error) {
        refuse(error.Message);
    }
    return {};
}

TPictureFile SniffPictureFile(const std::string& path)
{
    std::uint8_t head[PictureHeadSize] = {};
    std::int64_t got = 0;
    try {
        TFileStream stream(path, TFileMode::OpenRead);
        got = stream.Read(head, sizeof head);
    } catch (const Exception&) {
        // A file that cannot be opened is named by the reader that fails on it.
    }
    const TPictureFormat* format = SniffPictureFormat(head, std::size_t(std::max<std::int64_t>(got, 0)));
    if (format == nullptr)
        format = PictureFormatByExtension(path);
    return {path, format != nullptr ? format->Kind : TPictureKind::Unknown};
}

std::optional<std::vector<int>> PlanPictures(const TPictureFile& file, const TPictureDecoding& decoding)
{
    if (file.Kind == TPictureKind::Video)
        return PlanVideo(file.Path, decoding);
    if (HoldsManyPictures(file))
        return std::nullopt;
    return std::vector<int>{-1};
}

std::unique_ptr<TPictureFrames> OpenPictureFrames(const TPictureFile& file, const TPictureDecoding& decoding)
{
    const TPictureFormat* format = PictureFormatOf(file.Kind);
    return (format != nullptr ? format->Open : OpenBmp)(file.Path, decoding);
}

TClipSummary SummarizeClip(const std::string& path, const TPictureDecoding& decoding)
{
    const TVideoReader reader(path, decoding.AutoRotate);
    const TVideoInfo& info = reader.Info();
    const TClipChoice choice = ChooseClipFrames(info, decoding.Clip);
    TClipSummary summary;
    summary.Duration = info.Duration;
    summary.ClipFps = info.FrameRate;
    summary.Size = {info.Width, info.Height};
    summary.Fps = choice.Fps;
    summary.Start = choice.Start;
    summary.End = choice.End;
    summary.Frames = ClipFrameCount(choice);
    return summary;
}

void DecodeClipEnds(const std::string& path, const TPictureDecoding& decoding, TBitmap& first, TBitmap& last)
{
    // Each end is found by a seek of its own, so the last frame of a long range costs no more
    // than the first.
    const TClipSummary summary = SummarizeClip(path, decoding);
    const double lastTime = summary.Start + double(std::max(summary.Frames - 1, 0)) / summary.Fps;
    for (const auto& [time, picture] : {std::pair{summary.Start, &first}, std::pair{lastTime, &last}}) {
        TVideoReader reader(path, decoding.AutoRotate);
        reader.Seek(time);
        if (!reader.FrameAt(time, *picture))
            throw EInvalidGraphic("no frame of the video clip decodes at " + SecondsText(time) + " s");
    }
}

int ClipFrameCount(double start, double end, double fps)
{
    if (fps <= 0 || end <= start)
        return 0;
    TClipChoice choice;
    choice.Fps = fps;
    choice.Start = start;
    choice.End = end;
    return ClipFrameCount(choice);
}

} // namespace animora
