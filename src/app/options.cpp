/*
 * Holds the settings dialog, the dialog for one picture's delay, the delegate that paints delays
 * and clip figures in list rows, and the helpers that give controls their accessible texts.
 * Settings pass through the dialog by Load, which fills the fields and switches them on or off for
 * the output quality, and Store, which writes them back. The quality itself has no field: Load
 * shows it only through which boxes are enabled, and Store leaves it alone. Optional values travel
 * as a box's lowest value, which shows words instead of a number.
 */
#include "app/options.h"

#include "gif/animationstream.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace animora {

namespace {

// Selects the entry whose data is `value`.
void SelectData(QComboBox* box, int value)
{
    // findData gives -1 for a value that is not in the list; the first entry is then chosen, so
    // the box is never left without a selection.
    box->setCurrentIndex(std::max(0, box->findData(value)));
}

// A delay box whose lowest value stands for "no delay of its own": the arrows and Page keys move
// between round values (10, 20, 30 ms ...) and that lowest value, never to 9, 19, 29 ms; GIF keeps
// hundredths of a second, so the round values are the ones a GIF holds exactly.
class TDelaySpinBox : public QSpinBox {
public:
    explicit TDelaySpinBox(QWidget* parent) : QSpinBox(parent)
    {
        // The lowest value, -1, is the unset state; 0 is a delay like any other and can be
        // entered.
        setRange(-1, MaxDelayMs);
        setSingleStep(Step);
    }

    // The arrows call this with one step and the Page keys with ten. Typing does not pass through
    // here, so a value such as 25 can still be entered by hand.
    void stepBy(int steps) override
    {
        const int value = this->value();
        const bool unset = value == minimum();
        // From a value between two round ones the first step lands on the nearer round one in
        // that direction; from the lowest value the first step up is the first round value.
        int target = 0;
        // Unset, one step up gives 10 and ten steps give 100. From 25, up is 20 + 10 = 30, and
        // down rounds up to 30 first and then gives 20. From 20, which is round already, down
        // gives 10.
        if (unset)
            target = steps > 0 ? steps * Step : minimum();
        else if (steps > 0)
            target = value / Step * Step + steps * Step;
        else
            target = (value + Step - 1) / Step * Step + steps * Step;
        // From 0 one step down aims at -10, which the clamp turns into -1, the unset state. At the
        // top the value stops at the maximum, round or not.
        setValue(std::clamp(target, minimum(), maximum()));
    }

private:
    static constexpr int Step = 10;
};

} // namespace

bool IsControl(const QWidget* widget)
{
    // The parts Qt builds into a control (a combo box's or spin box's line edit, a view's
    // scroll bars) belong to that control and are not controls of their own.
    const QWidget* parent = widget->parentWidget();
    // Only the direct parent is looked at, which is where a combo box or spin box keeps its line
    // edit.
    if (parent != nullptr &&
        (qobject_cast<const QComboBox*>(parent) != nullptr || qobject_cast<const QAbstractSpinBox*>(parent) != nullptr))
        return false;
    // A scroll bar is a QAbstractSlider too, so it has to be ruled out before the slider test
    // below would accept it.
    if (qobject_cast<const QScrollBar*>(widget) != nullptr)
        return false;
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

// Call this last in a window's constructor, when the children, their labels and their tool tips
// are in place. Only empty texts are filled, so a name or description set by hand beforehand
// stays.
void CompleteAccessibleTexts(QWidget* window)
{
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!IsControl(control))
            continue;
        // The name comes before the description, because a control without a tool tip takes its
        // name as its description.
        if (control->accessibleName().isEmpty()) {
            // What Qt would say: the control's own text, or the label it is the buddy of.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
            const QString said = face != nullptr ? face->text(QAccessible::Name) : QString();
            control->setAccessibleName(said);
        }
        if (control->accessibleDescription().isEmpty())
            control->setAccessibleDescription(control->toolTip().isEmpty() ? control->accessibleName()
                                                                           : control->toolTip());
    }
}

TSettingsDialog::TSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Settings"));
    Pages = new QTabWidget(this);
    auto* outputPage = new QWidget(Pages);
    auto* form = new QFormLayout(outputPage);

    // The box stands at -1 for "no common delay" and shows the special text there; Load and Store
    // turn that lowest value into an absent DelayMs and back.
    DelayBox = new TDelaySpinBox(outputPage);
    DelayBox->setSuffix(tr(" ms"));
    DelayBox->setSpecialValueText(tr("from the speed slider"));
    DelayBox->setToolTip(tr("A delay for every frame that has none of its own (double-click a picture in the list "
                            "to give it one). GIF keeps hundredths of a second: the delay is rounded to the "
                            "nearest hundredth, halves up."));
    form->addRow(tr("Delay of every frame:"), DelayBox);

    LoopBox = new QSpinBox(outputPage);
    // A count of 0 is the lowest value and is shown as "forever"; unlike the delay's, it is stored
    // as the number it is.
    LoopBox->setRange(0, MaxLoopCount);
    LoopBox->setSpecialValueText(tr("forever"));
    LoopBox->setToolTip(tr("The loop count written to the file; most players show the animation once more than "
                           "this number."));
    form->addRow(tr("Repeat:"), LoopBox);

    DitherBox = new QComboBox(outputPage);
    const std::pair<TDitherKind, QString> dithers[] = {
        {TDitherKind::Nearest, tr("Nearest colour (no dithering)")},
        {TDitherKind::FloydSteinberg, tr("Floyd-Steinberg")},
        {TDitherKind::Stucki, tr("Stucki")},
        {TDitherKind::Sierra, tr("Sierra")},
        {TDitherKind::JarvisJudiceNinke, tr("Jarvis, Judice and Ninke")},
        {TDitherKind::StevensonArce, tr("Stevenson and Arce")},
        {TDitherKind::Burkes, tr("Burkes")},
    };
    // Each entry carries its enum value as data. Load finds entries by that data and Store casts
    // it back, so the order and the wording of the list can change without touching saved
    // settings.
    for (const auto& [kind, name] : dithers)
        DitherBox->addItem(name, int(kind));
    form->addRow(tr("Dithering:"), DitherBox);

    ReductionBox = new QComboBox(outputPage);
    const std::pair<TReductionMethod, QString> reductions[] = {
        {TReductionMethod::QuantizeWithSystemColors, tr("Best colours of each frame, with the system colours")},
        {TReductionMethod::Quantize, tr("Best colours of each frame")},
        {TReductionMethod::Netscape216, tr("216 web colours")},
        {TReductionMethod::Halftone256, tr("256 halftone colours")},
        {TReductionMethod::GrayScale, tr("256 grays")},
        {TReductionMethod::SystemGrayScale, tr("4 grays")},
        {TReductionMethod::SystemColors20, tr("20 system colours")},
        {TReductionMethod::Monochrome, tr("Black and white")},
    };
    for (const auto& [method, name] : reductions)
        ReductionBox->addItem(name, int(method));
    form->addRow(tr("Colours:"), ReductionBox);

    ColorsBox = new QSpinBox(outputPage);
    ColorsBox->setRange(MinColors, MaxColors);
    ColorsBox->setToolTip(tr("The most colours in each frame's palette; fewer make a smaller file. With the "
                             "standard quality it needs one of the two \"best colours\" palettes, which then "
                             "leave out the system colours."));
    form->addRow(tr("Colours per frame:"), ColorsBox);
    // The count shapes the palettes made from the pictures; the fixed ones keep their colours.
    connect(ReductionBox, &QComboBox::currentIndexChanged, this, [this] { ShowColorsChoice(); });

    // Form rows appear in the order they are added, so this call places the size fields between
    // the colour count and the picture fit.
    AddSizeFields(outputPage, form);

    FitBox = new QComboBox(outputPage);
    FitBox->addItem(tr("Stretch to the output size"), int(TFitMode::Stretch));
    FitBox->addItem(tr("Whole picture, with black bars"), int(TFitMode::Contain));
    FitBox->addItem(tr("Fill the output, cropped"), int(TFitMode::Cover));
    form->addRow(tr("Picture size:"), FitBox);

    OptimizeBox = new QCheckBox(tr("Make the file smaller (optimise the animation)"), outputPage);
    OptimizeBox->setToolTip(tr("Pictures that repeat the one before fold into it, repeated pixels become "
                               "transparent and colour tables shrink to the colours used."));
    form->addRow(QString(), OptimizeBox);

    CaptionBox = new QCheckBox(tr("Caption:"), outputPage);
    CaptionEdit = new QLineEdit(outputPage);
    // The tick box switches the text and style fields as the user toggles it; Load sets the same
    // states itself for the settings it shows.
    connect(CaptionBox, &QCheckBox::toggled, CaptionEdit, &QWidget::setEnabled);
    form->addRow(CaptionBox, CaptionEdit);
    CaptionStyleBox = new QComboBox(outputPage);
    CaptionStyleBox->addItem(tr("Plain"), int(TCaptionStyle::Plain));
    CaptionStyleBox->addItem(tr("Light with a dark outline"), int(TCaptionStyle::Outlined));
    connect(CaptionBox, &QCheckBox::toggled, CaptionStyleBox, &QWidget::setEnabled);
    form->addRow(tr("Caption style:"), CaptionStyleBox);
    Pages->addTab(outputPage, tr("&Output"));

    auto* programPage = new QWidget(Pages);
    auto* programForm = new QFormLayout(programPage);
    LanguageBox = new QComboBox(programPage);
    LanguageBox->addItem(tr("As the system"), QString());
    // Each language is named in its own words.
    LanguageBox->addItem(QStringLiteral("中文"), QStringLiteral("zh"));
    LanguageBox->addItem(QStringLiteral("English"), QStringLiteral("en"));
    programForm->addRow(tr("Language (at the next start):"), LanguageBox);
    UprightBox = new QCheckBox(tr("Turn photos upright by their camera's orientation (Exif)"), programPage);
    programForm->addRow(UprightBox);
    Pages->addTab(programPage, tr("&Program"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Our own words on the buttons, in the program's language whatever Qt's translations give.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    // The reset role leaves the dialog open when the button is clicked.
    DefaultsButton = buttons->addButton(tr("Defaults"), QDialogButtonBox::ResetRole);
    DefaultsButton->setToolTip(tr("Puts the output options back as the program first had them"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(DefaultsButton, &QPushButton::clicked, this, [this] {
        // The quality is not a field here, so it is read from the dither box, which Load enables
        // for the standard quality only. Carrying it over keeps the same fields available after
        // the defaults are loaded. The preferences on the program page are not touched.
        const bool standard = DitherBox->isEnabled();
        TAnimationSettings defaults;
        defaults.Quality = standard ? TOutputQuality::Standard : TOutputQuality::Best;
        Load(defaults);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    layout->addWidget(buttons);
    // The caption's row label is a tick box, not a text label with a buddy, so no name could be
    // drawn from it; it is given before CompleteAccessibleTexts fills what is still empty.
    CaptionEdit->setAccessibleName(tr("Caption text"));
    // Only the program page gets its values here. The output page has to be filled by a call to
    // Load before its fields mean anything to Store.
    LoadPreferences(TPreferences());
    CompleteAccessibleTexts(this);
}

// The fields that trade picture quality for file size, as --quality N, --lossy and --max-size.
void TSettingsDialog::AddSizeFields(QWidget* page, QFormLayout* form)
{
    QualityLevelBox = new QSpinBox(page);
    QualityLevelBox->setRange(MinQualityLevel, BestQualityLevel);
    QualityLevelBox->setToolTip(tr("For the best quality: 100 is best, and lower numbers give smaller files: the "
                                   "coder may change more pixels a little, and below 80 the frames hold fewer "
                                   "colours"));
    form->addRow(tr("Best quality's level:"), QualityLevelBox);

    LossyBox = new QSpinBox(page);
    // 0 stands for "not given", so the level decides; Store turns it back into an absent value.
    LossyBox->setRange(0, MaxLossy);
    LossyBox->setSpecialValueText(tr("from the level"));
    LossyBox->setToolTip(tr("Lossy coding on either quality, on gifsicle's --lossy scale: 20 is light, 200 heavy; "
                            "a pixel may take a nearby colour of its frame where that codes shorter"));
    form->addRow(tr("Lossy coding:"), LossyBox);

    MaxSizeBox = new QSpinBox(page);
    // The field counts units of 1000 bytes, and 0 means no limit. Load therefore never shows an
    // existing limit as 0, however small it is.
    MaxSizeBox->setRange(0, MaxSizeKilobytes);
    MaxSizeBox->setSingleStep(100);
    MaxSizeBox->setSuffix(tr(" KB"));
    MaxSizeBox->setSpecialValueText(tr("no limit"));
    MaxSizeBox->setToolTip(tr("The largest file to save (1 KB = 1000 bytes): when the quality chosen makes a larger "
                              "one, the highest level of the best quality whose file fits is found; the save fails "
                              "when even level 1 does not fit"));
    form->addRow(tr("Largest file:"), MaxSizeBox);
}

// The answer depends on both the state and the selection of ReductionBox, so this has to run after
// either changes. With the standard quality, a fixed palette such as the 216 web colours switches
// the count off.
void TSettingsDialog::ShowColorsChoice()
{
    // The reduction box is off for the best quality, whose palettes are always made from the
    // pictures.
    ColorsBox->setEnabled(!ReductionBox->isEnabled() ||
                          MakesPaletteFromPicture(TReductionMethod(ReductionBox->currentData().toInt())));
}

void TSettingsDialog::LoadPreferences(const TPreferences& preferences)
{
    // A saved language that is not in the list falls back to the first entry, the system's
    // language.
    LanguageBox->setCurrentIndex(std::max(0, LanguageBox->findData(preferences.Language)));
    UprightBox->setChecked(preferences.AutoRotate);
}

void TSettingsDialog::StorePreferences(TPreferences& preferences) const
{
    // Only these two preferences are written; anything else in the structure keeps its value.
    preferences.Language = LanguageBox->currentData().toString();
    preferences.AutoRotate = UprightBox->isChecked();
}

void TSettingsDialog::Load(const TAnimationSettings& settings)
{
    DelayBox->setValue(settings.DelayMs ? *settings.DelayMs : DelayBox->minimum());
    LoopBox->setValue(settings.LoopCount);
    SelectData(DitherBox, int(settings.Dither));
    SelectData(ReductionBox, int(settings.Reduction));
    const bool standard = settings.Quality == TOutputQuality::Standard;
    // Dithering and the choice of palette apply to the standard quality and the level to the best
    // one, so one group is off while the other is on. Lossy coding and the size limit stay on for
    // both.
    DitherBox->setEnabled(standard);
    ReductionBox->setEnabled(standard);
    QualityLevelBox->setEnabled(!standard);
    // Switched-off boxes are filled as well, because Store reads every box whether it is enabled
    // or not.
    QualityLevelBox->setValue(settings.QualityLevel);
    LossyBox->setValue(settings.Lossy.value_or(0));
    // A limit is shown in whole KB, rounded down so that it never allows more than it did.
    MaxSizeBox->setValue(
        settings.MaxBytes ? int(std::clamp<std::uint64_t>(*settings.MaxBytes / 1000, 1, MaxSizeKilobytes)) : 0);
    ColorsBox->setValue(settings.Colors);
    // Selecting the reduction above may already have run this through its signal, but before
    // ReductionBox got its new enabled state, and an unchanged selection sends no signal at all.
    ShowColorsChoice();
    OptimizeBox->setChecked(settings.Optimize);
    SelectData(FitBox, int(settings.Fit));
    // Without a caption the last text stays in the field, ready to be ticked back on.
    const bool captioned = !settings.Caption.empty();
    CaptionBox->setChecked(captioned);
    // toggled is sent only when the tick really changes. Loading settings without a caption into a
    // box that is already unticked would otherwise leave these fields enabled.
    CaptionEdit->setEnabled(captioned);
    CaptionStyleBox->setEnabled(captioned);
    // The default caption fills only an empty field, so text typed earlier survives a load of
    // settings that have no caption.
    if (captioned)
        CaptionEdit->setText(QString::fromStdString(settings.Caption));
    else if (CaptionEdit->text().isEmpty())
        CaptionEdit->setText(QString::fromUtf8(DefaultFrameCaption));
    SelectData(CaptionStyleBox, int(settings.CaptionStyle));
}

// The quality is not written, so the caller's value stays. The structure passed in should be the
// one last given to Load, or a copy: the size limit below is compared with what it already holds.
void TSettingsDialog::Store(TAnimationSettings& settings) const
{
    // The value goes out as the box has it; a typed 25 is stored as 25, with no rounding here.
    settings.DelayMs = DelayBox->value() == DelayBox->minimum() ? std::nullopt : std::optional<int>(DelayBox->value());
    settings.LoopCount = LoopBox->value();
    settings.Dither = TDitherKind(DitherBox->currentData().toInt());
    settings.Reduction = TReductionMethod(ReductionBox->currentData().toInt());
    settings.Colors = ColorsBox->value();
    settings.Optimize = OptimizeBox->isChecked();
    settings.QualityLevel = QualityLevelBox->value();
    settings.Lossy = LossyBox->value() == 0 ? std::nullopt : std::optional<int>(LossyBox->value());
    // A limit kept at a size that is no whole KB stays as it was while the field shows its KB.
    const std::uint64_t shown = std::uint64_t(MaxSizeBox->value()) * 1000;
    // The comparison repeats Load's sum. A limit of 2,500,700 bytes shows as 2500, and if that is
    // left alone the exact bytes stay; changed to 2400, it becomes 2,400,000. A limit of 700 bytes
    // shows as 1 and also stays as it was.
    if (MaxSizeBox->value() == 0)
        settings.MaxBytes.reset();
    else if (!settings.MaxBytes ||
             std::clamp<std::uint64_t>(*settings.MaxBytes / 1000, 1, MaxSizeKilobytes) !=
                 std::uint64_t(MaxSizeBox->value()))
        settings.MaxBytes = shown;
    settings.Fit = TFitMode(FitBox->currentData().toInt());
    // An empty caption is how "no caption" is stored, so a ticked box with an empty field comes
    // back unticked at the next Load.
    settings.Caption = CaptionBox->isChecked() ? CaptionEdit->text().toStdString() : std::string();
    settings.CaptionStyle = TCaptionStyle(CaptionStyleBox->currentData().toInt());
}

TFrameDelayDialog::TFrameDelayDialog(QWidget* parent, const QString& picture, int milliseconds, bool gif)
    : QDialog(parent)
{
    setWindowTitle(tr("Frame delay"));
    auto* layout = new QVBoxLayout(this);
    // A GIF brings frames with delays of their own, which it keeps until a delay is given here;
    // a delay given here is then the delay of each of its frames.
    auto* label = new QLabel(gif ? tr("How long each frame of %1 stays on screen:").arg(picture)
                                 : tr("How long %1 stays on screen:").arg(picture),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
    DelayBox = new TDelaySpinBox(this);
    DelayBox->setSuffix(tr(" ms"));
    DelayBox->setSpecialValueText(gif ? tr("the GIF's own delays") : tr("the delay of every frame"));
    if (gif)
        DelayBox->setToolTip(tr("Unset, the GIF's frames keep their own delays, or take the delay of every frame "
                                "when the options give one"));
    // Any negative delay means unset and becomes -1, the box's lowest value. It has to be set
    // explicitly, since a new box in this range would stand at 0, which is a real delay.
    DelayBox->setValue(milliseconds < 0 ? -1 : milliseconds);
    layout->addWidget(DelayBox);
    // As the label's buddy the box gets the label's text for its accessible name when
    // CompleteAccessibleTexts runs below.
    label->setBuddy(DelayBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    CompleteAccessibleTexts(this);
}

int TFrameDelayDialog::Milliseconds() const
{
    // -1 comes back when the box is left unset, the same value the constructor takes for it.
    return DelayBox->value();
}

QString DelayText(int milliseconds)
{
    // Six significant digits without trailing zeros: 100 gives "0.1 s", 1500 gives "1.5 s" and
    // 2000 gives "2 s". A free function has no tr of its own, so the translation context is named
    // outright.
    return QCoreApplication::translate("TFrameDelayDelegate", "%1 s")
        .arg(QString::number(milliseconds / 1000.0, 'g', 6));
}

void TFrameDelayDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row can carry both a delay and clip figures; the delay then wins, and the figures are left
    // out.
    const QVariant delay = index.data(DelayRole);
    const QVariant clip = index.data(ClipRole);
    if (!delay.isValid() && !clip.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The path gives way to the delay (or the clip's figures) at the right end of the row.
    const QString text = delay.isValid() ? DelayText(delay.toInt()) : clip.toString();
    // The 12 pixels are the 6 the text keeps from the right edge and about 6 between it and the
    // path.
    const int room = option.fontMetrics.horizontalAdvance(text) + 12;
    // The row is painted in two passes. This first one draws it at full width without text, so the
    // selection's background also lies under the figures at the right.
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    row.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    // The second pass draws the row again in a rectangle cut short by the room for the figures, so
    // a long path is shortened before it reaches them.
    QStyleOptionViewItem path = option;
    path.rect.setRight(option.rect.right() - room);
    QStyledItemDelegate::paint(painter, path, index);
    // The view uses the same painter for the rows that follow, so the pen changed here has to be
    // put back.
    painter->save();
    painter->setPen(
        option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(option.rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    painter->restore();
}

} // namespace animora
