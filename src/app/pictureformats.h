// The picture formats Animora reads, as one table: each row says how a file of its kind is known
// (its first bytes, its extensions), how big its picture is (from the header alone) and how its
// pictures are decoded, one at a time. The command line, the window's dialogs and drops, the
// folder expansion, the help text and picinspect all read this table; a file is sniffed once,
// when it is checked or opened, and the kind travels with its path from there.
#pragma once

#include "platform/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace animora {

// What a picture file holds.
enum class TPictureKind { Bitmap, Jpeg, Png, Gif, Video, Unknown };

// The size of a picture at full scale.
struct TPictureSize {
    int Width = 0;
    int Height = 0;
};

// What becomes of a reader's warnings: damage it read past and made the best of ("Corrupt JPEG
// data: premature end of data segment", a GIF cut short), whose picture may show grey or
// missing parts. Reported, they are kept with the picture's path for TakePictureWarnings, and
// the picture is used; refused, the picture fails with the warning's text as its error.
enum class TPictureWarningPolicy { Report, Refuse };

// A warning about one picture; several of one decoding are one Message, joined by "; ".
struct TPictureWarning {
    std::string Path;
    std::string Message;
};
// The warnings reported since the last call, in the order they were given (pictures decoded on
// several threads give theirs as each is done). Any thread may decode; the one that shows the
// warnings takes them.
std::vector<TPictureWarning> TakePictureWarnings();

// Which frames of a video clip become pictures: those on screen at Start, Start + 1/Fps, ...
// before End (the clip's end when not given), in seconds from the clip's start. Fps 0 takes the
// clip's own rate, at most DefaultClipFps.
struct TClipRange {
    double Start = 0;
    std::optional<double> End;
    double Fps = 0;
};
inline constexpr double DefaultClipFps = 25;

// How a file's pictures are decoded. When FitWidth and FitHeight are given, a big JPEG is
// decoded at the smallest DCT scale (1/2, 1/4, 1/8) that still covers that size in both
// directions; the stretch to the output size does the rest. AutoRotate turns a JPEG upright by
// the orientation its camera recorded. FirstOnly asks a GIF for its first frame alone.
struct TPictureDecoding {
    int FitWidth = 0;
    int FitHeight = 0;
    bool AutoRotate = true;
    bool FirstOnly = false;
    TClipRange Clip;
    TPictureWarningPolicy Warnings = TPictureWarningPolicy::Report;
};

// The pictures of one file, one at a time: one for a BMP, JPEG or PNG file, one per composed
// frame for a GIF (disposal and transparency applied, the transparent screen white). The
// reader's warnings are dealt with as the decoding's policy says when the picture they came up
// in is done.
class TPictureFrames {
public:
    virtual ~TPictureFrames() = default;
    // Decodes the next picture into `picture` (its memory is reused when it fits); false, with
    // `picture` as it was, when the file has no more.
    virtual bool Next(TBitmap& picture) = 0;
    // The own delay of the picture Next gave last, in milliseconds: for the frames of a GIF
    // animation (more than one frame) the delay its graphic control extension holds, 0 without
    // one; for the frames of a video clip the time to the next one chosen, in whole hundredths
    // rounded so that their sum follows the clip's time; -1 for every other picture, which has no
    // time of its own.
    virtual int OwnDelayMs() const { return -1; }
};

struct TPictureFile;

// One row of the table.
struct TPictureFormat {
    TPictureKind Kind;
    // "JPEG", as the help and the messages name it.
    const char* Name;
    // Lower case with their dot, the usual one first.
    std::vector<std::string> Extensions;
    // Whether a file's first bytes (as many as it has, up to PictureHeadSize) are this format's.
    bool (*Sniff)(const std::uint8_t* head, std::size_t size);
    // The picture's full size, from the head and, when the format needs more of its header,
    // the whole file's bytes (`file`, read only for such formats); the reader's size limit is
    // checked, no pixel is decoded.
    bool NeedsWholeFile;
    TPictureSize (*Size)(const std::uint8_t* file, std::size_t size, const TPictureDecoding& decoding);
    // Opens the file for decoding its pictures.
    std::unique_ptr<TPictureFrames> (*Open)(const std::string& path, const TPictureDecoding& decoding);
    // Whether a file may hold several pictures (a GIF animation, a clip): its frames are made
    // one by one from one decoding rather than one frame per file.
    bool ManyPictures = false;
    // Sizes the file by opening it, for formats whose headers may lie anywhere in the file (Size
    // is not used then).
    TPictureSize (*SizeOfFile)(const std::string& path, const TPictureDecoding& decoding) = nullptr;
    // A video clip rather than a picture: taken from a folder only when named itself, and named
    // apart from the pictures in the help and the messages.
    bool Clip = false;
};

// How many of a file's first bytes the sniffing looks at.
inline constexpr std::size_t PictureHeadSize = 256;

// Every format, in the order the help names them.
const std::vector<TPictureFormat>& PictureFormats();
// The row of a kind; nullptr for TPictureKind::Unknown.
const TPictureFormat* PictureFormatOf(TPictureKind kind);
// The row whose Sniff takes these first bytes, nullptr when none does.
const TPictureFormat* SniffPictureFormat(const std::uint8_t* head, std::size_t size);
// Whether the file's kind may hold several pictures (see TPictureFormat::ManyPictures).
bool HoldsManyPictures(const TPictureFile& file);
// The row one of whose extensions the name ends in (any mix of case), nullptr when none.
const TPictureFormat* PictureFormatByExtension(const std::string& path);

// "BMP, JPEG, PNG and GIF": the pictures, not the clips.
std::string PictureFormatNames();
// ".bmp, .jpg, .jpeg, .png, .gif": the pictures' extensions, which a folder's files are taken by.
std::string PictureExtensionList();
// ".mp4, .m4v, .mov, .mkv, .webm, .avi": the video clips' extensions.
std::string ClipExtensionList();
// "*.bmp *.jpg *.jpeg *.png *.gif *.mp4 ...", pictures and clips, for a file dialog's filter.
std::string PictureNamePatterns();

// A picture file with the kind its first bytes showed when it was sniffed.
struct TPictureFile {
    std::string Path;
    TPictureKind Kind = TPictureKind::Unknown;
};

// What checking a file found: its kind and its picture's full size.
struct TCheckedPicture {
    TPictureFile File;
    TPictureSize Size;
};

// Checks, cheaply, that a file is a picture we can read, opening it once: a regular file (not a
// folder, device or pipe), the signature of one of the formats, and headers its reader accepts,
// including its size limit (a JPEG declaring more pixels than the reader decodes is refused here
// whatever scale it would later be decoded at). No pixel is decoded. A refusal is an Exception
// whose message names the file and, for something that is not a picture, says which pictures we
// read.
TCheckedPicture CheckPictureFile(const std::string& path, const TPictureDecoding& decoding = {});

// The kind a file's first bytes show, reading them; when they show none (a damaged or missing
// file) the extension decides, so that the error the user sees comes from the reader the file
// claims to need.
TPictureFile SniffPictureFile(const std::string& path);

// What a file gives, known from its headers without decoding a picture: the own delay (see
// TPictureFrames::OwnDelayMs) of each picture it will give, in order: {-1} for a still picture,
// one per chosen frame for a clip. Nothing when only decoding tells (a GIF, a clip whose headers
// give no length). A clip whose frames end early gives fewer than planned; its headers are
// checked as CheckPictureFile checks them.
std::optional<std::vector<int>> PlanPictures(const TPictureFile& file, const TPictureDecoding& decoding);

// What a clip's headers say, and which frames the decoding's range chooses from it.
struct TClipSummary {
    // The clip's length in seconds and its own rate; 0 where its headers do not say.
    double Duration = 0;
    double ClipFps = 0;
    // The size its frames are shown at, upright when rotation is honoured.
    TPictureSize Size;
    // The chosen rate and range, in seconds from the clip's start; End 0 when the clip's length
    // is not known.
    double Fps = 0;
    double Start = 0;
    double End = 0;
    // The frames chosen; 0 when only decoding the clip tells.
    int Frames = 0;
};
// Reads a clip's headers (no frame is decoded) and applies the range; a range that starts after
// the clip's end is refused with EInvalidGraphic.
TClipSummary SummarizeClip(const std::string& path, const TPictureDecoding& decoding);
// The number of frames a range from `start` to `end` seconds gives at `fps`, as the decoding
// takes them (the frames whose times come before the end); 0 for an empty range.
int ClipFrameCount(double start, double end, double fps);
// The first and the last frame the range chooses, at the clip's display size: a preview of the
// range. Each end takes a seek by the clip's index and the decoding of a few frames.
void DecodeClipEnds(const std::string& path, const TPictureDecoding& decoding, TBitmap& first, TBitmap& last);

// Opens a sniffed file for decoding. A file of no known kind is read as BMP and fails with the
// bitmap reader's error.
std::unique_ptr<TPictureFrames> OpenPictureFrames(const TPictureFile& file, const TPictureDecoding& decoding);

} // namespace animora
