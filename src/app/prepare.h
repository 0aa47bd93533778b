// Frame preparation: every listed picture decoded and stretched into an output-sized 24-bit
// bitmap, the frames the preview shows and the save turns into GIF frames. Nothing here knows
// about widgets; the window and the command line both call it.
#pragma once

#include "app/animationsettings.h"
#include "app/pictureformats.h"
#include "platform/bitmap.h"
#include "platform/bmp.h"
#include "platform/resample.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace animora {

// The kind of a picture file, judged by its first bytes and, when they say nothing, by its
// extension (see SniffPictureFile); the file is opened once for it.
TPictureKind DetectPictureKind(const std::string& path);

// Whether JPEG pictures are turned upright by the orientation their camera recorded in the Exif
// data (on by default). Off, every picture is taken as stored. The window's setting and the
// command line's --no-autorotate set it; preparation records it with the frames it made.
void SetAutoRotatePictures(bool on);
bool AutoRotatePictures();
// What the readers' warnings do (see TPictureWarningPolicy): reported by default; the command
// line's --strict and --skip-bad refuse such pictures.
void SetPictureWarningPolicy(TPictureWarningPolicy policy);
// Which frames of the video clips become frames (see TClipRange): every clip's own rate, at
// most DefaultClipFps, over the whole clip by default; the command line's --fps, --start, --end
// and --duration set it.
void SetClipRange(const TClipRange& range);
TClipRange CurrentClipRange();
// A clip's own range and rate, which the window's clip dialog gives it, in place of the common
// one; every list entry of that file takes it. Without `range` the clip takes the common range
// again. ClipRangeOf gives the range a file is decoded with.
void SetClipRangeOf(const std::string& path, const std::optional<TClipRange>& range);
TClipRange ClipRangeOf(const std::string& path);
// Whether a file has a range of its own.
bool HasOwnClipRange(const std::string& path);
// The decoding of pictures with the current AutoRotatePictures, clip range and warning policy and, when
// given, the fit size.
TPictureDecoding CurrentPictureDecoding(int fitWidth = 0, int fitHeight = 0);
// CurrentPictureDecoding for one file: a clip takes its own range (ClipRangeOf).
TPictureDecoding PictureDecodingOf(const std::string& path, int fitWidth = 0, int fitHeight = 0);

// CheckPictureFile (pictureformats.h) with the current AutoRotatePictures: the picture's full
// size, upright.
TPictureSize CheckPicture(const std::string& path);
// The same, with the kind the check found (for DecodePicture of a TPictureFile).
TCheckedPicture CheckPictureKind(const std::string& path);

// "Cannot read "PATH": MESSAGE": an error about a picture that names it, unless the message
// already does.
std::string PictureErrorText(const std::string& path, const std::string& message);

// Decodes a BMP, JPEG, PNG or GIF file into a new bitmap. A JPEG picture comes upright when
// AutoRotatePictures is on; a PNG picture with transparency is laid on white; a GIF gives its
// first frame as a viewer shows it. When `fitWidth` and `fitHeight` are given, a big JPEG is
// decoded at the smallest DCT scale that still covers that size (see TPictureDecoding). Without
// them the picture comes at its full size. Files of no known kind are read as BMP and fail with
// the bitmap reader's error. A JPEG whose full size is beyond the reader's limit is refused
// before any decoding, whatever the scale.
std::unique_ptr<TBitmap> DecodePicture(const std::string& path, int fitWidth = 0, int fitHeight = 0);
// The same for a file whose kind is known already (SniffPictureFile, CheckPictureKind): its head
// is not read again.
std::unique_ptr<TBitmap> DecodePicture(const TPictureFile& file, int fitWidth = 0, int fitHeight = 0);

// Receives the pictures of a file one after another; the bitmap is only lent for the call.
using TPictureSink = std::function<void(TBitmap& picture)>;
// Decodes every picture a file holds (see TPictureFrames): one for BMP, JPEG and PNG files, and
// for a GIF file each of its frames as one pass of its animation shows them. The fit size works
// as for DecodePicture.
void DecodePictureFrames(const std::string& path, int fitWidth, int fitHeight, const TPictureSink& sink);
// Receives the pictures of a file with each one's own delay (see TPictureFrames::OwnDelayMs).
using TTimedPictureSink = std::function<void(TBitmap& picture, int ownDelayMs)>;
// DecodePictureFrames, with each picture's own delay.
void DecodeTimedPictureFrames(const std::string& path, int fitWidth, int fitHeight, const TTimedPictureSink& sink);

// Receives the progress bar position while frames are prepared, with the number of frames done.
using TPreparationProgress = std::function<void(int position, int framesDone)>;

// The full size of the picture in a file, upright; a JPEG has only its header read.
TPictureSize ReadPictureSize(const std::string& path);

// Makes the frames of a run of pictures at one output size, quality and fit: decodes a picture (a
// big JPEG at the DCT scale that fits, see DecodePicture) and stretches it over a 24-bit frame,
// exactly as the preparation always has. The decoded picture's memory and the stretch's filter
// weights are kept from one picture to the next. One maker serves one thread at a time.
class TFrameMaker {
public:
    TFrameMaker(int width, int height, TOutputQuality quality, TFitMode fit);

    // `frame` becomes a 24-bit bitmap of the output size showing the picture at `path`; memory it
    // already has at that size is reused. A picture that cannot be read fails with its name in
    // the message (PictureErrorText).
    void Make(const TPictureFile& picture, TBitmap& frame);
    void Make(const std::string& path, TBitmap& frame) { Make(SniffPictureFile(path), frame); }
    // Every frame the picture at `path` gives, each a new bitmap as Make makes it, in order: one
    // for most pictures, one per composed frame for a GIF; with each its own delay in
    // milliseconds (-1: none; see TTimedPictureSink).
    void MakeFrames(const TPictureFile& picture,
                    const std::function<void(std::unique_ptr<TBitmap>, int ownDelayMs)>& each);
    // Where the picture of the frame made last lies in it: the whole frame, except for a
    // contained picture, which leaves bars. The caption goes on the picture, not on a bar.
    const TRect& LastPlace() const { return Place; }

    // `frame` becomes the output-sized 24-bit picture of a picture already decoded (a GIF's
    // composed frame), placed as Make places what it decodes.
    void MakeFrom(TBitmap& picture, TBitmap& frame) { Fill(picture, frame); }

private:
    void Decode(const TPictureFile& picture, int fitWidth, int fitHeight);
    // `frame` becomes the output-sized 24-bit picture of `picture` as the fit mode places it.
    void Fill(TBitmap& picture, TBitmap& frame);
    // `frame` becomes a 24-bit bitmap of the output size (its memory kept when it is one).
    void SizeFrame(TBitmap& frame) const;
    void Stretch(TBitmap& picture, TBitmap& target);

    int Width;
    int Height;
    TOutputQuality Quality;
    TFitMode Fit;
    TRect Place;
    TBitmap Decoded;
    TBmp24Rows BmpRows;
    TBoxStretcher Box;
    TLanczosStretcher Lanczos;
};

class TFramePreparation {
public:
    int OutputWidth = 0;
    int OutputHeight = 0;
    int PreparedCount = 0;
    std::vector<std::unique_ptr<TBitmap>> PreparedFrames;
    // For every prepared frame, the index of the path it was made from.
    std::vector<int> FramePictures;
    // For every prepared frame, its own delay in milliseconds: the delay a frame of a GIF
    // animation had there, -1 for the frames of still pictures.
    std::vector<int> FrameOwnDelaysMs;
    // For every prepared frame, where its picture lies in it (see TFrameMaker::LastPlace).
    std::vector<TRect> FramePlaces;
    // A value per picture (a delay, say) spread to the frames made from each picture; frames of
    // pictures beyond `perPicture` get -1.
    std::vector<int> FrameValues(const std::vector<int>& perPicture) const;
    // The delay of every prepared frame in milliseconds, -1 for the common delay: the delay
    // given for its picture in `perPicture` (0 or more), else, unless a delay for every frame
    // is given (`commonDelayGiven`), the frame's own, so that a GIF animation keeps its timing.
    std::vector<int> FrameDelays(const std::vector<int>& perPicture, bool commonDelayGiven) const;

    // The progress bar step for each of `count` pictures: 100 / count, rounded half to even.
    static int ProgressStep(int count);
    // The progress bar position once `done` of `count` pictures are prepared: `done` steps of
    // ProgressStep up to 100 pictures, and the share done (rounded down) for more, whose step
    // rounds to 1 or 0.
    static int ProgressPosition(int done, int count);

    // Prepares the frames of every path at the size in the two fields: one per picture, and one
    // per frame of a GIF picture, so PreparedFrames may hold more entries than PreparedCount. A size field that is not
    // a number, or not from 1 to 65535, fails before anything is decoded and leaves the earlier frames as they are. A
    // picture that cannot be decoded drops every prepared frame (PreparedCount 0), reports the progress position 0 and
    // passes the error on with the picture's name (PictureErrorText), so that nothing half-made is ever shown or saved;
    // the next preview or save prepares again. With TOutputQuality::Best the pictures are resampled with StretchLanczos
    // instead of the canvas's stretch. `fit` says how a picture meets the output size (see TFitMode): the contained
    // picture is centred on black, the covering one cropped around its centre. The pictures are decoded and stretched
    // on `workers` threads (0: one per core); progress is reported on the calling thread, in order.
    void Prepare(const std::vector<std::string>& paths, const std::string& widthText, const std::string& heightText,
                 const TPreparationProgress& progress = {}, TOutputQuality quality = TOutputQuality::Standard,
                 TFitMode fit = TFitMode::Stretch, int workers = 0);
    // The same for files already sniffed, which are not opened again for it.
    void PreparePictures(const std::vector<TPictureFile>& pictures, const std::string& widthText,
                         const std::string& heightText, const TPreparationProgress& progress = {},
                         TOutputQuality quality = TOutputQuality::Standard, TFitMode fit = TFitMode::Stretch,
                         int workers = 0);

    // True when the prepared frames were made from exactly these files (same paths in the same
    // order, unchanged on disk) at exactly this size, quality and fit, with the same
    // AutoRotatePictures.
    bool Matches(const std::vector<std::string>& paths, const std::string& widthText, const std::string& heightText,
                 TOutputQuality quality = TOutputQuality::Standard, TFitMode fit = TFitMode::Stretch) const;

    // Drops the frames (PreparedCount stays, as the scratch clean-up at exit counts on it).
    void Release();

private:
    struct TSourceStamp {
        std::string Path;
        std::filesystem::file_time_type Modified;
        std::uintmax_t Size = 0;
        friend bool operator==(const TSourceStamp&, const TSourceStamp&) = default;
    };
    static std::vector<TSourceStamp> StampsOf(const std::vector<std::string>& paths);

    std::vector<TSourceStamp> PreparedFrom;
    TOutputQuality PreparedQuality = TOutputQuality::Standard;
    TFitMode PreparedFit = TFitMode::Stretch;
    bool PreparedAutoRotate = true;
    bool Valid = false;
};

} // namespace animora
