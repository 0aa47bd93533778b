// consumer OUT.gif: a program outside the project, built against the installed library. It
// writes a small animation of three frames, reads the file back and prints what it read as
// "version frames width height", for the install test to compare with Pillow's view.
#include <animora/version.h>

#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"

#include <exception>
#include <iostream>
#include <memory>

namespace {

constexpr int Width = 12, Height = 8, FrameCount = 3;

// Frame n: a red, green or blue picture with a white column at x = n.
std::unique_ptr<TGIFSubImage> MakeFrame(TGIFImage& document, int n)
{
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Reposition(0, 0, Width, Height);
    TGIFLocalColorMap& table = frame->LocalColorTable();
    table.AppendColor(RGBColor(n == 0 ? 255 : 0, n == 1 ? 255 : 0, n == 2 ? 255 : 0));
    table.AppendColor(RGBColor(255, 255, 255));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            frame->Pixels()[y * Width + x] = x == n ? 1 : 0;
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    control->SetDelayHundredths(10);
    frame->ExtensionBlocks().Append(std::move(control));
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: consumer OUT.gif\n";
        return 2;
    }
    try {
        TGIFImage written;
        for (int n = 0; n < FrameCount; ++n)
            written.AddFrame(MakeFrame(written, n));
        written.SaveToFile(argv[1]);

        TGIFImage read;
        read.LoadFromFile(argv[1]);
        std::cout << animora::Version << " " << read.Frames().ItemCount() << " " << read.Width() << " " << read.Height()
                  << "\n";
    } catch (const std::exception& e) {
        std::cerr << "consumer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
