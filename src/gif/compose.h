// Composing an animation: the pictures a viewer shows, one after each frame, computed from a
// loaded document without a canvas, a thread or a wait.
//
// The composer keeps one screen (the logical screen, or where that is 0 wide or high the extent
// of the frames, as drawing takes it: TGIFImage::DrawingScreen) as straight-alpha RGBA bytes (red,
// green, blue, alpha; rows top to bottom, no padding). It starts fully transparent. Each Next
// applies the previous frame's disposal (2 clears that frame's rectangle to transparent, 3 puts
// back what lay under it; 0, 1 and the reserved 4 to 7 leave it), then draws the next frame on
// top: clipped to the screen, transparent pixels leaving the screen as it is, an index beyond the
// colour table that applies shown as opaque black. A blank frame (no pixels) ends the pass, as
// it ends a pass of the painter; a looping extension it carries (one after the last image) counts
// as players count it, repeating from the first frame.
//
// What it holds is the screen and, while a frame that restores the previous picture is shown,
// the part of the screen under that frame; nothing grows with the number of frames, and a frame
// whose pixels were only declared is read as the run of its fill value without being made. The
// document must outlive the composer and stay unchanged while it composes.
#pragma once

#include "gif/document.h"

#include "platform/types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace animora {

class TGIFColorMap;
class TGIFSubImage;

class TGIFComposer {
public:
    // Refuses a logical screen of more than the document's MaxRenderPixels (the message names
    // its size) before any memory is taken.
    explicit TGIFComposer(const TGIFImage& document);

    // Composes the next frame of the pass. False, with the screen as it was, when the pass is
    // over: after the last frame, or at a blank frame.
    bool Next();
    // Starts another pass, as a looping player does: from the frame that carries the first
    // looping extension met so far (the first frame without one), on the screen as the last
    // pass left it, the last frame's disposal still to apply.
    void Repeat();

    int ScreenWidth() const { return Width; }
    int ScreenHeight() const { return Height; }
    // The composed screen after the frame Next composed last: ScreenWidth x ScreenHeight pixels
    // of four bytes (red, green, blue, alpha); none for an empty screen.
    const std::uint8_t* Pixels() const;
    const std::uint8_t* Row(int y) const;

    // About the frame Next composed last: its place in the document's frame list, its delay in
    // hundredths of a second as stored (0 without a graphic control extension), its disposal
    // method (0 without one; the last graphic control extension of the frame decides, as in
    // playback) and its rectangle on the screen, not clipped.
    int FrameIndex() const { return Shown; }
    const TGIFSubImage& Frame() const;
    int DelayHundredths() const { return Delay; }
    std::uint8_t Disposal() const { return ShownDisposal; }
    TRect FrameRect() const { return ShownRect; }
    // The looping extension met first, if any: its loop count (0 repeats without end), else -1.
    int LoopCount() const { return Loops; }

private:
    // The frame's rectangle clipped to the screen; empty (Left == Right or Top == Bottom) when
    // nothing of it is on the screen.
    TRect ClippedArea(const TGIFSubImage& frame) const;
    void ApplyPendingDisposal();
    void SaveArea(const TRect& area);
    void DrawFrame(const TGIFSubImage& frame, const TRect& area);
    // transparentIndex: -1 when the frame has none.
    bool DrawFillRow(const TGIFSubImage& frame, int y, const TRect& area, int transparentIndex,
                     const std::uint32_t* colors);
    void NoteFrame(const TGIFSubImage& frame);
    void NoteLoopAtEnd(const TGIFSubImage& blank);
    std::uint32_t* ScreenRow(int y) { return Screen.data() + std::size_t(y) * std::size_t(Width); }

    const TGIFImage& Document;
    int Width = 0;
    int Height = 0;
    // Four bytes a pixel in the order red, green, blue, alpha, whatever the machine's byte order.
    std::vector<std::uint32_t> Screen;
    // What lay under the frame shown last when it restores the previous picture: SavedArea's
    // pixels, row after row.
    std::vector<std::uint32_t> Saved;
    TRect SavedArea;
    // The area to dispose of before the next frame, and how.
    TRect PendingArea;
    std::uint8_t PendingDisposal = 0;
    // The frame the next Next composes.
    int NextFrame = 0;
    int Shown = -1;
    int Delay = 0;
    std::uint8_t ShownDisposal = 0;
    TRect ShownRect;
    int Loops = -1;
    int LoopStart = 0;
    bool LoopSeen = false;
    // The screen colour of every index through the colour table used last: its colours, opaque,
    // and opaque black beyond it. Frames that share a table share this.
    const std::uint32_t* ColorsOf(const TGIFColorMap& table);
    std::array<std::uint32_t, 256> Colors;
    const TGIFColorMap* ColorsTable = nullptr;
    int ColorsCount = 0;
    // One row of a frame's colour indexes, reused.
    std::vector<std::uint8_t> Indexes;
};

} // namespace animora
