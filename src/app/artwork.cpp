/*
 * Paints the program's pictures with QPainter at fixed pixel sizes and holds a few texts marked
 * for translation. DrawFilmStrip and DrawWordmark are shared by the pictures and draw into a
 * rectangle the caller gives; Canvas supplies the transparent images, while the two larger
 * pictures paint an opaque gradient over their whole area. Texts are translated at the moment of
 * drawing and become pixels, so a picture made before a change of language keeps its old words.
 */
#include "app/artwork.h"
#include "animora/version.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace animora {

// Marked for translation; the windows translate them where they show them.
const char* const StatusNoticeText = QT_TRANSLATE_NOOP("animora::TForm1", "Animora: pictures to GIF");
const char* const StatusCreditText = QT_TRANSLATE_NOOP("animora::TForm1", "© 2026 The Animora project");
const char* const ContactLines[4] = {
    QT_TRANSLATE_NOOP("animora::TForm3", "网址：https://animora.example.org"),
    QT_TRANSLATE_NOOP("animora::TForm3", "邮箱：team@animora.example.org"),
    QT_TRANSLATE_NOOP("animora::TForm3", "作者：Animora 项目组"),
    QT_TRANSLATE_NOOP("animora::TForm3", "日期：2026年12月"),
};

namespace {

// A strip of film with three frames whose suns rise, the motif of the whole program.
void DrawFilmStrip(QPainter& p, const QRect& r, const QColor& sky, const QColor& sun)
{
    p.fillRect(r, QColor(40, 40, 48));
    const int holeW = 8;
    // Holes are 7 pixels high and 14 apart, and the test keeps each one's last row (y + 6) above
    // the strip's bottom edge. At a height of 179 they start at 4, 18, ... 158, twelve on each
    // side.
    for (int y = r.top() + 4; y + 6 < r.bottom(); y += 14) {
        p.fillRect(QRect(r.left() + 4, y, holeW, 7), QColor(230, 230, 220));
        p.fillRect(QRect(r.right() - 4 - holeW, y, holeW, 7), QColor(230, 230, 220));
    }
    // For a strip of 120 x 179 this is (179 - 16) / 3 = 54: the frames are 84 x 52 and start 6, 62
    // and 118 pixels below the top. The 18 pixels left on either side hold the holes.
    const int frameH = (r.height() - 16) / 3;
    for (int i = 0; i < 3; ++i) {
        QRect f(r.left() + 18, r.top() + 6 + i * (frameH + 2), r.width() - 36, frameH - 2);
        QLinearGradient g(f.topLeft(), f.bottomLeft());
        g.setColorAt(0, sky.lighter(130));
        g.setColorAt(1, sky.darker(110));
        p.fillRect(f, g);
        // The pen and brush set here stay on the painter after the return, so text drawn later
        // must set its own pen, as DrawWordmark does.
        p.setPen(Qt::NoPen);
        p.setBrush(sun);
        const int d = f.height() / 2;
        // Each frame lifts the sun by another third of d. With a frame height of 52, d is 26, the
        // radius 8, and the centre lies 6, 14 and 23 pixels above the frame's bottom row.
        p.drawEllipse(QPoint(f.center().x(), f.bottom() - i * d / 3 - d / 4), d / 3, d / 3);
        // The land is painted after the sun so that it covers the sun's lower part: most of it in
        // the first frame, none in the third. The extra row is needed because QRect's bottom() is
        // the last row inside the rectangle.
        p.fillRect(QRect(f.left(), f.bottom() - f.height() / 5, f.width(), f.height() / 5 + 1), sky.darker(180));
    }
}

QImage Canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, whatever the drawing leaves
    // uncovered would show garbage.
    image.fill(Qt::transparent);
    return image;
}

void DrawWordmark(QPainter& p, const QRect& r, int pixelSize, const QColor& color)
{
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    // A size in pixels, not points, keeps the text in proportion to the fixed rectangles whatever
    // the screen's resolution.
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("Animora"));
}

} // namespace

QImage DecorativePictureA()
{
    QImage image = Canvas(120, 179);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFilmStrip(p, QRect(0, 0, 120, 179), QColor(70, 130, 200), QColor(255, 200, 60));
    return image;
}

QImage DecorativePictureB()
{
    QImage image = Canvas(120, 179);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFilmStrip(p, QRect(0, 0, 120, 179), QColor(200, 90, 120), QColor(255, 240, 180));
    return image;
}

QImage InitialPreviewPicture()
{
    QImage image(409, 306, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 306);
    g.setColorAt(0, QColor(32, 60, 110));
    g.setColorAt(1, QColor(240, 150, 80));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // The four discs grow more opaque as they climb to the right: alpha 70, 115, 160 and 205.
        p.setBrush(QColor(255, 220, 120, 70 + i * 45));
        p.drawEllipse(QPoint(90 + i * 75, 200 - i * 28), 22, 22);
    }
    p.fillRect(QRect(0, 250, 409, 56), QColor(30, 40, 50));
    DrawWordmark(p, QRect(0, 40, 409, 60), 40, Qt::white);
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(QColor(230, 230, 230));
    p.drawText(QRect(0, 100, 409, 30), Qt::AlignCenter,
               QCoreApplication::translate("animora::TForm1", "增加图片，预览，储存为 GIF"));
    return image;
}

QImage AboutPicture()
{
    QImage image(500, 375, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 500, 375);
    g.setColorAt(0, QColor(24, 36, 64));
    g.setColorAt(1, QColor(90, 40, 90));
    p.fillRect(image.rect(), g);
    // The strip is centred in height, (375 - 179) / 2 = 98, and the text column begins 20 pixels
    // to its right, at 30 + 120 + 20 = 170.
    DrawFilmStrip(p, QRect(30, 98, 120, 179), QColor(70, 130, 200), QColor(255, 200, 60));
    DrawWordmark(p, QRect(170, 110, 310, 70), 54, Qt::white);
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(QColor(220, 220, 235));
    p.drawText(QRect(170, 180, 310, 30), Qt::AlignCenter,
               QCoreApplication::translate("animora::TForm2", "Version %1").arg(QString::fromLatin1(animora::Version)));
    p.drawText(QRect(170, 210, 310, 30), Qt::AlignCenter,
               QCoreApplication::translate("animora::TForm2", "Pictures into one looping GIF"));
    f.setPixelSize(12);
    // The painter keeps its own copy of the font, so the new size takes effect only when the font
    // is set again.
    p.setFont(f);
    // The lookup context must be the one the text was marked with, TForm1, although the other
    // texts here use TForm2.
    p.drawText(QRect(0, 335, 500, 24), Qt::AlignCenter,
               QCoreApplication::translate("animora::TForm1", StatusCreditText));
    return image;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    // Each size is drawn afresh from fractions of its side rather than scaled from one image. At
    // 32 the sun's centre is at (16, 19.84) with radius 7.04, and the ground, painted over it,
    // begins at 22.4.
    for (int size : {16, 32, 64}) {
        QImage image = Canvas(size, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 110, 190));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setBrush(QColor(255, 200, 60));
        p.drawEllipse(QPointF(size * 0.5, size * 0.62), size * 0.22, size * 0.22);
        p.fillRect(QRectF(0, size * 0.7, size, size * 0.3), QColor(30, 50, 90));
        // QPixmap needs a running QGuiApplication, so the icon can be made only after that object
        // exists.
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace animora
