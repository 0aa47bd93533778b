// Animation optimisation: the steps TGIFImage::OptimizeAnimation can take to make an animated
// document smaller without changing what it shows. A step whose result the document would write
// in more bytes than before it is not taken. The operations themselves are members of the
// document (OptimizeAnimation) and of the frame (TrimTransparentEdges, MergeWithPrevious); they
// are defined in optimize.cpp.
#pragma once

#include <cstdint>

namespace animora {

// The members of a set of optimisation steps, by bit number.
enum class TOptimizeStep : std::uint8_t {
    // Cut fully transparent rows and columns off the edges of transparent frames; drop frames
    // that become empty.
    TrimFrames = 0,
    // Fold frames that show the picture before them into that frame, their delays added; make
    // pixels that equal the pixel of the frame shown before transparent (in a full table, with an
    // entry only such pixels use).
    MergeFrames = 1,
    // Drop transparency that marks no pixel, disposals that cannot be seen, comments, plain text,
    // unregistered application extensions, extensions of unknown labels, surplus looping
    // extensions, graphic control extensions without effect and empty frames.
    DropRedundantData = 2,
    // Pack the global and every local colour table by use.
    OptimizeColorTables = 3,
    // Accepted; changes no pixel.
    ReduceFrameColors = 4,
};

// A set of TOptimizeStep members, one bit per member.
using TOptimizeSteps = std::uint8_t;

constexpr TOptimizeSteps OptimizeStepBit(TOptimizeStep step)
{
    return TOptimizeSteps(1u << unsigned(step));
}
constexpr bool HasOptimizeStep(TOptimizeSteps steps, TOptimizeStep step)
{
    return (steps & OptimizeStepBit(step)) != 0;
}

// All five steps (31), as the embedded-data write uses them.
inline constexpr TOptimizeSteps AllOptimizeSteps = 0x1F;

} // namespace animora
