// Saving the prepared frames as one looping animated GIF: every frame gets the caption, is
// reduced to a 256-colour palette with the octree quantizer framed by the system colours and
// Stucki dithering, and carries a looping extension and a graphic control extension with the
// delay of the speed position.
#pragma once

#include "app/prepare.h"
#include "platform/canvas.h"
#include "platform/outputfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace animora {

// Where and how large the caption goes on a frame.
struct TCaptionLayout {
    std::vector<std::string> Lines;
    int Points = 0;
    int X = 0, Y = 0;
    int LineHeight = 0;
};

// Lays out `caption` on a frame of `width` x `height` whose picture fills `place` (the whole
// frame, or less when a contained picture leaves bars), measuring with `canvas`, whose font size
// it sets. Each newline starts a line. With s = min(width / 320, height / 240): at s >= 1 the
// font is 10 pt x s and the top-left corner (15, 10) x s from the picture's corner, so 320 x 240
// draws exactly as it always has; below, the corner is (15, 10) x s and the font 10 pt, made
// smaller (down to 1 pt) while the caption would run past the picture. On a contained picture,
// and below s = 1, the caption is moved in to stay on the picture where it fits.
TCaptionLayout LayOutCaption(TCanvas& canvas, const std::string& caption, int width, int height, const TRect& place);

// Draws the settings' caption in its style on the canvas's bitmap, laid out by LayOutCaption.
void DrawCaption(TCanvas& canvas, const TAnimationSettings& settings, const TRect& place);

// Receives (frames done, frame count) while the document is built.
using TSaveProgress = std::function<void(int done, int count)>;

class TGIFImage;
class TStream;

// Builds the animation from the prepared frames as the save writes it: every frame gets the
// caption in its style, is reduced with the settings' reduction method and dithering (or the
// quality reducer for TOutputQuality::Best), and carries a looping extension with the loop count
// and a graphic control extension with its delay. With Optimize the optimiser then runs with all
// its steps; frames that repeat the picture before them fold into it, their time added to its
// delay.
std::unique_ptr<TGIFImage> MakeAnimatedGif(const TFramePreparation& frames, const TAnimationSettings& settings,
                                           const TSaveProgress& progress = {});

// Writes the animation to `fileName` as the replacing save below does. Returns the number of
// frames in the file (fewer than the prepared ones when the optimiser folded repeats).
// Without Optimize the frames are captioned, reduced and encoded on `workers` threads (0: one
// per core) and written in order as each is done; the bytes are those of the document
// MakeAnimatedGif builds, whatever the number of workers. `progress` is called on the calling
// thread, in frame order, once the frame is written; an exception it throws cancels the save,
// which then leaves no file behind, as any failure does.
int SaveAnimatedGif(const TFramePreparation& frames, const TAnimationSettings& settings, const std::string& fileName,
                    const TSaveProgress& progress = {}, int workers = 0);

// Writes the animation to a stream (standard output, or memory for a preview of the result), on
// `workers` threads as SaveAnimatedGif. Returns the number of frames written.
int WriteAnimatedGif(const TFramePreparation& frames, const TAnimationSettings& settings, TStream& stream,
                     const TSaveProgress& progress = {}, int workers = 0);

// The animation of preparing the pictures at the settings' size, quality and fit
// (TFramePreparation::Prepare) and saving them with SaveAnimatedGif, made without keeping the
// frames: each picture is decoded, stretched, captioned, reduced and encoded on a worker and
// written as soon as it and all before it are done, so the memory held grows with the workers,
// not with the pictures. The temporary file exists from the start; a picture that cannot be read
// fails with its name (as in Prepare) and leaves nothing behind. With Optimize, which needs every
// frame at once, the frames are prepared first, and `preparing` follows that preparation.
// `settings.FrameDelaysMs` holds a delay per picture (the frames of a GIF picture share its
// entry). Memory that runs out while frames are
// made, reduced or encoded is reported as the output size asking too much (OutOfMemoryText), not
// as the picture that was being read at the time. Returns the number of frames in the file.
int SavePicturesAsGif(const std::vector<std::string>& paths, const TAnimationSettings& settings,
                      const std::string& fileName, const TSaveProgress& progress = {}, int workers = 0,
                      const TPreparationProgress& preparing = {});
// Whether a picture of several frames is streamed frame by frame (a GIF, a video clip) when the
// caller takes the frames' map (TStreamedFrames); others are prepared first.
bool StreamsFrameByFrame(const TPictureFile& picture);

// What the frame numbers of a streamed save's progress stand for: the picture of every frame
// and its delay (milliseconds, -1 for the common one). A GIF picture gives every frame of one
// pass, each with its picture's entry of FrameDelaysMs or, without a common delay, its own.
struct TStreamedFrames {
    std::vector<int> Pictures;
    std::vector<int> DelaysMs;
};
// The same for files already sniffed, which are not opened again for it. With `frames`, which is
// filled before the first frame is written, GIF pictures are streamed like the others (unless the
// animation is optimised); without, they are prepared first, as the progress then follows the
// pictures.
int SavePicturesAsGif(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings,
                      const std::string& fileName, const TSaveProgress& progress = {}, int workers = 0,
                      const TPreparationProgress& preparing = {}, TStreamedFrames* frames = nullptr);

// The same animation as SavePicturesAsGif, written to a stream (memory, for the window's preview of
// the result) in the same way: only the frames in flight are held, and the bytes are those the
// file would get. Returns the number of frames written. With MaxBytes the file is found by
// FitGifToSize, every try reading the pictures again, and written once it fits; when nothing
// fits it fails with TooLargeText and writes nothing.
int WritePicturesAsGif(const std::vector<std::string>& paths, const TAnimationSettings& settings, TStream& stream,
                       const TSaveProgress& progress = {}, int workers = 0, const TPreparationProgress& preparing = {});
int WritePicturesAsGif(const std::vector<TPictureFile>& pictures, const TAnimationSettings& settings, TStream& stream,
                       const TSaveProgress& progress = {}, int workers = 0, const TPreparationProgress& preparing = {},
                       TStreamedFrames* frames = nullptr);

// A save whose file must be at most `limit` bytes. `encode` writes the whole GIF at the settings
// it is given (MaxBytes cleared) to the stream and returns the number of frames written (`first` for the first
// try, for callers that show its progress only); `tried` hears of every try: the quality it
// was made at (QualityText, "standard --lossy 20" with a loss given), its bytes, whether they fit.
// The quality of `settings` is tried first; when its file is larger, the best path at the lowest
// level, and then, halving the levels between the highest known to fit and the lowest known not
// to (the asked level, or the top for the standard path), MaxSizeTries more: the level chosen is
// at most 3 below the highest that fits. A loss given in `settings` is kept where it is larger
// than a level's. The file's bytes are kept only for a try that fits, so the memory held is at
// most `limit` besides the try being made.
struct TSizeTry {
    std::string Quality;
    std::uint64_t Bytes = 0;
    bool Fits = false;
};
struct TFittedGif {
    bool Fits = false;               // false: not even the lowest level fits
    std::vector<std::uint8_t> Bytes; // the file, when it fits
    int Frames = 0;
    std::string Quality;             // the quality it was made at, as TSizeTry names it
    std::uint64_t SmallestBytes = 0; // the smallest file of the tries
};
inline constexpr int MaxSizeTries = 5;
TFittedGif FitGifToSize(const TAnimationSettings& settings, std::uint64_t limit,
                        const std::function<int(const TAnimationSettings&, TStream&, bool first)>& encode,
                        const std::function<void(const TSizeTry&)>& tried = {});

// "Even quality 1 makes a file of 10234 bytes, more than the 8000 bytes allowed; choose a smaller
// output size, fewer pictures or a larger size": what a save says that cannot fit MaxBytes.
std::string TooLargeText(std::uint64_t smallest, std::uint64_t limit);

// "Not enough memory for frames of 2400 x 1600 pixels; choose a smaller output size": what a
// save or a preparation says when memory runs out while its frames are made, reduced or
// encoded. The frames are what takes the memory, whichever picture was being read then.
std::string OutOfMemoryText(int width, int height);

// Writes the frames of `frames` to `fileName` with a delay of speedPosition x 25 hundredths of a
// second per frame and the other settings at their defaults. The document is written as TOutputFile writes
// (platform/outputfile.h): a file is replaced only once the new one is complete, so a failure (no frames: "Unsupported
// GIF version", a reduction or write error) leaves an existing file untouched and no partial file behind, and the new
// file reaches the disk before it takes the name, so that a power loss leaves either the old file or the new one, never
// an empty one. With TOutputQuality::Best every frame is reduced by one TQualityReducer, in frame order, and added as
// the 8-bit picture it gives.
void SaveAnimatedGif(const TFramePreparation& frames, int speedPosition, const std::string& caption,
                     const std::string& fileName, const TSaveProgress& progress = {},
                     TOutputQuality quality = TOutputQuality::Standard);

// Why `output` cannot be written as the result of these pictures, checked before any work: what
// OutputFileProblem refuses (a missing or read-only folder, a folder, a read-only file, a block
// device or a socket), or it is the same file as one of the pictures (compared by device and
// inode, so links and other spellings of a path are caught). Nothing when it can be written.
std::optional<std::string> OutputProblem(const std::string& output, const std::vector<std::string>& pictures);

// "Saved NAME: N frames, SIZE", the line that reports a finished save (NAME without its folder).
std::string SavedSummary(const std::string& fileName, int frames, std::uint64_t bytes);

// A byte count for people: "812 bytes", "45.3 KB", "1.2 MB" (1 KB = 1024 bytes).
std::string ReadableSize(std::uint64_t bytes);

} // namespace animora
