// Animora's library for the two common jobs, in a few names: reading a GIF's frames as a viewer
// shows them, and writing an animated GIF from RGBA pictures with Animora's palettes and
// dithering. Everything here is in namespace animora; docs/LIBRARY.md has examples, the
// threading rules and the error model. The core's own headers (gif/..., platform/...) give
// every block and setting of the format, but they are the inside of the library and may change
// between versions; this header is the part that stays.
#pragma once

#include "platform/errors.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace animora {

// Every failure is an Exception (platform/errors.h) carrying the text the user is to see (what());
// its kinds are those of the core (an EInvalidGraphic for data that cannot be understood,
// GIFException with the GIF module's messages, EFOpenError and EFCreateError for files,
// EOutOfMemory).

// One picture of an animation: Width x Height pixels of four bytes (red, green, blue, alpha;
// straight, not premultiplied alpha), rows top to bottom without padding, and how long it is
// shown.
struct Frame {
    std::vector<std::uint8_t> Rgba;
    int DelayMilliseconds = 0;
};

struct Animation {
    int Width = 0;
    int Height = 0;
    // The looping extension's count (0 repeats without end); absent when the file has none.
    std::optional<int> LoopCount;
    // What reading recovered from (damaged or unusual data), in the order it was met.
    std::vector<std::string> Warnings;
    // The pictures a viewer shows in one pass of the animation, disposal and transparency applied
    // (a transparent pixel of the screen has alpha 0).
    std::vector<Frame> Frames;
};

// Reads a GIF file, or a GIF held in memory, with every frame composed. A file that cannot be read
// at all fails; one that is damaged gives what could be read, with warnings.
Animation ReadAnimation(const std::string& path);
Animation ReadAnimation(std::span<const std::uint8_t> bytes);

// Reads a GIF one composed frame at a time, holding the file's frames as they are stored and one
// screen, rather than every composed picture.
class AnimationReader {
public:
    explicit AnimationReader(const std::string& path);
    explicit AnimationReader(std::span<const std::uint8_t> bytes);
    ~AnimationReader();
    AnimationReader(AnimationReader&&) noexcept;
    AnimationReader& operator=(AnimationReader&&) noexcept;

    int Width() const;
    int Height() const;
    std::optional<int> LoopCount() const;
    const std::vector<std::string>& Warnings() const;
    // The next frame of the pass into `frame` (its memory is reused); false after the last one.
    bool Next(Frame& frame);

private:
    struct State;
    std::unique_ptr<State> Reading;
};

// How colours are reduced to a frame's palette of at most 256. Standard is the octree palette
// with error diffusion of the chosen Dither; Best refines the palette and dithers gently (it brings
// its own dithering, so Dither does not apply) and resizes with a sharper filter.
enum class Quality { Standard, Best };

// The error diffusion of the standard quality.
enum class Dither { Nearest, FloydSteinberg, Stucki, Sierra, JarvisJudiceNinke, StevensonArce, Burkes };

struct WriterOptions {
    // The size of the animation; 0 takes the first frame's. Every frame is stretched to it.
    int Width = 0;
    int Height = 0;
    animora::Quality Quality = animora::Quality::Standard;
    // With Best, its place on the quality scale of 1 to 100 (the program's --quality N): 100 is
    // Best itself, and lower numbers give smaller files, the LZW coder losing more and, below 80,
    // the palettes holding fewer colours.
    int QualityLevel = 100;
    // Lossy LZW on either quality, on gifsicle's --lossy scale (0 none, 20 light, 200 heavy, at
    // most 500): a pixel may take a nearby colour of its frame's palette where that codes shorter.
    // Given, it replaces the level's loss.
    std::optional<int> Lossy;
    animora::Dither Dither = animora::Dither::Stucki;
    // The looping extension's count (0 repeats without end); absent writes none, so the
    // animation plays once.
    std::optional<int> LoopCount = 0;
    // A smaller file that plays the same: repeated pictures fold into one longer frame, repeated
    // pixels turn transparent, colour tables shrink. It needs every frame before anything is
    // written.
    bool Optimize = false;
};

// Writes an animated GIF from pictures as they come. Frames are reduced and encoded on a pool of
// worker threads in batches of a few per worker, each written in order by a thread of the
// writer's own while the next batch fills, so the memory held does not grow with the number of
// frames (except with Optimize). Give a path, and the file appears only when Finish succeeds,
// replacing what was there; or a stream, which gets the bytes as they are made (a stream that
// cannot seek gets them all at Finish) and must be left alone until Finish returns.
class AnimationWriter {
public:
    AnimationWriter(const std::string& path, const WriterOptions& options = {});
    AnimationWriter(std::ostream& stream, const WriterOptions& options = {});
    // Without Finish, nothing is put in place (a path keeps what it held).
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // Adds a picture of width x height RGBA pixels (straight alpha, rows without padding), shown
    // for delayMilliseconds (kept in hundredths of a second, halves rounded up). It is stretched
    // to the animation's size; pixels with alpha under 128 become transparent, the others are
    // taken as opaque.
    void Add(std::span<const std::uint8_t> rgba, int width, int height, int delayMilliseconds);
    // Writes what is left and ends the animation (a path is then put in place). Returns the
    // number of frames written, fewer than added when Optimize folded repeated pictures.
    int Finish();

private:
    struct State;
    std::unique_ptr<State> Writing;
};

} // namespace animora
