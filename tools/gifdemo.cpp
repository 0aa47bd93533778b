// gifdemo [OUTPUT.gif]
//
// Builds a small animated GIF in memory with the module alone and saves it (default:
// animora-demo.gif in the current folder): a ball that bounces across a drifting colour
// gradient. Every frame carries its own colour table, a graphic control extension with its
// delay, and the first frame the looping extension that repeats the animation without end.
#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>

using namespace animora;

namespace {

constexpr int ScreenWidth = 120;
constexpr int ScreenHeight = 72;
constexpr int FrameCount = 16;
// The gradient takes the first 31 table entries; the last one is the ball.
constexpr int GradientColors = 31;
constexpr int BallIndex = GradientColors;
constexpr std::uint16_t DelayHundredths = 6;

std::uint8_t Channel(double value)
{
    return std::uint8_t(std::lround(127.5 + 127.5 * value));
}

std::unique_ptr<TGIFSubImage> MakeFrame(TGIFImage& document, int n)
{
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Reposition(0, 0, ScreenWidth, ScreenHeight);

    // The gradient's hues drift a little from frame to frame, so every frame needs its own table.
    const double phase = 2 * std::numbers::pi * n / FrameCount;
    TGIFLocalColorMap& table = frame->LocalColorTable();
    for (int i = 0; i < GradientColors; ++i) {
        const double t = 2 * std::numbers::pi * i / GradientColors;
        table.AppendColor(RGBColor(Channel(std::sin(t + phase)), Channel(std::sin(t + phase + 2.1)),
                                   Channel(std::sin(t + phase + 4.2))));
    }
    table.AppendColor(RGBColor(255, 255, 255));

    // The ball runs from left to right on a bouncing path.
    const double ballX = 12 + (ScreenWidth - 24) * double(n) / (FrameCount - 1);
    const double ballY = ScreenHeight - 14 - (ScreenHeight - 28) * std::abs(std::sin(phase));
    const double radius = 9;
    std::uint8_t* pixels = frame->Pixels();
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            const double dx = x - ballX, dy = y - ballY;
            pixels[y * ScreenWidth + x] =
                dx * dx + dy * dy <= radius * radius
                    ? std::uint8_t(BallIndex)
                    : std::uint8_t((x + y / 2) * GradientColors / (ScreenWidth + ScreenHeight / 2));
        }

    if (n == 0) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(frame.get());
        loop->LoopCount = 0;
        frame->ExtensionBlocks().Append(std::move(loop));
        auto comment = std::make_unique<TGIFCommentExtension>(frame.get());
        comment->CommentLines.push_back("Made with Animora's gifdemo");
        frame->ExtensionBlocks().Append(std::move(comment));
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    control->SetDelayHundredths(DelayHundredths);
    control->SetDisposalMode(TFrameDisposal::KeepFrame);
    frame->ExtensionBlocks().Append(std::move(control));
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::cerr << "usage: gifdemo [OUTPUT.gif]\n";
        return 2;
    }
    const std::string output = argc == 2 ? argv[1] : "animora-demo.gif";
    try {
        TGIFImage document;
        for (int n = 0; n < FrameCount; ++n)
            document.AddFrame(MakeFrame(document, n));
        document.SaveToFile(output);
    } catch (const std::exception& e) {
        std::cerr << "gifdemo: cannot write " << output << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << "gifdemo: wrote " << FrameCount << " frames of " << ScreenWidth << " x " << ScreenHeight << " to "
              << output << "\n";
    return 0;
}
