// gifrender FILE OUTDIR [--threaded] [--passes N] [--real-time]
//
// Loads a GIF file with the module and plays it with a painter onto a 32-bit picture of the
// logical screen's size that starts fully transparent. After every frame shown it writes
// OUTDIR/frame-N.pam (P7, TUPLTYPE RGB_ALPHA, the whole composed screen: what a frame painted is
// opaque, what nothing covered keeps alpha 0), N from 0, and prints one JSON line:
//   {"frame":N,"delay":D,"disposal":M,"left":L,"top":T,"width":W,"height":H}
// with the frame's delay in hundredths of a second as stored (0 without one) and its disposal
// method (0 without a graphic control extension).
//
// One pass is shown unless --passes N asks for N (a repeated pass starts from the frame of the
// first looping extension, on the screen the last pass left). By default the frames come from
// the module's composer, without a wait; --real-time plays them with a synchronous painter that
// waits each frame's delay, and --threaded with a painter on a thread of its own that this
// program's main thread serves (delays not waited for unless --real-time too). Both painters
// honour transparency and show the same pictures as the composer. Warnings of the load go to
// standard error.
//
// Exit status: 0 when the load and the playback succeeded, 1 when the load failed (nothing is
// written) or the playback failed (a screen beyond the renderer's limit among them), 2 for a
// usage error or a file that cannot be read or written.
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/playback.h"
#include "gif/render.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"
#include "platform/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace animora;

namespace {

struct Arguments {
    std::string FileName;
    std::string OutDir;
    bool Threaded = false;
    bool RealTime = false;
    int Passes = 0; // 0: one pass, the file's looping extension not repeated
};

bool ParseArguments(int argc, char** argv, Arguments& args)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threaded") {
            args.Threaded = true;
        } else if (arg == "--real-time") {
            args.RealTime = true;
        } else if (arg == "--passes" && i + 1 < argc) {
            try {
                std::size_t used = 0;
                args.Passes = std::stoi(argv[++i], &used);
                if (used != std::string(argv[i]).size() || args.Passes < 1)
                    return false;
            } catch (const std::exception&) {
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return false;
    args.FileName = positional[0];
    args.OutDir = positional[1];
    return true;
}

// Writes `count` bytes of pixels. Stretches of zero bytes (what nothing covered: transparent
// black) are skipped over where the file can seek, so that a huge screen a file only declared
// costs no writing; the file reads back the same, its skipped parts as zeros.
void WritePixels(TOutputFile& out, const std::uint8_t* bytes, std::int64_t count)
{
    constexpr std::int64_t Piece = 64 * 1024;
    const bool canSkip = out.CanSeek();
    bool skipped = false;
    for (std::int64_t at = 0; at < count; at += Piece) {
        const std::int64_t size = std::min(Piece, count - at);
        const std::uint8_t* piece = bytes + at;
        const bool zero = canSkip && piece[0] == 0 && std::memcmp(piece, piece + 1, std::size_t(size - 1)) == 0;
        if (zero) {
            out.Stream().Seek(size, TSeekOrigin::Current);
        } else {
            out.Stream().WriteBuffer(piece, size);
        }
        skipped = zero;
    }
    // A file ends where its last byte was written: a skipped end is made by writing its last zero.
    if (skipped) {
        out.Stream().Seek(-1, TSeekOrigin::Current);
        const std::uint8_t zero = 0;
        out.Stream().WriteBuffer(&zero, 1);
    }
}

// Writes one frame's file; false, with the reason on standard error, when it cannot.
bool WritePamBytes(const std::string& path, int width, int height, const std::uint8_t* rgba)
{
    const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    try {
        TOutputFile out(path, TOutputFlush::BySystem);
        out.Stream().WriteBuffer(header.data(), std::int64_t(header.size()));
        if (rgba != nullptr)
            WritePixels(out, rgba, std::int64_t(width) * height * 4);
        out.Commit();
        return true;
    } catch (const Exception& e) {
        std::cerr << "gifrender: " << e.Message << "\n";
        return false;
    }
}

bool WritePam(const std::string& path, TBitmap& screen)
{
    const int width = screen.Width();
    const int height = screen.Height();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(width) * std::size_t(height) * 4);
    std::vector<std::uint32_t> row(std::size_t(width) + 1);
    for (int y = 0; y < height; ++y) {
        screen.ReadRowArgb(y, row.data());
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = row[std::size_t(x)];
            bytes.push_back(std::uint8_t(argb >> 16));
            bytes.push_back(std::uint8_t(argb >> 8));
            bytes.push_back(std::uint8_t(argb));
            bytes.push_back(std::uint8_t(argb >> 24));
        }
    }
    return WritePamBytes(path, width, height, bytes.data());
}

std::string FrameLine(int number, const TGIFSubImage& frame)
{
    const TGIFGraphicControlExtension* control = frame.ControlBlock();
    return "{\"frame\":" + std::to_string(number) +
           ",\"delay\":" + std::to_string(control != nullptr ? control->DelayHundredths() : 0) +
           ",\"disposal\":" + std::to_string(control != nullptr ? control->DisposalMode() : 0) +
           ",\"left\":" + std::to_string(frame.OriginLeft()) + ",\"top\":" + std::to_string(frame.OriginTop()) +
           ",\"width\":" + std::to_string(frame.FrameWidth()) + ",\"height\":" + std::to_string(frame.FrameHeight()) +
           "}";
}

std::string Describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Writes the frames of `passes` passes (at least one) through the composer; the exit status.
int ComposeFrames(const TGIFImage& document, const Arguments& args)
{
    try {
        TGIFComposer composer(document);
        int shown = 0;
        for (int pass = 0; pass < std::max(args.Passes, 1); ++pass) {
            if (pass > 0)
                composer.Repeat();
            while (composer.Next()) {
                const std::string path = args.OutDir + "/frame-" + std::to_string(shown) + ".pam";
                if (!WritePamBytes(path, composer.ScreenWidth(), composer.ScreenHeight(), composer.Pixels()))
                    return 2;
                std::cout << FrameLine(shown, composer.Frame()) << "\n";
                ++shown;
            }
            // A first frame without pixels ends every pass at once: there is nothing to repeat.
            if (shown == 0)
                break;
        }
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "gifrender: playback of " << args.FileName << " failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// Writes the frames a painter shows; the exit status.
int PaintFrames(TGIFImage& document, const Arguments& args)
{
    try {
        CheckRenderSize(document.MaxRenderPixels, document.Width(), document.Height());
    } catch (const std::exception& e) {
        std::cerr << "gifrender: playback of " << args.FileName << " failed: " << e.what() << "\n";
        return 1;
    }
    // The screen starts with every byte 0: black and fully transparent.
    TBitmap screen(document.Width(), document.Height(), TPixelFormat::pf32bit);
    screen.SetAlphaFormat(TAlphaFormat::afDefined);
    const TRect rect{0, 0, document.Width(), document.Height()};

    int shown = 0;
    bool writeFailed = false;
    int passesStarted = 1;
    document.OnFrameShown = [&](TObject* sender) {
        auto* painter = static_cast<TGIFPainter*>(sender);
        const TGIFSubImage& frame = *document.Frames().FrameAt(painter->CurrentFrame);
        const std::string path = args.OutDir + "/frame-" + std::to_string(shown) + ".pam";
        if (!WritePam(path, screen)) {
            writeFailed = true;
            painter->RequestStop();
            return;
        }
        std::cout << FrameLine(shown, frame) << "\n";
        ++shown;
    };
    if (args.Passes > 0) {
        // Exactly N passes, whatever the file's loop count says: the painter repeats without end
        // and is stopped when pass N + 1 would begin.
        document.OnLoopRestart = [&](TObject* sender) {
            if (++passesStarted > args.Passes)
                static_cast<TGIFPainter*>(sender)->RequestStop();
        };
    }

    TDrawFlags options = DrawFlagBit(TDrawFlag::HonourTransparency) | DrawFlagBit(TDrawFlag::PlayAnimation);
    // A first frame without pixels ends every pass at once, so repeating could never stop.
    const bool canRepeat = !document.Empty() && !document.Frames().FrameAt(0)->IsBlank();
    if (args.Passes > 0 && canRepeat)
        options |= DrawFlagBit(TDrawFlag::RepeatAnimation) | DrawFlagBit(TDrawFlag::RepeatForever);
    if (args.Threaded)
        options |= DrawFlagBit(TDrawFlag::PaintInThread);

    std::exception_ptr failure;
    // The painter thread may still be inside the hook while this thread has already served it,
    // so the event lives as long as the program.
    static TEvent wake;
    SetWakeMainThread([] { wake.SetEvent(); });
    SetThreadFailureHandler([&failure](std::exception_ptr kept) { failure = kept; });
    try {
        TGIFPainter* painter = nullptr;
        document.StartPainter(&painter, &screen.Canvas(), options, rect);
        if (painter != nullptr) {
            painter->Launch();
            // The painter thread clears `painter` when it has ended and been released.
            while (painter != nullptr) {
                if (!CheckSynchronize())
                    wake.WaitFor(100);
            }
        }
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    SetWakeMainThread(nullptr);
    SetThreadFailureHandler(nullptr);
    std::cout.flush();
    if (writeFailed)
        return 2;
    if (failure) {
        std::cerr << "gifrender: playback of " << args.FileName << " failed: " << Describe(failure) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, args)) {
        std::cerr << "usage: gifrender FILE OUTDIR [--threaded] [--passes N] [--real-time]\n";
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(args.FileName);
    } catch (const Exception& e) {
        std::cerr << "gifrender: " << e.Message << "\n";
        return 2;
    }
    if (!std::filesystem::is_directory(args.OutDir)) {
        std::cerr << "gifrender: " << args.OutDir << " is not a folder\n";
        return 2;
    }

    TGIFImage document;
    document.WarningHandler = [](TObject*, int, const std::string& text) {
        std::cerr << "gifrender: warning: " << text << "\n";
    };
    try {
        TMemoryStream stream(bytes);
        document.LoadFromStream(stream);
    } catch (const std::exception& e) {
        std::cerr << "gifrender: cannot load " << args.FileName << ": " << e.what() << "\n";
        return 1;
    }
    if (!args.RealTime && !args.Threaded)
        return ComposeFrames(document, args);
    if (!args.RealTime)
        DelayUnitMilliseconds = 0;
    return PaintFrames(document, args);
}
