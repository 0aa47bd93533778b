// The three windows: TForm1, the main window that holds the project and its commands; TForm2,
// the about picture that is also the splash screen; TForm3, the help text. Controls keep their
// names as members so that the handlers read like the commands they carry out. The handlers only
// read controls, call the widget-free project, preparation and save code, and show the outcome.
#pragma once

#include "app/animationsettings.h"
#include "app/options.h"
#include "app/player.h"
#include "app/prepare.h"
#include "app/project.h"
#include "app/save.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QFileDialog;

namespace animora {

// The file dialogs, the error box and the beep, behind one seam so that tests can answer them.
class TDialogs {
public:
    virtual ~TDialogs() = default;
    // The folder the next file dialog starts in (where pictures were last added from, or for the
    // save dialog where the last GIF was saved).
    QString StartFolder;
    // The settings dialog on the preferences and the output options; false when cancelled
    // (nothing changed).
    virtual bool EditSettings(QWidget* parent, TPreferences& preferences, TAnimationSettings& settings);
    // The open dialog for pictures (multiple selection); nothing when cancelled.
    virtual std::optional<QStringList> OpenPictures(QWidget* parent);
    // The save dialog for the GIF file; nothing when cancelled.
    virtual std::optional<QString> SaveGif(QWidget* parent);
    virtual void ShowError(QWidget* parent, const QString& message);
    virtual void Beep();
    // The delay of one frame of the picture at path `picture` in milliseconds (-1: the common
    // delay, or a GIF's own delays); nothing when cancelled.
    virtual std::optional<int> AskFrameDelay(QWidget* parent, const QString& picture, int milliseconds);
    // The range and rate of the video clip at path `clip`, starting from `range` (TClipDialog);
    // nothing when cancelled.
    virtual std::optional<TClipRange> EditClipRange(QWidget* parent, const QString& clip, const TClipRange& range);
};

// The name filter of the open dialog, "Pictures (%1)" with the extensions of the table of picture
// formats in place of %1 ("Pictures (*.bmp *.jpg *.jpeg *.png *.gif)"), translated. The dialog
// matches it without regard to case, so "PHOTO.JPG" and "Scan.Bmp" show up too.
extern const char* const OpenPicturesFilter;
QString OpenPicturesFilterText();
void ConfigureOpenPicturesDialog(QFileDialog& dialog);

// A picture view: either sized to its picture, or filling its place with the picture centred
// and scaled down (keeping its proportions) when it is larger. A picture may stand for a larger
// one (a slideshow frame made small for the preview): it is then shown at the size the larger
// one would be shown at. A picture with an alpha channel
// (a GIF playing) is shown over a checkerboard, so its transparent pixels can be told from
// its colours. A click emits Click.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    // `standsFor`: the size of the picture this one stands for; empty for its own size.
    void SetPicture(const QImage& picture, QSize standsFor = {});
    const QImage& Picture() const { return Current; }
    // Sized to the picture (true) or centred and scaled down in its place (false).
    bool AutoSize = false;

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage Current;
    QSize StandsFor;
};

// The picture list: no incremental search by typing, and Click after a mouse click or after a
// key that moved the current item or changed the selection. Files and folders dropped from a
// file manager arrive as FilesDropped, in the order given; selected items dragged within the
// list arrive as RowsDropped with the row they go before (count() for the end). The list
// itself never moves an item: the window does, through the project.
class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);
    void keyboardSearch(const QString&) override {}
    // The MIME type of rows dragged within one list.
    static const char* const RowsMimeType;
    // The row a drop at `position` (in viewport coordinates) goes before.
    int DropRow(const QPoint& position) const;

signals:
    void Click();
    // Enter on the current entry, which opens it as a double-click does.
    void EntryOpened(int row);
    void FilesDropped(const QStringList& paths);
    void RowsDropped(int before);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The local files of a drop, in the order given; empty when it holds none.
QStringList DroppedFiles(const QMimeData* mime);

// A status bar of fixed-width panels with centred text.
class TStatusBar : public QFrame {
public:
    TStatusBar(QWidget* parent, const std::vector<int>& widths);
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    // Puts a widget after the panels, at the right end.
    void AddTrailingWidget(QWidget* widget);

private:
    std::vector<QLabel*> Panels;
};

class TForm2;
class TForm3;

// The main window as designed, and the smallest it can be with every control in full view
// (the compact layout). A window opens as designed where the screen has room for it, the
// window's frame and title included (WindowFrameAllowance, in pixels).
inline constexpr QSize DesignedWindowSize(792, 543);
inline constexpr QSize MinimumWindowSize(792, 440);
inline constexpr int WindowFrameAllowance = 40;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(std::unique_ptr<TDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // The about and help windows the main window opens; the about window is freed on close.
    void SetCompanions(TForm2* about, TForm3* help);

    // Controls, named as in the layout.
    QFrame* Panel1;
    QPushButton* Button1;
    QPushButton* BitBtn4;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    TListBox* ListBox1;
    QPushButton* BitBtn7;
    QPushButton* BitBtn8;
    QFrame* Panel2;
    TImage* Image4;
    TImage* Image3;
    QLabel* Label3;
    QLabel* Label4;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBox1;
    QLineEdit* Edit3;
    QLabel* Label7;
    QCheckBox* CheckBox2;
    QLineEdit* Edit4;
    QLabel* Label1;
    QLabel* Label2;
    QSlider* TrackBar1;
    QLabel* Label10;
    QLabel* Label9;
    // The output quality, "standard" (the default) or "best"; see TOutputQuality.
    QLabel* QualityLabel;
    QComboBox* QualityBox;
    // The preview button plays the slideshow, or with this ticked the animation as the save
    // would write it (the output preview).
    QCheckBox* OutputPreviewBox;
    QPushButton* BitBtn9;
    // Opens the settings dialog: the output options, the language, turning photos upright.
    QPushButton* SettingsButton;
    // Opens the about window, as a click on the preview picture does.
    QPushButton* AboutButton;
    QFrame* ScrollBox1;
    TImage* Image1;
    QProgressBar* ProgressBar1;
    // Beside the progress bar while long work runs (preparing, saving, encoding the output
    // preview), and the one control that takes input then: it cancels the work (CancelClick).
    QPushButton* CancelButton;
    TStatusBar* StatusBar1;
    // Plays the file the last save wrote.
    QPushButton* PlaySavedButton;
    QPushButton* Button7;
    QPushButton* BitBtn6;
    QTimer* Timer1;
    std::unique_ptr<TDialogs> Dialogs;

    // Project state, the slideshow's frames and the playback flag. The frames are prepared at
    // the size the preview shows them (SlideshowFrameSize), so what they hold stays small
    // whatever the output size; the save and the output preview make their frames from the
    // pictures, a few at a time, and keep none.
    TAnimationProject Project;
    TFramePreparation Frames;
    // The output size the slideshow's frames were prepared for.
    QSize SlideshowOutput;
    bool StopRequested = false;
    // The choices of the options dialog; the size, speed and quality come from the form, the
    // frames' own delays from the project.
    TAnimationSettings Options;
    QString ScratchFolder;
    // Told the index of every frame the preview shows; tests time the frames with it.
    std::function<void(int)> OnPreviewFrame;
    // Plays GIFs in the preview area: opened ones, the output preview and the saved file.
    TGifPlayer* Player;
    // The file the last save wrote; empty before.
    QString LastSavedPath;
    // The pictures whose reader warned of damage it read past, with what it said: their list
    // entries carry a warning mark with it.
    std::map<std::string, std::string> DamagedPictures;
    // What the list entry of each video clip shows after its path: its length, size and the
    // frames its range gives (ClipSummaryText), by path.
    std::map<std::string, QString> ClipSummaries;

    // Plays a GIF file in the preview area and tells its frame count, size, loops and file size
    // on the status line; the preview button reads "stop" while it plays. A running slideshow
    // ends. A file that cannot be read fails with its reason.
    void OpenGif(const QString& path);
    // Ends a GIF playing in the preview area, if one does.
    void StopPlayer();

    // Handlers.
    void FormCreate();
    void FormClick();
    void Panel1Click();
    void Image1Click();
    void BitBtn9Click();
    void Image4Click();
    void Image3Click();
    void Button1Click();
    // Adds pictures as the add command does: each checked, those that cannot be read named in
    // one message, the first picture's size and aspect taken again. Folders give their pictures
    // (.bmp, .jpg, .jpeg, .png, .gif) in name order.
    void AddPictures(const QStringList& chosen);
    // Files and folders dropped on the list or the window.
    void FilesDropped(const QStringList& paths);
    // Selected items dragged to stand before `before`.
    void ListBox1Drop(int before);
    // The settings dialog; what it gives is remembered and takes effect (the language at the
    // next start).
    void SettingsButtonClick();
    // The space bar: the focused button is pressed (once per key press), elsewhere the preview
    // starts or stops.
    void SpaceKey();
    void BitBtn4Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void ListBox1Click();
    void Edit3KeyUp();
    // The size not ticked follows the ticked one by the first picture's aspect ratio.
    void FollowGivenSize();
    void BitBtn6Click();
    // Fails with the reason when the size fields do not hold sizes from 1 to 65535.
    void CheckSizeFields();
    // Why a size field refused a key: its range, shown beside the field.
    QString SizeRangeText(const QLineEdit* field) const;
    void ShowSizeRange(QLineEdit* field);
    // The reason a size field last gave for refusing a key (empty while none was refused).
    QString SizeRangeShown;
    // Prepares the slideshow's frames (Frames) from the list at SlideshowFrameSize, with the
    // progress bar and the cancel control.
    void Button7Click();
    // The output size of the size fields, made smaller (keeping its proportions) to the
    // preview's size in device pixels when it does not fit there: the size the slideshow's
    // frames are shown at. Fails as the preparation does when a field holds no size.
    QSize SlideshowFrameSize() const;
    void BitBtn7Click();
    void Timer1Timer();
    // The output preview: the animation made from the pictures and encoded in memory exactly as
    // the save writes it (WritePicturesAsGif), and played from there, with the size the file will
    // have.
    void PreviewOutput();
    // Writes the animation as the save would, from the pictures as the list holds them now, with
    // the progress bar and the cancel control; `write` is given the progress of the frames
    // written and of a preparation that comes first (see SavePicturesAsGif). The status line says
    // `running` meanwhile. False when the user cancelled: the status line then says `cancelled`
    // and nothing else changed; a failure puts back what the status line said before.
    bool RunOutputWork(const QString& running, const QString& cancelled,
                       const std::function<void(const TSaveProgress&, const TPreparationProgress&)>& write);
    void PlaySavedClick();
    // Asks the running work to stop: it ends at its next progress step, leaving no partial file
    // and the frames of a preparation dropped. Esc does the same while work runs.
    void CancelClick();
    // Asks for the delay of the picture in list row `row`, or for a video clip its range and
    // rate.
    void ListBox1DoubleClick(int row);

    // Everything a save uses, as the window shows it now: the options, the speed, the quality,
    // the pictures' own delays and the size fields (when they hold numbers).
    TAnimationSettings CurrentSettings() const;
    // CurrentSettings with the delays of the slideshow's frames in place of the pictures' (a GIF
    // picture gives several frames, which keep their own delays unless given another).
    TAnimationSettings SlideshowSettings() const;

    // Runs a handler and shows any failure in the error box; the application goes on.
    void Guarded(const std::function<void()>& handler);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormClose();
    void BuildControls();
    void BuildShortcuts();
    // Gives every control its accessible name and description, and the tab order.
    void DescribeControls();
    void LayoutControls();
    // Puts the controls whose place depends only on the layout where the designed or the
    // compact layout has them.
    void PlaceControls(bool compact);
    // The quality chosen in QualityBox.
    TOutputQuality Quality() const;
    void SyncList();
    // Reads a video clip's headers for what its list entry shows (ClipSummaries).
    void DescribeClip(const std::string& path);
    // Gives the list entries of damaged pictures their warning mark and text.
    void MarkDamagedPictures();
    // Takes the warnings the readers gave since the last call: each damaged picture is marked in
    // the list, and the status line says which was damaged and how.
    void ShowPictureWarnings();
    void ReadSelection();
    void ApplyCommandStates();
    // Shows a picture in the preview area, at the size of a picture of `standsFor` when given.
    void ShowBitmap(const TBitmap& bitmap, QSize standsFor = {});
    // The output size in the size fields, read as the preparation reads them.
    QSize OutputSize() const;
    // The player's playback has come to its end by itself.
    void PlayerEnded();
    // The current picture in the preview area, or the empty state when the list is empty.
    void ShowCurrent();
    // The status line for a still picture shown in the preview: its size, and its path as a tip.
    void ShowPictureStatus(const std::string& path, int width, int height);
    // Moves the progress bar and lets the window repaint and take a cancel; a position past 0
    // after a cancel was asked for ends the work with EAbort.
    void SetProgress(int position);
    // Long work the user may cancel, for as long as the object lives (see windows.cpp).
    class TCancellableWork;
    void WaitForTimer();

    TForm2* AboutWindow = nullptr;
    TForm3* HelpWindow = nullptr;
    // Keys pressed in the width field and not yet released there.
    QSet<int> Edit3KeysDown;
    // The width text whose conversion error was last shown.
    QString Edit3ReportedText;
    // Preparing or saving: the frames are in use and the window does not close.
    bool Busy = false;
    // Pieces of cancellable work running (they may nest), whether a cancel was asked for, and
    // whether the window closes once the work has ended.
    int CancellableWork = 0;
    bool CancelRequested = false;
    bool CloseWhenIdle = false;
};

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    TImage* Image1;
    QTimer* Timer1;

    void Timer1Timer();
    void Image1Click();

signals:
    // The splash wait is over: the timer ran out or the picture was clicked.
    void SplashEnded();
};

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;

    // The help text, line by line: the steps, the features and the keys.
    static QStringList HelpLines();
};

// Shows the about window as splash screen until its timer runs out or its picture is clicked,
// then hides it. The wait is a nested event loop, so the splash paints and takes clicks.
void RunSplash(TForm2& splash);

} // namespace animora
