// The GIF stream as bytes: the names of its introducers, labels and flag bits. The classes of the
// module (TGIFHeader, TGIFSubImage, the extensions) map these onto their fields.
#pragma once

#include <cstdint>

namespace GIFWire {

// The first byte of every block after the header.
constexpr std::uint8_t ExtensionIntroducer = 0x21; // "!"
constexpr std::uint8_t ImageSeparator = 0x2C;      // ","
constexpr std::uint8_t Trailer = 0x3B;             // ";"
// Ends a run of sub-blocks; also the padding some writers leave between blocks.
constexpr std::uint8_t BlockTerminator = 0x00;

// The labels that follow the extension introducer.
constexpr std::uint8_t PlainTextLabel = 0x01;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t CommentLabel = 0xFE;
constexpr std::uint8_t ApplicationLabel = 0xFF;

// The packed byte of the logical screen descriptor.
constexpr std::uint8_t GlobalTableFlag = 0x80;
constexpr std::uint8_t ColorResolutionMask = 0x70;
constexpr int ColorResolutionShift = 4;
constexpr std::uint8_t GlobalSortFlag = 0x08;
constexpr std::uint8_t GlobalTableSizeMask = 0x07;

// The packed byte of the image descriptor.
constexpr std::uint8_t LocalTableFlag = 0x80;
constexpr std::uint8_t InterlaceFlag = 0x40;
constexpr std::uint8_t LocalSortFlag = 0x20;
constexpr std::uint8_t ImageReservedMask = 0x18;
constexpr std::uint8_t LocalTableSizeMask = 0x07;

// The packed byte of the graphic control extension.
constexpr std::uint8_t TransparencyFlag = 0x01;
constexpr std::uint8_t UserInputFlag = 0x02;
constexpr std::uint8_t DisposalMask = 0x1C;
constexpr int DisposalShift = 2;

// The entries of a colour table whose size field is `field` (three bits): 2 to 256.
constexpr int TableEntries(std::uint8_t field)
{
    return 2 << (field & 7);
}

} // namespace GIFWire
