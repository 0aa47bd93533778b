/*
 * Copies pictures between TBitmap and QImage row by row and draws canvas text through Qt. All
 * pixel traffic goes through ReadRowArgb and WriteRowArgb as 32-bit rows, so the bitmap's own
 * pixel format does not matter here. Drawing and measuring build their font in the same helper, so
 * a measured extent matches what is later drawn.
 */
#include "app/qtbitmap.h"

#include "platform/bitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace animora {

QImage BitmapToQImage(const TBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadRowArgb(y, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return image;
}

std::unique_ptr<TBitmap> QImageToBitmap(const QImage& image)
{
    // After this conversion every pixel takes four bytes, which the cast of the scan lines below
    // relies on.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    auto bitmap = std::make_unique<TBitmap>(source.width(), source.height(), TPixelFormat::pf24bit);
    for (int y = 0; y < source.height(); ++y)
        bitmap->WriteRowArgb(y, reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)));
    return bitmap;
}

namespace {

QFont FontOf(const TCanvas& canvas)
{
    QFont font;
    const std::string& name = canvas.Font.Name;
    if (!name.empty() && name != "Sans Serif" && name != "MS Sans Serif")
        font.setFamily(QString::fromStdString(name));
    font.setStyleHint(QFont::SansSerif);
    // Adding 36, half of 72, makes the integer division round to nearest: 20 points give 1956 / 72
    // = 27. Qt needs a positive pixel size, hence the minimum of 1 for size 0.
    font.setPixelSize(std::max(1, (canvas.Font.Size * 96 + 36) / 72));
    return font;
}

QColor ColorOf(TColor color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

} // namespace

void TQtTextRenderer::TextOut(TCanvas& canvas, int x, int y, const std::string& text)
{
    TBitmap& bitmap = canvas.Bitmap();
    const QString qtext = QString::fromStdString(text);
    const QFont font = FontOf(canvas);
    const QFontMetrics metrics(font);
    const QRect textRect(x, y, metrics.horizontalAdvance(qtext), metrics.height());
    const QRect area = textRect.intersected(QRect(0, 0, bitmap.Width(), bitmap.Height()));
    if (area.isEmpty() || text.empty())
        return;

    // Only the rows the text touches travel to Qt and back; whole rows keep the copy simple for
    // every pixel format the bitmap may have.
    QImage band(bitmap.Width(), area.height(), QImage::Format_RGB32);
    for (int row = 0; row < area.height(); ++row)
        bitmap.ReadRowArgb(area.top() + row, reinterpret_cast<std::uint32_t*>(band.scanLine(row)));
    {
        // The inner block ends the painter before the band's rows are read back.
        QPainter painter(&band);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (canvas.Brush.Style == TBrushStyle::bsSolid)
            painter.fillRect(textRect.translated(0, -area.top()), ColorOf(canvas.Brush.Color));
        painter.setFont(font);
        painter.setPen(ColorOf(canvas.Font.Color));
        // Qt places text by its baseline, so the ascent is added to the top. With y = -5 the band
        // starts at row 0 and the baseline is ascent - 5, cutting off the top five rows.
        painter.drawText(QPoint(x, y - area.top() + metrics.ascent()), qtext);
    }
    std::vector<std::uint32_t> row(std::size_t(bitmap.Width()));
    for (int r = 0; r < area.height(); ++r) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(band.constScanLine(r));
        // Forces the top byte to opaque across the whole row, not just under the text.
        std::transform(in, in + bitmap.Width(), row.begin(), [](std::uint32_t p) { return p | 0xFF000000u; });
        bitmap.WriteRowArgb(area.top() + r, row.data());
    }
    canvas.Changed();
}

TPoint TQtTextRenderer::TextExtent(const TCanvas& canvas, const std::string& text)
{
    const QFontMetrics metrics(FontOf(canvas));
    return TPoint{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

void InstallQtTextRenderer()
{
    SetTextRenderer(std::make_shared<TQtTextRenderer>());
}

} // namespace animora
