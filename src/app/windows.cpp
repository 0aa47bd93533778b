#include "app/windows.h"

#include "animora/version.h"
#include "app/artwork.h"
#include "app/cli.h"
#include "app/clipdialog.h"
#include "app/folders.h"
#include "app/options.h"
#include "app/qtbitmap.h"
#include "app/save.h"
#include "app/settings.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <QValidator>

#include <algorithm>
#include <exception>

namespace animora {

const char* const OpenPicturesFilter = QT_TRANSLATE_NOOP("TDialogs", "Pictures (%1)");

namespace {

// The preview button's two captions, in the language of the moment.
QString PreviewCaption()
{
    return TForm1::tr("预览(&P)");
}
QString StopCaption()
{
    return TForm1::tr("停止(&P)");
}

// Marks the window busy (preparing or saving) for the length of one piece of work.
class TBusyFlag {
public:
    explicit TBusyFlag(bool& flag) : Flag(flag), Was(flag) { Flag = true; }
    ~TBusyFlag() { Flag = Was; }
    TBusyFlag(const TBusyFlag&) = delete;
    TBusyFlag& operator=(const TBusyFlag&) = delete;

private:
    bool& Flag;
    bool Was;
};

// The busy cursor for the length of one command, restored however the command ends. Work that
// can be cancelled shows the pointer with the busy sign, as the cancel button still takes a click.
class TBusyCursor {
public:
    explicit TBusyCursor(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(shape); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The layout's fonts are given in points on a 96-dots-per-inch desktop; pixel sizes keep the
// controls' text the same size whatever the screen reports.
QFont SansFont(int points)
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize((points * 96 + 36) / 72);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h,
                        QStyle::StandardPixmap glyph = QStyle::SP_CustomBase)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(x, y, w, h);
    if (glyph != QStyle::SP_CustomBase)
        button->setIcon(parent->style()->standardIcon(glyph));
    return button;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, int x, int y, int w = -1, int h = -1)
{
    auto* label = new QLabel(caption, parent);
    if (w < 0) {
        label->adjustSize();
        label->move(x, y);
    } else {
        label->setGeometry(x, y, w, h);
    }
    return label;
}

// Light and mid grey squares of 8 pixels, the usual sign of "nothing here" behind a picture,
// starting with a grey square at the picture's top left corner.
void DrawCheckerboard(QPainter& painter, const QRect& area)
{
    static const QImage tile = [] {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor(255, 255, 255));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((x < 8) == (y < 8))
                    image.setPixel(x, y, qRgb(204, 204, 204));
        return image;
    }();
    QBrush brush(tile);
    brush.setTransform(QTransform::fromTranslate(area.left(), area.top()));
    painter.fillRect(area, brush);
}

// While long work runs, the user's input reaches only the window's cancel button: a command
// in the middle of the work would change what the work reads. Esc anywhere in the window asks
// for the cancel too. Other windows (help, about, message boxes) work as usual.
// A size field takes whole numbers from 1 to 65535 only: a key that would make anything else is
// refused at once (the field then says why), so a bad size is never found only at Preview or Save.
class TSizeValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& text, int&) const override
    {
        if (text.isEmpty())
            return Intermediate;
        if (text.size() > 5)
            return Invalid;
        for (QChar c : text)
            if (!c.isDigit() || c.unicode() > '9')
                return Invalid;
        const int value = text.toInt();
        return value >= MinOutputSize && value <= MaxOutputSize ? Acceptable : Invalid;
    }
};

class TWorkInputGate : public QObject {
public:
    explicit TWorkInputGate(TForm1& form) : Form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: break;
        default: return false;
        }
        // A shortcut belongs to the window of the widget it is made for.
        QObject* owner = event->type() == QEvent::Shortcut ? watched->parent() : watched;
        if (owner == nullptr || !owner->isWidgetType() || static_cast<QWidget*>(owner)->window() != &Form)
            return false;
        if (owner == Form.CancelButton)
            return false;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            Form.CancelClick();
        return true;
    }

private:
    TForm1& Form;
};

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
std::string ToStd(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

// ---- dialogs ------------------------------------------------------------------------------

QString OpenPicturesFilterText()
{
    return QCoreApplication::translate("TDialogs", OpenPicturesFilter)
        .arg(QString::fromStdString(PictureNamePatterns()));
}

void ConfigureOpenPicturesDialog(QFileDialog& dialog)
{
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(OpenPicturesFilterText());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
}

std::optional<QStringList> TDialogs::OpenPictures(QWidget* parent)
{
    QFileDialog dialog(parent);
    ConfigureOpenPicturesDialog(dialog);
    if (!StartFolder.isEmpty() && QFileInfo(StartFolder).isDir())
        dialog.setDirectory(StartFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

std::optional<QString> TDialogs::SaveGif(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QCoreApplication::translate("TDialogs", "Gif (*.gif)"));
    dialog.setDefaultSuffix(QStringLiteral("gif"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!StartFolder.isEmpty() && QFileInfo(StartFolder).isDir())
        dialog.setDirectory(StartFolder);
    dialog.selectFile(QStringLiteral("animora.gif"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

void TDialogs::ShowError(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, QCoreApplication::translate("TDialogs", "Animora"), message);
}

void TDialogs::Beep()
{
    QApplication::beep();
}

bool TDialogs::EditSettings(QWidget* parent, TPreferences& preferences, TAnimationSettings& settings)
{
    TSettingsDialog dialog(parent);
    dialog.LoadPreferences(preferences);
    dialog.Load(settings);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.StorePreferences(preferences);
    dialog.Store(settings);
    return true;
}

std::optional<TClipRange> TDialogs::EditClipRange(QWidget* parent, const QString& clip, const TClipRange& range)
{
    TClipDialog dialog(parent, clip, range);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Range();
}

std::optional<int> TDialogs::AskFrameDelay(QWidget* parent, const QString& picture, int milliseconds)
{
    // The list gives the picture's path: the dialog names the file and words itself for a GIF.
    TFrameDelayDialog dialog(parent, QFileInfo(picture).fileName(), milliseconds, IsGifFile(ToStd(picture)));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Milliseconds();
}

// ---- small widgets ------------------------------------------------------------------------

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture, QSize standsFor)
{
    Current = picture;
    StandsFor = standsFor;
    if (AutoSize)
        resize(Current.size());
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (Current.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (AutoSize) {
        if (Current.hasAlphaChannel())
            DrawCheckerboard(painter, Current.rect());
        painter.drawImage(QPoint(0, 0), Current);
        return;
    }
    QSize size = StandsFor.isEmpty() ? Current.size() : StandsFor;
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    if (Current.hasAlphaChannel())
        DrawCheckerboard(painter, target);
    painter.drawImage(target, Current);
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

const char* const TListBox::RowsMimeType = "application/x-animora-rows";

TListBox::TListBox(QWidget* parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
}

QStringList TListBox::mimeTypes() const
{
    return {QString::fromLatin1(RowsMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* TListBox::mimeData(const QList<QListWidgetItem*>&) const
{
    // Rows dragged within the list are told apart from files by a type of our own; which rows
    // move is the selection at the drop, so the data only says where they come from.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(RowsMimeType),
                  QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(quintptr(this)));
    return mime;
}

namespace {

bool IsOwnRowDrag(const QMimeData* mime, const TListBox* list)
{
    return mime->data(QString::fromLatin1(TListBox::RowsMimeType)) ==
           QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(quintptr(list));
}

} // namespace

QStringList DroppedFiles(const QMimeData* mime)
{
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

int TListBox::DropRow(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return count();
    // The upper half of an item drops before it, the lower half after it.
    const QRect rect = visualRect(index);
    return position.y() < rect.center().y() ? index.row() : index.row() + 1;
}

void TListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsOwnRowDrag(event->mimeData(), this) || !DroppedFiles(event->mimeData()).isEmpty()) {
        QListWidget::dragEnterEvent(event);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (IsOwnRowDrag(event->mimeData(), this)) {
        QListWidget::dragMoveEvent(event);
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (!DroppedFiles(event->mimeData()).isEmpty()) {
        QListWidget::dragMoveEvent(event);
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TListBox::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (IsOwnRowDrag(mime, this)) {
        // Accepted as a copy, so that the drag does not remove the rows itself afterwards.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit RowsDropped(DropRow(event->position().toPoint()));
    } else if (const QStringList files = DroppedFiles(mime); !files.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit FilesDropped(files);
    } else {
        event->ignore();
    }
}

void TListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit Click();
}

void TListBox::keyPressEvent(QKeyEvent* event)
{
    // Enter does what a double-click does: it opens the current entry's delay, or a clip's range.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        currentItem() != nullptr) {
        emit EntryOpened(currentRow());
        return;
    }
    const int rowBefore = currentRow();
    const auto selectionBefore = selectionModel()->selectedIndexes();
    QListWidget::keyPressEvent(event);
    if (currentRow() != rowBefore || selectionModel()->selectedIndexes() != selectionBefore)
        emit Click();
}

TStatusBar::TStatusBar(QWidget* parent, const std::vector<int>& widths) : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    for (int width : widths) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFixedWidth(width);
        layout->addWidget(panel);
        Panels.push_back(panel);
    }
    layout->addStretch(1);
}

QString TStatusBar::PanelText(int index) const
{
    return Panels.at(std::size_t(index))->text();
}
void TStatusBar::SetPanelText(int index, const QString& text)
{
    Panels.at(std::size_t(index))->setText(text);
}
void TStatusBar::AddTrailingWidget(QWidget* widget)
{
    layout()->addWidget(widget);
}

// ---- the main window ----------------------------------------------------------------------

TForm1::TForm1(std::unique_ptr<TDialogs> dialogs, QWidget* parent)
    : QWidget(parent), Dialogs(dialogs ? std::move(dialogs) : std::make_unique<TDialogs>())
{
    BuildControls();
    FormCreate();
}

TForm1::~TForm1()
{
    // No painter outlives the window it paints for.
    Player->Unload();
}

void TForm1::SetCompanions(TForm2* about, TForm3* help)
{
    AboutWindow = about;
    HelpWindow = help;
}

void TForm1::BuildControls()
{
    setWindowTitle(tr("Animora %1").arg(QString::fromLatin1(animora::Version)));
    setWindowIcon(ApplicationIcon());
    setFont(SansFont(8));
    setMinimumSize(MinimumWindowSize);
    resize(DesignedWindowSize);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->installEventFilter(this);
    // The buttons are wider than their words so that the mnemonic's "(&A)" fits beside them.
    Button1 = MakeButton(Panel1, tr("增加(&A)"), 16, 12, 92, 25);
    BitBtn4 = MakeButton(Panel1, tr("删除(&D)"), 16, 50, 92, 25, QStyle::SP_TrashIcon);
    BitBtn1 = MakeButton(Panel1, tr("上移(&U)"), 16, 88, 92, 25, QStyle::SP_ArrowUp);
    BitBtn2 = MakeButton(Panel1, tr("下移(&N)"), 16, 126, 92, 25, QStyle::SP_ArrowDown);
    BitBtn3 = MakeButton(Panel1, tr("清空(&C)"), 16, 164, 92, 25, QStyle::SP_DialogResetButton);
    ListBox1 = new TListBox(Panel1);
    ListBox1->setGeometry(120, 16, 497, 169);
    ListBox1->setFont(SansFont(12));
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new TFrameDelayDelegate(ListBox1));
    ListBox1->setToolTip(tr("Double-click a picture to give its frame a delay of its own."));

    BitBtn7 = MakeButton(this, PreviewCaption(), 664, 32, 100, 60, QStyle::SP_MediaPlay);
    BitBtn8 = MakeButton(this, tr("储存(&S)"), 664, 112, 100, 60, QStyle::SP_DialogSaveButton);
    OutputPreviewBox = new QCheckBox(tr("Preview &output"), this);
    OutputPreviewBox->setGeometry(664, 176, 124, 20);
    OutputPreviewBox->setToolTip(tr("The preview button plays the GIF exactly as it will be saved, "
                                    "with its colours and file size"));

    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Image4 = new TImage(Panel2);
    // The film strips are drawn at their own size, or smaller when the window is short
    // (LayoutControls places them).
    Image4->SetPicture(DecorativePictureA());
    Image3 = new TImage(Panel2);
    Image3->SetPicture(DecorativePictureB());
    Image3->hide();
    Label3 = MakeLabel(Panel2, tr("图片数量:"), 200, 17, 72, 23);
    Label4 = MakeLabel(Panel2, QStringLiteral("0"), 272, 19, 33, 13);

    GroupBox1 = new QGroupBox(tr("参数设置"), Panel2);
    GroupBox1->setGeometry(160, 54, 201, 250);
    CheckBox1 = new QCheckBox(tr("宽："), GroupBox1);
    CheckBox1->setGeometry(16, 34, 57, 17);
    CheckBox1->setChecked(true);
    const TAnimationSettings defaults;
    Edit3 = new QLineEdit(QString::number(defaults.Width), GroupBox1);
    Edit3->setGeometry(72, 32, 65, 21);
    Edit3->installEventFilter(this);
    // Sizes are whole numbers of pixels in the range GIF can hold: nothing else gets into the fields.
    auto* sizes = new TSizeValidator(this);
    Edit3->setValidator(sizes);
    Label7 = MakeLabel(GroupBox1, tr("像素"), 149, 36);
    CheckBox2 = new QCheckBox(tr("高："), GroupBox1);
    CheckBox2->setGeometry(16, 74, 57, 17);
    // One size is given, the other follows the first picture's aspect ratio: the ticked box
    // names the given one, so exactly one is ticked (as on the command line, where a height
    // given alone takes the width that keeps the proportions).
    auto* givenSize = new QButtonGroup(this);
    givenSize->addButton(CheckBox1);
    givenSize->addButton(CheckBox2);
    givenSize->setExclusive(true);
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { Guarded([this] { FollowGivenSize(); }); });
    Edit4 = new QLineEdit(QString::number(defaults.Height), GroupBox1);
    Edit4->setGeometry(72, 72, 65, 21);
    Edit4->setValidator(sizes);
    Edit4->installEventFilter(this);
    for (QLineEdit* field : {Edit3, Edit4})
        connect(field, &QLineEdit::inputRejected, this, [this, field] { ShowSizeRange(field); });
    Label1 = MakeLabel(GroupBox1, tr("像素"), 149, 76);
    Label2 = MakeLabel(GroupBox1, tr("速度(&E)："), 16, 120);
    TrackBar1 = new QSlider(Qt::Horizontal, GroupBox1);
    TrackBar1->setGeometry(8, 144, 169, 33);
    TrackBar1->setRange(1, 7);
    TrackBar1->setPageStep(1);
    TrackBar1->setValue(defaults.Speed);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    // Position 1 is the shortest delay, so "fast" stands at the left end and "slow" at the right.
    Label9 = MakeLabel(GroupBox1, tr("快"), 16, 192);
    Label10 = MakeLabel(GroupBox1, tr("慢"), 160, 192);
    QualityLabel = MakeLabel(GroupBox1, tr("&quality"), 16, 220);
    QualityBox = new QComboBox(GroupBox1);
    QualityBox->setGeometry(72, 216, 105, 22);
    // Shown in the window's language; the name the command line knows rides along as data.
    QualityBox->addItem(tr("standard"), QString::fromUtf8(QualityName(TOutputQuality::Standard)));
    QualityBox->addItem(tr("best"), QString::fromUtf8(QualityName(TOutputQuality::Best)));
    QualityBox->setCurrentIndex(QualityBox->findData(QString::fromUtf8(QualityName(defaults.Quality))));
    connect(QualityBox, &QComboBox::activated, this, [this] {
        // The quality is remembered with the options, which keep their last stored values.
        TAnimationSettings remembered = Options;
        remembered.Quality = Quality();
        StoreOutputOptions(*AppSettings(), remembered);
    });
    BitBtn9 = MakeButton(Panel2, tr("帮助(&H)"), 40, 40, 75, 25, QStyle::SP_DialogHelpButton);
    SettingsButton = MakeButton(this, tr("Se&ttings..."), 664, 4, 100, 24);
    // The about window opens from here too, not only from a click on the preview picture.
    AboutButton = MakeButton(Panel2, tr("关于(&B)"), 40, 10, 75, 25);
    SettingsButton->setToolTip(tr("Delays, repeat, colours, picture size and caption of the saved animation; the "
                                  "language, and turning photos upright"));

    ScrollBox1 = new QFrame(Panel2);
    ScrollBox1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ScrollBox1->setLineWidth(2);
    ScrollBox1->setAutoFillBackground(true);
    QPalette grey = ScrollBox1->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    ScrollBox1->setPalette(grey);
    Image1 = new TImage(ScrollBox1);
    Image1->SetPicture(InitialPreviewPicture());
    ProgressBar1 = new QProgressBar(ScrollBox1);
    ProgressBar1->setOrientation(Qt::Vertical);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // The bar shows only while there is progress to show; idle, it would be an empty strip
    // beside the preview.
    ProgressBar1->hide();
    connect(ProgressBar1, &QProgressBar::valueChanged, ProgressBar1,
            [this](int value) { ProgressBar1->setVisible(value > 0); });
    // Over the preview beside the bar, and there only while work runs.
    CancelButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), this);
    CancelButton->setToolTip(tr("Stop the work under way; nothing is written (Esc)"));
    CancelButton->setEnabled(false);
    CancelButton->hide();

    StatusBar1 = new TStatusBar(this, {200, 292, 200});
    StatusBar1->SetPanelText(0, tr(StatusNoticeText));
    StatusBar1->SetPanelText(1, tr(" 输入图片尺寸："));
    StatusBar1->SetPanelText(2, tr(StatusCreditText));

    PlaySavedButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), tr("P&lay saved"), StatusBar1);
    PlaySavedButton->setToolTip(tr("Play the GIF the last save wrote"));
    PlaySavedButton->setEnabled(false);
    // It takes the room the three panels leave at the right end of the bar.
    PlaySavedButton->setMaximumWidth(92);
    StatusBar1->AddTrailingWidget(PlaySavedButton);

    Player = new TGifPlayer(this);
    connect(Player, &TGifPlayer::FrameShown, Image1,
            [this](int, const QImage& picture) { Image1->SetPicture(picture); });
    connect(Player, &TGifPlayer::Ended, this, &TForm1::PlayerEnded);

    Button7 = new QPushButton(QStringLiteral("jisuan"), this);
    Button7->hide();
    BitBtn6 = new QPushButton(QStringLiteral("Save GIF"), this);
    BitBtn6->hide();

    // A precise timer: a coarse one may end a frame up to 5 % early.
    Timer1 = new QTimer(this);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setSingleShot(true);
    Timer1->setInterval(50);

    ApplyCommandStates();
    LayoutControls();

    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(BitBtn4, &QPushButton::clicked, &TForm1::BitBtn4Click);
    bind(BitBtn1, &QPushButton::clicked, &TForm1::BitBtn1Click);
    bind(BitBtn2, &QPushButton::clicked, &TForm1::BitBtn2Click);
    bind(BitBtn3, &QPushButton::clicked, &TForm1::BitBtn3Click);
    bind(BitBtn7, &QPushButton::clicked, &TForm1::BitBtn7Click);
    bind(BitBtn8, &QPushButton::clicked, &TForm1::BitBtn6Click);
    bind(BitBtn6, &QPushButton::clicked, &TForm1::BitBtn6Click);
    bind(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    bind(BitBtn9, &QPushButton::clicked, &TForm1::BitBtn9Click);
    bind(AboutButton, &QPushButton::clicked, &TForm1::Image1Click);
    bind(PlaySavedButton, &QPushButton::clicked, &TForm1::PlaySavedClick);
    bind(CancelButton, &QPushButton::clicked, &TForm1::CancelClick);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = ListBox1->row(item);
        Guarded([this, row] { ListBox1DoubleClick(row); });
    });
    connect(ListBox1, &TListBox::EntryOpened, this,
            [this](int row) { Guarded([this, row] { ListBox1DoubleClick(row); }); });
    bind(ListBox1, &TListBox::Click, &TForm1::ListBox1Click);
    bind(Image1, &TImage::Click, &TForm1::Image1Click);
    bind(Image4, &TImage::Click, &TForm1::Image4Click);
    bind(Image3, &TImage::Click, &TForm1::Image3Click);
    bind(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    bind(SettingsButton, &QPushButton::clicked, &TForm1::SettingsButtonClick);
    connect(ListBox1, &TListBox::RowsDropped, this,
            [this](int before) { Guarded([this, before] { ListBox1Drop(before); }); });
    connect(ListBox1, &TListBox::FilesDropped, this,
            [this](const QStringList& paths) { Guarded([this, paths] { FilesDropped(paths); }); });
    setAcceptDrops(true);
    BuildShortcuts();
    DescribeControls();

    // Centre on the desktop, as large as designed when the screen has room; on a smaller
    // screen (or a large scale factor) as large as it has room for, the title bar included.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        const QSize room = desk.size() - QSize(0, WindowFrameAllowance);
        resize(DesignedWindowSize.boundedTo(room).expandedTo(MinimumWindowSize));
        move(desk.center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm1::BuildShortcuts()
{
    // Delete acts in the list only: in the size fields it deletes text.
    auto* remove = new QShortcut(QKeySequence::Delete, ListBox1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (BitBtn4->isEnabled())
            Guarded([this] { BitBtn4Click(); });
    });
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, [this] { Guarded([this] { Button1Click(); }); });
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        if (BitBtn8->isEnabled())
            Guarded([this] { BitBtn6Click(); });
    });
    // A key held down acts once, not once for every repeat of it.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setAutoRepeat(false);
    connect(space, &QShortcut::activated, this, [this] { Guarded([this] { SpaceKey(); }); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { Guarded([this] { BitBtn9Click(); }); });
    // Ctrl+Q and Ctrl+W close the window, which ends the program as the window's own close
    // button does (and asks the same questions). Named as keys, not as the platform's standard
    // "quit" and "close", which some desktops' key schemes leave without a key.
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_Q, Qt::CTRL | Qt::Key_W}) {
        auto* quit = new QShortcut(QKeySequence(key), this);
        connect(quit, &QShortcut::activated, this, &QWidget::close);
    }
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Esc stops what plays: the slideshow or a GIF. While long work runs the work's input gate
    // takes Esc first and cancels the work.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (BitBtn7->text() == StopCaption())
            Guarded([this] { BitBtn7Click(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::DescribeControls()
{
    // What a screen reader says of each control: its name, and what it does. Labels that name a
    // field stand as the field's buddy too, so their mnemonic moves the focus there.
    Label2->setBuddy(TrackBar1);
    QualityLabel->setBuddy(QualityBox);
    struct TDescription {
        QWidget* Control;
        QString Name;
        QString Description;
    };
    const TDescription descriptions[] = {
        {Button1, tr("Add pictures"), tr("Choose pictures to add to the end of the list (Ctrl+O)")},
        {BitBtn4, tr("Delete pictures"), tr("Remove the selected pictures from the list (Delete)")},
        {BitBtn1, tr("Move up"), tr("Move the selected pictures one place up")},
        {BitBtn2, tr("Move down"), tr("Move the selected pictures one place down")},
        {BitBtn3, tr("Clear the list"), tr("Remove every picture from the list")},
        {ListBox1, tr("Pictures"),
         tr("The pictures in the order they become frames; drag to reorder, drop files to add, "
            "double-click for a frame's own delay")},
        {SettingsButton, tr("Settings"), SettingsButton->toolTip()},
        {BitBtn7, tr("Preview"), tr("Play the pictures as a slideshow, or stop what plays (Space, Esc)")},
        {BitBtn8, tr("Save"), tr("Save the pictures as one animated GIF (Ctrl+S)")},
        {OutputPreviewBox, tr("Preview output"), OutputPreviewBox->toolTip()},
        {AboutButton, tr("About"), tr("Show the version and the credits")},
        {BitBtn9, tr("Help"), tr("Show how to use the program and its keys (F1)")},
        {CheckBox1, tr("Width check box"),
         tr("Ticked, the width is given and the height follows the first picture's aspect ratio")},
        {Edit3, tr("Output width"), tr("The width of the GIF in pixels")},
        {CheckBox2, tr("Height check box"),
         tr("Ticked, the height is given and the width follows the first picture's aspect ratio")},
        {Edit4, tr("Output height"),
         tr("The height of the GIF in pixels; it follows the width unless its box is ticked")},
        {TrackBar1, tr("Speed"), tr("The delay of every frame, from fast (left) to slow (right)")},
        {QualityBox, tr("Output quality"), tr("Standard, or best: sharper and with a refined palette")},
        {Image1, tr("Preview picture"), tr("The picture or animation on show; a click opens the about window")},
        {ProgressBar1, tr("Progress"), tr("How far the work under way has come")},
        {CancelButton, tr("Cancel"), CancelButton->toolTip()},
        {PlaySavedButton, tr("Play saved"), PlaySavedButton->toolTip()},
        {StatusBar1, tr("Status"), tr("What the window shows or does")},
    };
    // The fields say their range before a key is refused, too.
    Edit3->setToolTip(SizeRangeText(Edit3));
    Edit4->setToolTip(SizeRangeText(Edit4));
    for (const TDescription& d : descriptions) {
        d.Control->setAccessibleName(d.Name);
        d.Control->setAccessibleDescription(d.Description);
    }
    // What a size box's tick means is told to the eye as well.
    for (QCheckBox* box : {CheckBox1, CheckBox2})
        box->setToolTip(box->accessibleDescription());
    // The keyboard goes through the controls as the eye does: the list's buttons and the list,
    // the commands at the right, then the panel below from left to right, then the status bar.
    QWidget* const order[] = {Button1,     BitBtn4,        BitBtn1,    BitBtn2,      BitBtn3,
                              ListBox1,    SettingsButton, BitBtn7,    BitBtn8,      OutputPreviewBox,
                              AboutButton, BitBtn9,        CheckBox1,  Edit3,        CheckBox2,
                              Edit4,       TrackBar1,      QualityBox, CancelButton, PlaySavedButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    CompleteAccessibleTexts(this);
}

void TForm1::resizeEvent(QResizeEvent*)
{
    LayoutControls();
}

void TForm1::LayoutControls()
{
    // Panel1 is aligned left above Panel2, Panel2 and the status bar are aligned to the bottom,
    // and ScrollBox1 to the right of Panel2 with the progress bar at its right edge. At the
    // designed size (792 x 543) every control stands where the layout puts it; a larger window
    // gives its extra width to the list and the preview, and its extra height half to each. A
    // window less tall than designed (down to its minimum) packs the controls closer, in the
    // compact places of PlaceControls.
    const bool compact = height() < DesignedWindowSize.height();
    const int extraWidth = std::max(0, width() - DesignedWindowSize.width());
    const int extraHeight = std::max(0, height() - DesignedWindowSize.height());
    const int statusHeight = 31;
    // Compact, the lower panel grows from its smallest (240) to its designed height (312) as the
    // window grows from its minimum to its designed height, so that nothing jumps on the way.
    const int compactGrowth = std::max(0, height() - MinimumWindowSize.height()) * (312 - 240) /
                              (DesignedWindowSize.height() - MinimumWindowSize.height());
    const int panel2Height = compact ? 240 + compactGrowth : 312 + extraHeight / 2;
    const int top = std::max(0, height() - statusHeight - panel2Height);
    PlaceControls(compact);
    Image4->setGeometry(24, 100, 120, std::min(179, panel2Height - 104));
    Image3->setGeometry(Image4->geometry());
    StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    Panel2->setGeometry(0, top, width(), panel2Height);
    Panel1->setGeometry(0, 0, 649 + extraWidth, top);
    ListBox1->setGeometry(120, 16, 497 + extraWidth, std::max(20, top - 31));
    BitBtn7->move(664 + extraWidth, 32);
    BitBtn8->move(664 + extraWidth, compact ? 80 : 112);
    SettingsButton->move(664 + extraWidth, 4);
    OutputPreviewBox->move(664 + extraWidth, compact ? 128 : 176);
    ScrollBox1->setGeometry(Panel2->width() - 1 - 423 - extraWidth, 1, 423 + extraWidth, panel2Height - 2);
    const QRect inner = ScrollBox1->contentsRect();
    // The preview takes the whole box; the progress bar lies over its right edge while it shows.
    Image1->setGeometry(inner);
    ProgressBar1->setGeometry(inner.right() + 1 - 10, inner.top(), 10, inner.height());
    ProgressBar1->raise();
    // The cancel button stands at the preview's bottom right corner, left of the bar.
    const QPoint corner = ScrollBox1->mapTo(this, inner.bottomRight());
    const QSize cancelSize(std::max(80, CancelButton->sizeHint().width()), 25);
    CancelButton->setGeometry(corner.x() - 10 - 6 - cancelSize.width(), corner.y() - 6 - cancelSize.height(),
                              cancelSize.width(), cancelSize.height());
    CancelButton->raise();
}

void TForm1::PlaceControls(bool compact)
{
    // The controls whose place depends only on the layout chosen: as designed, or compact.
    struct TPlace {
        QWidget* Control;
        QRect Designed;
        QRect Compact;
    };
    const TPlace places[] = {
        {Button1, {16, 12, 92, 25}, {16, 8, 92, 25}},     {BitBtn4, {16, 50, 92, 25}, {16, 39, 92, 25}},
        {BitBtn1, {16, 88, 92, 25}, {16, 70, 92, 25}},    {BitBtn2, {16, 126, 92, 25}, {16, 101, 92, 25}},
        {BitBtn3, {16, 164, 92, 25}, {16, 132, 92, 25}},  {BitBtn7, {0, 0, 100, 60}, {0, 0, 100, 44}},
        {BitBtn8, {0, 0, 100, 60}, {0, 0, 100, 44}},      {GroupBox1, {160, 54, 201, 250}, {160, 40, 201, 192}},
        {CheckBox1, {12, 34, 66, 17}, {12, 26, 66, 17}},  {Edit3, {80, 32, 62, 21}, {80, 24, 62, 21}},
        {Label7, {148, 36, 0, 0}, {148, 28, 0, 0}},       {CheckBox2, {12, 74, 66, 17}, {12, 54, 66, 17}},
        {Edit4, {80, 72, 62, 21}, {80, 52, 62, 21}},      {Label1, {148, 76, 0, 0}, {148, 56, 0, 0}},
        {Label2, {16, 120, 0, 0}, {16, 84, 0, 0}},        {TrackBar1, {8, 144, 169, 33}, {8, 100, 169, 33}},
        {Label9, {16, 192, 0, 0}, {16, 134, 0, 0}},       {Label10, {160, 192, 0, 0}, {160, 134, 0, 0}},
        {QualityLabel, {16, 220, 0, 0}, {16, 162, 0, 0}}, {QualityBox, {80, 216, 100, 22}, {80, 158, 100, 22}},
    };
    for (const TPlace& place : places) {
        const QRect& rect = compact ? place.Compact : place.Designed;
        // An empty size keeps the control's own (labels fit their text); the buttons at the
        // right take their height only, LayoutControls their place.
        if (rect.width() == 0)
            place.Control->move(rect.topLeft());
        else if (rect.topLeft().isNull())
            place.Control->resize(rect.size());
        else
            place.Control->setGeometry(rect);
    }
}

namespace {

QString MessageText(const std::string& message)
{
    // The messages of the picture readers and the files are written in English; the window shows
    // them in its language, as the command line does.
    return FromStd(TranslatedMessage(
        message, [](const char* text) { return QCoreApplication::translate("CommandLine", text).toStdString(); }));
}

} // namespace

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EAbort&) {
        // Cancelled work has said so where it ended.
    } catch (const std::exception& error) {
        Dialogs->ShowError(this, MessageText(error.what()));
    }
    // Whatever the command decoded, damage read past is told once it is done.
    ShowPictureWarnings();
}

void TForm1::ShowPictureWarnings()
{
    const std::vector<TPictureWarning> warnings = TakePictureWarnings();
    if (warnings.empty())
        return;
    for (const TPictureWarning& warning : warnings)
        DamagedPictures[warning.Path] = warning.Message;
    MarkDamagedPictures();
    const TPictureWarning& last = warnings.back();
    const QString pattern = tr("Damaged picture %1: %2");
    const QString note = pattern.arg(QFileInfo(FromStd(last.Path)).fileName(), FromStd(last.Message));
    // The note joins what the command itself said there ("Saved ..."), in place of a note an
    // earlier command left.
    QString said = StatusBar1->PanelText(1).trimmed();
    const QString earlier = pattern.left(pattern.indexOf(QStringLiteral("%1")));
    if (said.startsWith(earlier))
        said.clear();
    else if (const qsizetype at = said.indexOf(QStringLiteral("  ") + earlier); at >= 0)
        said.truncate(at);
    StatusBar1->SetPanelText(1, said.isEmpty() ? note : said + "  " + note);
    StatusBar1->setToolTip(QDir::toNativeSeparators(FromStd(last.Path)) + ": " + FromStd(last.Message));
}

void TForm1::MarkDamagedPictures()
{
    for (int i = 0; i < ListBox1->count(); ++i) {
        QListWidgetItem* item = ListBox1->item(i);
        const auto damaged = DamagedPictures.find(ToStd(item->text()));
        if (damaged == DamagedPictures.end())
            continue;
        item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        item->setToolTip(FromStd(damaged->second));
    }
}

void TForm1::ApplyCommandStates()
{
    const TCommandStates s = Project.Commands();
    Button1->setEnabled(s.Add);
    BitBtn4->setEnabled(s.Delete);
    BitBtn1->setEnabled(s.MoveUp);
    BitBtn2->setEnabled(s.MoveDown);
    BitBtn3->setEnabled(s.Clear);
    // While the caption reads "stop", the button can always act: it stops.
    BitBtn7->setEnabled(s.Preview || BitBtn7->text() == StopCaption());
    BitBtn8->setEnabled(s.Save);
}

void TForm1::ShowCurrent()
{
    if (Project.Count() == 0) {
        // The empty state: the picture and the words the window starts with.
        StopPlayer();
        Image1->SetPicture(InitialPreviewPicture());
        StatusBar1->SetPanelText(1, tr(" 输入图片尺寸："));
        StatusBar1->setToolTip(QString());
        Project.ForgetAspect();
        return;
    }
    if (Project.Current() < 0)
        return;
    const std::string& path = Project.Paths()[std::size_t(Project.Current())];
    // A GIF in the list plays in the preview area with its own timing.
    if (IsGifFile(path)) {
        OpenGif(FromStd(path));
        return;
    }
    try {
        const TPictureFile file = SniffPictureFile(path);
        const TPictureKind kind = file.Kind;
        if (kind != TPictureKind::Unknown) {
            // Big photos are decoded at a reduced scale that still covers the preview area; the
            // status line gives their full size, which a JPEG's header tells.
            const std::unique_ptr<TBitmap> shown = DecodePicture(file, Image1->width(), Image1->height());
            ShowBitmap(*shown);
            const TPictureSize size =
                kind == TPictureKind::Jpeg ? CheckPicture(path) : TPictureSize{shown->Width(), shown->Height()};
            ShowPictureStatus(path, size.Width, size.Height);
            return;
        }
        // Anything else goes to the picture framework, which knows every registered format.
        TPicture picture;
        picture.LoadFromFile(path);
        TBitmap bitmap;
        bitmap.Assign(picture.Graphic());
        ShowBitmap(bitmap);
        ShowPictureStatus(path, bitmap.Width(), bitmap.Height());
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(path, error.Message));
    }
}

void TForm1::ShowPictureStatus(const std::string& path, int width, int height)
{
    StatusBar1->SetPanelText(1, tr("Photo size:  %1 x %2 pixels").arg(width).arg(height));
    StatusBar1->setToolTip(QDir::toNativeSeparators(FromStd(path)));
}

// One piece of long work the user may cancel: the cancel button shows and takes input, every
// other control of the window waits (TWorkInputGate), and a cancel asked for earlier is
// forgotten. Pieces may nest (the save prepares the frames first); when the outermost ends, the
// window is idle again, and closes if it was asked to while the work ran.
class TForm1::TCancellableWork {
public:
    explicit TCancellableWork(TForm1& form) : Form(form)
    {
        if (Form.CancellableWork++ > 0)
            return;
        Form.CancelRequested = false;
        Gate = std::make_unique<TWorkInputGate>(Form);
        QCoreApplication::instance()->installEventFilter(Gate.get());
        Form.CancelButton->setEnabled(true);
        Form.CancelButton->show();
        Form.CancelButton->raise();
    }
    ~TCancellableWork()
    {
        if (--Form.CancellableWork > 0)
            return;
        Gate.reset();
        Form.CancelButton->setEnabled(false);
        Form.CancelButton->hide();
        Form.CancelRequested = false;
        if (Form.CloseWhenIdle) {
            Form.CloseWhenIdle = false;
            QMetaObject::invokeMethod(&Form, &QWidget::close, Qt::QueuedConnection);
        }
    }
    TCancellableWork(const TCancellableWork&) = delete;
    TCancellableWork& operator=(const TCancellableWork&) = delete;

    // Ends the work with EAbort when a cancel was asked for (between two of its steps).
    void Check() const
    {
        if (Form.CancelRequested)
            throw EAbort();
    }

private:
    TForm1& Form;
    std::unique_ptr<TWorkInputGate> Gate;
};

void TForm1::SetProgress(int position)
{
    ProgressBar1->setValue(position);
    // Long work keeps the window painted: pending paints and timers run. The user's input waits
    // (the work does not expect commands to run in its middle), except for the cancel button
    // while the work can be cancelled.
    QCoreApplication::processEvents(CancellableWork > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // The progress steps are where the work can stop: the save's writer and the preparation
    // both drop what they made when their progress report throws.
    if (position > 0 && CancellableWork > 0 && CancelRequested)
        throw EAbort();
}

void TForm1::CancelClick()
{
    if (CancellableWork > 0)
        CancelRequested = true;
}

void TForm1::SyncList()
{
    const QSignalBlocker blocker(ListBox1);
    ListBox1->clear();
    for (int i = 0; i < Project.Count(); ++i) {
        auto* item = new QListWidgetItem(FromStd(Project.Paths()[std::size_t(i)]), ListBox1);
        item->setSizeHint(QSize(0, 20));
        if (const int delay = Project.Delays()[std::size_t(i)]; delay >= 0)
            item->setData(TFrameDelayDelegate::DelayRole, delay);
        if (const auto clip = ClipSummaries.find(Project.Paths()[std::size_t(i)]); clip != ClipSummaries.end()) {
            item->setData(TFrameDelayDelegate::ClipRole, clip->second);
            item->setToolTip(clip->second);
            item->setData(Qt::AccessibleTextRole, item->text() + QStringLiteral(", ") + clip->second);
        }
    }
    if (Project.Current() >= 0)
        ListBox1->setCurrentRow(Project.Current(), QItemSelectionModel::NoUpdate);
    for (int i = 0; i < Project.Count(); ++i)
        ListBox1->item(i)->setSelected(Project.Selection()[std::size_t(i)]);
    Label4->setText(QString::number(Project.Count()));
    MarkDamagedPictures();
}

void TForm1::ReadSelection()
{
    std::vector<bool> selected(std::size_t(ListBox1->count()), false);
    for (int i = 0; i < ListBox1->count(); ++i)
        selected[std::size_t(i)] = ListBox1->item(i)->isSelected();
    Project.SetSelection(ListBox1->currentRow(), selected);
}

void TForm1::ShowBitmap(const TBitmap& bitmap, QSize standsFor)
{
    // A still picture takes the place of a GIF that was playing.
    StopPlayer();
    Image1->SetPicture(BitmapToQImage(bitmap), standsFor);
}

void TForm1::FormCreate()
{
    {
        const std::unique_ptr<QSettings> settings = AppSettings();
        SetAutoRotatePictures(settings->value(QString::fromLatin1(SettingKeys::AutoRotate), true).toBool());
        // The output options and the quality chosen last time hold again.
        LoadOutputOptions(*settings, Options);
        QualityBox->setCurrentIndex(std::max(0, QualityBox->findData(QString::fromUtf8(QualityName(Options.Quality)))));
        const QByteArray geometry = settings->value(QString::fromLatin1(SettingKeys::WindowGeometry)).toByteArray();
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
    }
    // Scratch files live in the user's cache folder: the program's own folder is not writable
    // once the program is installed.
    ScratchFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/vexa");
    if (!QDir().mkpath(ScratchFolder)) {
        Dialogs->ShowError(this, tr("Cannot create folder %1").arg(QDir::toNativeSeparators(ScratchFolder)));
        return;
    }
    StopRequested = true;
    Timer1->start();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Preparing or saving holds the frames: the work is cancelled, and the window closes once it
    // has ended (TCancellableWork).
    if (Busy || CancellableWork > 0) {
        if (CancellableWork > 0) {
            CancelRequested = true;
            CloseWhenIdle = true;
        }
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    StopRequested = true;
    AppSettings()->setValue(QString::fromLatin1(SettingKeys::WindowGeometry), saveGeometry());
    StopPlayer();
    Frames.Release();
    for (int n = 1; n <= Frames.PreparedCount; ++n)
        QFile::remove(ScratchFolder + QStringLiteral("/x%1.gjs").arg(n));
    if (AboutWindow) {
        AboutWindow->deleteLater();
        AboutWindow = nullptr;
    }
    if (HelpWindow)
        HelpWindow->close();
}

void TForm1::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FormClick();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease) {
        Panel1Click();
        return true;
    }
    // The height follows the width when a key typed in the width field is released. Only keys
    // pressed in the field count: the release of the key that closed an error box lands here too
    // and must not raise the box again.
    if (watched == Edit3 && event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
        Edit3KeysDown.insert(static_cast<QKeyEvent*>(event)->key());
    if (watched == Edit3 && event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
        Edit3KeysDown.remove(static_cast<QKeyEvent*>(event)->key()))
        Guarded([this] { Edit3KeyUp(); });
    if (watched == Edit3 && event->type() == QEvent::FocusOut)
        Edit3KeysDown.clear();
    // With the height ticked the width follows the height the same way.
    if (watched == Edit4 && event->type() == QEvent::KeyRelease && CheckBox2->isChecked())
        FollowGivenSize();
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormClick()
{
    StopRequested = true;
    StopPlayer();
}

void TForm1::Panel1Click()
{
    StopRequested = true;
    StopPlayer();
}

void TForm1::Image1Click()
{
    if (AboutWindow)
        AboutWindow->show();
}

void TForm1::BitBtn9Click()
{
    if (HelpWindow)
        HelpWindow->show();
}

void TForm1::Image4Click()
{
    Image3->show();
    Image4->hide();
}

void TForm1::Image3Click()
{
    Image4->show();
    Image3->hide();
}

void TForm1::Button1Click()
{
    Dialogs->StartFolder = AppSettings()->value(QString::fromLatin1(SettingKeys::PictureFolder)).toString();
    const std::optional<QStringList> chosen = Dialogs->OpenPictures(this);
    if (!chosen)
        return;
    if (!chosen->isEmpty())
        AppSettings()->setValue(QString::fromLatin1(SettingKeys::PictureFolder),
                                QFileInfo(chosen->front()).absolutePath());
    AddPictures(*chosen);
}

void TForm1::FilesDropped(const QStringList& dropped)
{
    // A folder gives its pictures in name order, as on the command line; other files in it are
    // not pictures the user meant to add and are passed over. A folder without pictures goes on
    // to be refused by name with the files that cannot be read.
    QStringList paths;
    for (const QString& path : dropped) {
        if (!QFileInfo(path).isDir()) {
            paths << path;
            continue;
        }
        const std::vector<std::string> found = PicturesInFolder(ToStd(path));
        if (found.empty())
            paths << path;
        for (const std::string& picture : found)
            paths << FromStd(picture);
    }
    if (!paths.isEmpty())
        AddPictures(paths);
}

void TForm1::ListBox1Drop(int before)
{
    StopRequested = true;
    ReadSelection();
    if (Project.MoveSelectedTo(before)) {
        SyncList();
        ApplyCommandStates();
    }
}

void TForm1::SpaceKey()
{
    // The click is made at once and whole: a button left pressed down (as an animated click
    // leaves it for a moment) would click again when the key is released.
    if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) {
        if (button->isEnabled())
            button->click();
        return;
    }
    if (BitBtn7->isEnabled())
        BitBtn7Click();
}

void TForm1::SettingsButtonClick()
{
    const std::unique_ptr<QSettings> stored = AppSettings();
    TPreferences preferences;
    preferences.Language = stored->value(QString::fromLatin1(SettingKeys::Language)).toString();
    preferences.AutoRotate = AutoRotatePictures();
    TAnimationSettings settings = CurrentSettings();
    if (!Dialogs->EditSettings(this, preferences, settings))
        return;
    if (preferences.Language.isEmpty())
        stored->remove(QString::fromLatin1(SettingKeys::Language));
    else
        stored->setValue(QString::fromLatin1(SettingKeys::Language), preferences.Language);
    stored->setValue(QString::fromLatin1(SettingKeys::AutoRotate), preferences.AutoRotate);
    // The window's own controls (size, speed, quality) keep their values; the dialog gives the rest.
    TAnimationSettings kept = Options;
    kept.DelayMs = settings.DelayMs;
    kept.LoopCount = settings.LoopCount;
    kept.Dither = settings.Dither;
    kept.Reduction = settings.Reduction;
    kept.Colors = settings.Colors;
    kept.Optimize = settings.Optimize;
    kept.QualityLevel = settings.QualityLevel;
    kept.Lossy = settings.Lossy;
    kept.MaxBytes = settings.MaxBytes;
    kept.Fit = settings.Fit;
    kept.Caption = settings.Caption;
    kept.CaptionStyle = settings.CaptionStyle;
    Options = kept;
    kept.Quality = Quality();
    StoreOutputOptions(*stored, kept);
    if (preferences.AutoRotate != AutoRotatePictures()) {
        SetAutoRotatePictures(preferences.AutoRotate);
        // The picture on show follows the new choice.
        ShowCurrent();
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    Guarded([this, files] { FilesDropped(files); });
}

void TForm1::AddPictures(const QStringList& chosen)
{
    // Every chosen file is checked before it joins the list (cheaply: file, signature, header),
    // so that a file we cannot read is refused now, by name, and not at the next preview.
    std::vector<std::string> paths;
    // What the check found of each added file, so that the first is not sniffed again to be shown.
    std::map<std::string, TPictureFile> checked;
    QStringList refused;
    {
        TBusyCursor busy;
        for (const QString& path : chosen) {
            try {
                const TPictureFile file = CheckPictureKind(ToStd(path)).File;
                checked[file.Path] = file;
                // A clip that joins the list anew takes the whole clip again, whatever range it had
                // when it was last in the list.
                if (file.Kind == TPictureKind::Video) {
                    const std::vector<std::string>& listed = Project.Paths();
                    if (std::find(listed.begin(), listed.end(), ToStd(path)) == listed.end())
                        SetClipRangeOf(ToStd(path), std::nullopt);
                    DescribeClip(ToStd(path));
                }
                paths.push_back(ToStd(path));
            } catch (const Exception& error) {
                refused << MessageText(error.Message);
            }
        }
    }
    if (!paths.empty()) {
        ReadSelection();
        Project.AddPaths(paths);
        SyncList();
        ApplyCommandStates();
    }
    if (!refused.isEmpty()) {
        const QString message = refused.size() == 1
                                    ? refused.front()
                                    : tr("%1 files were not added:\n").arg(refused.size()) + refused.join(QChar('\n'));
        Dialogs->ShowError(this, message);
    }
    if (paths.empty())
        return;

    const std::string& firstPath = Project.Paths().front();
    std::unique_ptr<TBitmap> first;
    try {
        const auto known = checked.find(firstPath);
        first = known != checked.end() ? DecodePicture(known->second) : DecodePicture(firstPath);
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(firstPath, error.Message));
    }
    Project.FirstPictureDecoded(first->Width(), first->Height());
    StatusBar1->SetPanelText(1, tr("Photo size:  %1 x %2 pixels").arg(first->Width()).arg(first->Height()));
    // A picture too flat to have an aspect leaves the height as it is rather than dividing by 0.
    if (Project.AspectTenThousandths != 0 && CheckBox2->isChecked())
        FollowGivenSize();
    else if (Project.AspectTenThousandths != 0)
        Edit4->setText(QString::number(HeightForWidth(StrToInt(ToStd(Edit3->text())), Project.AspectTenThousandths)));
    ShowBitmap(*first);
    // One GIF chosen on its own is opened to be seen: it plays at once, as a selected one does.
    if (paths.size() == 1 && IsGifFile(paths.front()))
        OpenGif(FromStd(paths.front()));
}

void TForm1::BitBtn4Click()
{
    // A preview of the old list stops, as it does when the selection changes.
    StopRequested = true;
    ReadSelection();
    Project.DeleteSelected();
    SyncList();
    ApplyCommandStates();
    ShowCurrent();
}

void TForm1::BitBtn1Click()
{
    ReadSelection();
    if (Project.MoveUp()) {
        SyncList();
        ApplyCommandStates();
    }
}

void TForm1::BitBtn2Click()
{
    ReadSelection();
    if (Project.MoveDown()) {
        SyncList();
        ApplyCommandStates();
    }
}

void TForm1::BitBtn3Click()
{
    StopRequested = true;
    Project.Clear();
    SyncList();
    ApplyCommandStates();
    ShowCurrent();
}

void TForm1::ListBox1Click()
{
    StopRequested = true;
    std::vector<bool> selected(std::size_t(ListBox1->count()), false);
    for (int i = 0; i < ListBox1->count(); ++i)
        selected[std::size_t(i)] = ListBox1->item(i)->isSelected();
    Project.Select(ListBox1->currentRow(), selected);
    ApplyCommandStates();
    ShowCurrent();
}

void TForm1::FollowGivenSize()
{
    if (!CheckBox2->isChecked()) {
        Edit3KeyUp();
        return;
    }
    // Only a height the field holds in full is followed (the field refuses anything else but
    // an empty text); a width beyond the range is kept at its end.
    bool number = false;
    const int height = Edit4->text().toInt(&number);
    if (Project.AspectTenThousandths == 0 || !number)
        return;
    const std::int64_t width = WidthForHeight(height, Project.FirstWidth, Project.FirstHeight);
    Edit3->setText(QString::number(std::clamp<std::int64_t>(width, MinOutputSize, MaxOutputSize)));
}

void TForm1::Edit3KeyUp()
{
    if (Project.AspectTenThousandths == 0 || Edit3->text().isEmpty() || !CheckBox1->isChecked())
        return;
    // A width that is not a number is reported once, not again at every key of the same edit.
    int width = 0;
    try {
        width = StrToInt(ToStd(Edit3->text()));
    } catch (const EConvertError&) {
        if (Edit3->text() == Edit3ReportedText)
            return;
        Edit3ReportedText = Edit3->text();
        throw;
    }
    Edit3ReportedText.clear();
    Edit4->setText(QString::number(HeightForWidth(width, Project.AspectTenThousandths)));
}

QString TForm1::SizeRangeText(const QLineEdit* field) const
{
    return field == Edit3 ? tr("The width is a whole number from 1 to 65535 pixels")
                          : tr("The height is a whole number from 1 to 65535 pixels");
}

void TForm1::ShowSizeRange(QLineEdit* field)
{
    // The refused key leaves the field as it was; the reason shows beside it, where the eye is.
    SizeRangeShown = SizeRangeText(field);
    QToolTip::showText(field->mapToGlobal(QPoint(field->width(), 0)), SizeRangeShown, field);
}

void TForm1::CheckSizeFields()
{
    OutputSizeFromField(ToStd(Edit3->text()), "width");
    OutputSizeFromField(ToStd(Edit4->text()), "height");
}

QSize TForm1::OutputSize() const
{
    // As the preparation reads the fields: a text that is no number, then a number out of range.
    StrToInt(ToStd(Edit3->text()));
    StrToInt(ToStd(Edit4->text()));
    return {OutputSizeFromField(ToStd(Edit3->text()), "width"), OutputSizeFromField(ToStd(Edit4->text()), "height")};
}

QSize TForm1::SlideshowFrameSize() const
{
    QSize size = OutputSize();
    // The preview shows a larger picture scaled down to its place; a frame made at that size
    // shows the same and takes a fraction of the memory.
    const qreal ratio = Image1->devicePixelRatioF();
    const QSize room(int(Image1->width() * ratio), int(Image1->height() * ratio));
    if (!room.isEmpty() && (size.width() > room.width() || size.height() > room.height()))
        size.scale(room, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

void TForm1::Button7Click()
{
    const TCancellableWork work(*this);
    TBusyCursor busy(Qt::BusyCursor);
    const TBusyFlag working(Busy);
    const QSize output = OutputSize();
    const QSize size = SlideshowFrameSize();
    try {
        Frames.Prepare(
            Project.Paths(), std::to_string(size.width()), std::to_string(size.height()),
            [this](int position, int) { SetProgress(position); }, Quality(), Options.Fit);
    } catch (const EOutOfMemory&) {
        // The frames are kept at a fraction of the output size, but it is that size the user
        // chose and may make smaller.
        throw EOutOfMemory(OutOfMemoryText(output.width(), output.height()));
    }
    SlideshowOutput = output;
    // The preview plays on after this; its pictures' damage is told before it starts.
    ShowPictureWarnings();
}

void TForm1::BitBtn6Click()
{
    StopRequested = true;
    StopPlayer();
    BitBtn7->setText(PreviewCaption());
    ApplyCommandStates();
    // Nothing asks for a file name that cannot be written: no pictures, or a size out of range.
    if (Project.Count() == 0)
        return;
    CheckSizeFields();
    {
        // The save dialog starts where the last GIF was saved, else where pictures came from.
        const std::unique_ptr<QSettings> settings = AppSettings();
        Dialogs->StartFolder = settings
                                   ->value(QString::fromLatin1(SettingKeys::SaveFolder),
                                           settings->value(QString::fromLatin1(SettingKeys::PictureFolder)))
                                   .toString();
    }
    const std::optional<QString> chosen = Dialogs->SaveGif(this);
    if (!chosen)
        return;
    AppSettings()->setValue(QString::fromLatin1(SettingKeys::SaveFolder), QFileInfo(*chosen).absolutePath());
    const std::string fileName = ToStd(*chosen);
    if (const std::optional<std::string> problem = OutputProblem(fileName, Project.Paths()))
        throw Exception(*problem);
    // The dialog is gone from the screen before the work starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    int frames = 0;
    // A cancel ends the save at its next frame; the file is then as it was before.
    const bool done = RunOutputWork(tr("Saving %1...").arg(QFileInfo(*chosen).fileName()), tr("Save cancelled."),
                                    [&](const TSaveProgress& progress, const TPreparationProgress& preparing) {
                                        frames = SavePicturesAsGif(Project.Paths(), CurrentSettings(), fileName,
                                                                   progress, 0, preparing);
                                    });
    if (!done)
        return;
    const QString name = QFileInfo(*chosen).fileName();
    const QString size = FromStd(ReadableSize(std::uint64_t(QFileInfo(*chosen).size())));
    StatusBar1->SetPanelText(1, frames == 1 ? tr("Saved %1: 1 frame, %2").arg(name, size)
                                            : tr("Saved %1: %2 frames, %3").arg(name).arg(frames).arg(size));
    StatusBar1->setToolTip(QDir::toNativeSeparators(*chosen));
    LastSavedPath = *chosen;
    PlaySavedButton->setEnabled(true);
    PlaySavedButton->setToolTip(tr("Play %1").arg(QDir::toNativeSeparators(*chosen)));
    Dialogs->Beep();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
}

TAnimationSettings TForm1::CurrentSettings() const
{
    TAnimationSettings settings = Options;
    settings.Speed = TrackBar1->value();
    settings.Quality = Quality();
    settings.FrameDelaysMs = Project.Delays();
    for (auto [field, size] : {std::pair{Edit3, &settings.Width}, std::pair{Edit4, &settings.Height}}) {
        try {
            *size = StrToInt(ToStd(field->text()));
        } catch (const EConvertError&) {
        }
    }
    return settings;
}

TAnimationSettings TForm1::SlideshowSettings() const
{
    TAnimationSettings settings = CurrentSettings();
    // The delays set for the pictures, spread to the frames prepared from them (a GIF gives
    // several); the frames of a GIF animation without one keep their own, unless the options
    // give a delay for every frame.
    settings.FrameDelaysMs = Frames.FrameDelays(Project.Delays(), Options.DelayMs.has_value());
    return settings;
}

void TForm1::DescribeClip(const std::string& path)
{
    ClipSummaries[path] = ClipSummaryText(SummarizeClip(path, PictureDecodingOf(path)));
}

void TForm1::ListBox1DoubleClick(int row)
{
    if (row < 0 || row >= Project.Count())
        return;
    const QString path = FromStd(Project.Paths()[std::size_t(row)]);
    // A clip's frames are chosen by their range and rate; every entry of the clip takes them.
    if (SniffPictureFile(ToStd(path)).Kind == TPictureKind::Video) {
        const std::optional<TClipRange> range = Dialogs->EditClipRange(this, path, ClipRangeOf(ToStd(path)));
        if (!range)
            return;
        SetClipRangeOf(ToStd(path), range);
        DescribeClip(ToStd(path));
        ReadSelection();
        SyncList();
        ShowCurrent();
        return;
    }
    const std::optional<int> delay = Dialogs->AskFrameDelay(this, path, Project.Delays()[std::size_t(row)]);
    if (!delay)
        return;
    ReadSelection();
    Project.SetDelay(row, *delay);
    SyncList();
}

TOutputQuality TForm1::Quality() const
{
    TOutputQuality quality = TOutputQuality::Standard;
    QualityFromName(ToStd(QualityBox->currentData().toString()), quality);
    return quality;
}

void TForm1::WaitForTimer()
{
    // A nested event loop keeps every command usable while a frame is on screen; the one-shot
    // timer ends it. Nothing spins: the loop sleeps in the event dispatcher.
    QEventLoop loop;
    connect(Timer1, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (Timer1->isActive())
        loop.exec();
}

void TForm1::BitBtn7Click()
{
    if (BitBtn7->text() == StopCaption()) {
        StopRequested = true;
        StopPlayer();
        BitBtn7->setText(PreviewCaption());
        ApplyCommandStates();
        return;
    }
    // With nothing to play, or a size no frame can have, the preview does not start.
    const int n = Project.Count();
    if (n == 0) {
        Frames.Release();
        return;
    }
    CheckSizeFields();
    if (OutputPreviewBox->isChecked()) {
        PreviewOutput();
        return;
    }
    StopPlayer();
    BitBtn7->setText(StopCaption());
    StopRequested = false;
    Timer1->setInterval(TrackBar1->value() * 250);
    try {
        Button7Click();
    } catch (const EAbort&) {
        StopRequested = true;
        BitBtn7->setText(PreviewCaption());
        ApplyCommandStates();
        StatusBar1->SetPanelText(1, tr("Preview cancelled."));
        StatusBar1->setToolTip(QString());
        return;
    }
    if (n == 0)
        return;
    while (!StopRequested) {
        // A GIF picture gives several frames, so the frames, not the pictures, are counted.
        for (int i = 0; i < int(Frames.PreparedFrames.size()); ++i) {
            // A save during playback may have prepared a different list; the loop never shows
            // an entry that no longer exists.
            if (StopRequested || i >= int(Frames.PreparedFrames.size()))
                return;
            // A window made larger since the frames were prepared shows them as large as the
            // output's would be; the next start prepares them at the new size.
            ShowBitmap(*Frames.PreparedFrames[std::size_t(i)], SlideshowOutput);
            if (OnPreviewFrame)
                OnPreviewFrame(i);
            // Each frame stays as long as it will in the saved file (the speed's delay, at
            // position x 250 ms, unless the frame or the options give another).
            Timer1->setInterval(std::max(10, SlideshowSettings().FrameDelayHundredths(i) * 10));
            Timer1->start();
            WaitForTimer();
        }
    }
}

bool TForm1::RunOutputWork(const QString& running, const QString& cancelled,
                           const std::function<void(const TSaveProgress&, const TPreparationProgress&)>& write)
{
    // The status line says what runs; work that fails leaves it describing what is shown again.
    const QString shownText = StatusBar1->PanelText(1);
    const QString shownTip = StatusBar1->toolTip();
    StatusBar1->SetPanelText(1, running);
    StatusBar1->setToolTip(QString());
    try {
        const TCancellableWork work(*this);
        TBusyCursor busy(Qt::BusyCursor);
        const TBusyFlag working(Busy);
        write([this](int done, int count) { SetProgress(std::max(1, done * 100 / count)); },
              [this](int position, int) { SetProgress(position); });
    } catch (const EAbort&) {
        SetProgress(0);
        StatusBar1->SetPanelText(1, cancelled);
        StatusBar1->setToolTip(QString());
        return false;
    } catch (...) {
        SetProgress(0);
        StatusBar1->SetPanelText(1, shownText);
        StatusBar1->setToolTip(shownTip);
        throw;
    }
    SetProgress(0);
    return true;
}

void TForm1::PreviewOutput()
{
    StopRequested = true;
    StopPlayer();
    // The pictures and settings a save would use now, and the save's own writer: the very bytes
    // the file would get.
    TMemoryStream output;
    const bool done =
        RunOutputWork(tr("Making the output preview..."), tr("Preview cancelled."),
                      [&](const TSaveProgress& progress, const TPreparationProgress& preparing) {
                          WritePicturesAsGif(Project.Paths(), CurrentSettings(), output, progress, 0, preparing);
                      });
    if (!done)
        return;
    Player->Load(output.TakeBytes());
    BitBtn7->setText(StopCaption());
    ApplyCommandStates();
    Player->Play();
    StatusBar1->SetPanelText(1, tr("Output: %1").arg(GifFactsText(Player->Facts())));
    StatusBar1->setToolTip(tr("The GIF as the save will write it"));
}

void TForm1::OpenGif(const QString& path)
{
    StopRequested = true;
    StopPlayer();
    try {
        Player->LoadFile(ToStd(path));
    } catch (const Exception& error) {
        throw Exception(PictureErrorText(ToStd(path), error.Message));
    }
    BitBtn7->setText(StopCaption());
    ApplyCommandStates();
    Player->Play();
    StatusBar1->SetPanelText(1, GifFactsText(Player->Facts()));
    StatusBar1->setToolTip(QDir::toNativeSeparators(path));
}

void TForm1::StopPlayer()
{
    if (!Player->Playing())
        return;
    Player->Stop();
    BitBtn7->setText(PreviewCaption());
    ApplyCommandStates();
}

void TForm1::PlayerEnded()
{
    // The last frame stays on screen; the button can start a preview again.
    if (StopRequested && BitBtn7->text() == StopCaption()) {
        BitBtn7->setText(PreviewCaption());
        ApplyCommandStates();
    }
}

void TForm1::PlaySavedClick()
{
    if (!LastSavedPath.isEmpty())
        OpenGif(LastSavedPath);
}

// ---- the about window ---------------------------------------------------------------------

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(tr("About"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(500, 375);
    Image1 = new TImage(this);
    Image1->setGeometry(0, 0, 500, 375);
    Image1->SetPicture(AboutPicture());
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    // A precise timer: Qt's default coarse one may end the splash up to a twentieth early.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    connect(Image1, &TImage::Click, this, &TForm2::Image1Click);
    Image1->setAccessibleName(tr("About Animora"));
    Image1->setAccessibleDescription(tr("The version and the credits; a click or Esc closes it"));
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &TForm2::Image1Click);
    CompleteAccessibleTexts(this);
    Timer1->start();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(250, 187));
}

void TForm2::Timer1Timer()
{
    Timer1->stop();
    emit SplashEnded();
}

void TForm2::Image1Click()
{
    Timer1->stop();
    close();
    emit SplashEnded();
}

void RunSplash(TForm2& splash)
{
    splash.show();
    if (splash.Timer1->isActive()) {
        QEventLoop loop;
        QObject::connect(&splash, &TForm2::SplashEnded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    splash.hide();
}

// ---- the help window ----------------------------------------------------------------------

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("帮助"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(SansFont(8));
    setGeometry(385, 185, 444, 344);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(24, 16, 401, 281);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(HelpLines().join(QChar('\n')));
    Memo1->setAccessibleName(tr("Help text"));
    Memo1->setAccessibleDescription(tr("How to use the program, its features and its keys"));
    // Esc closes the window; a click in the text only places the cursor there, so that the text
    // can be read, scrolled and copied.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    CompleteAccessibleTexts(this);
}

QStringList TForm3::HelpLines()
{
    const QString one = QStringLiteral("\u3000");
    const QString two = one + one;
    const QString three = two + one;
    const QString blanks = QStringLiteral("  ");
    QStringList lines = {
        tr("Animora %1").arg(QString::fromLatin1(animora::Version)),
        QString(),
        tr("操作步骤："),
        two,
        one + tr("1、导入图片。可以导入 BMP、JPEG、PNG 或 GIF 图片，"),
        three + tr("一次可以选取多张。"),
        one + tr("2、设置输出尺寸和图片转换速度。"),
        three + tr("默认尺寸为320 X 240 像素，速度为１秒。"),
        three + tr("勾选“宽”或“高”即给定那一边，另一边按第一张图片的比例。"),
        one + tr("3、预览动画效果。"),
        three + tr("如果不满意，可以调节参数，直到满意为止。"),
        one + tr("4、存盘。"),
        QString(),
        blanks + tr("功能："),
        two + tr("· 把图片或文件夹拖进列表即可加入；在列表里拖动可以调整顺序。"),
        two + tr("· 双击列表中的图片，可为它的帧单独设置延时。"),
        two + tr("· 视频片段（MP4、MOV、MKV、WebM、AVI）也可加入；双击它可设置起止时间和帧率。"),
        two + tr("· 勾选“预览输出”后，预览按钮播放将要储存的 GIF，颜色和文件大小都一样。"),
        two + tr("· “播放已存”播放上次储存的 GIF；列表中的 GIF 选中后即播放。"),
        two + tr("· “设置…”设置延时、循环次数、抖动、颜色、适应方式、优化和文字，"),
        two + tr("  以及界面语言和照片自动转正。"),
        QString(),
        blanks + tr("快捷键："),
        two + tr("Ctrl+O　增加图片　　　Delete　删除所选图片"),
        two + tr("Ctrl+S　储存　　　　　空格　预览或停止"),
        two + tr("Esc　停止播放或取消储存，关闭帮助和关于窗口"),
        two + tr("F1　帮助　　　　　　　Ctrl+Q　退出"),
        two + tr("Alt+按钮上带下划线的字母　按下那个按钮"),
        QString(),
        blanks + tr("备注："),
        blanks + two + tr("本软件完全免费。"),
        blanks + two + tr("本公司会陆续推出其他免费软件，敬请留意。"),
        QString(),
        QString(),
    };
    for (const char* contact : ContactLines)
        lines << two + tr(contact);
    lines << one;
    return lines;
}

} // namespace animora
