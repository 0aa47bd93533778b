#include "animora/animora.h"

#include "gif/animationencoder.h"
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "platform/bitmap.h"
#include "platform/outputfile.h"
#include "platform/resample.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>

namespace animora {

// ---- reading ----

namespace {

// The count of the first looping extension in the file, as players take it.
std::optional<int> FirstLoopCount(const TGIFImage& document)
{
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFExtensionList& blocks = document.Frames().FrameAt(i)->ExtensionBlocks();
        for (int k = 0; k < blocks.ItemCount(); ++k)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(blocks.ItemAt(k)))
                return loop->LoopCount;
    }
    return std::nullopt;
}

} // namespace

struct AnimationReader::State {
    TGIFImage Document;
    std::vector<std::string> Warnings;
    std::optional<int> Loops;
    std::unique_ptr<TGIFComposer> Composer;

    void Load(TStream& stream)
    {
        Document.WarningHandler = [this](TObject*, int, const std::string& text) { Warnings.push_back(text); };
        Document.LoadFromStream(stream);
        Loops = FirstLoopCount(Document);
        Composer = std::make_unique<TGIFComposer>(Document);
    }
};

AnimationReader::AnimationReader(const std::string& path) : Reading(std::make_unique<State>())
{
    TFileStream file(path, TFileMode::OpenRead);
    Reading->Load(file);
}

AnimationReader::AnimationReader(std::span<const std::uint8_t> bytes) : Reading(std::make_unique<State>())
{
    TMemoryStream memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    Reading->Load(memory);
}

AnimationReader::~AnimationReader() = default;
AnimationReader::AnimationReader(AnimationReader&&) noexcept = default;
AnimationReader& AnimationReader::operator=(AnimationReader&&) noexcept = default;

int AnimationReader::Width() const
{
    return Reading->Composer->ScreenWidth();
}

int AnimationReader::Height() const
{
    return Reading->Composer->ScreenHeight();
}

std::optional<int> AnimationReader::LoopCount() const
{
    return Reading->Loops;
}

const std::vector<std::string>& AnimationReader::Warnings() const
{
    return Reading->Warnings;
}

bool AnimationReader::Next(Frame& frame)
{
    TGIFComposer& composer = *Reading->Composer;
    if (!composer.Next())
        return false;
    const std::size_t bytes = std::size_t(composer.ScreenWidth()) * std::size_t(composer.ScreenHeight()) * 4;
    frame.Rgba.resize(bytes);
    if (bytes != 0)
        std::memcpy(frame.Rgba.data(), composer.Pixels(), bytes);
    frame.DelayMilliseconds = composer.DelayHundredths() * 10;
    return true;
}

namespace {

Animation ReadWhole(AnimationReader& reader)
{
    Animation animation;
    animation.Width = reader.Width();
    animation.Height = reader.Height();
    animation.LoopCount = reader.LoopCount();
    for (Frame frame; reader.Next(frame);)
        animation.Frames.push_back(std::move(frame));
    animation.Warnings = reader.Warnings();
    return animation;
}

} // namespace

Animation ReadAnimation(const std::string& path)
{
    AnimationReader reader(path);
    return ReadWhole(reader);
}

Animation ReadAnimation(std::span<const std::uint8_t> bytes)
{
    AnimationReader reader(bytes);
    return ReadWhole(reader);
}

// ---- writing ----

namespace {

constexpr std::uint8_t OpaqueFrom = 128; // alpha from which a pixel is opaque

TDitherKind DitherKindOf(Dither dither)
{
    switch (dither) {
    case Dither::Nearest: return TDitherKind::Nearest;
    case Dither::FloydSteinberg: return TDitherKind::FloydSteinberg;
    case Dither::Stucki: return TDitherKind::Stucki;
    case Dither::Sierra: return TDitherKind::Sierra;
    case Dither::JarvisJudiceNinke: return TDitherKind::JarvisJudiceNinke;
    case Dither::StevensonArce: return TDitherKind::StevensonArce;
    case Dither::Burkes: return TDitherKind::Burkes;
    }
    throw Exception("Unknown dithering");
}

TAnimationEncoding EncodingOf(const WriterOptions& options)
{
    TAnimationEncoding encoding;
    encoding.Quality = options.Quality == Quality::Best ? TAnimationQuality::Best : TAnimationQuality::Standard;
    const bool best = options.Quality == Quality::Best;
    if (options.QualityLevel < MinQualityLevel || options.QualityLevel > BestQualityLevel)
        throw Exception("The quality level must be from 1 to 100");
    if (options.Lossy && (*options.Lossy < 0 || *options.Lossy > MaxLossy))
        throw Exception("The loss must be from 0 to 500");
    const int levelLossy = best ? LossyOfQualityLevel(options.QualityLevel) : 0;
    encoding.Reduction = {TReductionMethod::QuantizeWithSystemColors, DitherKindOf(options.Dither),
                          options.Lossy.value_or(levelLossy)};
    if (best)
        encoding.Colors = ColorsOfQualityLevel(options.QualityLevel);
    encoding.LoopCount = options.LoopCount;
    encoding.Optimize = options.Optimize;
    return encoding;
}

// Milliseconds to the hundredths a GIF keeps, to the nearest, halves up (5 ms is 0.01 s).
int DelayHundredths(int milliseconds)
{
    if (milliseconds <= 0)
        return 0;
    return int(std::min((std::int64_t(milliseconds) + 5) / 10, std::int64_t(0xFFFF)));
}

// A picture as Add got it, held until a worker makes the frame from it.
struct TAddedPicture {
    std::vector<std::uint8_t> Rgba;
    int Width = 0;
    int Height = 0;
    int DelayHundredths = 0;
    bool HasTransparency = false;
    TFrameDisposal Disposal = TFrameDisposal::UnspecifiedDisposal;
};

// The picture's colours as a 24-bit bitmap. A transparent pixel takes the colour of the opaque
// pixel before it on its row (or after it, at the row's start), so that what shows through it
// costs no palette entry and does not bleed into its neighbours when the picture is stretched.
void ToBitmap(const TAddedPicture& picture, TBitmap& bitmap)
{
    bitmap.Assign(nullptr);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(picture.Width, picture.Height);
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* in = picture.Rgba.data() + std::size_t(y) * std::size_t(picture.Width) * 4;
        auto* out = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
        int firstOpaque = -1;
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint8_t* from = in + 4 * x;
            if (from[3] < OpaqueFrom && picture.HasTransparency) {
                if (x == 0 || firstOpaque < 0)
                    continue;
                from = out + 3 * (x - 1); // already blue, green, red
                std::memmove(out + 3 * x, from, 3);
                continue;
            }
            if (firstOpaque < 0)
                firstOpaque = x;
            out[3 * x] = from[2];
            out[3 * x + 1] = from[1];
            out[3 * x + 2] = from[0];
        }
        // The transparent run at the row's start takes the first opaque colour (black when the
        // row has none).
        for (int x = 0; x < (firstOpaque < 0 ? picture.Width : firstOpaque); ++x) {
            if (firstOpaque < 0) {
                std::memset(out + 3 * x, 0, 3);
            } else {
                std::memcpy(out + 3 * x, out + 3 * firstOpaque, 3);
            }
        }
    }
}

// Which pixels of the frame (width x height) are transparent: the picture's alpha, sampled at
// the nearest pixel where the frame is stretched.
std::vector<std::uint8_t> TransparencyMask(const TAddedPicture& picture, int width, int height)
{
    std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const int sy = int(std::int64_t(y) * picture.Height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = int(std::int64_t(x) * picture.Width / width);
            mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                picture.Rgba[(std::size_t(sy) * std::size_t(picture.Width) + std::size_t(sx)) * 4 + 3] < OpaqueFrom;
        }
    }
    return mask;
}

// Adapts a std::ostream to the core's streams. An ostream that can seek is written straight
// through; one that cannot (a pipe) is written into memory and gets the bytes at Flush, because
// the animation's screen header is made right only when the last frame is in.
class TOStream : public TStream {
public:
    explicit TOStream(std::ostream& out) : Out(out), Start(out.tellp()), Direct(Start >= 0) {}

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        if (!Direct)
            return Memory.Write(buffer, count);
        Out.write(static_cast<const char*>(buffer), std::streamsize(count));
        if (!Out)
            throw EWriteError("Stream write error");
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        if (!Direct)
            return Memory.Seek(offset, origin);
        const auto way = origin == TSeekOrigin::Beginning ? std::ios::beg
                         : origin == TSeekOrigin::Current ? std::ios::cur
                                                          : std::ios::end;
        if (origin == TSeekOrigin::Beginning)
            offset += std::int64_t(Start);
        if (!(origin == TSeekOrigin::Current && offset == 0))
            Out.seekp(std::streamoff(offset), way);
        const std::streampos at = Out.tellp();
        if (!Out || at < 0)
            throw EStreamError("Stream seek error");
        return std::int64_t(at) - std::int64_t(Start);
    }

    void Flush()
    {
        if (!Direct) {
            Out.write(reinterpret_cast<const char*>(Memory.Memory()), std::streamsize(Memory.Size()));
            Memory.Clear();
        }
        Out.flush();
        if (!Out)
            throw EWriteError("Stream write error");
    }

private:
    std::ostream& Out;
    std::streampos Start;
    bool Direct;
    TMemoryStream Memory;
};

} // namespace

struct AnimationWriter::State {
    WriterOptions Options;
    std::unique_ptr<TOStream> Adapter;
    // A path is written as every output of Animora is (TOutputFile): a file is replaced only
    // once the new one is complete; a pipe or device that cannot go back to the start gets the
    // animation made in memory first, as its screen header is made right at the end.
    std::unique_ptr<TOutputFile> File;
    std::unique_ptr<TMemoryStream> Unseekable;
    std::unique_ptr<TAnimationEncoder> Encoder;
    // The last picture added, held back until the next one says whether it needs its screen
    // cleared after it: a frame with transparent pixels must not show the frame before it there.
    std::shared_ptr<TAddedPicture> Pending;
    bool FirstHasTransparency = false;
    int Added = 0;

    State(const WriterOptions& options, TStream& stream) : Options(options)
    {
        // 0 takes the first picture's; a GIF holds sizes of 16 bits.
        if (Options.Width < 0 || Options.Height < 0 || Options.Width > 0xFFFF || Options.Height > 0xFFFF)
            throw Exception("Invalid image dimensions");
        Encoder = std::make_unique<TAnimationEncoder>(stream, EncodingOf(Options));
    }

    void Submit(std::shared_ptr<TAddedPicture> picture)
    {
        const int width = Options.Width, height = Options.Height;
        const TAnimationQuality quality = EncodingOf(Options).Quality;
        Encoder->Add([picture, width, height, quality](TAnimationFrameSlot& slot) {
            slot.DelayHundredths = picture->DelayHundredths;
            slot.Disposal = picture->Disposal;
            slot.Transparent.clear();
            if (picture->HasTransparency)
                slot.Transparent = TransparencyMask(*picture, width, height);
            if (picture->Width == width && picture->Height == height) {
                ToBitmap(*picture, slot.Frame);
                return;
            }
            TBitmap source;
            ToBitmap(*picture, source);
            if (slot.Frame.PixelFormat() != TPixelFormat::pf24bit || slot.Frame.Width() != width ||
                slot.Frame.Height() != height) {
                slot.Frame.Assign(nullptr);
                slot.Frame.SetPixelFormat(TPixelFormat::pf24bit);
                slot.Frame.SetSize(width, height);
            }
            if (quality == TAnimationQuality::Best)
                TLanczosStretcher().Stretch(source, slot.Frame);
            else
                TBoxStretcher().Stretch(source, slot.Frame);
        });
    }
};

AnimationWriter::AnimationWriter(const std::string& path, const WriterOptions& options)
{
    auto file = std::make_unique<TOutputFile>(path);
    std::unique_ptr<TMemoryStream> memory;
    if (!file->CanSeek())
        memory = std::make_unique<TMemoryStream>();
    Writing = std::make_unique<State>(options, memory ? *memory : file->Stream());
    Writing->File = std::move(file);
    Writing->Unseekable = std::move(memory);
}

AnimationWriter::AnimationWriter(std::ostream& stream, const WriterOptions& options)
{
    auto adapter = std::make_unique<TOStream>(stream);
    Writing = std::make_unique<State>(options, *adapter);
    Writing->Adapter = std::move(adapter);
}

AnimationWriter::~AnimationWriter() = default;

void AnimationWriter::Add(std::span<const std::uint8_t> rgba, int width, int height, int delayMilliseconds)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        throw Exception("Invalid image dimensions");
    if (rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        throw Exception("The picture's RGBA data is not width x height x 4 bytes");
    State& s = *Writing;
    if (s.Options.Width == 0)
        s.Options.Width = width;
    if (s.Options.Height == 0)
        s.Options.Height = height;
    auto picture = std::make_shared<TAddedPicture>();
    picture->Rgba.assign(rgba.begin(), rgba.end());
    picture->Width = width;
    picture->Height = height;
    picture->DelayHundredths = DelayHundredths(delayMilliseconds);
    for (std::size_t i = 3; i < picture->Rgba.size() && !picture->HasTransparency; i += 4)
        picture->HasTransparency = picture->Rgba[i] < OpaqueFrom;
    if (s.Added == 0)
        s.FirstHasTransparency = picture->HasTransparency;
    if (s.Pending) {
        if (picture->HasTransparency)
            s.Pending->Disposal = TFrameDisposal::RestoreBackground;
        s.Submit(std::move(s.Pending));
    }
    s.Pending = std::move(picture);
    ++s.Added;
}

int AnimationWriter::Finish()
{
    State& s = *Writing;
    if (s.Pending) {
        // When the animation starts again, its first frame must not show the last one through.
        if (s.FirstHasTransparency && s.Added > 1 && s.Options.LoopCount)
            s.Pending->Disposal = TFrameDisposal::RestoreBackground;
        s.Submit(std::move(s.Pending));
    }
    const int written = s.Encoder->Finish();
    if (s.Adapter)
        s.Adapter->Flush();
    if (s.File) {
        if (s.Unseekable)
            s.File->Stream().WriteBuffer(s.Unseekable->Memory(), s.Unseekable->Size());
        s.File->Commit();
    }
    return written;
}

} // namespace animora
