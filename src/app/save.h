// Saving the prepared frames as one looping animated GIF: every frame gets the caption, is
// reduced to a 256-colour palette with the octree quantizer framed by the system colours and
// Stucki dithering, and carries a looping extension and a graphic control extension with the
// delay of the speed position.
#pragma once

#include "app/prepare.h"

#include <functional>
#include <string>


// The caption stamped at (15, 10) on every frame unless the user gives another.
extern const char* const DefaultFrameCaption;

// Receives (frames done, frame count) while the document is built.
using TSaveProgress = std::function<void(int done, int count)>;

// Writes the frames of `frames` to `fileName` with a delay of speedPosition x 25 hundredths of a
// second per frame. The document is written to a temporary file beside the target and renamed
// over it only when it is complete, so a failure (no frames: "Unsupported GIF version", a
// reduction or write error) leaves an existing file untouched and no partial file behind.
// With TOutputQuality::Best every frame is reduced by one TQualityReducer, in frame order, and
// added as the 8-bit picture it gives.
void SaveAnimatedGif(const TFramePreparation& frames, int speedPosition, const std::string& caption,
                     const std::string& fileName, const TSaveProgress& progress = {},
                     TOutputQuality quality = TOutputQuality::Standard);
