#include "app/save.h"

#include "platform/errors.h"

const char* const DefaultFrameCaption = "Made with Animora";

// Writing GIF documents arrives with the GIF document model; until then saving says so plainly.
void SaveAnimatedGif(const TFramePreparation&, int, const std::string&, const std::string&, const TSaveProgress&)
{
    throw EInvalidGraphicOperation("Saving GIF files is not available in this build yet");
}
