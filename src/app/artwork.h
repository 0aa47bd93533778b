// Animora's own pictures, drawn in code so that they stay sharp and need no files: the two
// decorative film-strip pictures of the main window, the initial preview picture, the about
// picture and the application icon.
#pragma once

#include <QIcon>
#include <QImage>

namespace animora {

QImage DecorativePictureA();    // 120 x 179
QImage DecorativePictureB();    // 120 x 179
QImage InitialPreviewPicture(); // 409 x 306
QImage AboutPicture();          // 500 x 375
QIcon ApplicationIcon();

// The texts of the status bar's outer panels and the contact lines of the help window.
extern const char* const StatusNoticeText;
extern const char* const StatusCreditText;
extern const char* const ContactLines[4];

} // namespace animora
