// The one place where Qt meets the platform's pictures: bitmaps shown in Qt widgets, and the
// text renderer that lets platform canvases draw text with Qt's fonts.
#pragma once

#include "platform/canvas.h"

#include <QImage>

namespace animora {

class TBitmap;

// A copy of the bitmap's pixels as a 32-bit Qt image.
QImage BitmapToQImage(const TBitmap& bitmap);
// A new 24-bit bitmap holding the image's pixels (alpha is dropped).
std::unique_ptr<TBitmap> QImageToBitmap(const QImage& image);

// Draws canvas text with Qt's fonts. Point sizes are taken at 96 dots per inch, the desktop
// resolution the window layout is measured in, so a 10-point caption is 13 pixels high whatever
// screen (or none) the program runs on. "MS Sans Serif" and "Sans Serif" mean the desktop's
// default sans face.
class TQtTextRenderer : public TTextRenderer {
public:
    void TextOut(TCanvas& canvas, int x, int y, const std::string& text) override;
    TPoint TextExtent(const TCanvas& canvas, const std::string& text) override;
};

// Installs TQtTextRenderer for every canvas. Needs a QGuiApplication.
void InstallQtTextRenderer();

} // namespace animora
