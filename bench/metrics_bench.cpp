// Compares pictures for the quality benchmark (quality_bench.sh): for each pair of binary PPM
// files (P6, 8 bits, same size) given as arguments, prints "PSNR SSIM": the PSNR over red, green
// and blue together, and the mean SSIM of the luma (0.299 R + 0.587 G + 0.114 B) with the usual
// 11 x 11 Gaussian window (sigma 1.5), K1 = 0.01, K2 = 0.03, over the windows inside the picture.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// RGB holds Width * Height * 3 bytes, row by row without padding, in red, green, blue order; pixel
// i starts at 3 * i.
struct Picture {
    int Width = 0, Height = 0;
    std::vector<unsigned char> RGB;
};

Picture ReadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Header fields, skipping comment lines (ImageMagick copies a JPEG's comment into them).
    auto field = [&]() {
        std::string token;
        // A token that starts with # opens a comment, so the rest of its line is dropped and the
        // next token is tried. At the end of the input the result is empty, which atoi turns into
        // 0 and the check below rejects.
        while (in >> token && token[0] == '#')
            in.ignore(1 << 20, '\n');
        return token;
    };
    Picture p;
    const std::string magic = field();
    p.Width = std::atoi(field().c_str());
    p.Height = std::atoi(field().c_str());
    const int maxValue = std::atoi(field().c_str());
    // Exactly one whitespace byte separates the maximum value from the pixels. Left unread, it
    // would shift every sample by one byte.
    in.get();
    if (magic != "P6" || maxValue != 255 || p.Width <= 0 || p.Height <= 0)
        throw std::runtime_error(path + ": not an 8-bit P6 picture");
    p.RGB.resize(std::size_t(p.Width) * std::size_t(p.Height) * 3);
    in.read(reinterpret_cast<char*>(p.RGB.data()), std::streamsize(p.RGB.size()));
    // A read that gets fewer bytes than asked for sets the fail state; bytes after the last pixel
    // are ignored.
    if (!in)
        throw std::runtime_error(path + ": too short");
    return p;
}

// Both pictures must have the same size, since b is indexed by a's length; main checks this first.
double Psnr(const Picture& a, const Picture& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.RGB.size(); ++i) {
        const double d = double(a.RGB[i]) - double(b.RGB[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.RGB.size());
    // Identical pictures would divide by zero, so they score a fixed 99. If every sample is off by
    // 1, mse is 1 and the result about 48.13 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<double> Luma(const Picture& p)
{
    std::vector<double> y(std::size_t(p.Width) * std::size_t(p.Height));
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299 * p.RGB[3 * i] + 0.587 * p.RGB[3 * i + 1] + 0.114 * p.RGB[3 * i + 2];
    return y;
}

// Separable Gaussian blur over the windows that lie inside the picture ("valid" output).
std::vector<double> Blur(const std::vector<double>& v, int w, int h, const std::vector<double>& k)
{
    // The window loses r pixels on each side: 11 weights give r = 5, so 640 x 480 input yields 630
    // x 470 values.
    const int r = int(k.size()) / 2, ow = w - 2 * r, oh = h - 2 * r;
    std::vector<double> across(std::size_t(ow) * std::size_t(h)), out(std::size_t(ow) * std::size_t(oh));
    // The horizontal pass keeps all h rows because the vertical pass reads 2 * r rows beyond each
    // output row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < ow; ++x) {
            double s = 0;
            for (int t = 0; t < int(k.size()); ++t)
                s += k[std::size_t(t)] * v[std::size_t(y) * std::size_t(w) + std::size_t(x + t)];
            across[std::size_t(y) * std::size_t(ow) + std::size_t(x)] = s;
        }
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            double s = 0;
            for (int t = 0; t < int(k.size()); ++t)
                s += k[std::size_t(t)] * across[std::size_t(y + t) * std::size_t(ow) + std::size_t(x)];
            out[std::size_t(y) * std::size_t(ow) + std::size_t(x)] = s;
        }
    return out;
}

double Ssim(const Picture& a, const Picture& b)
{
    std::vector<double> k(11);
    double sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += k[std::size_t(i)] = std::exp(-double((i - 5) * (i - 5)) / (2 * 1.5 * 1.5));
    // Weights that sum to 1 make each blur a weighted mean, which the variance formulas below
    // depend on.
    for (double& x : k)
        x /= sum;
    const std::vector<double> x = Luma(a), y = Luma(b);
    std::vector<double> xx(x.size()), yy(x.size()), xy(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        xx[i] = x[i] * x[i];
        yy[i] = y[i] * y[i];
        xy[i] = x[i] * y[i];
    }
    const int w = a.Width, h = a.Height;
    const auto mx = Blur(x, w, h, k), my = Blur(y, w, h, k), sxx = Blur(xx, w, h, k), syy = Blur(yy, w, h, k),
               sxy = Blur(xy, w, h, k);
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    for (std::size_t i = 0; i < mx.size(); ++i) {
        // Variance is the mean of the squares minus the square of the mean; covariance likewise
        // uses the mean of the products.
        const double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i], cxy = sxy[i] - mx[i] * my[i];
        // c1 and c2 keep the divisor above zero in flat black windows. Flat windows of 100 and 110
        // give 22006.5 / 22106.5, about 0.9955.
        total += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2)) / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
    }
    return mx.empty() ? 1.0 : total / double(mx.size());
}

} // namespace

int main(int argc, char** argv)
{
    // argc includes the program name, so complete pairs make it odd.
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench_metrics A.ppm B.ppm [C.ppm D.ppm ...]\n");
        return 2;
    }
    try {
        for (int i = 1; i + 1 < argc; i += 2) {
            const Picture a = ReadPpm(argv[i]), b = ReadPpm(argv[i + 1]);
            if (a.Width != b.Width || a.Height != b.Height)
                throw std::runtime_error(std::string(argv[i]) + " and " + argv[i + 1] + " differ in size");
            std::printf("%.3f %.4f\n", Psnr(a, b), Ssim(a, b));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_metrics: %s\n", e.what());
        return 1;
    }
    return 0;
}
