/*
 * Parses a GIF block by block into per-frame records, and turns the output of Pillow runs into
 * images and timings for comparison. The walk moves one offset forward through the bytes and stops
 * at the first thing it doesn't expect, leaving a message in Problem beside whatever was read so
 * far. Callers should therefore look at Problem before relying on the other fields.
 */
#include "gifcheck.h"

#include "platform/bytes.h"
#include "support/oracles.h"

namespace animora {

TWrittenGif WalkGif(const std::vector<std::uint8_t>& bytes)
{
    TWrittenGif gif;
    std::size_t p = 0;
    // Checks that n bytes remain at p without moving p. Table and data skips may carry p past the
    // end; the next call here reports that.
    auto need = [&](std::size_t n) {
        if (p + n > bytes.size()) {
            gif.Problem = QStringLiteral("file ends at %1, %2 more bytes wanted").arg(p).arg(n);
            return false;
        }
        return true;
    };
    auto u16 = [&](std::size_t at) { return int(LoadLE16(bytes.data() + at)); };
    if (!need(13))
        return gif;
    gif.Signature.assign(bytes.begin(), bytes.begin() + 6);
    gif.ScreenWidth = u16(6);
    gif.ScreenHeight = u16(8);
    gif.ScreenFlags = bytes[10];
    p = 13;
    // The low three bits give the table size: flags 0x91 hold 1, so 3 << 2 = 12 bytes, four RGB
    // colours.
    if (gif.ScreenFlags & 0x80)
        p += 3u << ((gif.ScreenFlags & 7) + 1);
    // Collects the extensions that precede a picture as well as its descriptor, so it must outlive
    // single loop passes and be reset after each picture.
    TWrittenFrameBlocks frame;
    bool sawExtension = false;
    while (need(1)) {
        const std::uint8_t introducer = bytes[p];
        if (introducer == 0x3B) {
            gif.TrailerLast = p + 1 == bytes.size();
            return gif;
        }
        if (introducer == 0x21) {
            if (!need(3))
                return gif;
            const std::uint8_t label = bytes[p + 1];
            if (label == 0xFF) {
                static const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                                    'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
                if (!need(sizeof loop))
                    return gif;
                // True only when these 19 bytes match exactly and no other extension came earlier
                // in this frame's group.
                frame.LoopExtensionFirst =
                    !sawExtension && std::equal(loop, loop + sizeof loop, bytes.begin() + std::ptrdiff_t(p));
                sawExtension = true;
                p += sizeof loop;
                continue;
            }
            if (label == 0xF9) {
                // The length test comes first so that short-circuiting keeps the indexes below
                // within the data.
                if (!need(8) || bytes[p + 2] != 4 || bytes[p + 3] != 0 || bytes[p + 6] != 0 || bytes[p + 7] != 0) {
                    gif.Problem = QStringLiteral("unexpected graphic control extension at %1").arg(p);
                    return gif;
                }
                frame.Delay = u16(p + 4);
                sawExtension = true;
                p += 8;
                continue;
            }
            gif.Problem = QStringLiteral("unexpected extension label %1 at %2").arg(label).arg(p);
            return gif;
        }
        if (introducer != 0x2C) {
            gif.Problem = QStringLiteral("unexpected byte %1 at %2").arg(introducer).arg(p);
            return gif;
        }
        if (!need(10))
            return gif;
        frame.Left = u16(p + 1);
        frame.Top = u16(p + 3);
        frame.Width = u16(p + 5);
        frame.Height = u16(p + 7);
        frame.DescriptorFlags = bytes[p + 9];
        p += 10;
        if (frame.DescriptorFlags & 0x80) {
            frame.LocalTableEntries = 1 << ((frame.DescriptorFlags & 7) + 1);
            p += std::size_t(frame.LocalTableEntries) * 3;
        }
        if (!need(1))
            return gif;
        ++p; // LZW minimum code size
        // Data sub-blocks are a length byte and that many bytes; length 0 ends them. If the file
        // ends first, the frame is still stored, with Problem set.
        while (need(1)) {
            const std::size_t n = bytes[p];
            p += 1 + n;
            if (n == 0)
                break;
        }
        gif.Frames.push_back(frame);
        frame = TWrittenFrameBlocks{};
        sawExtension = false;
    }
    // Reached only when the data ran out before a trailer, so Problem is set here.
    return gif;
}

std::vector<QImage> DecodeWithPillow(const QString& path, QString* problem)
{
    const oracle::PillowView view = oracle::Pillow({path.toStdString()}).front();
    std::vector<QImage> frames;
    if (!view.Ok) {
        *problem = QStringLiteral("Pillow failed: %1").arg(QString::fromStdString(view.Log));
        return frames;
    }
    for (const std::vector<std::uint8_t>& rgb : view.Rgb) {
        // QImage below trusts these dimensions, so a buffer of another size would be read out of
        // bounds.
        if (rgb.size() != std::size_t(view.Width) * std::size_t(view.Height) * 3) {
            *problem = QStringLiteral("Pillow wrote a frame of %1 bytes").arg(rgb.size());
            return {};
        }
        // Rows are packed, hence the explicit stride. This image only borrows the buffer; the
        // conversion to RGB32 makes the copy that outlives view.
        const QImage frame(rgb.data(), view.Width, view.Height, view.Width * 3, QImage::Format_RGB888);
        frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
    }
    return frames;
}

TPillowTiming TimingByPillow(const QString& path)
{
    TPillowTiming timing;
    std::string output;
    const int status = oracle::RunPillow({"timing", path.toStdString()}, &output, "");
    if (status != 0) {
        timing.Problem = QStringLiteral("Pillow failed with status %1").arg(status);
        return timing;
    }
    const QStringList lines = QString::fromStdString(output).split(QLatin1Char('\n'));
    // Output "0\n100 70" gives Loop 0 and durations 100 and 70. A missing line reads as an empty
    // string, so Loop becomes 0, not -1.
    timing.Loop = lines.value(0).toInt();
    for (const QString& duration : lines.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        timing.DurationsMs.push_back(duration.toInt());
    return timing;
}

double MeanDifference(const QImage& a, const QImage& b, int skipWidth, int skipHeight)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Far above 255, the largest possible mean, so a size mismatch fails any sensible threshold.
    if (x.size() != y.size())
        return 1e9;
    double sum = 0;
    long long n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            if (col < skipWidth && row < skipHeight)
                continue;
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            // Counts channels, not pixels: two pixels differing by 30 in one channel give 30 / 6 =
            // 5.
            n += 3;
        }
    // Zero when nothing was compared, as with empty pictures or a skipped corner covering
    // everything.
    return n ? sum / double(n) : 0;
}

} // namespace animora
