#include "app/save.h"

#include "app/prepare.h"
#include "app/project.h"
#include "gif/animationencoder.h"
#include "gif/animationstream.h"
#include "gif/colortable.h"
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/optimize.h"
#include "gif/reduce/driver.h"
#include "gif/reduce/quality.h"
#include "gif/streamio.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/pipeline.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace animora {

namespace {

// Writes the output through `write` into the file `fileName` names, as TOutputFile puts it in
// place: a file is replaced only once it is complete, and any failure leaves it as it was. A
// pipe or a device, which cannot go back to the start, gets the GIF made in memory first, as the
// streamed save patches its screen header at the end.
template <typename Write>
void WriteFileReplacing(const std::string& fileName, Write&& write)
{
    TOutputFile output(fileName);
    if (output.CanSeek()) {
        write(output.Stream());
    } else {
        TMemoryStream memory;
        write(memory);
        output.Stream().WriteBuffer(memory.Memory(), memory.Size());
    }
    output.Commit();
}

} // namespace

namespace {

// The caption's size and place at the output size everything else is measured from.
constexpr int CaptionBaseWidth = 320, CaptionBaseHeight = 240;
constexpr int CaptionBasePoints = 10, CaptionBaseLeft = 15, CaptionBaseTop = 10;
// A caption shrinks as far as it must to stay on the picture: on a tiny output a caption cut
// off at the edge reads no better than a small one.
constexpr int CaptionMinPoints = 1;

// The lines of the caption: a newline (or a CR LF pair) starts a new one.
std::vector<std::string> CaptionLines(const std::string& caption)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : caption) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

// The size the lines take at the canvas's font: the widest line, and one line height each.
TPoint CaptionExtent(const TCanvas& canvas, const std::vector<std::string>& lines)
{
    TPoint extent;
    for (const std::string& line : lines) {
        const TPoint size = canvas.TextExtent(line.empty() ? std::string(" ") : line);
        extent.X = std::max(extent.X, size.X);
        extent.Y += size.Y;
    }
    return extent;
}

} // namespace

TCaptionLayout LayOutCaption(TCanvas& canvas, const std::string& caption, int width, int height, const TRect& place)
{
    TCaptionLayout layout;
    layout.Lines = CaptionLines(caption);
    const double scale = std::min(double(width) / CaptionBaseWidth, double(height) / CaptionBaseHeight);
    const auto scaled = [scale](int value) { return int(RoundHalfEven(value * static_cast<long double>(scale))); };
    // Larger outputs get a proportionally larger caption; smaller ones keep the font and bring
    // the corner in, and shrink the font only as far as the caption needs to stay inside.
    layout.Points = scale >= 1 ? scaled(CaptionBasePoints) : CaptionBasePoints;
    const int left = scaled(CaptionBaseLeft), top = scaled(CaptionBaseTop);
    canvas.Font.Size = layout.Points;
    TPoint extent = CaptionExtent(canvas, layout.Lines);
    // A caption on the whole frame of an output at least the base size is drawn where it always
    // was, even when it runs past the edge; otherwise it is kept on the picture.
    const bool keepInside = scale < 1 || place != TRect{0, 0, width, height};
    if (keepInside) {
        while (layout.Points > CaptionMinPoints &&
               (extent.X > place.Width() - left || extent.Y > place.Height() - top)) {
            canvas.Font.Size = --layout.Points;
            extent = CaptionExtent(canvas, layout.Lines);
        }
        layout.X = place.Left + std::max(0, std::min(left, place.Width() - extent.X));
        layout.Y = place.Top + std::max(0, std::min(top, place.Height() - extent.Y));
    } else {
        layout.X = place.Left + left;
        layout.Y = place.Top + top;
    }
    layout.LineHeight = layout.Lines.size() > 1 ? extent.Y / int(layout.Lines.size()) : extent.Y;
    return layout;
}

void DrawCaption(TCanvas& canvas, const TAnimationSettings& settings, const TRect& place)
{
    if (settings.Caption.empty())
        return;
    const TCaptionLayout layout =
        LayOutCaption(canvas, settings.Caption, canvas.Bitmap().Width(), canvas.Bitmap().Height(), place);
    auto drawLines = [&](int dx, int dy) {
        for (std::size_t i = 0; i < layout.Lines.size(); ++i)
            canvas.TextOut(layout.X + dx, layout.Y + dy + int(i) * layout.LineHeight, layout.Lines[i]);
    };
    // The outline is the text drawn dark one pixel away in the eight directions, under the light
    // text itself.
    if (settings.CaptionStyle == TCaptionStyle::Outlined) {
        canvas.Font.Color = RGBColor(16, 16, 16);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0)
                    drawLines(dx, dy);
        canvas.Font.Color = RGBColor(250, 250, 250);
    }
    drawLines(0, 0);
}

namespace {

// Adds `working` to `document` as its next frame and returns its number. The best path reduces it
// with `reducer` and takes the 8-bit picture as it is (its colour table and indexes become the
// frame's); `transparent` is then the index its still pixels took, if any. The standard path's
// octree palettes of fewer colours are made here too.
int AddFrameOf(TGIFImage& document, TBitmap& working, const TAnimationSettings& settings, TQualityReducer& reducer,
               std::optional<int>& transparent)
{
    if (settings.Quality != TOutputQuality::Best) {
        if (EffectiveColors(settings) < MaxColors && MakesPaletteFromPicture(settings.Reduction))
            return document.AddFrame(*ReduceToColorCount(working, EffectiveColors(settings), settings.Dither));
        return document.AddFrame(working);
    }
    if (settings.Optimize)
        reducer.ForgetScreen();
    std::unique_ptr<TBitmap> reduced = reducer.Reduce(working);
    if (reducer.TransparentIndex() >= 0)
        transparent = reducer.TransparentIndex();
    return document.AddFrame(*reduced);
}

} // namespace

std::unique_ptr<TGIFImage> MakeAnimatedGif(const TFramePreparation& frames, const TAnimationSettings& settings,
                                           const TSaveProgress& progress)
{
    DocumentDefaults.Reduction = settings.Reduction;
    DocumentDefaults.Dither = settings.Dither;
    auto document = std::make_unique<TGIFImage>();

    const int width = frames.OutputWidth;
    const int height = frames.OutputHeight;
    const int count = int(frames.PreparedFrames.size());
    if (count > 0) {
        // The caption is drawn on a copy of each prepared frame, so the frames themselves stay
        // clean for the preview and for the next save.
        TBitmap working(width, height);
        TCanvas& canvas = working.Canvas();
        canvas.Font.Size = 10;
        canvas.Brush.Style = TBrushStyle::bsClear;
        const TRect whole{0, 0, width, height};
        // As the streamed save does: the best path's still pixels show what is on screen, unless
        // the optimiser, which finds them itself, works on the whole animation.
        TQualityReducer reducer(EffectiveColors(settings), TStillPixels::Transparent);
        for (int i = 0; i < count; ++i) {
            canvas.StretchDraw(whole, *frames.PreparedFrames[std::size_t(i)]);
            DrawCaption(canvas, settings,
                        std::size_t(i) < frames.FramePlaces.size() ? frames.FramePlaces[std::size_t(i)] : whole);
            std::optional<int> transparent;
            const int k = AddFrameOf(*document, working, settings, reducer, transparent);
            TGIFSubImage* frame = document->Frames().FrameAt(k);
            FitFrameToLossyLZW(*frame, working, EffectiveLossy(settings), transparent.value_or(-1));
            const int delay = settings.FrameDelayHundredths(i);
            AttachAnimationBlocks(
                *frame,
                {.LoopCount = settings.WrittenLoopCount(), .DelayHundredths = delay, .TransparentIndex = transparent});
            if (progress)
                progress(i + 1, count);
        }
        if (settings.Optimize)
            document->OptimizeAnimation(AllOptimizeSteps, settings.Reduction, 8, settings.Dither);
    }
    return document;
}

namespace {

// Where a frame comes from: a prepared frame (the window's preview frames) or a picture file.
struct TFrameSource {
    const TFramePreparation* Prepared = nullptr;
    const std::vector<TPictureFile>* Pictures = nullptr;
    int Width = 0;
    int Height = 0;
    int Count() const { return Prepared ? int(Prepared->PreparedFrames.size()) : int(Pictures->size()); }
};

// The encoding of the settings' frames: their quality, reduction, dithering and loop count.
TAnimationEncoding EncodingOf(const TAnimationSettings& settings)
{
    TAnimationEncoding encoding;
    encoding.Quality = settings.Quality;
    encoding.Reduction = {settings.Reduction, settings.Dither, EffectiveLossy(settings)};
    encoding.LoopCount = settings.WrittenLoopCount();
    encoding.Optimize = settings.Optimize;
    encoding.Colors = EffectiveColors(settings);
    return encoding;
}

// The caption goes through the installed text renderer one frame at a time: the toolkit behind
// it draws text on any thread, but its font caches are not ours to share.
std::mutex CaptionLock;

// Runs `work`, which makes, reduces and encodes frames of the output size. Memory that runs out
// there is the output size asking too much, and is said so; a picture that could not be read
// names itself in its message and is left to say so.
template <typename Work>
void AtOutputSize(const TFrameSource& source, Work&& work)
{
    try {
        work();
    } catch (const EOutOfMemory& error) {
        if (error.Message != EOutOfMemory().Message)
            throw;
        throw EOutOfMemory(OutOfMemoryText(source.Width, source.Height));
    }
}

// Makes `slot.Frame` for frame `index`: the picture, stretched, with the caption.
// Frame makers keep the decoded picture and the stretcher's rows from one frame to the next, a
// few megabytes each. A frame holds one only while it is drawn, so there are never more of them
// than workers, however many finished frames wait in their slots to be written.
class TMakerPool {
public:
    TMakerPool(const TFrameSource& source, const TAnimationSettings& settings)
        : Width(source.Width), Height(source.Height), Quality(settings.Quality), Fit(settings.Fit)
    {
    }

    std::unique_ptr<TFrameMaker> Take()
    {
        {
            std::lock_guard lock(Lock);
            if (!Free.empty()) {
                std::unique_ptr<TFrameMaker> maker = std::move(Free.back());
                Free.pop_back();
                return maker;
            }
        }
        return std::make_unique<TFrameMaker>(Width, Height, Quality, Fit);
    }

    void Give(std::unique_ptr<TFrameMaker> maker)
    {
        std::lock_guard lock(Lock);
        Free.push_back(std::move(maker));
    }

private:
    int Width, Height;
    TOutputQuality Quality;
    TFitMode Fit;
    std::mutex Lock;
    std::vector<std::unique_ptr<TFrameMaker>> Free;
};

// Draws the caption on a frame whose picture lies at `place`.
void StampCaption(TBitmap& frame, const TAnimationSettings& settings, const TRect& place)
{
    TCanvas& canvas = frame.Canvas();
    canvas.Font.Size = 10;
    canvas.Font.Color = TFont().Color;
    canvas.Brush.Style = TBrushStyle::bsClear;
    std::lock_guard lock(CaptionLock);
    DrawCaption(canvas, settings, place);
}

// Copies a picture into `to`, reusing its rows where it already has the size and format.
void CopyPicture(const TBitmap& from, TBitmap& to)
{
    if (to.PixelFormat() == TPixelFormat::pf24bit && from.PixelFormat() == TPixelFormat::pf24bit &&
        to.Width() == from.Width() && to.Height() == from.Height()) {
        const std::size_t bytes = std::size_t(from.Width()) * 3;
        for (int y = 0; y < from.Height(); ++y)
            std::memcpy(to.ScanLine(y), from.ScanLine(y), bytes);
    } else {
        to.Assign(&from);
    }
}

void DrawFrame(const TFrameSource& source, int index, const TAnimationSettings& settings, TMakerPool& makers,
               TBitmap& frame)
{
    TRect place{0, 0, source.Width, source.Height};
    if (source.Prepared != nullptr) {
        if (std::size_t(index) < source.Prepared->FramePlaces.size())
            place = source.Prepared->FramePlaces[std::size_t(index)];
        // The caption is drawn on a copy of the prepared frame, so the frames themselves stay
        // clean for the preview and for the next save.
        CopyPicture(*source.Prepared->PreparedFrames[std::size_t(index)], frame);
    } else {
        // The frame's memory is had before the picture is read, so that a frame too large for
        // the memory is not taken for a picture that cannot be read.
        AtOutputSize(source, [&] {
            if (frame.PixelFormat() != TPixelFormat::pf24bit || frame.Width() != source.Width ||
                frame.Height() != source.Height) {
                frame.Assign(nullptr);
                frame.SetPixelFormat(TPixelFormat::pf24bit);
                frame.SetSize(source.Width, source.Height);
            }
        });
        std::unique_ptr<TFrameMaker> maker = makers.Take();
        maker->Make((*source.Pictures)[std::size_t(index)], frame);
        place = maker->LastPlace();
        makers.Give(std::move(maker));
    }
    StampCaption(frame, settings, place);
}

// The workers of a streamed save: one per CPU the process may use unless asked otherwise, and
// never more than there are frames.
int StreamWorkers(int workers, int count)
{
    if (workers <= 0)
        workers = DefaultWorkerCount();
    return std::min(workers, count);
}

// The text renderer finds its font on this thread, before any worker draws with it.
void FindCaptionFont(const TAnimationSettings& settings)
{
    if (settings.Caption.empty())
        return;
    TBitmap probe(1, 1, TPixelFormat::pf24bit);
    probe.Canvas().Font.Size = 10;
    probe.Canvas().TextExtent(settings.Caption);
}

// Writes the animation of `source` to `stream` without holding it whole: every frame is drawn,
// reduced and encoded on a worker, and written in order as soon as it and all before it are
// done, so only the frames in flight are held. Returns the number of frames. Not for the
// optimised animation, which needs all frames at once.
int StreamFrames(const TFrameSource& source, const TAnimationSettings& settings, TStream& stream,
                 const TSaveProgress& progress, int workers)
{
    DocumentDefaults.Reduction = settings.Reduction;
    DocumentDefaults.Dither = settings.Dither;
    const int count = source.Count();
    TAnimationStreamWriter writer(stream);
    if (count == 0) {
        // An empty animation: its writer refuses it ("Unsupported GIF version").
        writer.Finish();
        return 0;
    }
    workers = StreamWorkers(workers, count);
    const int window = workers + 2;
    TMakerPool makers(source, settings);
    FindCaptionFont(settings);
    TAnimationFrameWork work(EncodingOf(settings), window, [&](int item, TAnimationFrameSlot& slot) {
        DrawFrame(source, item, settings, makers, slot.Frame);
        slot.DelayHundredths = settings.FrameDelayHundredths(item);
    });
    AtOutputSize(source, [&] {
        RunOrderedPipeline(
            count, work.Stages(),
            [&](int item, int slot) {
                writer.Write(work.Slot(slot).Encoded);
                if (progress)
                    progress(item + 1, count);
            },
            workers, window);
    });
    writer.Finish();
    return count;
}

// The optimised animation of `source`, as MakeAnimatedGif builds it, with the frames drawn,
// reduced and made on `workers` threads and added in order; the optimiser then works on the
// whole animation.
std::unique_ptr<TGIFImage> BuildOptimizedGif(const TFrameSource& source, const TAnimationSettings& settings,
                                             const TSaveProgress& progress, int workers)
{
    DocumentDefaults.Reduction = settings.Reduction;
    DocumentDefaults.Dither = settings.Dither;
    auto document = std::make_unique<TGIFImage>();
    const int count = source.Count();
    if (count == 0)
        return document;
    workers = StreamWorkers(workers, count);
    const int window = workers + 2;
    TMakerPool makers(source, settings);
    FindCaptionFont(settings);
    TAnimationFrameWork work(
        EncodingOf(settings), window,
        [&](int item, TAnimationFrameSlot& slot) {
            DrawFrame(source, item, settings, makers, slot.Frame);
            slot.DelayHundredths = settings.FrameDelayHundredths(item);
        },
        document.get());
    AtOutputSize(source, [&] {
        RunOrderedPipeline(
            count, work.Stages(),
            [&](int item, int slot) {
                work.AddImported(slot);
                if (progress)
                    progress(item + 1, count);
            },
            workers, window);
    });
    document->OptimizeAnimation(AllOptimizeSteps, settings.Reduction, 8, settings.Dither);
    return document;
}

// One frame of pictures streamed with GIFs among them: the picture, and for a GIF the frame's
// place in the pass its composer shows (-1 for a still picture).
struct TStreamedFrame {
    int Picture = 0;
    int Frame = -1;
    // Whether the GIF's composer showed the same screen for this frame as for the one before it
    // (looked for on small screens only: see PlanGifFrames).
    bool ShowsPrevious = false;
};

// The largest screen, in pixels, on which the planning looks for frames that show what the
// frame before them showed. On such screens the work of a frame is small, and handing each
// repeated frame through the save's pipeline would cost more than the frame itself; on larger
// ones the frame's own work outweighs the hand-off, and the comparison would cost a copy of the
// screen per frame.
constexpr std::int64_t PlannedRepeatScreen = 256 * 256;

// The frames of a GIF's pass, with their own delays (as TPictureFrames gives them): its frames
// are composed once here, quietly, to count them; the warnings come when they are made.
void PlanGifFrames(int picture, const std::string& path, std::vector<TStreamedFrame>& plan,
                   std::vector<int>& ownDelaysMs)
{
    TGIFImage document;
    // Read whole first: the reader asks for a few bytes at a time, a system call each from a file.
    TMemoryStream file;
    file.LoadFromFile(path);
    document.LoadFromStream(file);
    if (document.Empty() || document.Width() <= 0 || document.Height() <= 0)
        throw EInvalidGraphic("the GIF picture has no frames");
    TGIFComposer composer(document);
    const bool animation = document.Frames().ItemCount() > 1;
    const std::size_t screenBytes = std::size_t(composer.ScreenWidth()) * std::size_t(composer.ScreenHeight()) * 4;
    const bool findRepeats = std::int64_t(composer.ScreenWidth()) * composer.ScreenHeight() <= PlannedRepeatScreen;
    std::vector<std::uint8_t> previous;
    int count = 0;
    for (; composer.Next(); ++count) {
        bool same = false;
        if (findRepeats) {
            same = count > 0 && screenBytes > 0 && std::memcmp(previous.data(), composer.Pixels(), screenBytes) == 0;
            if (!same)
                previous.assign(composer.Pixels(), composer.Pixels() + screenBytes);
        }
        plan.push_back({picture, count, same});
        ownDelaysMs.push_back(animation ? composer.DelayHundredths() * 10 : -1);
    }
    if (count == 0)
        throw EInvalidGraphic("the GIF picture has no frames");
}

// The frames a clip's range and rate choose, with their own delays: from its headers, or, when
// they do not give its length, by decoding it once.
void PlanClipFrames(int picture, const TPictureFile& file, std::vector<TStreamedFrame>& plan,
                    std::vector<int>& ownDelaysMs)
{
    std::optional<std::vector<int>> delays = PlanPictures(file, PictureDecodingOf(file.Path));
    if (!delays) {
        delays.emplace();
        const std::unique_ptr<TPictureFrames> frames = OpenPictureFrames(file, PictureDecodingOf(file.Path));
        TBitmap decoded;
        while (frames->Next(decoded))
            delays->push_back(frames->OwnDelayMs());
    }
    for (std::size_t k = 0; k < delays->size(); ++k) {
        plan.push_back({picture, int(k)});
        ownDelaysMs.push_back((*delays)[k]);
    }
}

// The frames the pictures give, in order, with each one's own delay (see TTimedPictureSink).
std::vector<TStreamedFrame> PlanFrames(const std::vector<TPictureFile>& pictures, std::vector<int>& ownDelaysMs)
{
    std::vector<TStreamedFrame> plan;
    for (int p = 0; p < int(pictures.size()); ++p) {
        const TPictureFile& picture = pictures[std::size_t(p)];
        if (!StreamsFrameByFrame(picture)) {
            plan.push_back({p, -1});
            ownDelaysMs.push_back(-1);
            continue;
        }
        try {
            if (picture.Kind == TPictureKind::Video)
                PlanClipFrames(p, picture, plan, ownDelaysMs);
            else
                PlanGifFrames(p, picture.Path, plan, ownDelaysMs);
        } catch (const EOutOfMemory& error) {
            throw EOutOfMemory(PictureErrorText(picture.Path, error.Message));
        } catch (const Exception& error) {
            throw Exception(PictureErrorText(picture.Path, error.Message));
        }
    }
    return plan;
}

// Whether two pictures hold the same pixels.
bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
        a.BytesPerScanLine() != b.BytesPerScanLine() || a.Width() <= 0)
        return false;
    const std::size_t bytes = std::size_t(a.BytesPerScanLine());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0)
            return false;
    return true;
}

// For every item, whether it would be written with the bytes of the item before it if the two
// showed the same picture: consecutive frames of one GIF with the same delay and caption, on the
// standard path, which reduces every frame on its own.
std::vector<bool> RepeatableFrames(const std::vector<TStreamedFrame>& plan, const TAnimationSettings& perFrame)
{
    std::vector<bool> repeatable(plan.size(), false);
    if (perFrame.Quality != TOutputQuality::Standard)
        return repeatable;
    for (std::size_t i = 1; i < plan.size(); ++i)
        repeatable[i] = plan[i].Frame > 0 && plan[i].Picture == plan[i - 1].Picture &&
                        plan[i].Frame == plan[i - 1].Frame + 1 &&
                        perFrame.FrameDelayHundredths(int(i)) == perFrame.FrameDelayHundredths(int(i) - 1);
    return repeatable;
}

// The items of the save's pipeline: each is a frame and the frames after it that the planning
// found to repeat it (TStreamedFrame::ShowsPrevious) where they may be written with its bytes
// (RepeatableFrames). Writing a repeat with the bytes of the frame before it is what the work
// does for every repeat it finds (see TAnimationFrameWork::Written), so these runs keep the bytes
// and only spare the pipeline a hand-off per repeated frame.
class TFrameRuns {
public:
    TFrameRuns(const std::vector<TStreamedFrame>& plan, std::vector<bool> repeatable)
        : Frames(int(plan.size())), Repeatable(std::move(repeatable))
    {
        for (int i = 0; i < Frames; ++i)
            if (i == 0 || !(Repeatable[std::size_t(i)] && plan[std::size_t(i)].ShowsPrevious))
                Firsts.push_back(i);
    }
    int Count() const { return int(Firsts.size()); }
    // The run's first frame, and the number of frames it has.
    int First(int item) const { return Firsts[std::size_t(item)]; }
    int Length(int item) const { return (item + 1 < Count() ? First(item + 1) : Frames) - First(item); }
    // For every run, whether its first frame may take the bytes of the frame before it.
    std::vector<bool> FirstsRepeatable() const
    {
        std::vector<bool> repeatable;
        for (const int first : Firsts)
            repeatable.push_back(Repeatable[std::size_t(first)]);
        return repeatable;
    }

private:
    int Frames;
    std::vector<bool> Repeatable;
    std::vector<int> Firsts;
};

// The GIF or clip whose frames the ordered first stage is composing or decoding, and the frames
// it has made, one per slot, for the later stage that captions and encodes them. A clip that
// ends before its planned frames (cut short: its reader has warned) gives the frames that
// decoded: the items planned beyond them carry its last frame through the work, so that the
// reduction sees no change, and are not written.
class TGifFrameFeed {
public:
    // `mayRepeat` tells for every item whether it would have the bytes of the item before it if
    // it showed the same picture (see RepeatsPrevious).
    TGifFrameFeed(const std::vector<TPictureFile>& pictures, int width, int height, TOutputQuality quality,
                  TFitMode fit, int window, std::vector<bool> mayRepeat)
        : Pictures(pictures), MayRepeat(std::move(mayRepeat)), Maker(width, height, quality, fit),
          Made(std::size_t(window)), Places(std::size_t(window)), Beyond(std::size_t(window), 0),
          Same(std::size_t(window), 0)
    {
    }

    // Composes the frame of `frame`'s GIF that comes next (item `item` of the save) and makes it
    // into the slot's picture, unless it shows what the GIF's frame before it showed; then passes
    // over the `repeats` frames after it, which the planning found to show the same (only a
    // GIF's frames are planned so).
    void MakeNext(int item, const TStreamedFrame& frame, int slot, int repeats)
    {
        const TPictureFile& picture = Pictures[std::size_t(frame.Picture)];
        try {
            if (Open != frame.Picture) {
                Frames = OpenPictureFrames(picture, PictureDecodingOf(picture.Path));
                Open = frame.Picture;
                Ended = false;
            }
            // A GIF's frames go to the two pictures in turn, so that each can be compared with
            // the one before; a clip's stay in one, which carries its last frame past its end.
            const bool gif = picture.Kind == TPictureKind::Gif;
            TBitmap& composed = gif ? Composed[1 - Newest] : Composed[0];
            if (!Ended && !Frames->Next(composed)) {
                if (picture.Kind != TPictureKind::Video || frame.Frame == 0)
                    throw EInvalidGraphic("the GIF picture changed while it was read");
                Ended = true;
            }
            Beyond[std::size_t(slot)] = Ended;
            Same[std::size_t(slot)] = gif && MayRepeat[std::size_t(item)] && SamePixels(composed, Composed[Newest]);
            if (gif)
                Newest = 1 - Newest;
            if (!Same[std::size_t(slot)]) {
                Maker.MakeFrom(composed, Made[std::size_t(slot)]);
                Places[std::size_t(slot)] = Maker.LastPlace();
            }
            // The frames after it that repeat it are composed, for the composer's state and its
            // warnings, but not compared or made.
            for (int k = 0; k < repeats; ++k) {
                if (!Frames->Next(Composed[1 - Newest]))
                    throw EInvalidGraphic("the GIF picture changed while it was read");
                Newest = 1 - Newest;
            }
        } catch (const EOutOfMemory& error) {
            throw EOutOfMemory(PictureErrorText(picture.Path, error.Message));
        } catch (const Exception& error) {
            throw Exception(PictureErrorText(picture.Path, error.Message));
        }
    }
    const TBitmap& MadeIn(int slot) const { return Made[std::size_t(slot)]; }
    // Where the picture lies in the slot's frame (see TFrameMaker::LastPlace).
    const TRect& PlaceIn(int slot) const { return Places[std::size_t(slot)]; }
    // Whether the slot's item lies beyond the end of its clip, and is not to be written.
    bool IsBeyondEnd(int slot) const { return Beyond[std::size_t(slot)] != 0; }
    // Whether the slot's item is a GIF frame that shows the same picture as the item before it,
    // and has not been made.
    bool RepeatsPrevious(int slot) const { return Same[std::size_t(slot)] != 0; }

private:
    const std::vector<TPictureFile>& Pictures;
    const std::vector<bool> MayRepeat;
    TFrameMaker Maker;
    std::vector<TBitmap> Made;
    std::vector<TRect> Places;
    // A byte a slot, not std::vector<bool>: slots of items in flight are written and read on
    // different workers, and bits of one word would be shared between them.
    std::vector<std::uint8_t> Beyond;
    std::vector<std::uint8_t> Same;
    bool Ended = false;
    std::unique_ptr<TPictureFrames> Frames;
    int Open = -1;
    TBitmap Composed[2];
    // Which of the two a GIF's frame went to last.
    int Newest = 0;
};

// The settings with a delay for every planned frame: the picture's own in the settings, else
// the frame's own unless the settings give one delay for all.
TAnimationSettings FrameBySettings(const TAnimationSettings& settings, const std::vector<TStreamedFrame>& plan,
                                   const std::vector<int>& ownDelaysMs)
{
    TAnimationSettings perFrame = settings;
    perFrame.FrameDelaysMs.clear();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::size_t picture = std::size_t(plan[i].Picture);
        int delay = picture < settings.FrameDelaysMs.size() ? settings.FrameDelaysMs[picture] : -1;
        if (delay < 0 && !settings.DelayMs.has_value())
            delay = ownDelaysMs[i];
        perFrame.FrameDelaysMs.push_back(delay);
    }
    return perFrame;
}

// StreamFrames for pictures with GIFs among them: a GIF gives every frame of its pass, each with
// its own delay unless the settings give one. The frames of a GIF are composed one after another
// in a first stage that items pass in order; captioning, reducing and encoding stay on every
// worker, and only the frames in flight are held, whatever the number of frames.
int StreamPicturesWithGifs(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings, int width,
                           int height, TStream& stream, const TSaveProgress& progress, int workers,
                           TStreamedFrames* frames)
{
    std::vector<int> ownDelaysMs;
    const std::vector<TStreamedFrame> plan = PlanFrames(pictures, ownDelaysMs);
    const TAnimationSettings perFrame = FrameBySettings(settings, plan, ownDelaysMs);
    if (frames != nullptr) {
        frames->Pictures.clear();
        for (const TStreamedFrame& frame : plan)
            frames->Pictures.push_back(frame.Picture);
        frames->DelaysMs = perFrame.FrameDelaysMs;
    }
    DocumentDefaults.Reduction = settings.Reduction;
    DocumentDefaults.Dither = settings.Dither;
    const int frameCount = int(plan.size());
    const TFrameRuns runs(plan, RepeatableFrames(plan, perFrame));
    const int count = runs.Count();
    const auto firstOf = [&](int item) { return runs.First(item); };
    const auto lengthOf = [&](int item) { return runs.Length(item); };
    TAnimationStreamWriter writer(stream);
    if (count == 0) {
        writer.Finish();
        return 0;
    }
    workers = StreamWorkers(workers, count);
    const int window = workers + 2;
    TFrameSource source;
    source.Pictures = &pictures;
    source.Width = width;
    source.Height = height;
    TMakerPool makers(source, settings);
    TGifFrameFeed feed(pictures, width, height, settings.Quality, settings.Fit, window, runs.FirstsRepeatable());
    int written = 0;
    FindCaptionFont(settings);
    TAnimationFrameWork work(EncodingOf(perFrame), window, [&](int item, TAnimationFrameSlot& slot) {
        const TStreamedFrame& frame = plan[std::size_t(firstOf(item))];
        slot.DelayHundredths = perFrame.FrameDelayHundredths(firstOf(item));
        slot.RepeatsPrevious = frame.Frame >= 0 && feed.RepeatsPrevious(item % window);
        if (slot.RepeatsPrevious)
            return;
        if (frame.Frame < 0) {
            DrawFrame(source, frame.Picture, perFrame, makers, slot.Frame);
        } else {
            CopyPicture(feed.MadeIn(item % window), slot.Frame);
            StampCaption(slot.Frame, perFrame, feed.PlaceIn(item % window));
        }
    });
    std::vector<TPipelineStage> stages = {TPipelineStage{[&](int item, int slot) {
                                                             const TStreamedFrame& frame =
                                                                 plan[std::size_t(firstOf(item))];
                                                             if (frame.Frame >= 0)
                                                                 feed.MakeNext(item, frame, slot, lengthOf(item) - 1);
                                                         },
                                                         true}};
    stages.insert(stages.end(), work.Stages().begin(), work.Stages().end());
    AtOutputSize(source, [&] {
        RunOrderedPipeline(
            count, stages,
            [&](int item, int slot) {
                if (!feed.IsBeyondEnd(slot)) {
                    const TEncodedFrame& bytes = work.Written(slot);
                    for (int k = 0; k < lengthOf(item); ++k)
                        writer.Write(bytes);
                    written += lengthOf(item);
                }
                if (progress)
                    progress(firstOf(item) + lengthOf(item), frameCount);
            },
            workers, window);
    });
    writer.Finish();
    return written;
}

} // namespace

bool StreamsFrameByFrame(const TPictureFile& picture)
{
    return picture.Kind == TPictureKind::Gif || picture.Kind == TPictureKind::Video;
}

namespace {

std::vector<TPictureFile> SniffedPictures(const std::vector<std::string>& paths)
{
    std::vector<TPictureFile> pictures;
    pictures.reserve(paths.size());
    for (const std::string& path : paths)
        pictures.push_back(SniffPictureFile(path));
    return pictures;
}

TFrameSource PreparedSource(const TFramePreparation& frames)
{
    TFrameSource source;
    source.Prepared = &frames;
    source.Width = frames.OutputWidth;
    source.Height = frames.OutputHeight;
    return source;
}

} // namespace

int WriteAnimatedGif(const TFramePreparation& frames, const TAnimationSettings& settings, TStream& stream,
                     const TSaveProgress& progress, int workers)
{
    if (!settings.Optimize)
        return StreamFrames(PreparedSource(frames), settings, stream, progress, workers);
    const std::unique_ptr<TGIFImage> document = BuildOptimizedGif(PreparedSource(frames), settings, progress, workers);
    document->SaveToStream(stream);
    return document->Frames().ItemCount();
}

int SaveAnimatedGif(const TFramePreparation& frames, const TAnimationSettings& settings, const std::string& fileName,
                    const TSaveProgress& progress, int workers)
{
    if (!settings.Optimize) {
        int written = 0;
        WriteFileReplacing(fileName, [&](TStream& stream) {
            written = StreamFrames(PreparedSource(frames), settings, stream, progress, workers);
        });
        return written;
    }
    const std::unique_ptr<TGIFImage> document = BuildOptimizedGif(PreparedSource(frames), settings, progress, workers);
    WriteFileReplacing(fileName, [&](TStream& stream) { document->SaveToStream(stream); });
    return document->Frames().ItemCount();
}

int WritePicturesAsGif(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings, TStream& stream,
                       const TSaveProgress& progress, int workers, const TPreparationProgress& preparing,
                       TStreamedFrames* streamed)
{
    if (settings.MaxBytes) {
        const TFittedGif fitted =
            FitGifToSize(settings, *settings.MaxBytes, [&](const TAnimationSettings& at, TStream& trial, bool) {
                return WritePicturesAsGif(pictures, at, trial, progress, workers, preparing, streamed);
            });
        if (!fitted.Fits)
            throw Exception(TooLargeText(fitted.SmallestBytes, *settings.MaxBytes));
        stream.WriteBuffer(fitted.Bytes.data(), std::int64_t(fitted.Bytes.size()));
        return fitted.Frames;
    }
    const std::string width = std::to_string(settings.Width), height = std::to_string(settings.Height);
    const bool gifs = std::any_of(pictures.begin(), pictures.end(),
                                  [](const TPictureFile& picture) { return StreamsFrameByFrame(picture); });
    // Pictures of several frames: a GIF's and a clip's are streamed for a caller that takes the
    // frames' map; otherwise, and for the other kinds, every frame is prepared first (which
    // `preparing` follows).
    const bool otherMany = std::any_of(pictures.begin(), pictures.end(), [](const TPictureFile& picture) {
        return HoldsManyPictures(picture) && !StreamsFrameByFrame(picture);
    });
    if (settings.Optimize || otherMany || (gifs && streamed == nullptr)) {
        TFramePreparation frames;
        try {
            frames.PreparePictures(pictures, width, height, preparing, settings.Quality, settings.Fit, workers);
        } catch (const EOutOfMemory&) {
            // Every frame is kept here, so it is their size that runs out of memory.
            throw EOutOfMemory(OutOfMemoryText(frames.OutputWidth, frames.OutputHeight));
        }
        TAnimationSettings perFrame = settings;
        perFrame.FrameDelaysMs = frames.FrameDelays(settings.FrameDelaysMs, settings.DelayMs.has_value());
        if (streamed != nullptr) {
            streamed->Pictures = frames.FramePictures;
            streamed->DelaysMs = perFrame.FrameDelaysMs;
        }
        TFrameSource prepared = PreparedSource(frames);
        int written = 0;
        AtOutputSize(prepared, [&] { written = WriteAnimatedGif(frames, perFrame, stream, progress, workers); });
        return written;
    }
    TFrameSource source;
    source.Pictures = &pictures;
    source.Width = OutputSizeFromField(width, "width");
    source.Height = OutputSizeFromField(height, "height");
    // A GIF picture gives several frames, each with its picture's delay or its own.
    if (gifs)
        return StreamPicturesWithGifs(pictures, settings, source.Width, source.Height, stream, progress, workers,
                                      streamed);
    if (streamed != nullptr) {
        streamed->Pictures.resize(pictures.size());
        for (std::size_t i = 0; i < pictures.size(); ++i)
            streamed->Pictures[i] = int(i);
        streamed->DelaysMs = settings.FrameDelaysMs;
    }
    return StreamFrames(source, settings, stream, progress, workers);
}

int WritePicturesAsGif(const std::vector<std::string>& paths, const TAnimationSettings& settings, TStream& stream,
                       const TSaveProgress& progress, int workers, const TPreparationProgress& preparing)
{
    return WritePicturesAsGif(SniffedPictures(paths), settings, stream, progress, workers, preparing);
}

int SavePicturesAsGif(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings,
                      const std::string& fileName, const TSaveProgress& progress, int workers,
                      const TPreparationProgress& preparing, TStreamedFrames* frames)
{
    int written = 0;
    WriteFileReplacing(fileName, [&](TStream& stream) {
        written = WritePicturesAsGif(pictures, settings, stream, progress, workers, preparing, frames);
    });
    return written;
}

int SavePicturesAsGif(const std::vector<std::string>& paths, const TAnimationSettings& settings,
                      const std::string& fileName, const TSaveProgress& progress, int workers,
                      const TPreparationProgress& preparing)
{
    return SavePicturesAsGif(SniffedPictures(paths), settings, fileName, progress, workers, preparing);
}

void SaveAnimatedGif(const TFramePreparation& frames, int speedPosition, const std::string& caption,
                     const std::string& fileName, const TSaveProgress& progress, TOutputQuality quality)
{
    TAnimationSettings settings;
    settings.Speed = speedPosition;
    settings.Caption = caption;
    settings.Quality = quality;
    SaveAnimatedGif(frames, settings, fileName, progress);
}

namespace {

// The settings of level `level` on the quality scale: the best path with the level's loss, or
// the loss `settings` gives where that is larger.
TAnimationSettings AtQualityLevel(const TAnimationSettings& settings, int level)
{
    TAnimationSettings at = settings;
    at.Quality = TOutputQuality::Best;
    at.QualityLevel = level;
    at.Lossy = std::max(LossyOfQualityLevel(level), settings.Lossy.value_or(0));
    return at;
}

} // namespace

TFittedGif FitGifToSize(const TAnimationSettings& settings, std::uint64_t limit,
                        const std::function<int(const TAnimationSettings&, TStream&, bool first)>& encode,
                        const std::function<void(const TSizeTry&)>& tried)
{
    TFittedGif fitted;
    TMemoryStream trial;
    bool first = true;
    auto fits = [&](TAnimationSettings at, const std::string& quality) {
        at.MaxBytes.reset();
        trial.Clear();
        const int frames = encode(at, trial, std::exchange(first, false));
        const TSizeTry done{quality, std::uint64_t(trial.Size()), std::uint64_t(trial.Size()) <= limit};
        if (tried)
            tried(done);
        fitted.SmallestBytes = fitted.SmallestBytes == 0 ? done.Bytes : std::min(fitted.SmallestBytes, done.Bytes);
        if (done.Fits) {
            fitted.Fits = true;
            fitted.Bytes = trial.TakeBytes();
            fitted.Frames = frames;
            fitted.Quality = quality;
        }
        return done.Fits;
    };
    const std::string asked =
        QualityText(settings) + (settings.Lossy ? " --lossy " + std::to_string(*settings.Lossy) : std::string());
    if (fits(settings, asked))
        return fitted;
    // Levels from `above` on are known not to fit, and `below` is the highest known to.
    const int above = settings.Quality == TOutputQuality::Best ? settings.QualityLevel : BestQualityLevel + 1;
    if (above <= MinQualityLevel || !fits(AtQualityLevel(settings, MinQualityLevel), std::to_string(MinQualityLevel)))
        return fitted;
    int below = MinQualityLevel, over = above;
    for (int tries = 0; tries < MaxSizeTries && over - below > 1; ++tries) {
        const int middle = (below + over) / 2;
        if (fits(AtQualityLevel(settings, middle), std::to_string(middle)))
            below = middle;
        else
            over = middle;
    }
    return fitted;
}

std::string TooLargeText(std::uint64_t smallest, std::uint64_t limit)
{
    return "Even quality 1 makes a file of " + std::to_string(smallest) + " bytes, more than the " +
           std::to_string(limit) + " bytes allowed; choose a smaller output size, fewer pictures or a larger size";
}

std::string OutOfMemoryText(int width, int height)
{
    return "Not enough memory for frames of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; choose a smaller output size";
}

std::optional<std::string> OutputProblem(const std::string& output, const std::vector<std::string>& pictures)
{
    const std::string cannot = "Cannot save \"" + output + "\": ";
    if (const std::optional<std::string> problem = OutputFileProblem(output))
        return cannot + *problem;
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0)
        return std::nullopt; // a new file
    for (const std::string& picture : pictures) {
        struct stat other {};
        if (::stat(picture.c_str(), &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino)
            return cannot + "it is the picture \"" + picture + "\", which would be lost; choose another name";
    }
    return std::nullopt;
}

std::string ReadableSize(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* unit = " KB";
    double value = double(bytes) / 1024.0;
    if (value >= 1024.0) {
        value /= 1024.0;
        unit = " MB";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text + std::string(unit);
}

std::string SavedSummary(const std::string& fileName, int frames, std::uint64_t bytes)
{
    return "Saved " + std::filesystem::path(fileName).filename().string() + ": " + std::to_string(frames) +
           (frames == 1 ? " frame, " : " frames, ") + ReadableSize(bytes);
}

} // namespace animora
