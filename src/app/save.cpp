#include "app/save.h"

#include "app/prepare.h"
#include "app/project.h"
#include "gif/animationencoder.h"
#include "gif/animationstream.h"
#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/optimize.h"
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

// Draws the caption in its style. The outline is the text drawn dark one pixel away in the eight
// directions, under the light text itself.
void DrawCaption(TCanvas& canvas, const TAnimationSettings& settings)
{
    if (settings.Caption.empty())
        return;
    const int x = 15, y = 10;
    if (settings.CaptionStyle == TCaptionStyle::Outlined) {
        canvas.Font.Color = RGBColor(16, 16, 16);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0)
                    canvas.TextOut(x + dx, y + dy, settings.Caption);
        canvas.Font.Color = RGBColor(250, 250, 250);
    }
    canvas.TextOut(x, y, settings.Caption);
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
        TQualityReducer reducer;
        for (int i = 0; i < count; ++i) {
            canvas.StretchDraw(whole, *frames.PreparedFrames[std::size_t(i)]);
            DrawCaption(canvas, settings);
            int k;
            if (settings.Quality == TOutputQuality::Best) {
                // An 8-bit picture is taken over as it is: its colour table and indexes become
                // the frame's.
                std::unique_ptr<TBitmap> reduced = reducer.Reduce(working);
                k = document->AddFrame(*reduced);
            } else {
                k = document->AddFrame(working);
            }
            TGIFSubImage* frame = document->Frames().FrameAt(k);
            const int delay = settings.FrameDelayHundredths(i);
            if (settings.Optimize && FoldIntoPrevious(*document, k, delay)) {
                if (progress)
                    progress(i + 1, count);
                continue;
            }
            AttachAnimationBlocks(*frame, {.LoopCount = settings.LoopCount, .DelayHundredths = delay});
            if (progress)
                progress(i + 1, count);
        }
        if (settings.Optimize)
            document->OptimizeAnimation(AllOptimizeSteps, settings.Reduction, 8, settings.Dither);
    }
    return document;
}

namespace {

// One frame of a streamed animation: the picture it is made of and, for a clip, which of the
// clip's Count frames it is, with its own delay.
struct TPlannedFrame {
    int Picture = 0;
    bool Clip = false;
    int Frame = 0;
    int Count = 1;
    int OwnDelayMs = -1;
};

// The frames the pictures give, from their headers; nothing when a picture's frames are known
// only once it is decoded (a GIF animation).
std::optional<std::vector<TPlannedFrame>> PlanFrames(const std::vector<TPictureFile>& pictures)
{
    std::vector<TPlannedFrame> plan;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::optional<std::vector<int>> delays;
        try {
            delays = PlanPictures(pictures[i], CurrentPictureDecoding());
        } catch (const EOutOfMemory& error) {
            throw EOutOfMemory(PictureErrorText(pictures[i].Path, error.Message));
        } catch (const Exception& error) {
            throw Exception(PictureErrorText(pictures[i].Path, error.Message));
        }
        if (!delays)
            return std::nullopt;
        const bool clip = HoldsManyPictures(pictures[i]);
        for (std::size_t k = 0; k < delays->size(); ++k)
            plan.push_back({int(i), clip, int(k), int(delays->size()), (*delays)[k]});
    }
    return plan;
}

// Where a frame comes from: a prepared frame (the window's preview frames) or a picture file,
// one frame of it for a clip (Plan).
struct TFrameSource {
    const TFramePreparation* Prepared = nullptr;
    const std::vector<TPictureFile>* Pictures = nullptr;
    const std::vector<TPlannedFrame>* Plan = nullptr;
    int Width = 0;
    int Height = 0;
    int Count() const
    {
        if (Prepared)
            return int(Prepared->PreparedFrames.size());
        return Plan ? int(Plan->size()) : int(Pictures->size());
    }
};

// Copies the pixels of `from` into `to`, reusing the memory of `to` when it has the size.
void CopyPicture(const TBitmap& from, TBitmap& to)
{
    if (to.PixelFormat() != from.PixelFormat() || to.Width() != from.Width() || to.Height() != from.Height()) {
        to.Assign(&from);
        return;
    }
    const std::size_t bytes = std::size_t(std::min(from.BytesPerScanLine(), to.BytesPerScanLine()));
    for (int y = 0; y < from.Height(); ++y)
        std::memcpy(to.ScanLine(y), from.ScanLine(y), bytes);
    to.NotifyChanged();
}

// Decodes the frames of the clips among the pictures, in item order and one at a time (a clip
// has one decoder), each into its item's slot; the stretch, the reduction and the encoding of
// the frames then go on side by side. A clip is open only while its frames are decoded. One
// that ends before its planned frames (cut short: its reader has warned) gives the frames that
// decoded: the items planned beyond them carry its last frame through the work, so that the
// reduction sees no change, and are not written.
class TClipFeeder {
public:
    TClipFeeder(const TFrameSource& source, int window)
        : Source(source), Decoded(std::size_t(window)), Beyond(std::size_t(window), false)
    {
    }

    void Run(int item, int slot)
    {
        const TPlannedFrame& planned = (*Source.Plan)[std::size_t(item)];
        if (!planned.Clip)
            return;
        const TPictureFile& file = (*Source.Pictures)[std::size_t(planned.Picture)];
        try {
            if (planned.Frame == 0) {
                Frames = OpenPictureFrames(file, CurrentPictureDecoding());
                Ended = false;
            }
            if (!Ended && !Frames->Next(Last))
                Ended = true;
            if (Last.Empty())
                throw EInvalidGraphic("no frame of the video clip decodes");
            Beyond[std::size_t(slot)] = Ended;
            CopyPicture(Last, Decoded[std::size_t(slot)]);
            if (planned.Frame + 1 == planned.Count)
                Frames.reset();
        } catch (const EOutOfMemory& error) {
            throw EOutOfMemory(PictureErrorText(file.Path, error.Message));
        } catch (const Exception& error) {
            throw Exception(PictureErrorText(file.Path, error.Message));
        }
    }

    TBitmap& Picture(int slot) { return Decoded[std::size_t(slot)]; }
    // Whether the slot's item lies beyond the end of its clip, and is not to be written.
    bool IsBeyondEnd(int slot) const { return Beyond[std::size_t(slot)]; }

private:
    const TFrameSource& Source;
    std::unique_ptr<TPictureFrames> Frames;
    bool Ended = false;
    TBitmap Last;
    std::vector<TBitmap> Decoded;
    std::vector<bool> Beyond;
};

// The encoding of the settings' frames: their quality, reduction, dithering and loop count.
TAnimationEncoding EncodingOf(const TAnimationSettings& settings)
{
    TAnimationEncoding encoding;
    encoding.Quality = settings.Quality;
    encoding.Reduction = {settings.Reduction, settings.Dither};
    encoding.LoopCount = settings.LoopCount;
    encoding.Optimize = settings.Optimize;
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

void DrawFrame(const TFrameSource& source, int index, const TAnimationSettings& settings, TMakerPool& makers,
               TBitmap& frame, TBitmap* decoded)
{
    if (source.Prepared != nullptr) {
        // The caption is drawn on a copy of the prepared frame, so the frames themselves stay
        // clean for the preview and for the next save.
        const TBitmap& prepared = *source.Prepared->PreparedFrames[std::size_t(index)];
        if (frame.PixelFormat() == TPixelFormat::pf24bit && prepared.PixelFormat() == TPixelFormat::pf24bit &&
            frame.Width() == prepared.Width() && frame.Height() == prepared.Height()) {
            const std::size_t bytes = std::size_t(prepared.Width()) * 3;
            for (int y = 0; y < prepared.Height(); ++y)
                std::memcpy(frame.ScanLine(y), prepared.ScanLine(y), bytes);
        } else {
            frame.Assign(&prepared);
        }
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
        const int picture = source.Plan ? (*source.Plan)[std::size_t(index)].Picture : index;
        if (source.Plan && (*source.Plan)[std::size_t(index)].Clip)
            maker->MakeFrom(*decoded, frame);
        else
            maker->Make((*source.Pictures)[std::size_t(picture)], frame);
        makers.Give(std::move(maker));
    }
    TCanvas& canvas = frame.Canvas();
    canvas.Font.Size = 10;
    canvas.Font.Color = TFont().Color;
    canvas.Brush.Style = TBrushStyle::bsClear;
    std::lock_guard lock(CaptionLock);
    DrawCaption(canvas, settings);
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
    if (workers <= 0)
        workers = DefaultWorkerCount();
    workers = std::min(workers, count);
    const int window = workers + 2;
    TMakerPool makers(source, settings);
    // The text renderer finds its font on this thread, before any worker draws with it.
    if (!settings.Caption.empty()) {
        TBitmap probe(1, 1, TPixelFormat::pf24bit);
        probe.Canvas().Font.Size = 10;
        probe.Canvas().TextExtent(settings.Caption);
    }
    TClipFeeder clips(source, window);
    int written = 0;
    TAnimationFrameWork work(EncodingOf(settings), window, [&](int item, TAnimationFrameSlot& slot) {
        // The slot's number, by which the clips' decoded frame is found.
        const int index = int(&slot - &work.Slot(0));
        DrawFrame(source, item, settings, makers, slot.Frame, &clips.Picture(index));
        slot.DelayHundredths = settings.FrameDelayHundredths(item);
    });
    std::vector<TPipelineStage> stages = work.Stages();
    if (source.Plan &&
        std::any_of(source.Plan->begin(), source.Plan->end(), [](const TPlannedFrame& frame) { return frame.Clip; }))
        stages.insert(stages.begin(), {[&](int item, int slot) { clips.Run(item, slot); }, true});
    AtOutputSize(source, [&] {
        RunOrderedPipeline(
            count, stages,
            [&](int item, int slot) {
                if (!clips.IsBeyondEnd(slot)) {
                    writer.Write(work.Slot(slot).Encoded);
                    ++written;
                }
                if (progress)
                    progress(item + 1, count);
            },
            workers, window);
    });
    writer.Finish();
    return written;
}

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
    const std::unique_ptr<TGIFImage> document = MakeAnimatedGif(frames, settings, progress);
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
    const std::unique_ptr<TGIFImage> document = MakeAnimatedGif(frames, settings, progress);
    WriteFileReplacing(fileName, [&](TStream& stream) { document->SaveToStream(stream); });
    return document->Frames().ItemCount();
}

int WritePicturesAsGif(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings, TStream& stream,
                       const TSaveProgress& progress, int workers, const TPreparationProgress& preparing)
{
    const std::string width = std::to_string(settings.Width), height = std::to_string(settings.Height);
    // A GIF picture gives several frames, known only once it is decoded, each with its picture's
    // delay or its own: the prepared way. A clip's frames are planned from its headers.
    const std::optional<std::vector<TPlannedFrame>> plan = settings.Optimize ? std::nullopt : PlanFrames(pictures);
    if (!plan) {
        TFramePreparation frames;
        try {
            frames.PreparePictures(pictures, width, height, preparing, settings.Quality, settings.Fit, workers);
        } catch (const EOutOfMemory&) {
            // Every frame is kept here, so it is their size that runs out of memory.
            throw EOutOfMemory(OutOfMemoryText(frames.OutputWidth, frames.OutputHeight));
        }
        TAnimationSettings perFrame = settings;
        perFrame.FrameDelaysMs = frames.FrameDelays(settings.FrameDelaysMs, settings.DelayMs.has_value());
        TFrameSource prepared = PreparedSource(frames);
        int written = 0;
        AtOutputSize(prepared, [&] { written = WriteAnimatedGif(frames, perFrame, stream, progress, workers); });
        return written;
    }
    TFrameSource source;
    source.Pictures = &pictures;
    source.Plan = &*plan;
    source.Width = OutputSizeFromField(width, "width");
    source.Height = OutputSizeFromField(height, "height");
    // The delays given per picture go to each of its frames; without one, a clip's frames keep
    // their own unless a delay for every frame is given.
    TAnimationSettings perFrame = settings;
    perFrame.FrameDelaysMs.clear();
    for (const TPlannedFrame& frame : *plan) {
        const std::size_t picture = std::size_t(frame.Picture);
        const int given = picture < settings.FrameDelaysMs.size() ? settings.FrameDelaysMs[picture] : -1;
        perFrame.FrameDelaysMs.push_back(given >= 0 || settings.DelayMs ? given : frame.OwnDelayMs);
    }
    return StreamFrames(source, perFrame, stream, progress, workers);
}

std::optional<std::vector<int>> StreamedFramePictures(const std::vector<TPictureFile>& pictures)
{
    const std::optional<std::vector<TPlannedFrame>> plan = PlanFrames(pictures);
    if (!plan)
        return std::nullopt;
    std::vector<int> owners;
    for (const TPlannedFrame& frame : *plan)
        owners.push_back(frame.Picture);
    return owners;
}

int WritePicturesAsGif(const std::vector<std::string>& paths, const TAnimationSettings& settings, TStream& stream,
                       const TSaveProgress& progress, int workers, const TPreparationProgress& preparing)
{
    return WritePicturesAsGif(SniffedPictures(paths), settings, stream, progress, workers, preparing);
}

int SavePicturesAsGif(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings,
                      const std::string& fileName, const TSaveProgress& progress, int workers,
                      const TPreparationProgress& preparing)
{
    int written = 0;
    WriteFileReplacing(fileName, [&](TStream& stream) {
        written = WritePicturesAsGif(pictures, settings, stream, progress, workers, preparing);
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
