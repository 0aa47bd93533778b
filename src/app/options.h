// The settings dialog: the program's preferences (its language, photos turned upright) and the
// output options, the choices of TAnimationSettings that the main form has no control for (a
// delay for all frames, the loop count, dithering, reduction, optimising, how a picture meets the
// output size, the caption); and the small dialog that gives one frame its own delay.
#pragma once

#include "app/animationsettings.h"

#include <QDialog>
#include <QStyledItemDelegate>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The program's preferences as the settings dialog edits them.
struct TPreferences {
    // "zh", "en", or empty for the system's language; takes effect at the next start.
    QString Language;
    // JPEG photos turned upright by their Exif orientation.
    bool AutoRotate = true;
};

namespace animora {

// Whether a widget is a control of its own that the user works (a button, field, list,
// slider...), not a part of one or a picture.
bool IsControl(const QWidget* widget);
// Gives every control in `window` that has no accessible name or description one from what the
// window shows: the name Qt reads from its text or from the label it is the buddy of, the
// description from its tool tip, or else the name.
void CompleteAccessibleTexts(QWidget* window);

// One dialog for every setting, on two pages: the output options first, then the program's own.
class TSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsDialog(QWidget* parent = nullptr);

    void LoadPreferences(const TPreferences& preferences);
    void StorePreferences(TPreferences& preferences) const;
    // Shows the output choices of `settings`; dithering and reduction are offered only for the
    // standard quality, since the best quality makes its own palette and dithering, and the
    // level of the quality scale only for the best.
    void Load(const TAnimationSettings& settings);
    // Writes the dialog's choices into `settings`, leaving its other members as they are.
    void Store(TAnimationSettings& settings) const;

    QTabWidget* Pages;      // the output page, then the program page
    QComboBox* LanguageBox; // data: "zh", "en", or empty for the system's language
    QCheckBox* UprightBox;
    QSpinBox* DelayBox; // milliseconds for every frame; the minimum means "from the speed"
    QSpinBox* LoopBox;  // 0 shows "forever"
    QComboBox* DitherBox;
    QComboBox* ReductionBox;
    QSpinBox* ColorsBox;       // the most colours in a frame's palette
    QSpinBox* QualityLevelBox; // the best quality's level, 1 to 100
    QSpinBox* LossyBox;        // the LZW coder's loss, 0 shows "from the level"
    QSpinBox* MaxSizeBox;      // the largest file in KB (1000 bytes), 0 shows "no limit"
    QCheckBox* OptimizeBox;
    QComboBox* FitBox;
    QCheckBox* CaptionBox; // ticked: stamp the caption
    QLineEdit* CaptionEdit;
    QComboBox* CaptionStyleBox;
    QPushButton* DefaultsButton; // the output options' defaults; the program page stays

    // The largest file the dialog offers: 2 GB.
    static constexpr int MaxSizeKilobytes = 2000000;

private:
    // The colour count is offered where it applies: the best quality, or a palette made from
    // the pictures.
    void ShowColorsChoice();
    void AddSizeFields(QWidget* page, QFormLayout* form);
};

// Asks for the delay of one frame in milliseconds. Nothing when cancelled; -1 when the frame is
// to take the common delay again.
class TFrameDelayDialog : public QDialog {
    Q_OBJECT
public:
    // `gif`: the picture is a GIF, whose frames keep their own delays while none is given here.
    TFrameDelayDialog(QWidget* parent, const QString& picture, int milliseconds, bool gif = false);
    int Milliseconds() const;

    QSpinBox* DelayBox; // the minimum means "the common delay"
};

// Paints a frame's own delay, or what a video clip gives, at the right end of its row in the
// picture list; the row's text stays the picture's path.
class TFrameDelayDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The item data role that holds a frame's own delay in milliseconds.
    static constexpr int DelayRole = Qt::UserRole + 1;
    // The role that holds what a video clip's entry shows in its place: its length, size and
    // frame count.
    static constexpr int ClipRole = Qt::UserRole + 2;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "0.5 s" style text for a delay in milliseconds, as the list shows it.
QString DelayText(int milliseconds);

} // namespace animora
