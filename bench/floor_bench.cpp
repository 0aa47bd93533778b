// The standard save against its floor: what a save of photos cannot do without.
//
// Every save of JPEG photos has to decode them and to code the frames' indexes; everything else
// (stretching, the caption, the octree palette, the Stucki pass, the frame records) is the work
// this benchmark keeps in proportion. It runs `animora --output` on ten photos of 1280 x 720 into
// a GIF of 1280 x 720 as a child process (its CPU time, all threads, from wait4), and in this
// process the floor of the same work: libjpeg decoding the same files to RGB plus our LZW encoder
// coding the indexes of the frames the save wrote (read back by giflib). Both are the least of
// several runs, alternating, in CPU time. The ratio save / floor is the figure to quote.
//
//   bench_floor [--animora PROGRAM] [--work DIR] [--runs N] [JPEG...]
//
// Without JPEGs it makes ten photos once in the work folder (default build/bench-floor) with
// ImageMagick: a plasma picture with a little noise, each rolled by a different offset, written
// as quality-90 JPEG (as save_bench.sh makes its photos).
#include <cstdio> // before jpeglib.h, which uses FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cputime.h"
#include "gif/coding.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace animora {
namespace {

constexpr int Width = 1280, Height = 720, PhotoCount = 10;

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "bench_floor: %s\n", message.c_str());
    std::exit(1);
}

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        Fail("cannot read " + path.string());
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        Fail("failed: " + command);
}

std::vector<fs::path> MakePhotos(const fs::path& work)
{
    fs::create_directories(work);
    std::vector<fs::path> photos;
    const fs::path base = work / "base.jpg";
    if (!fs::exists(base))
        Run("convert -size " + std::to_string(Width / 4) + "x" + std::to_string(Height / 4) +
            " plasma:fractal -blur 0x2 -resize " + std::to_string(Width) + "x" + std::to_string(Height) +
            "! -attenuate 0.3 +noise Gaussian -quality 90 '" + base.string() + "'");
    for (int i = 1; i <= PhotoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%02d.jpg", i);
        const fs::path photo = work / name;
        if (!fs::exists(photo))
            Run("convert '" + base.string() + "' -roll +" + std::to_string(i * Width / 9) + "+" +
                std::to_string(i * Height / 7) + " -quality 90 '" + photo.string() + "'");
        photos.push_back(photo);
    }
    return photos;
}

// The CPU seconds (user + system, every thread) of one run of a program.
double ChildCpuSeconds(const std::vector<std::string>& arguments)
{
    const pid_t pid = fork();
    if (pid < 0)
        Fail("fork failed");
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the save failed: " + arguments[0]);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Decodes a JPEG from memory to RGB rows, as a program that must read the photo would.
std::size_t DecodeJpeg(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pixels)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t(info.output_width) * 3;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels.size();
}

struct IndexFrame {
    int Width = 0, Height = 0, Bits = 8;
    bool Interlaced = false;
    std::vector<std::uint8_t> Pixels;
};

// The frames of a GIF as giflib reads them: the indexes our encoder codes again in the floor.
std::vector<IndexFrame> ReadFrames(const fs::path& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK)
        Fail("giflib cannot read " + path.string());
    std::vector<IndexFrame> frames;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        IndexFrame frame;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        frame.Bits = map ? std::max(2, map->BitsPerPixel) : 8;
        frame.Pixels.assign(image.RasterBits, image.RasterBits + std::size_t(frame.Width) * std::size_t(frame.Height));
        frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return frames;
}

} // namespace
} // namespace animora

int main(int argc, char** argv)
{
    using namespace animora;
    std::string program = "build/animora";
    fs::path work = "build/bench-floor";
    int runs = 5;
    std::vector<fs::path> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--animora" && i + 1 < argc)
            program = argv[++i];
        else if (a == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            photos.emplace_back(a);
    }
    if (photos.empty())
        photos = MakePhotos(work);
    fs::create_directories(work);
    const fs::path output = work / "floor-save.gif";

    std::vector<std::string> save = {fs::absolute(program).string(), "--width",  std::to_string(Width), "--height",
                                     std::to_string(Height),         "--output", output.string()};
    for (const fs::path& photo : photos)
        save.push_back(photo.string());

    std::vector<std::vector<std::uint8_t>> jpegs;
    for (const fs::path& photo : photos)
        jpegs.push_back(ReadFile(photo));

    double bestSave = 1e30, bestDecode = 1e30, bestEncode = 1e30;
    std::size_t decodedBytes = 0, codedBytes = 0;
    std::vector<IndexFrame> frames;
    for (int run = 0; run < runs; ++run) {
        bestSave = std::min(bestSave, ChildCpuSeconds(save));
        if (frames.empty())
            frames = ReadFrames(output);

        std::vector<std::uint8_t> pixels;
        double start = ProcessCpuSeconds();
        decodedBytes = 0;
        for (const auto& jpeg : jpegs)
            decodedBytes += DecodeJpeg(jpeg, pixels);
        bestDecode = std::min(bestDecode, ProcessCpuSeconds() - start);

        TMemoryStream stream;
        start = ProcessCpuSeconds();
        for (const IndexFrame& frame : frames)
            TLZWEncoder().Encode(stream, std::uint8_t(frame.Bits), frame.Width, frame.Height, frame.Interlaced,
                                 frame.Pixels.data(), 1 << frame.Bits);
        bestEncode = std::min(bestEncode, ProcessCpuSeconds() - start);
        codedBytes = std::size_t(stream.Size());
    }
    const double floor = bestDecode + bestEncode;
    std::printf("%zu photos, %zu frames of %d x %d, least CPU of %d runs\n", photos.size(), frames.size(), Width,
                Height, runs);
    std::printf("  %-34s %9.3f s\n", "standard save (animora, all threads)", bestSave);
    std::printf("  %-34s %9.3f s  (%zu bytes of RGB)\n", "floor: libjpeg decode", bestDecode, decodedBytes);
    std::printf("  %-34s %9.3f s  (%zu bytes of image data)\n", "floor: our LZW encode", bestEncode, codedBytes);
    std::printf("  %-34s %9.3f s\n", "floor", floor);
    std::printf("  save / floor: %.2f  (goal: at most 3.00, %s)\n", bestSave / floor,
                bestSave / floor <= 3.0 ? "met" : "not met");
    return 0;
}
