// Checks of written animations: the block layout walked byte by byte, and the frames decoded by
// Pillow, an independent reader.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace animora {

struct TWrittenFrameBlocks {
    bool LoopExtensionFirst = false; // 21 FF 0B "NETSCAPE2.0" 03 01 00 00 00
    int Delay = -1;                  // from 21 F9 04 00 dd dd 00 00
    int Left = -1, Top = -1, Width = -1, Height = -1;
    int DescriptorFlags = -1;
    int LocalTableEntries = 0;
};

struct TWrittenGif {
    std::string Signature; // "GIF89a"
    int ScreenWidth = 0, ScreenHeight = 0;
    int ScreenFlags = -1;
    std::vector<TWrittenFrameBlocks> Frames;
    bool TrailerLast = false;
    QString Problem; // empty when the walk understood every block
};

// Walks the blocks of a GIF as this program writes them.
TWrittenGif WalkGif(const std::vector<std::uint8_t>& bytes);

// The frames as Pillow decodes them, in RGB; empty with `problem` set when Pillow refused.
std::vector<QImage> DecodeWithPillow(const QString& path, QString* problem);

// The timing of an animation as Pillow reads it: each frame's duration in milliseconds and the
// loop count of its looping extension (-1 when it has none); Problem is set when Pillow refused.
struct TPillowTiming {
    std::vector<int> DurationsMs;
    int Loop = -1;
    QString Problem;
};
TPillowTiming TimingByPillow(const QString& path);

// The mean absolute difference per channel between two pictures of the same size, leaving out
// the caption's corner (the top-left `skipWidth` x `skipHeight` pixels).
double MeanDifference(const QImage& a, const QImage& b, int skipWidth = 0, int skipHeight = 0);

} // namespace animora
