// The GIF module's exception class and the complete list of its message texts.
// Every failure the module reports with one of its own texts is a GIFException; warnings go
// through the document's WarningHandler with the same texts.
#pragma once

#include "platform/errors.h"

namespace animora {

class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

namespace GIFMessages {

// Progress report messages.
inline constexpr const char* Saving = "Saving...";
inline constexpr const char* Loading = "Loading...";
inline constexpr const char* Converting = "Converting...";
inline constexpr const char* Rendering = "Rendering...";
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Optimizing = "Optimizing...";

// The description of the picture format and the name of the clipboard format.
inline constexpr const char* GIFImage = "GIF Image";

// Errors and warnings.
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* ScreenDescriptorColors = "Invalid number of colors specified in Screen Descriptor";
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* UnsupportedObject = "Object type not supported for operation";
inline constexpr const char* ExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* ImageDescriptorColors = "Invalid number of colors specified in Image Descriptor";
inline constexpr const char* InvalidExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* ExtensionMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* ApplicationBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* InvalidData = "Invalid GIF data";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidDimensions = "Invalid image dimensions";
inline constexpr const char* NoDIB = "Image has no DIB";
inline constexpr const char* DIBAllocation = "Failed to allocate memory for GIF DIB";
inline constexpr const char* InvalidReductionMethod = "Invalid reduction method";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* ClipboardFailed = "Failed to store GIF on clipboard";
inline constexpr const char* UnsupportedClipboardFormat = "Unsupported clipboard format";

// Messages of our own, for limits this module enforces on hostile input.
inline constexpr const char* ApplicationIdentifierTooLong =
    "Application Extension identification block of 12 or more bytes is not supported";
inline constexpr const char* FrameTooLarge = "Frame is larger than this module accepts";
// Followed by the picture's size: " (W x H pixels)".
inline constexpr const char* PictureTooLarge = "Picture is larger than the renderer accepts";
// Palettes hold 1 to 256 entries; PaletteBits therefore ranges from 1 to 8.
inline constexpr const char* InvalidPaletteSize = "Palette size must be from 1 to 256 colors";
inline constexpr const char* InvalidPaletteBits = "PaletteBits must be from 1 to 8";

} // namespace GIFMessages

} // namespace animora
