// The Python module animora: reading a GIF's composed frames as numpy arrays and writing an
// animated GIF from numpy arrays, through the library's public interface.
//
//   import animora
//   frames = animora.read("in.gif")            # [(array of shape (H, W, 4), delay_ms), ...]
//   animora.write("out.gif", [f for f, _ in frames], [d for _, d in frames], quality="best")
#include "animora/animora.h"
#include "animora/version.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace animora;

namespace py = pybind11;

namespace {

using TPixels = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// Walks the reader from first frame to last and copies each one into a numpy array of its own, so
// the arrays stay valid after the reader is gone. Only the library calls run without the
// interpreter lock; everything that creates or fills a Python object holds it.
py::list Read(const std::string& path)
{
    py::list frames;
    // Optional, so that the reader can be built inside the unlocked block and still outlive it. If
    // opening throws, the guard takes the lock back during unwinding, before pybind11 turns the
    // exception into a Python one.
    std::optional<animora::AnimationReader> reader;
    {
        py::gil_scoped_release unlocked;
        reader.emplace(path);
    }
    const auto height = py::ssize_t(reader->Height()), width = py::ssize_t(reader->Width());
    for (;;) {
        animora::Frame frame;
        bool more;
        {
            py::gil_scoped_release unlocked;
            more = reader->Next(frame);
        }
        if (!more)
            break;
        // A new array for each turn: reusing one would make every list entry show the last frame.
        TPixels pixels({height, width, py::ssize_t(4)});
        if (!frame.Rgba.empty())
            std::memcpy(pixels.mutable_data(), frame.Rgba.data(), frame.Rgba.size());
        frames.append(py::make_tuple(pixels, frame.DelayMilliseconds));
    }
    return frames;
}

// The quality as Python gives it: "standard", "best", or a level of the best quality's scale,
// 1 to 100 (100 is "best"; a bool is no level).
void SetQuality(const py::object& quality, animora::WriterOptions& options)
{
    // Text is matched exactly, case included, and leaves QualityLevel at its default.
    if (py::isinstance<py::str>(quality)) {
        const std::string name = quality.cast<std::string>();
        if (name == "standard" || name == "best") {
            options.Quality = name == "best" ? animora::Quality::Best : animora::Quality::Standard;
            return;
        }
        throw py::value_error("quality must be \"standard\", \"best\" or a number from 1 to 100, not \"" + name + "\"");
    }
    // Python's bool is a subclass of int, so without the second test True would pass as level 1. A
    // float such as 90.0 is no int and ends at the type error below.
    if (py::isinstance<py::int_>(quality) && !py::isinstance<py::bool_>(quality)) {
        // Read as long long so that the range is checked before the value is narrowed to int.
        const long long level = quality.cast<long long>();
        if (level < 1 || level > 100)
            throw py::value_error("quality must be \"standard\", \"best\" or a number from 1 to 100, not " +
                                  std::to_string(level));
        options.Quality = animora::Quality::Best;
        options.QualityLevel = int(level);
        return;
    }
    throw py::type_error("quality must be \"standard\", \"best\" or a number from 1 to 100");
}

// A frame as RGBA bytes: an array of shape (H, W, 4) is taken as it is, one of (H, W, 3) gets
// alpha 255.
std::vector<std::uint8_t> RgbaOf(const TPixels& pixels, int& width, int& height)
{
    // The dimension count is tested first because shape(2) throws its own error on an array with
    // fewer than three. TPixels guarantees contiguous row-major bytes, which the plain pointer
    // arithmetic below relies on; other element types were cast to bytes, so a float 0.5 arrives
    // as 0.
    if (pixels.ndim() != 3 || (pixels.shape(2) != 3 && pixels.shape(2) != 4))
        throw py::value_error("a frame must be an array of shape (height, width, 3 or 4)");
    height = int(pixels.shape(0));
    width = int(pixels.shape(1));
    const std::uint8_t* in = pixels.data();
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (pixels.shape(2) == 4)
        return std::vector<std::uint8_t>(in, in + count * 4);
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Pixel 2, for example, is read from bytes 6 to 8 and written to bytes 8 to 10, with its
        // alpha in byte 11.
        std::memcpy(&rgba[4 * i], in + 3 * i, 3);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

// Checks the delay count, the quality and lossy before the writer is given the path, then converts
// and adds one frame at a time, so only one RGBA copy is held here. Frame shapes are checked only
// as their turn comes, when earlier frames have already been added.
int Write(const std::string& path, const py::sequence& frames, const std::variant<int, std::vector<int>>& delays,
          const py::object& quality, std::optional<int> loop, std::optional<int> width, std::optional<int> height,
          std::optional<int> lossy)
{
    // Null when a single number was given, which then serves for every frame.
    const std::vector<int>* each = std::get_if<std::vector<int>>(&delays);
    if (each != nullptr && each->size() != py::len(frames))
        throw py::value_error("delays_ms must have one delay for each frame");
    animora::WriterOptions options;
    SetQuality(quality, options);
    if (lossy && (*lossy < 0 || *lossy > 500))
        throw py::value_error("lossy must be from 0 to 500, not " + std::to_string(*lossy));
    options.Lossy = lossy;
    options.LoopCount = loop;
    // Zero stands for a side that was not given, so an explicit 0 from Python means the same as
    // None.
    options.Width = width.value_or(0);
    options.Height = height.value_or(0);
    animora::AnimationWriter writer(path, options);
    for (std::size_t i = 0; i < py::len(frames); ++i) {
        int w = 0, h = 0;
        // Needs the interpreter lock, since it indexes the sequence and may create a converted
        // array. The result is a plain C++ copy, which Add can use unlocked.
        const std::vector<std::uint8_t> rgba = RgbaOf(TPixels::ensure(frames[i]), w, h);
        const int delay = each != nullptr ? (*each)[i] : std::get<int>(delays);
        // Lasts to the end of this turn, so the lock is held again when the next frame is fetched.
        py::gil_scoped_release unlocked;
        writer.Add(rgba, w, h, delay);
    }
    py::gil_scoped_release unlocked;
    return writer.Finish();
}

} // namespace

// The name here must match the module's file name, or Python's import does not find the init
// function.
PYBIND11_MODULE(animora, m)
{
    m.doc() = "Animora: read a GIF's composed frames, write animated GIFs with Animora's palettes and dithering";
    m.attr("__version__") = animora::Version;
    // Every failure of the library, with its message: animora.Error, a RuntimeError.
    py::register_exception<animora::Exception>(m, "Error", PyExc_RuntimeError);
    m.def("read", &Read, py::arg("path"),
          "Reads a GIF: a list of (frame, delay_ms), each frame a uint8 array of shape (height, width, 4) "
          "(red, green, blue, straight alpha), as a viewer shows it in one pass.");
    // The names are bound by position, so they must stay in the order of Write's parameters. The
    // None defaults arrive there as empty optionals.
    m.def("write", &Write, py::arg("path"), py::arg("frames"), py::arg("delays_ms"), py::arg("quality") = "best",
          py::arg("loop") = 0, py::arg("width") = py::none(), py::arg("height") = py::none(),
          py::arg("lossy") = py::none(),
          "Writes an animated GIF from uint8 arrays of shape (height, width, 3 or 4), each shown for its delay "
          "(one number for all, or one per frame) in milliseconds. quality is \"standard\", \"best\" or a number "
          "from 1 to 100 on the best quality's scale (100 is \"best\", lower gives smaller files); lossy (0 to "
          "500, gifsicle's scale) lets the LZW coder give pixels a nearby colour on either quality; loop 0 "
          "repeats without end, None plays once; width and height default to the first frame's, and every "
          "frame is stretched to them. Alpha under 128 becomes transparency. Returns the number of frames written.");
}
