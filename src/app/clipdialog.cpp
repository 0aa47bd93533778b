/*
 * Builds and runs the dialog that picks a clip's start, end and frame rate. A change in a field
 * ends in RangeChanged, which raises Generation, updates the count text and restarts the Pause
 * timer. When that fires, DecodeEnds starts a thread that decodes the two end frames and posts
 * them back to EndsDecoded on the dialog's own thread, where they are shown only if Generation has
 * not moved since. Updating keeps the three linked time fields from answering each other's
 * changes. Widgets are touched on the dialog's thread alone; the decoding thread works on copies.
 */
#include "app/clipdialog.h"

#include "app/options.h"
#include "app/prepare.h"
#include "app/qtbitmap.h"
#include "app/windows.h"
#include "platform/errors.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace animora {

namespace {

// The longest range the fields take for a clip whose headers give no length: a day.
constexpr double UnknownClipLength = 24 * 3600;
// The rates the rate field takes, as the command line's --fps does.
constexpr double MinClipFps = 0.1;
constexpr double MaxClipFps = 100;
// The pause after a change of the range before its ends are decoded.
constexpr int PreviewPauseMs = 150;
// Where the end field stands at the clip's end, it means "to the end" (a millisecond's leeway).
constexpr double EndLeeway = 0.0005;
// The size the two frames are shown at, at most.
constexpr QSize PreviewSize(240, 160);

QDoubleSpinBox* SecondsBox(QWidget* parent, double minimum, double maximum)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setDecimals(3);
    box->setRange(minimum, maximum);
    box->setSingleStep(0.1);
    box->setSuffix(TClipDialog::tr(" s"));
    // Without keyboard tracking, valueChanged comes when typing is finished rather than at each
    // key, so a half-typed number never rewrites the linked fields.
    box->setKeyboardTracking(false);
    return box;
}

TImage* PreviewImage(QWidget* parent, const QString& name)
{
    auto* image = new TImage(parent);
    image->setFixedSize(PreviewSize);
    image->setAccessibleName(name);
    image->setAccessibleDescription(name);
    return image;
}

} // namespace

QString ClipSummaryText(const TClipSummary& summary)
{
    // Unknown lengths and frame counts show as "?" instead of a misleading 0. The rate has four
    // significant digits, so 23.976 reads 23.98 and 10 stays 10.
    const QString length =
        summary.Duration > 0 ? TClipDialog::tr("%1 s").arg(summary.Duration, 0, 'f', 2) : TClipDialog::tr("? s");
    const QString frames = summary.Frames > 0 ? QString::number(summary.Frames) : QStringLiteral("?");
    return TClipDialog::tr("%1, %2 x %3, %4 frames at %5 fps")
        .arg(length)
        .arg(summary.Size.Width)
        .arg(summary.Size.Height)
        .arg(frames)
        .arg(QString::number(summary.Fps, 'g', 4));
}

TClipDialog::TClipDialog(QWidget* parent, const QString& path, const TClipRange& range)
    : QDialog(parent), Path(path.toStdString())
{
    // The clip's own length and rate, whatever range it has now.
    Clip = SummarizeClip(Path, CurrentPictureDecoding());
    const double length = Clip.Duration > 0 ? Clip.Duration : UnknownClipLength;

    setWindowTitle(tr("Video clip"));
    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(tr("%1: %2 s, %3 x %4 pixels, %5 frames per second")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(Clip.Duration, 0, 'f', 3)
                                 .arg(Clip.Size.Width)
                                 .arg(Clip.Size.Height)
                                 .arg(QString::number(Clip.ClipFps, 'g', 5)),
                             this);
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* fields = new QFormLayout;
    // The start stops a millisecond short of the clip's end, which leaves room for the shortest
    // range; max keeps the limit from going negative for a clip shorter than that.
    StartBox = SecondsBox(this, 0, std::max(0.0, length - 0.001));
    EndBox = SecondsBox(this, 0.001, length);
    DurationBox = SecondsBox(this, 0.001, length);
    FpsBox = new QDoubleSpinBox(this);
    FpsBox->setDecimals(2);
    FpsBox->setRange(MinClipFps, MaxClipFps);
    FpsBox->setKeyboardTracking(false);
    FpsBox->setToolTip(tr("How many frames of each second of the clip become frames of the GIF"));
    StartBox->setToolTip(tr("Where the range starts, in seconds from the clip's start"));
    EndBox->setToolTip(tr("Where the range ends, in seconds from the clip's start"));
    DurationBox->setToolTip(tr("How long the range lasts"));
    fields->addRow(tr("&Start:"), StartBox);
    fields->addRow(tr("&End:"), EndBox);
    fields->addRow(tr("D&uration:"), DurationBox);
    fields->addRow(tr("&Frames per second:"), FpsBox);
    FramesLabel = new QLabel(this);
    fields->addRow(FramesLabel);
    layout->addLayout(fields);

    auto* previews = new QHBoxLayout;
    FirstImage = PreviewImage(this, tr("First chosen frame"));
    LastImage = PreviewImage(this, tr("Last chosen frame"));
    for (const auto& [image, caption] :
         {std::pair{FirstImage, tr("First frame")}, std::pair{LastImage, tr("Last frame")}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(caption, this));
        column->addWidget(image);
        previews->addLayout(column);
    }
    layout->addLayout(previews);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    // The reset role neither accepts nor rejects, so this button refills the fields and leaves the
    // dialog open.
    WholeButton = buttons->addButton(tr("&Whole clip"), QDialogButtonBox::ResetRole);
    WholeButton->setToolTip(tr("The whole clip at its own rate (at most 25 frames per second)"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    Pause = new QTimer(this);
    Pause->setSingleShot(true);
    Pause->setInterval(PreviewPauseMs);
    connect(Pause, &QTimer::timeout, this, &TClipDialog::DecodeEnds);

    // The duration is worked out from what the boxes hold after their own limits, not from the
    // arguments: 1 to 100 on a 4 s clip gives end 4 and duration 3. Updating silences the time
    // fields meanwhile, and the closing RangeChanged call then stands for all the changes
    // together.
    const auto set = [this, length](double start, double end, double fps) {
        Updating = true;
        StartBox->setValue(start);
        EndBox->setValue(std::min(end, length));
        DurationBox->setValue(EndBox->value() - StartBox->value());
        FpsBox->setValue(fps);
        Updating = false;
        RangeChanged();
    };
    set(range.Start, range.End.value_or(length), range.Fps > 0 ? range.Fps : Clip.Fps);
    // Connected only after the first fill above, so the fields' starting values set off no
    // handlers; that fill has called RangeChanged itself.
    connect(StartBox, &QDoubleSpinBox::valueChanged, this, &TClipDialog::StartOrEndChanged);
    connect(EndBox, &QDoubleSpinBox::valueChanged, this, &TClipDialog::StartOrEndChanged);
    connect(DurationBox, &QDoubleSpinBox::valueChanged, this, &TClipDialog::DurationChanged);
    connect(FpsBox, &QDoubleSpinBox::valueChanged, this, &TClipDialog::RangeChanged);
    connect(WholeButton, &QPushButton::clicked, this, [this, set, length] { set(0, length, Clip.Fps); });
    CompleteAccessibleTexts(this);
}

TClipDialog::~TClipDialog()
{
    // The decoding thread posts its frames to this dialog: it ends before the dialog does.
    Pause->stop();
    // The join waits until a running DecodeClipEnds returns, since nothing here interrupts it.
    // Destroying a thread object that is still joinable would end the program.
    if (Decoder.joinable())
        Decoder.join();
}

TClipRange TClipDialog::Range() const
{
    // End stays unset when the clip's length is known and the field stands at it. The field rounds
    // to milliseconds, hence the leeway: a clip of 4.0004 s shows 4.000, which is not below
    // 3.9999, so it still means the end.
    TClipRange range;
    range.Start = StartBox->value();
    // The end field at the clip's end takes the clip to its end, as far as it decodes.
    if (Clip.Duration <= 0 || EndBox->value() < Clip.Duration - EndLeeway)
        range.End = EndBox->value();
    range.Fps = FpsBox->value();
    return range;
}

bool TClipDialog::PreviewCurrent() const
{
    // Shown starts at -1, so this is false until the first result arrives. It is also true after a
    // failed decoding, when the error text stands in for the frames.
    return Shown == Generation;
}

void TClipDialog::StartOrEndChanged()
{
    if (Updating)
        return;
    // A new start keeps the end, and a new end the start; the duration follows.
    Updating = true;
    // With start 3 and end 2 the duration box stops at its minimum, 0.001. Were Updating not set,
    // DurationChanged would answer that by moving the end to 3.001; as it is, the end stays at 2
    // and RangeChanged reports an empty range.
    DurationBox->setValue(EndBox->value() - StartBox->value());
    Updating = false;
    RangeChanged();
}

void TClipDialog::DurationChanged()
{
    if (Updating)
        return;
    Updating = true;
    // The end box clamps the sum: on a 4 s clip, start 3 and duration 2 give end 4, and the
    // duration is then set back to 1.
    EndBox->setValue(StartBox->value() + DurationBox->value());
    // A duration past the clip's end stops at it.
    DurationBox->setValue(EndBox->value() - StartBox->value());
    Updating = false;
    RangeChanged();
}

void TClipDialog::RangeChanged()
{
    // Raised before anything else, even for an empty range, so that a decoding still running for
    // the earlier range is dropped when it reports.
    ++Generation;
    const TClipRange range = Range();
    const double end = range.End.value_or(Clip.Duration > 0 ? Clip.Duration : 0);
    const int frames = end > 0 ? ClipFrameCount(range.Start, end, range.Fps) : 0;
    const bool empty = end > 0 && frames == 0;
    if (empty)
        FramesLabel->setText(tr("The range is empty: its end must come after its start."));
    else if (frames > 0)
        FramesLabel->setText(
            tr("%1 frames, %2 s").arg(frames).arg(std::llround(100.0 * frames / range.Fps) / 100.0, 0, 'f', 2));
    else
        FramesLabel->setText(tr("The frames are counted as the clip is read."));
    if (auto* buttons = findChild<QDialogButtonBox*>())
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!empty);
    if (empty)
        return;
    // Starting a running timer begins its pause anew, so a burst of changes leads to one decoding
    // after the last of them.
    Pause->start();
}

void TClipDialog::DecodeEnds()
{
    // One decoding at a time: a change made while one runs waits for it.
    if (Decoding) {
        Pause->start();
        return;
    }
    // The earlier thread clears Decoding as its last step, so this join is brief. It is required:
    // assigning to a thread object that is still joinable ends the program.
    if (Decoder.joinable())
        Decoder.join();
    // The decoding options and the fields are read here, on the dialog's thread, and handed over
    // as copies.
    TPictureDecoding decoding = CurrentPictureDecoding();
    decoding.Clip = Range();
    // Set before the thread starts. Set afterwards, it could overwrite the false of a thread that
    // had already finished, and DecodeEnds would then re-arm its timer for ever.
    Decoding = true;
    Decoder = std::thread([this, generation = Generation, decoding, path = Path] {
        // Shared ownership keeps the bitmaps alive in the posted call after the thread's function
        // has returned.
        auto first = std::make_shared<TBitmap>();
        auto last = std::make_shared<TBitmap>();
        QString failure;
        // An exception that left the thread's function would end the program, so these failures
        // travel back as text.
        try {
            DecodeClipEnds(path, decoding, *first, *last);
        } catch (const Exception& error) {
            failure = QString::fromStdString(error.Message);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        QMetaObject::invokeMethod(
            this, [this, generation, first, last, failure] { EndsDecoded(generation, first, last, failure); },
            Qt::QueuedConnection);
        Decoding = false;
    });
}

void TClipDialog::EndsDecoded(int generation, std::shared_ptr<TBitmap> first, std::shared_ptr<TBitmap> last,
                              const QString& failure)
{
    if (generation != Generation)
        return;
    // Set before PreviewShown is emitted, so a slot that asks PreviewCurrent gets true.
    Shown = generation;
    if (!failure.isEmpty()) {
        FirstImage->SetPicture(QImage());
        LastImage->SetPicture(QImage());
        // The error replaces the frame count until the next change of the range writes the label
        // again.
        FramesLabel->setText(failure);
    } else {
        FirstImage->SetPicture(BitmapToQImage(*first));
        LastImage->SetPicture(BitmapToQImage(*last));
    }
    emit PreviewShown();
}

} // namespace animora
