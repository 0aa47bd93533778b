// The application driven through its real windows on the offscreen platform, plus the
// widget-free project rules and the command line run as a program.
#include "gifcheck.h"

#include "animora/version.h"
#include "app/animationsettings.h"
#include "app/cli.h"
#include "app/folders.h"
#include "app/languages.h"
#include "app/options.h"
#include "app/player.h"
#include "app/prepare.h"
#include "app/project.h"
#include "app/qtbitmap.h"
#include "app/qtthreads.h"
#include "app/save.h"
#include "app/settings.h"
#include "app/windows.h"
#include "gif/animationstream.h"
#include "gif/document.h"
#include "gif/playback.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/streams.h"
#include "support/gifbuilder.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/wait.h>

using namespace animora;

namespace {

// Answers the dialogs from queues and records errors and beeps.
class TFakeDialogs : public TDialogs {
public:
    std::deque<std::optional<QStringList>> OpenAnswers;
    std::deque<std::optional<QString>> SaveAnswers;
    QStringList Errors;
    int Beeps = 0;

    std::optional<QStringList> OpenPictures(QWidget*) override
    {
        if (OpenAnswers.empty())
            return std::nullopt;
        auto answer = OpenAnswers.front();
        OpenAnswers.pop_front();
        return answer;
    }
    std::optional<QString> SaveGif(QWidget*) override
    {
        if (SaveAnswers.empty())
            return std::nullopt;
        auto answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
    void ShowError(QWidget*, const QString& message) override { Errors << message; }
    void Beep() override { ++Beeps; }

    // Works the output options of the settings dialog; without it the dialog counts as cancelled.
    std::function<bool(TAnimationSettings&)> OptionsAnswer;
    std::deque<std::optional<int>> DelayAnswers;
    bool EditSettings(QWidget*, TPreferences&, TAnimationSettings& settings) override
    {
        return OptionsAnswer && OptionsAnswer(settings);
    }
    std::optional<int> AskFrameDelay(QWidget*, const QString&, int) override
    {
        if (DelayAnswers.empty())
            return std::nullopt;
        auto answer = DelayAnswers.front();
        DelayAnswers.pop_front();
        return answer;
    }
};

QString TempFolder()
{
    static int n = 0;
    const QString folder = QString::fromStdString(testsupport::TempDir()) + QStringLiteral("/case%1").arg(++n);
    QDir().mkpath(folder);
    return folder;
}

// A picture of the given size in a distinct colour per `seed`, with a bright diagonal.
QImage TestPicture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 255 / std::max(1, width - 1) + seed * 60) % 256,
                                (y * 255 / std::max(1, height - 1) + seed * 90) % 256, (seed * 70) % 256));
    return image;
}

QString WritePicture(const QString& folder, const QString& name, int width, int height, int seed = 0)
{
    const QString path = folder + "/" + name;
    const QString suffix = QFileInfo(name).suffix().toLower();
    const char* format = suffix == "bmp" ? "BMP" : "JPG";
    if (!TestPicture(width, height, seed).save(path, format, 95))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The SHA-256 of the standard output StandardQualityKeepsItsBytes makes.
#define STANDARD_PIN "fd501c580a570f7041e98b59fdfdf42f1dce1de6718a5c1740197908532bd391"

QString Sample(const char* name)
{
    return QStringLiteral(ANIMORA_SAMPLES "/") + QString::fromUtf8(name);
}

std::vector<std::uint8_t> ReadBytes(const QString& path)
{
    return testsupport::ReadFile(path.toStdString());
}

// Runs `body` and reports the exception it throws as "Type: message".
template <typename Body>
QString ThrownBy(Body&& body)
{
    try {
        body();
    } catch (const EConvertError& e) {
        return "EConvertError: " + QString::fromUtf8(e.what());
    } catch (const Exception& e) {
        return "Exception: " + QString::fromUtf8(e.what());
    }
    return QStringLiteral("nothing thrown");
}

struct TWindowFixture {
    TFakeDialogs* Dialogs = new TFakeDialogs;
    TForm1 Form{std::unique_ptr<TDialogs>(Dialogs)};

    void Add(const QStringList& paths)
    {
        Dialogs->OpenAnswers.push_back(paths);
        QTest::mouseClick(Form.Button1, Qt::LeftButton);
    }
    QStringList ListItems() const
    {
        QStringList items;
        for (int i = 0; i < Form.ListBox1->count(); ++i)
            items << Form.ListBox1->item(i)->text();
        return items;
    }
    void ClickItem(int row)
    {
        const QRect r = Form.ListBox1->visualItemRect(Form.ListBox1->item(row));
        QTest::mouseClick(Form.ListBox1->viewport(), Qt::LeftButton, {}, r.center());
    }
    void DoubleClickItem(int row)
    {
        const QRect r = Form.ListBox1->visualItemRect(Form.ListBox1->item(row));
        QTest::mouseClick(Form.ListBox1->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(Form.ListBox1->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Saves through the save button's handler to `path`.
    void Save(const QString& path)
    {
        Dialogs->SaveAnswers.push_back(path);
        Form.Guarded([&] { Form.BitBtn6Click(); });
    }
};

// Runs the program with `arguments` (already quoted for the shell); stderr joins stdout.
int RunAnimora(const std::string& arguments, std::string* output = nullptr)
{
    return testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " " + arguments + " 2>&1", output);
}

std::string Quoted(const QString& text)
{
    return "'" + text.toStdString() + "'";
}

// Runs the program on a terminal (a pseudo-terminal for its stdin, stdout and stderr) and
// returns what the terminal received, with the exit status in `status`.
std::string RunOnTerminal(const std::vector<std::string>& arguments, int* status)
{
    std::vector<std::string> all = {ANIMORA_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int terminal = -1;
    struct winsize size {};
    size.ws_col = 100;
    size.ws_row = 30;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) {
        *status = -2; // no pseudo-terminal to be had
        return std::string();
    }
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the program has ended and the terminal closed
    }
    ::close(terminal);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return received;
}

// Checks a written animation against everything the save promises.
void CheckAnimation(const QString& path, int frames, int width, int height, int delay)
{
    const TWrittenGif gif = WalkGif(ReadBytes(path));
    QVERIFY2(gif.Problem.isEmpty(), qPrintable(gif.Problem));
    QCOMPARE(QString::fromStdString(gif.Signature), QStringLiteral("GIF89a"));
    QCOMPARE(gif.ScreenWidth, width);
    QCOMPARE(gif.ScreenHeight, height);
    QCOMPARE(gif.ScreenFlags, 0x77);
    QCOMPARE(int(gif.Frames.size()), frames);
    for (const TWrittenFrameBlocks& f : gif.Frames) {
        QVERIFY(f.LoopExtensionFirst);
        QCOMPARE(f.Delay, delay);
        QCOMPARE(f.Left, 0);
        QCOMPARE(f.Top, 0);
        QCOMPARE(f.Width, width);
        QCOMPARE(f.Height, height);
        QCOMPARE(f.DescriptorFlags, 0x87);
        QCOMPARE(f.LocalTableEntries, 256);
    }
    QVERIFY(gif.TrailerLast);
}

// The names of the threads of this process, as the kernel lists them.
QStringList ThreadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString());
    }
    return names;
}

// Our threads: those of Qt's global pool ("Thread (pooled)", which Qt starts for smooth
// scaling and retires after half a minute idle) come and go at the pool's own pace.
int ThreadCount()
{
    const QStringList names = ThreadNames();
    return int(names.size() - names.count(QStringLiteral("Thread (pooled)")));
}

// A progress line of the command line ("1/2 PICTURE" at the start of a line), told apart from
// the same figures inside a path: the tests' folders may hold "1/2" in their names.
QRegularExpression ProgressLine(int done, int count)
{
    return QRegularExpression(QStringLiteral("(^|\\n)%1/%2 ").arg(done).arg(count));
}

// What a check that no thread is left prints when it fails: the count before and now.
QString ThreadsLeftText(int before)
{
    return QStringLiteral("threads before: %1, now: %2 (%3)")
        .arg(before)
        .arg(ThreadCount())
        .arg(ThreadNames().join(QStringLiteral(", ")));
}

// The thread count once the threads of earlier work have ended: it has stayed the same for a
// fifth of a second (or five seconds have passed). A count taken while the last case's workers
// are still ending would be too high, and the test's later wait for it would never end. The
// checks after the work ask for at most this count, since such a thread may still end meanwhile.
int SettledThreadCount()
{
    QElapsedTimer clock;
    clock.start();
    int count = ThreadCount();
    for (int steady = 0; steady < 20 && clock.elapsed() < 5000; ++steady) {
        QTest::qWait(10);
        const int now = ThreadCount();
        if (now != count) {
            count = now;
            steady = -1;
        }
    }
    return count;
}

// A 4 x 2 animation that shows the disposal and transparency a player must honour:
//   frame 0: all red, kept;
//   frame 1: left half green, right half transparent (red shows through), then the background
//            is restored over the whole frame;
//   frame 2: a 2 x 2 blue frame over the right half; the left half is background again.
// It loops without end, 5 hundredths of a second per frame.
QString WriteDisposalGif(const QString& folder)
{
    using testsupport::Rgb;
    const std::vector<Rgb> table = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    const auto bytes = testsupport::GifBuilder()
                           .Header(4, 2, table)
                           .Loop(0)
                           .GraphicControl(5, -1, 1)
                           .Frame(0, 0, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0})
                           .GraphicControl(5, 3, 2)
                           .Frame(0, 0, 4, 2, {1, 1, 3, 3, 1, 1, 3, 3})
                           .GraphicControl(5, -1, 1)
                           .Frame(2, 0, 2, 2, {2, 2, 2, 2})
                           .Trailer()
                           .Bytes();
    const QString path = folder + QStringLiteral("/disposal.gif");
    testsupport::WriteFile(path.toStdString(), bytes);
    return path;
}

// Records the frames a window's player shows: their indexes and the left and right pixels.
struct TShownFrames {
    std::vector<int> Indexes;
    std::vector<std::pair<QRgb, QRgb>> Corners;
    std::vector<QImage> Pictures;

    void Watch(TGifPlayer* player)
    {
        QObject::connect(player, &TGifPlayer::FrameShown, player, [this](int index, const QImage& picture) {
            Indexes.push_back(index);
            Corners.emplace_back(picture.pixel(0, 0), picture.pixel(picture.width() - 1, 0));
            Pictures.push_back(picture);
        });
    }
};

} // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The window's remembered settings live in a folder of the test's own.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TempFolder());
        InstallQtTextRenderer();
        InitializeGIFModule();
    }

    // Every test starts from the program's defaults: what one test's window remembers (its
    // options, its quality) must not change the next one's.
    void init() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TempFolder()); }

    // ---- project rules without widgets ----

    void RoundingAndAspect()
    {
        QCOMPARE(RoundHalfEven(12.5L), 12);
        QCOMPARE(RoundHalfEven(2.5L), 2);
        QCOMPARE(RoundHalfEven(3.5L), 4);
        QCOMPARE(RoundHalfEven(426.67L), 427);
        QCOMPARE(AspectFromSize(640, 480), 13333);
        QCOMPARE(AspectFromSize(480, 640), 7500);
        QCOMPARE(HeightForWidth(320, 13333), 240);
        QCOMPARE(HeightForWidth(320, 7500), 427);
        QCOMPARE(HeightForWidth(100, 13333), 75);
        QCOMPARE(PhotoSizeText(640, 480), std::string("Photo size:  640 x 480 pixels"));
        const std::pair<int, int> steps[] = {{3, 33}, {8, 12}, {40, 2}, {200, 0}, {1, 100}};
        for (auto [count, step] : steps)
            QCOMPARE(TFramePreparation::ProgressStep(count), step);
    }

    void SizeFieldsAreDecimalIntegers()
    {
        QCOMPARE(StrToInt(" 320 "), 320);
        QCOMPARE(StrToInt("-5"), -5);
        for (const char* bad : {"", "abc", "12a", "1e3", "99999999999"})
            QCOMPARE(ThrownBy([&] { StrToInt(bad); }),
                     QStringLiteral("EConvertError: '%1' is not a valid integer value").arg(bad));
    }

    void DeleteMoveAndClearRules()
    {
        TAnimationProject p;
        p.AddPaths({"a", "b", "c", "d"});
        // Commands act only when they can: nothing is selected yet, so nothing can be deleted.
        QVERIFY(!p.Commands().Delete && !p.Commands().MoveUp && !p.Commands().MoveDown);
        QVERIFY(p.Commands().Clear && p.Commands().Preview && p.Commands().Save);

        // Deleting the last item while it is current selects the new last item.
        p.SetSelection(3, {false, false, false, true});
        p.DeleteSelected();
        QCOMPARE(p.Paths(), (std::vector<std::string>{"a", "b", "c"}));
        QCOMPARE(p.Current(), 2);
        QCOMPARE(p.Selection(), (std::vector<bool>{false, false, true}));

        // Moving the second item up makes it first and disables move up.
        p.Select(1, {false, true, false});
        QVERIFY(p.MoveUp());
        QCOMPARE(p.Paths(), (std::vector<std::string>{"b", "a", "c"}));
        QCOMPARE(p.Current(), 0);
        QVERIFY(!p.Commands().MoveUp);
        QVERIFY(p.Commands().MoveDown);
        QVERIFY(!p.MoveUp()); // the first item does not move up

        // Moving the next-to-last item down makes it last and disables move down.
        p.Select(1, {false, true, false});
        QVERIFY(p.MoveDown());
        QCOMPARE(p.Paths(), (std::vector<std::string>{"b", "c", "a"}));
        QVERIFY(!p.Commands().MoveDown);
        QVERIFY(p.Commands().MoveUp);
        QVERIFY(!p.MoveDown()); // the last item does not move down

        // Moves act only on a single selection, and are offered only then.
        p.SetSelection(1, {true, true, false});
        QVERIFY(!p.MoveUp());
        QVERIFY(!p.MoveDown());
        QVERIFY(!p.Commands().MoveUp && !p.Commands().MoveDown && p.Commands().Delete);

        // Deleting the only item leaves nothing current and nothing but adding to do.
        p.Clear();
        p.AddPaths({"x"});
        p.SetSelection(0, {true});
        QVERIFY(!p.Commands().MoveUp && !p.Commands().MoveDown);
        p.DeleteSelected();
        QCOMPARE(p.Count(), 0);
        QCOMPARE(p.Current(), -1);
        QVERIFY(p.Commands() == TCommandStates{});
        p.AddPaths({"y", "z"});
        p.Clear();
        QVERIFY(p.Commands() == TCommandStates{});
    }

    void DraggedItemsTakeTheirDelaysAlong()
    {
        // Items dragged to another place keep their own delays, however many move, and the same
        // picture listed twice is two items with a delay each.
        struct Case {
            const char* Name;
            std::vector<std::string> Paths;
            std::vector<int> Delays;
            std::vector<bool> Selected;
            int Before;
            bool Changes;
            std::vector<std::string> PathsAfter;
            std::vector<int> DelaysAfter;
        };
        const std::vector<std::string> abcd = {"a", "b", "c", "d"};
        const std::vector<int> delays = {100, 200, 300, 400};
        const Case cases[] = {
            {"one to the end",
             abcd,
             delays,
             {false, true, false, false},
             4,
             true,
             {"a", "c", "d", "b"},
             {100, 300, 400, 200}},
            {"one to the front",
             abcd,
             delays,
             {false, false, true, false},
             0,
             true,
             {"c", "a", "b", "d"},
             {300, 100, 200, 400}},
            {"two apart, before the last",
             abcd,
             delays,
             {true, false, true, false},
             3,
             true,
             {"b", "a", "c", "d"},
             {200, 100, 300, 400}},
            {"onto its own place", abcd, delays, {false, true, false, false}, 2, false, abcd, delays},
            {"the same picture twice", {"a", "a"}, {100, -1}, {true, false}, 2, true, {"a", "a"}, {-1, 100}},
        };
        for (const Case& c : cases) {
            TAnimationProject p;
            p.AddPaths(c.Paths);
            for (int i = 0; i < p.Count(); ++i)
                p.SetDelay(i, c.Delays[std::size_t(i)]);
            p.Select(-1, c.Selected);
            QVERIFY2(p.MoveSelectedTo(c.Before) == c.Changes, c.Name);
            QVERIFY2(p.Paths() == c.PathsAfter, c.Name);
            QVERIFY2(p.Delays() == c.DelaysAfter, c.Name);
        }
    }

    // ---- the main window ----

    void MainWindowStartsAsLaidOut()
    {
        TWindowFixture w;
        TForm1& f = w.Form;
        // The title names the version of the project's one definition.
        QCOMPARE(f.windowTitle(), QStringLiteral("Animora ") + QLatin1String(animora::Version));
        QCOMPARE(f.size(), QSize(792, 543));
        QVERIFY(f.Button1->isEnabled());
        for (QPushButton* b : {f.BitBtn4, f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn7, f.BitBtn8})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QCOMPARE(f.BitBtn8->text(), QStringLiteral("储存(&S)"));
        QCOMPARE(f.Edit3->text(), QStringLiteral("320"));
        QCOMPARE(f.Edit4->text(), QStringLiteral("240"));
        QVERIFY(f.CheckBox1->isChecked());
        QVERIFY(!f.CheckBox2->isChecked());
        QCOMPARE(f.TrackBar1->minimum(), 1);
        QCOMPARE(f.TrackBar1->maximum(), 7);
        QCOMPARE(f.TrackBar1->value(), 4);
        QCOMPARE(f.Label4->text(), QStringLiteral("0"));
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral(" 输入图片尺寸："));
        QVERIFY(f.StatusBar1->PanelText(2).contains("2026"));
        QVERIFY(f.StopRequested);
        // The preview fills its box; the idle progress bar is hidden rather than an empty strip.
        QCOMPARE(f.Image1->size(), f.ScrollBox1->contentsRect().size());
        QCOMPARE(f.Image1->Picture().size(), QSize(409, 306));
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(!f.ProgressBar1->isVisibleTo(&f));
        QVERIFY(w.Dialogs->Errors.isEmpty());
        // Position 1 is the shortest delay: "fast" at the left end, "slow" at the right.
        QCOMPARE(f.Label9->text(), QStringLiteral("快"));
        QCOMPARE(f.Label10->text(), QStringLiteral("慢"));
        QVERIFY(f.Label9->x() < f.Label10->x());
        // Scratch files live below the user's cache folder.
        QVERIFY(f.ScratchFolder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        QVERIFY(QFileInfo(f.ScratchFolder).isDir());
    }

    void AddingPicturesSetsAspectHeightAndStatus()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        // Typing in the width field before any picture was added changes nothing.
        f.Edit3->clear();
        QTest::keyClicks(f.Edit3, "100");
        QCOMPARE(f.Edit4->text(), QStringLiteral("240"));
        f.Edit3->setText("320");

        w.Add({WritePicture(dir, "wide.bmp", 640, 480)});
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(f.Project.AspectTenThousandths, 13333);
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral("Photo size:  640 x 480 pixels"));
        QCOMPARE(f.Edit4->text(), QStringLiteral("240"));
        QCOMPARE(f.Label4->text(), QStringLiteral("1"));
        QCOMPARE(f.Image1->Picture().size(), QSize(640, 480));
        for (QPushButton* b : {f.BitBtn3, f.BitBtn7, f.BitBtn8})
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        for (QPushButton* b : {f.BitBtn4, f.BitBtn1, f.BitBtn2}) // nothing is selected yet
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));

        f.Edit3->clear();
        QTest::keyClicks(f.Edit3, "100");
        QCOMPARE(f.Edit4->text(), QStringLiteral("75"));

        // Adding later recomputes the aspect from the list's first item, not from the new paths.
        f.Edit3->setText("320");
        w.Add({WritePicture(dir, "tall.jpg", 480, 640)});
        QCOMPARE(f.Project.AspectTenThousandths, 13333);
        QCOMPARE(w.ListItems().size(), 2);

        // A tall first picture: 7500 and the height 427 for the width 320.
        TWindowFixture tall;
        tall.Add({dir + "/tall.jpg", dir + "/wide.bmp"});
        QCOMPARE(tall.Form.Project.AspectTenThousandths, 7500);
        QCOMPARE(tall.Form.Edit4->text(), QStringLiteral("427"));

        // A width that is not a number: the conversion error, and the height stays.
        TWindowFixture bad;
        bad.Form.Edit3->setText("3x0");
        bad.Add({dir + "/wide.bmp"});
        QCOMPARE(bad.Dialogs->Errors, QStringList{"'3x0' is not a valid integer value"});
        QCOMPARE(bad.Form.Edit4->text(), QStringLiteral("240"));

        // A cancelled dialog changes nothing.
        TWindowFixture cancelled;
        cancelled.Dialogs->OpenAnswers.push_back(std::nullopt);
        QTest::mouseClick(cancelled.Form.Button1, Qt::LeftButton);
        QCOMPARE(cancelled.Form.ListBox1->count(), 0);
        QVERIFY(!cancelled.Form.BitBtn7->isEnabled());
    }

    void ListCommandsThroughTheWindow()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        const QString a = WritePicture(dir, "a.bmp", 40, 30, 1), b = WritePicture(dir, "b.bmp", 40, 30, 2),
                      c = WritePicture(dir, "c.bmp", 40, 30, 3);
        w.Add({a, b, c});
        w.ClickItem(1);
        QVERIFY(f.BitBtn1->isEnabled() && f.BitBtn2->isEnabled());
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QCOMPARE(w.ListItems(), (QStringList{b, a, c}));
        QVERIFY(!f.BitBtn1->isEnabled());
        QCOMPARE(f.ListBox1->currentRow(), 0);

        w.ClickItem(2);
        QVERIFY(!f.BitBtn2->isEnabled());
        QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
        QCOMPARE(w.ListItems(), (QStringList{b, a}));
        QCOMPARE(f.ListBox1->currentRow(), 1);
        QVERIFY(f.ListBox1->item(1)->isSelected());
        QCOMPARE(f.Label4->text(), QStringLiteral("2"));

        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        QCOMPARE(f.ListBox1->count(), 0);
        QCOMPARE(f.Label4->text(), QStringLiteral("0"));
        QVERIFY(w.Dialogs->Errors.isEmpty());
    }

    void SelectingShowsThePictureByContent()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        // A JPEG with a mixed-case extension and a JPEG named .bmp are both read by content.
        const QString mixed = WritePicture(dir, "photo.jpg", 64, 48, 1);
        QFile::rename(mixed, dir + "/photo.Jpg");
        const QString disguised = dir + "/really-a-jpeg.bmp";
        QFile::copy(dir + "/photo.Jpg", disguised);
        w.Add({dir + "/photo.Jpg", disguised});
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(w.Form.StatusBar1->PanelText(1), QStringLiteral("Photo size:  64 x 48 pixels"));
        w.ClickItem(1);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(w.Form.Image1->Picture().size(), QSize(64, 48));
        QVERIFY(w.Form.StopRequested);

        // The open dialog's filter reads plainly and matches upper- and mixed-case extensions:
        // the folder is listed with the dialog's own filter flags.
        QCOMPARE(OpenPicturesFilterText(),
                 QStringLiteral("Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.mp4 *.m4v *.mov *.mkv *.webm *.avi)"));
        QFileDialog dialog;
        ConfigureOpenPicturesDialog(dialog);
        const QString listed = TempFolder();
        for (const char* name : {"a.bmp", "B.BMP", "c.jpg", "D.JPG", "e.Jpeg", "f.png", "G.Gif", "h.tif", "i.txt"})
            testsupport::WriteFile((listed + "/" + name).toStdString(), {1});
        const QStringList patterns = OpenPicturesFilterText().section('(', 1).chopped(1).split(' ');
        QCOMPARE(QDir(listed).entryList(patterns, dialog.filter() & QDir::Files, QDir::Name | QDir::IgnoreCase),
                 (QStringList{"a.bmp", "B.BMP", "c.jpg", "D.JPG", "e.Jpeg", "f.png", "G.Gif"}));
    }

    void HelpAboutAndDecorativePictures()
    {
        TWindowFixture w;
        TForm2 about;
        TForm3 help;
        w.Form.SetCompanions(&about, &help);
        QTest::mouseClick(w.Form.BitBtn9, Qt::LeftButton);
        QVERIFY(help.isVisible());
        QCOMPARE(help.windowTitle(), QStringLiteral("帮助"));
        const QStringList lines = TForm3::HelpLines();
        QCOMPARE(lines.size(), 39);
        QCOMPARE(lines[0], QStringLiteral("Animora ") + QLatin1String(animora::Version));
        QCOMPARE(lines[3], QStringLiteral("\u3000\u3000"));
        // The size step tells which side the ticked box gives.
        QVERIFY(lines[8].contains(QStringLiteral("“宽”或“高”")));
        QCOMPARE(lines[13], QStringLiteral("  功能："));
        QCOMPARE(lines[22], QStringLiteral("  快捷键："));
        QCOMPARE(lines[29], QStringLiteral("  备注："));
        QVERIFY(lines[34].startsWith(QStringLiteral("\u3000\u3000")));
        QCOMPARE(lines[38], QStringLiteral("\u3000"));
        // A click in the text leaves the window open, so that it can be read and copied; Esc
        // closes it.
        QTest::mouseClick(help.Memo1->viewport(), Qt::LeftButton);
        QVERIFY(help.isVisible());
        help.close();
        QVERIFY(!help.isVisible());

        QTest::mouseClick(w.Form.Image1, Qt::LeftButton);
        QVERIFY(about.isVisible());
        QTest::mouseClick(about.Image1, Qt::LeftButton);
        QVERIFY(!about.isVisible());

        QVERIFY(w.Form.Image4->isVisibleTo(&w.Form) && !w.Form.Image3->isVisibleTo(&w.Form));
        QTest::mouseClick(w.Form.Image4, Qt::LeftButton);
        QVERIFY(!w.Form.Image4->isVisibleTo(&w.Form) && w.Form.Image3->isVisibleTo(&w.Form));
        QTest::mouseClick(w.Form.Image3, Qt::LeftButton);
        QVERIFY(w.Form.Image4->isVisibleTo(&w.Form) && !w.Form.Image3->isVisibleTo(&w.Form));
    }

    void SplashEndsAfterItsSecondOrOnAClick()
    {
        {
            TForm2 splash;
            QElapsedTimer clock;
            clock.start();
            RunSplash(splash);
            QVERIFY2(clock.elapsed() >= 950 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!splash.isVisible());
            QVERIFY(!splash.Timer1->isActive());
        }
        {
            TForm2 splash;
            QTimer::singleShot(100, &splash, [&] { QTest::mouseClick(splash.Image1, Qt::LeftButton); });
            QElapsedTimer clock;
            clock.start();
            RunSplash(splash);
            QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // ---- preparation ----

    void PreparationStretchesAndReportsProgress()
    {
        const QString dir = TempFolder();
        TFramePreparation prep;
        std::vector<int> positions;
        const QString small = WritePicture(dir, "small.bmp", 100, 50, 1);
        prep.Prepare({small.toStdString(), Sample("1-dawn.jpg").toStdString(), Sample("2-sunrise.bmp").toStdString()},
                     "320", "240", [&](int position, int) { positions.push_back(position); });
        QCOMPARE(positions, (std::vector<int>{33, 66, 99, 100, 0}));
        QCOMPARE(prep.PreparedCount, 3);

        // With more than 200 pictures the step rounds to 0, and with more than 100 to 1: the bar
        // still moves with every picture or two, and reaches the end only at the end.
        for (int count : {150, 250}) {
            const std::vector<std::string> many(std::size_t(count), small.toStdString());
            TFramePreparation lots;
            std::vector<int> moves;
            lots.Prepare(
                many, "8", "6", [&](int position, int) { moves.push_back(position); }, TOutputQuality::Standard,
                TFitMode::Stretch, 2);
            QCOMPARE(int(moves.size()), count + 2);
            QCOMPARE(moves[std::size_t(count / 2 - 1)], 50);
            QCOMPARE(moves[std::size_t(count - 2)], 99);
            QCOMPARE(moves[std::size_t(count - 1)], 100);
            QVERIFY(std::is_sorted(moves.begin(), moves.end() - 1));
        }
        for (const auto& frame : prep.PreparedFrames) {
            QCOMPARE(frame->Width(), 320);
            QCOMPARE(frame->Height(), 240);
            QCOMPARE(frame->PixelFormat(), TPixelFormat::pf24bit);
        }
        // The 100 x 50 picture fills all 320 x 240 pixels: its corners show its corner colours.
        const QImage shown = BitmapToQImage(*prep.PreparedFrames[0]);
        const QImage source = TestPicture(100, 50, 1);
        for (QPoint corner : {QPoint(0, 0), QPoint(319, 239), QPoint(0, 239), QPoint(319, 0)}) {
            const QRgb got = shown.pixel(corner);
            const QRgb want = source.pixel(corner.x() * 99 / 319, corner.y() * 49 / 239);
            QVERIFY2(std::abs(qRed(got) - qRed(want)) < 12 && std::abs(qGreen(got) - qGreen(want)) < 12,
                     qPrintable(QStringLiteral("corner %1,%2: got %3, want %4")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(got, 0, 16)
                                    .arg(want, 0, 16)));
        }
        QVERIFY(prep.Matches(
            {small.toStdString(), Sample("1-dawn.jpg").toStdString(), Sample("2-sunrise.bmp").toStdString()}, "320",
            "240"));

        TFramePreparation empty;
        empty.Prepare({}, "320", "240");
        QCOMPARE(empty.PreparedCount, 0);
        QVERIFY(empty.PreparedFrames.empty());
    }

    void BigJpegsDecodeAtAReducedScale()
    {
        const QString dir = TempFolder();
        const QString big = WritePicture(dir, "big.jpg", 1600, 1200, 2);
        const auto reduced = DecodePicture(big.toStdString(), 320, 240);
        QCOMPARE(QSize(reduced->Width(), reduced->Height()), QSize(400, 300)); // one quarter still covers 320 x 240
        const auto full = DecodePicture(big.toStdString());
        QCOMPARE(QSize(full->Width(), full->Height()), QSize(1600, 1200));
        const auto needsHalf = DecodePicture(big.toStdString(), 700, 500);
        QCOMPARE(QSize(needsHalf->Width(), needsHalf->Height()), QSize(800, 600));
    }

    void FailedPreparationLeavesNothingStale()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        const QString good = WritePicture(dir, "good.bmp", 64, 48, 1);
        const QString broken = dir + "/broken.jpg";
        QFile file(broken);
        file.open(QIODevice::WriteOnly);
        file.write("\xFF\xD8\xFF\xE0 this is not really a JPEG");
        file.close();
        w.Add({good});
        f.Project.AddPaths({broken.toStdString()});
        f.Guarded([&] { f.Button7Click(); });
        QCOMPARE(w.Dialogs->Errors, QStringList{"Cannot read \"" + broken + "\": Premature end of JPEG file"});
        QCOMPARE(f.Frames.PreparedCount, 0);
        QVERIFY(f.Frames.PreparedFrames.empty());
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!f.Frames.Matches(f.Project.Paths(), "320", "240"));

        // A size field that is not a number fails before anything is decoded.
        TFramePreparation prep;
        prep.Prepare({good.toStdString()}, "320", "240");
        QCOMPARE(ThrownBy([&] { prep.Prepare({good.toStdString()}, "wide", "240"); }),
                 QStringLiteral("EConvertError: 'wide' is not a valid integer value"));
        QCOMPARE(prep.PreparedCount, 1);
        QCOMPARE(int(prep.PreparedFrames.size()), 1);
    }

    // ---- preview ----

    void PreviewDelaysFramesAndStopsOnSecondClick()
    {
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("2-sunrise.bmp"), Sample("4-day.bmp")});
        f.TrackBar1->setValue(1);
        std::vector<qint64> shownAt;
        std::vector<int> order;
        QElapsedTimer clock;
        clock.start();
        f.OnPreviewFrame = [&](int i) {
            shownAt.push_back(clock.elapsed());
            order.push_back(i);
            QCOMPARE(f.BitBtn7->text(), QStringLiteral("停止(&P)"));
            if (order.size() == 2)
                f.TrackBar1->setValue(2); // from this frame on, 500 ms
            if (order.size() == 3)
                QTest::mouseClick(f.BitBtn7, Qt::LeftButton); // the stop branch, nested in the wait
        };
        f.Guarded([&] { f.BitBtn7Click(); });
        QCOMPARE(order, (std::vector<int>{0, 1, 0}));
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QVERIFY(f.StopRequested);
        const qint64 first = shownAt[1] - shownAt[0], second = shownAt[2] - shownAt[1];
        // The lower bounds are the behaviour; the upper ones only catch a wait that never ends,
        // since a loaded machine may deliver a timer late but never early.
        QVERIFY2(first >= 245 && first < 2000, qPrintable(QString::number(first)));
        QVERIFY2(second >= 495 && second < 2500, qPrintable(QString::number(second)));
        QCOMPARE(f.ProgressBar1->value(), 0);
    }

    void SelectingStopsPreviewWithCaptionStillStop()
    {
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("2-sunrise.bmp"), Sample("4-day.bmp")});
        f.TrackBar1->setValue(1);
        int frames = 0;
        f.OnPreviewFrame = [&](int) {
            if (++frames == 1)
                QTimer::singleShot(50, &f, [&] { w.ClickItem(1); });
        };
        f.Guarded([&] { f.BitBtn7Click(); });
        QCOMPARE(frames, 1);
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("停止(&P)"));
        QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QCOMPARE(frames, 1);

        // An empty list prepares nothing and returns at once, without switching to "stop".
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        frames = 0;
        f.Guarded([&] { f.BitBtn7Click(); });
        QCOMPARE(frames, 0);
        QVERIFY(f.Frames.PreparedFrames.empty());
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
    }

    void SaveDuringPreviewStopsIt()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("2-sunrise.bmp"), Sample("4-day.bmp")});
        f.TrackBar1->setValue(1);
        w.Dialogs->SaveAnswers.push_back(dir + "/during.gif");
        int frames = 0;
        f.OnPreviewFrame = [&](int) {
            if (++frames == 1)
                QTimer::singleShot(20, &f, [&] { QTest::mouseClick(f.BitBtn8, Qt::LeftButton); });
        };
        f.Guarded([&] { f.BitBtn7Click(); });
        QCOMPARE(frames, 1);
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(w.Dialogs->Beeps, 1);
        CheckAnimation(dir + "/during.gif", 2, 320, 240, 25);
    }

    // ---- save ----

    void SavedFileReadsBackInAnIndependentDecoder()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("3-morning.jpg")});
        f.Edit4->setText("240");
        f.TrackBar1->setValue(7);
        w.Dialogs->SaveAnswers.push_back(dir + "/three.gif");
        QTest::mouseClick(f.BitBtn8, Qt::LeftButton);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        CheckAnimation(dir + "/three.gif", 3, 320, 240, 175);

        QString problem;
        const std::vector<QImage> decoded = DecodeWithPillow(dir + "/three.gif", &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(int(decoded.size()), 3);
        // The save keeps no frame: the frames it made from are prepared here to compare.
        const std::vector<QImage> prepared = PreparedPictures(f.Project.Paths(), 320, 240);
        double firstDifference = 0;
        for (int i = 0; i < 3; ++i) {
            const double difference = MeanDifference(decoded[std::size_t(i)], prepared[std::size_t(i)], 200, 30);
            QVERIFY2(difference < 6.0,
                     qPrintable(QStringLiteral("frame %1 differs by %2 on average").arg(i).arg(difference)));
            if (i == 0)
                firstDifference = difference;
        }
        // The caption is drawn on the saved frames but not on the prepared ones, so the corner
        // it covers differs clearly more than the rest of the frame.
        const double captionCorner = MeanDifference(decoded[0].copy(0, 0, 200, 30), prepared[0].copy(0, 0, 200, 30));
        QVERIFY2(captionCorner > 2 * firstDifference,
                 qPrintable(QStringLiteral("corner %1, rest %2").arg(captionCorner).arg(firstDifference)));
    }

    void SaveReprepareWhenListOrSizeChanged()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("2-sunrise.bmp"), Sample("4-day.bmp")});
        f.Guarded([&] { f.Button7Click(); });
        // New size fields with the same number of pictures: the frames are prepared again.
        f.Edit3->setText("64");
        f.Edit4->setText("48");
        w.Dialogs->SaveAnswers.push_back(dir + "/resized.gif");
        f.Guarded([&] { f.BitBtn6Click(); });
        CheckAnimation(dir + "/resized.gif", 2, 64, 48, 100);
        // A reordered list: the first frame now comes from the other picture.
        w.ClickItem(1);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        w.Dialogs->SaveAnswers.push_back(dir + "/reordered.gif");
        f.Guarded([&] { f.BitBtn6Click(); });
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QString problem;
        const std::vector<QImage> decoded = DecodeWithPillow(dir + "/reordered.gif", &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(int(decoded.size()), 2);
        const std::vector<QImage> pictures =
            PreparedPictures({Sample("4-day.bmp").toStdString(), Sample("2-sunrise.bmp").toStdString()}, 64, 48);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(MeanDifference(decoded[std::size_t(i)], pictures[std::size_t(i)], 64, 28) <
                         MeanDifference(decoded[std::size_t(i)], pictures[std::size_t(1 - i)], 64, 28),
                     qPrintable(QStringLiteral("frame %1 is not of its picture").arg(i)));
    }

    void TheWindowKeepsNoFrameOfTheOutputSize()
    {
        // The save and the output preview make their frames from the pictures a few at a time
        // and keep none; the slideshow keeps its frames at the size the preview shows them.
        InstallQtThreadBridge(false);
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({WritePicture(dir, "a.jpg", 600, 400, 1), WritePicture(dir, "b.jpg", 600, 400, 2)});
        f.Edit3->setText("1200");
        f.Edit4->setText("800");
        w.Save(dir + "/big.gif");
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        CheckAnimation(dir + "/big.gif", 2, 1200, 800, 100);
        QVERIFY(f.Frames.PreparedFrames.empty());
        f.OutputPreviewBox->setChecked(true);
        QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(f.Player->Bytes(), ReadBytes(dir + "/big.gif"));
        QVERIFY(f.Frames.PreparedFrames.empty());
        f.StopPlayer();

        // The slideshow: frames that fit the preview, in the output's proportions.
        const QSize room = f.Image1->size();
        QCOMPARE(f.SlideshowFrameSize(), QSize(1200, 800).scaled(room, Qt::KeepAspectRatio));
        f.Button7Click();
        QCOMPARE(int(f.Frames.PreparedFrames.size()), 2);
        for (const auto& frame : f.Frames.PreparedFrames)
            QCOMPARE(QSize(frame->Width(), frame->Height()), f.SlideshowFrameSize());
        // An output that fits is prepared at its own size, as before.
        f.Edit3->setText("64");
        f.Edit4->setText("48");
        QCOMPARE(f.SlideshowFrameSize(), QSize(64, 48));
        RemoveQtThreadBridge();
    }

    void AnOutputTooLargeForTheMemoryIsSaidToBe()
    {
        // Frames of 65535 x 65535 pixels (12 GB each) cannot be had: the message says it is the
        // output size, not the picture being read at the time, and nothing is written.
        const QString dir = TempFolder();
        const QString target = dir + "/keep.gif";
        testsupport::WriteFile(target.toStdString(), {'o', 'l', 'd'});
        const QString picture = WritePicture(dir, "a.bmp", 40, 30, 1);
        const QString said = QStringLiteral("Not enough memory for frames of 65535 x 65535 pixels; choose a smaller "
                                            "output size");
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({picture});
        f.Edit3->setText("65535");
        f.Edit4->setText("65535");
        w.Save(target);
        QCOMPARE(w.Dialogs->Errors, QStringList{said});
        QCOMPARE(ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.bmp", "keep.gif"}));
        f.OutputPreviewBox->setChecked(true);
        QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
        QCOMPARE(w.Dialogs->Errors, (QStringList{said, said}));
        QVERIFY(!f.Player->Playing());
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The slideshow still shows such an animation: its frames are the preview's size.
        f.Button7Click();
        QCOMPARE(int(f.Frames.PreparedFrames.size()), 1);
        // The command line says the same, whether it streams the frames or keeps them all (to
        // optimise them, or to write standard output).
        const std::string program = std::string(ANIMORA_PROGRAM) + " -q --width 65535 --height 65535 ";
        for (const std::string& run : {program + "-o " + Quoted(target) + " " + Quoted(picture) + " 2>&1",
                                       program + "--optimize -o " + Quoted(target) + " " + Quoted(picture) + " 2>&1",
                                       program + "-o - " + Quoted(picture) + " 2>&1 >/dev/null"}) {
            std::string output;
            QVERIFY2(testsupport::RunCommand(run, &output) == 1, run.c_str());
            QCOMPARE(QString::fromStdString(output), "animora: " + said + "\n");
            QCOMPARE(ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        }
    }

    void FailedSaveKeepsTheExistingFile()
    {
        const QString dir = TempFolder();
        const QString target = dir + "/keep.gif";
        testsupport::WriteFile(target.toStdString(), {'o', 'l', 'd'});
        // No frames: the document cannot be written, and the file stays as it was.
        TFramePreparation none;
        none.Prepare({}, "320", "240");
        QCOMPARE(ThrownBy([&] { SaveAnimatedGif(none, 4, "", target.toStdString()); }),
                 QStringLiteral("Exception: Unsupported GIF version"));
        QCOMPARE(ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.gif"});

        // A picture that turns out damaged when the window saves: the same.
        const QString damaged = dir + "/damaged.jpg";
        testsupport::WriteFile(damaged.toStdString(), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("2-sunrise.bmp")});
        f.Project.AddPaths({damaged.toStdString()});
        w.Dialogs->SaveAnswers.push_back(target);
        f.Guarded([&] { f.BitBtn6Click(); });
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QVERIFY2(w.Dialogs->Errors[0].startsWith("Cannot read \"" + damaged + "\": "),
                 qPrintable(w.Dialogs->Errors[0]));
        QCOMPARE(ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), (QStringList{"damaged.jpg", "keep.gif"}));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(w.Dialogs->Beeps, 0);

        // A cancelled save dialog writes nothing.
        w.Dialogs->SaveAnswers.push_back(std::nullopt);
        f.Guarded([&] { f.BitBtn6Click(); });
        QCOMPARE(w.Dialogs->Errors.size(), 1);
    }

    void ClosingDeletesScratchFiles()
    {
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("2-sunrise.bmp"), Sample("4-day.bmp"), Sample("2-sunrise.bmp")});
        f.Guarded([&] { f.Button7Click(); });
        for (int n : {1, 3})
            testsupport::WriteFile((f.ScratchFolder + QStringLiteral("/x%1.gjs").arg(n)).toStdString(), {1});
        f.close();
        QVERIFY(f.StopRequested);
        QVERIFY(f.Frames.PreparedFrames.empty());
        QVERIFY(!QFile::exists(f.ScratchFolder + "/x1.gjs"));
        QVERIFY(!QFile::exists(f.ScratchFolder + "/x3.gjs"));
        QVERIFY(w.Dialogs->Errors.isEmpty());
    }

    // ---- command line ----

    void CommandLineMakesTheSameAnimation()
    {
        const QString dir = TempFolder();
        const QString out = dir + "/cli.gif";
        std::string output;
        const std::string command = std::string(ANIMORA_PROGRAM) + " --width 200 --speed 2 --output '" +
                                    out.toStdString() + "' '" + Sample("1-dawn.jpg").toStdString() + "' '" +
                                    Sample("2-sunrise.bmp").toStdString() + "' '" +
                                    Sample("3-morning.jpg").toStdString() + "' 2>&1";
        QCOMPARE(testsupport::RunCommand(command, &output), 0);
        QVERIFY2(QString::fromStdString(output).contains("3/3"), output.c_str());
        // The height follows the first picture (640 x 480): 200 / 1.3333 = 150.
        CheckAnimation(out, 3, 200, 150, 50);

        // The window's save makes the same bytes from the same pictures and settings.
        TWindowFixture w;
        w.Form.Edit3->setText("200");
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("3-morning.jpg")});
        w.Form.TrackBar1->setValue(2);
        w.Dialogs->SaveAnswers.push_back(dir + "/window.gif");
        w.Form.Guarded([&] { w.Form.BitBtn6Click(); });
        QCOMPARE(ReadBytes(dir + "/window.gif"), ReadBytes(out));

        QString problem;
        QCOMPARE(int(DecodeWithPillow(out, &problem).size()), 3);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void StandardQualityKeepsItsBytes()
    {
        // The default output is pinned: the same pictures and settings always give these bytes.
        // (Re-pinned when JPEG pictures began to be decoded with libjpeg's default smooth
        // chroma upsampling; nothing else has moved them.) No caption, so no font is involved.
        const QString dir = TempFolder();
        const std::string pictures = " '" + Sample("1-dawn.jpg").toStdString() + "' '" +
                                     Sample("2-sunrise.bmp").toStdString() + "' '" +
                                     Sample("5-noon.jpg").toStdString() + "'";
        const std::string program = std::string(ANIMORA_PROGRAM) + " --width 160 --speed 3 --caption ''";
        QCOMPARE(testsupport::RunCommand(program + " --output '" + (dir + "/default.gif").toStdString() + "'" +
                                         pictures + " 2>/dev/null"),
                 0);
        QCOMPARE(testsupport::RunCommand(program + " --quality standard --output '" +
                                         (dir + "/standard.gif").toStdString() + "'" + pictures + " 2>/dev/null"),
                 0);
        const std::vector<std::uint8_t> bytes = ReadBytes(dir + "/default.gif");
        QCOMPARE(ReadBytes(dir + "/standard.gif"), bytes);
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                                     QCryptographicHash::Sha256)
                .toHex();
        QCOMPARE(digest, QByteArray(STANDARD_PIN));

        // The window's save writes the same pinned bytes, and so does its output preview.
        TWindowFixture w;
        TForm1& f = w.Form;
        f.Edit3->setText("160");
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("5-noon.jpg")});
        f.TrackBar1->setValue(3);
        f.Options.Caption.clear();
        w.Save(dir + "/window.gif");
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(ReadBytes(dir + "/window.gif"), bytes);
        TMemoryStream previewed;
        WritePicturesAsGif(f.Project.Paths(), f.CurrentSettings(), previewed);
        QCOMPARE(previewed.Bytes(), bytes);
    }

    void QualityChoiceReachesTheFile()
    {
        const QString dir = TempFolder();
        const QString cliOut = dir + "/cli-best.gif";
        const std::string command = std::string(ANIMORA_PROGRAM) + " --width 200 --speed 2 --quality best --output '" +
                                    cliOut.toStdString() + "' '" + Sample("1-dawn.jpg").toStdString() + "' '" +
                                    Sample("2-sunrise.bmp").toStdString() + "' '" +
                                    Sample("3-morning.jpg").toStdString() + "' 2>&1";
        std::string output;
        QCOMPARE(testsupport::RunCommand(command, &output), 0);

        // The window with "best" chosen writes the same bytes, and "standard" others.
        TWindowFixture w;
        TForm1& f = w.Form;
        QCOMPARE(f.QualityBox->currentText(), QStringLiteral("standard"));
        f.Edit3->setText("200");
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("3-morning.jpg")});
        f.TrackBar1->setValue(2);
        w.Dialogs->SaveAnswers.push_back(dir + "/window-standard.gif");
        f.Guarded([&] { f.BitBtn6Click(); });
        // The frames each quality makes before the reduction (the save keeps none).
        const std::vector<QImage> standardPrepared = PreparedPictures(f.Project.Paths(), 200, 150);
        const std::vector<QImage> bestPrepared = PreparedPictures(f.Project.Paths(), 200, 150, TOutputQuality::Best);
        f.QualityBox->setCurrentText(QStringLiteral("best"));
        w.Dialogs->SaveAnswers.push_back(dir + "/window-best.gif");
        f.Guarded([&] { f.BitBtn6Click(); });
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(ReadBytes(dir + "/window-best.gif"), ReadBytes(cliOut));
        QVERIFY(ReadBytes(dir + "/window-best.gif") != ReadBytes(dir + "/window-standard.gif"));

        // Read back by Pillow, the best frames come closer to the frames they were made from
        // than the standard ones do (the caption's corner left out).
        QString problem;
        const std::vector<QImage> best = DecodeWithPillow(cliOut, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const std::vector<QImage> standard = DecodeWithPillow(dir + "/window-standard.gif", &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(int(best.size()), 3);
        QCOMPARE(int(standard.size()), 3);
        for (std::size_t i = 0; i < 3; ++i) {
            const double bestDifference = MeanDifference(best[i], bestPrepared[i], 200, 30);
            const double standardDifference = MeanDifference(standard[i], standardPrepared[i], 200, 30);
            QVERIFY2(bestDifference < standardDifference, qPrintable(QStringLiteral("frame %1: best %2, standard %3")
                                                                         .arg(i)
                                                                         .arg(bestDifference)
                                                                         .arg(standardDifference)));
        }
        const TWrittenGif gif = WalkGif(ReadBytes(cliOut));
        QVERIFY2(gif.Problem.isEmpty(), qPrintable(gif.Problem));
        QCOMPARE(int(gif.Frames.size()), 3);
        for (const TWrittenFrameBlocks& frame : gif.Frames) {
            QVERIFY(frame.LoopExtensionFirst);
            QCOMPARE(frame.Delay, 50);
        }

        QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " --quality fine --output x.gif a.bmp 2>&1",
                                         &output),
                 2);
        QVERIFY2(QString::fromStdString(output).contains(
                     "animora: --quality must be standard, best or a number from 1 to 100, not 'fine'"),
                 output.c_str());
    }

    void TheQualityScaleAndTheLossTradeQualityForSize()
    {
        // On three photos: "best" is the top of the scale, every step down the scale and every
        // unit of --lossy up gives a smaller file (on either path), --lossy 0 keeps the bytes,
        // and Pillow reads every file, each frame still near what the lossless file shows.
        const QString dir = TempFolder();
        const std::string pictures = " " + Quoted(Sample("1-dawn.jpg")) + " " + Quoted(Sample("2-sunrise.bmp")) + " " +
                                     Quoted(Sample("5-noon.jpg"));
        auto make = [&](const std::string& name, const std::string& options) {
            const QString path = dir + "/" + QString::fromStdString(name) + ".gif";
            std::string output;
            const int status =
                RunAnimora("-q --width 160 --caption '' " + options + " -o " + Quoted(path) + pictures, &output);
            [&] { QVERIFY2(status == 0, output.c_str()); }();
            return path;
        };
        const QString best = make("best", "--quality best");
        QCOMPARE(ReadBytes(make("100", "--quality 100")), ReadBytes(best));
        const QString standard = make("standard", "");
        QCOMPARE(ReadBytes(make("lossy0", "--lossy 0")), ReadBytes(standard));
        QCOMPARE(ReadBytes(make("best-lossy0", "--quality best --lossy 0")), ReadBytes(best));
        const std::vector<std::vector<std::string>> ladders = {{"best", "90", "60", "30", "1"},
                                                               {"standard", "lossy20", "lossy80", "lossy300"}};
        const std::map<std::string, std::string> options = {
            {"90", "--quality 90"},    {"60", "--quality 60"},    {"30", "--quality 30"},     {"1", "--quality 1"},
            {"lossy20", "--lossy 20"}, {"lossy80", "--lossy=80"}, {"lossy300", "--lossy 300"}};
        std::vector<std::string> paths;
        for (const std::vector<std::string>& ladder : ladders) {
            qint64 previous = -1;
            for (const std::string& name : ladder) {
                const QString path = name == "best"       ? best
                                     : name == "standard" ? standard
                                                          : make(name, options.at(name));
                const qint64 size = QFileInfo(path).size();
                QVERIFY2(previous < 0 || size < previous, qPrintable(QStringLiteral("%1: %2 bytes after %3")
                                                                         .arg(QString::fromStdString(name))
                                                                         .arg(size)
                                                                         .arg(previous)));
                previous = size;
                paths.push_back(path.toStdString());
            }
        }
        const std::vector<oracle::PillowView> views = oracle::Pillow(paths);
        const oracle::PillowView& top = views.front();
        for (std::size_t i = 0; i < views.size(); ++i) {
            const oracle::PillowView& view = views[i];
            QVERIFY2(view.Ok, view.Log.c_str());
            QCOMPARE(view.FrameCount, 3);
            QCOMPARE(view.Width, 160);
            // Even the heaviest loss keeps the pictures: a mean error of a few levels against best.
            double error = 0;
            for (std::size_t f = 0; f < 3; ++f)
                for (std::size_t b = 0; b < view.Rgb[f].size(); ++b)
                    error += std::abs(int(view.Rgb[f][b]) - int(top.Rgb[f][b]));
            error /= double(3 * view.Rgb[0].size());
            QVERIFY2(error < 12, qPrintable(QStringLiteral("%1: %2").arg(QString::fromStdString(paths[i])).arg(error)));
        }
    }

    void TheQualityLevelsGiveUpMoreAtEveryStep()
    {
        // From the top down the loss never falls and the palette never grows, so that a lower
        // level never makes a larger file; the top is the best path itself.
        QCOMPARE(LossyOfQualityLevel(BestQualityLevel), 0);
        QCOMPARE(ColorsOfQualityLevel(BestQualityLevel), MaxColors);
        QCOMPARE(LossyOfQualityLevel(MinQualityLevel), LowestLevelLossy);
        QCOMPARE(ColorsOfQualityLevel(MinQualityLevel), LowestLevelColors);
        for (int level = BestQualityLevel - 1; level >= MinQualityLevel; --level) {
            QVERIFY2(LossyOfQualityLevel(level) >= LossyOfQualityLevel(level + 1), qPrintable(QString::number(level)));
            QVERIFY2(ColorsOfQualityLevel(level) <= ColorsOfQualityLevel(level + 1),
                     qPrintable(QString::number(level)));
            QVERIFY(ColorsOfQualityLevel(level) >= MinColors && LossyOfQualityLevel(level) <= MaxLossy);
        }
        // The colours given hold on the best path where they are fewer; the standard path has no level.
        TAnimationSettings settings;
        settings.QualityLevel = 30;
        QCOMPARE(EffectiveColors(settings), MaxColors);
        QCOMPARE(EffectiveLossy(settings), 0);
        settings.Quality = TOutputQuality::Best;
        QCOMPARE(EffectiveColors(settings), SmallPaletteColors);
        QCOMPARE(EffectiveLossy(settings), SmallPaletteLevelLossy);
        settings.Colors = 16;
        settings.Lossy = 5;
        QCOMPARE(EffectiveColors(settings), 16);
        QCOMPARE(EffectiveLossy(settings), 5);
    }

    void TheFileFitsTheMaxSizeOrNothingIsWritten()
    {
        const QString dir = TempFolder();
        const std::string pictures = " " + Quoted(Sample("1-dawn.jpg")) + " " + Quoted(Sample("2-sunrise.bmp")) + " " +
                                     Quoted(Sample("5-noon.jpg"));
        const std::string common = "--width 160 --caption '' ";
        const QString best = dir + "/best.gif";
        QCOMPARE(RunAnimora("-q " + common + "--quality best -o " + Quoted(best) + pictures), 0);
        const qint64 bestSize = QFileInfo(best).size();

        // A limit the quality asked meets writes that quality's bytes, at the first try; the
        // standard path, the default, is tried first too.
        const QString fits = dir + "/fits.gif";
        std::string output;
        QCOMPARE(RunAnimora(common + "--quality best --max-size " + std::to_string(bestSize) + " -o " + Quoted(fits) +
                                pictures,
                            &output),
                 0);
        QCOMPARE(ReadBytes(fits), ReadBytes(best));
        QVERIFY2(QString::fromStdString(output).contains(QStringLiteral("quality best: %1 bytes, fits").arg(bestSize)),
                 output.c_str());
        QVERIFY2(QString::fromStdString(output).contains(QStringLiteral("%1 bytes at quality best)").arg(bestSize)),
                 output.c_str());

        // Halfway between that and the lowest number's file takes a number between, found in a
        // few tries, and says which; the file is no larger than asked and reads in Pillow and
        // giflib. So does standard output.
        const QString lowest = dir + "/lowest.gif";
        QCOMPARE(RunAnimora("-q " + common + "--quality 1 -o " + Quoted(lowest) + pictures), 0);
        const qint64 limit = (bestSize + QFileInfo(lowest).size()) / 2;
        QVERIFY(QFile::remove(lowest));
        for (const bool toStandardOutput : {false, true}) {
            const QString lower = dir + "/lower.gif";
            // The summary goes to stdout beside a file, and to stderr beside the GIF itself.
            const std::string log = Quoted(dir + "/log.txt");
            const std::string target = toStandardOutput ? "-o - > " + Quoted(lower) + " 2>" + log
                                                        : "-o " + Quoted(lower) + " > " + log + " 2>&1";
            QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " " + common + "--max-size " +
                                             std::to_string(limit) + pictures + " " + target),
                     0);
            const std::vector<std::uint8_t> logBytes = testsupport::ReadFile((dir + "/log.txt").toStdString());
            const QString said =
                QString::fromUtf8(reinterpret_cast<const char*>(logBytes.data()), qsizetype(logBytes.size()));
            const qint64 size = QFileInfo(lower).size();
            QVERIFY2(size <= limit && size > 0, qPrintable(said));
            const QRegularExpression chosen(QStringLiteral("(\\d+) bytes at quality (\\d+)\\)"));
            const QRegularExpressionMatch match = chosen.match(said);
            QVERIFY2(match.hasMatch(), qPrintable(said));
            QCOMPARE(match.captured(1).toLongLong(), size);
            QVERIFY(match.captured(2).toInt() > 1 && match.captured(2).toInt() < 100);
            // The file is the one that number writes, though the standard path was tried first.
            const QString same = dir + "/same.gif";
            QCOMPARE(RunAnimora("-q " + common + "--quality " + match.captured(2).toStdString() + " -o " +
                                Quoted(same) + pictures),
                     0);
            QCOMPARE(ReadBytes(lower), ReadBytes(same));
            QVERIFY(QFile::remove(same));
            // The standard path, then the lowest number, then at most five more.
            QVERIFY2(said.count(QStringLiteral("bytes, ")) <= 7, qPrintable(said));
            const std::vector<oracle::PillowView> views = oracle::Pillow({lower.toStdString()});
            QVERIFY2(views[0].Ok && views[0].FrameCount == 3, views[0].Log.c_str());
            const oracle::Decoded decoded = oracle::Giflib(lower.toStdString());
            QVERIFY2(decoded.Ok && decoded.Frames.size() == 3, decoded.Log.c_str());
        }

        // Too small for even the lowest number: status 1, a message, and the file that was there
        // is left as it was. The units count in 1000s, or 1024s with an i.
        const QString kept = dir + "/kept.gif";
        QVERIFY(QFile::copy(best, kept));
        for (const auto& [size, bytes] : {std::pair{"1KB", "1000"}, std::pair{"1KiB", "1024"}}) {
            QCOMPARE(RunAnimora(common + "--max-size " + size + " -o " + Quoted(kept) + pictures, &output), 1);
            QVERIFY2(QString::fromStdString(output).contains(
                         QStringLiteral("even --quality 1 gives a file larger than --max-size %1 bytes").arg(bytes)),
                     output.c_str());
            QCOMPARE(ReadBytes(kept), ReadBytes(best));
        }
        // Nothing else was left behind: best, fits, lower, kept and the log.
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 5);
    }

    void TheCommandLineNeedsTheQtProgramOnlyForTextAndLanguage()
    {
        // animora runs a command line that draws no text itself and starts animora-qt, beside
        // it, for everything else. Alone in a folder it still makes a GIF without a caption and
        // prints its help; for a caption, --lang or the window it names the program it misses
        // and writes nothing.
        const QString dir = TempFolder();
        QVERIFY(QFile::copy(QStringLiteral(ANIMORA_PROGRAM), dir + "/animora"));
        const std::string alone = (dir + "/animora").toStdString();
        const std::string picture = Quoted(WritePicture(dir, "a.bmp", 32, 24, 1));
        struct Case {
            std::string Arguments;
            int Status;
            std::string Says;
        };
        const std::string missing = "animora: cannot start " + alone + "-qt: No such file or directory";
        const Case cases[] = {
            {"--caption '' --width 32 -o " + Quoted(dir + "/plain.gif") + " " + picture, 0,
             "Wrote " + dir.toStdString()},
            {"--help", 0, "Usage: animora"},
            {"-o " + Quoted(dir + "/captioned.gif") + " " + picture, 1, missing},
            {"--lang en --caption '' -o " + Quoted(dir + "/english.gif") + " " + picture, 1, missing},
            {"", 1, missing},
        };
        for (const Case& c : cases) {
            std::string output;
            QCOMPARE(testsupport::RunCommand(Quoted(dir + "/animora") + " " + c.Arguments + " 2>&1", &output),
                     c.Status);
            QVERIFY2(output.find(c.Says) != std::string::npos, (c.Arguments + ": " + output).c_str());
        }
        QString problem;
        const std::vector<QImage> frames = DecodeWithPillow(dir + "/plain.gif", &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(int(frames.size()), 1);
        QCOMPARE(frames[0].size(), QSize(32, 24));
        QCOMPARE(QDir(dir).entryList({QStringLiteral("*.gif")}), QStringList{QStringLiteral("plain.gif")});
    }

    void CommandLineFailuresWriteNothing()
    {
        const QString dir = TempFolder();
        const QString out = dir + "/none.gif";
        std::string output;
        const std::string program = ANIMORA_PROGRAM;
        QCOMPARE(testsupport::RunCommand(program + " --output '" + out.toStdString() + "' '" + dir.toStdString() +
                                             "/missing.bmp' 2>&1",
                                         &output),
                 1);
        QVERIFY2(QString::fromStdString(output).startsWith("animora: Cannot open file"), output.c_str());
        QVERIFY(!QFile::exists(out));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 0);

        QCOMPARE(testsupport::RunCommand(program + " --speed 9 --output x.gif a.bmp 2>&1", &output), 2);
        QVERIFY2(QString::fromStdString(output).contains("--speed must be a whole number from 1 to 7, not '9'"),
                 output.c_str());
        QCOMPARE(testsupport::RunCommand(program + " a.bmp 2>&1", &output), 2);
        QCOMPARE(testsupport::RunCommand(program + " --help", &output), 0);
        QVERIFY(QString::fromStdString(output).contains("--output"));
    }

    void InterruptedSavesLeaveNothingBehind()
    {
        // The command line is stopped while it has its new file open, sent the signal and let go
        // again: it must leave nothing behind and end by that signal (a shell reports 128 +
        // signal). A hangup the program was started to ignore (nohup) stays ignored and the save
        // completes. A run that finishes before its file is seen open is started again with more
        // frames.
        struct Case {
            int Signal;
            bool IgnoredAtStart;
        };
        for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGHUP, true}}) {
            const QString dir = TempFolder();
            const QString out = dir + "/out.gif";
            bool interrupted = false;
            int status = 0;
            for (int frames = 2; frames <= 32 && !interrupted; frames *= 2) {
                std::vector<std::string> arguments = {ANIMORA_PROGRAM, "--width",  "1200",           "--height",
                                                      "900",           "--output", out.toStdString()};
                for (int i = 0; i < frames; ++i)
                    arguments.push_back(Sample(i % 2 ? "2-sunrise.bmp" : "1-dawn.jpg").toStdString());
                std::vector<char*> argv;
                for (std::string& argument : arguments)
                    argv.push_back(argument.data());
                argv.push_back(nullptr);
                const pid_t child = fork();
                if (child == 0) {
                    const int quiet = ::open("/dev/null", O_WRONLY);
                    ::dup2(quiet, 1);
                    ::dup2(quiet, 2);
                    ::signal(c.Signal, c.IgnoredAtStart ? SIG_IGN : SIG_DFL);
                    ::execv(argv[0], argv.data());
                    ::_exit(127);
                }
                QVERIFY(child > 0);
                for (;;) {
                    if (::waitpid(child, &status, WNOHANG) == child)
                        break;
                    // The save is under way while the program has its new file open in the folder
                    // (a file without a name where the file system makes one, else a hidden one).
                    if (testsupport::HasFileOpenIn(child, dir.toStdString())) {
                        ::kill(child, SIGSTOP);
                        // Still open, and not yet in place, while the program stands still.
                        if (testsupport::HasFileOpenIn(child, dir.toStdString()) && !QFile::exists(out)) {
                            ::kill(child, c.Signal);
                            interrupted = true;
                        }
                        ::kill(child, SIGCONT);
                        ::waitpid(child, &status, 0);
                        break;
                    }
                    ::usleep(200);
                }
                if (!interrupted) {
                    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                    QFile::remove(out);
                }
            }
            QVERIFY2(interrupted, "the save never stood long enough to be interrupted");
            if (c.IgnoredAtStart) {
                QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
                QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"out.gif"});
            } else {
                QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal, qPrintable(QString::number(status)));
                QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
            }
        }
    }

    // ---- GIF painters and Qt's event loop ----

    void ThreadedPainterIsServedByTheEventLoopAndStoppable()
    {
        // Nothing here calls CheckSynchronize: the wake-up hook has Qt's loop serve the painter.
        InstallQtThreadBridge(false);
        DelayUnitMilliseconds = 0;
        TGIFImage document;
        for (TColor colour : {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255)}) {
            TBitmap picture(4, 4, TPixelFormat::pf24bit);
            picture.Canvas().Brush.Color = colour;
            picture.Canvas().FillRect(TRect{0, 0, 4, 4});
            document.AddFrame(picture);
        }
        TBitmap screen(4, 4, TPixelFormat::pf32bit);
        TGIFPainter* slot = nullptr;
        const TDrawFlags options = DrawFlagBit(TDrawFlag::PaintInThread) | DrawFlagBit(TDrawFlag::PlayAnimation) |
                                   DrawFlagBit(TDrawFlag::RepeatAnimation) | DrawFlagBit(TDrawFlag::RepeatForever);
        auto* painter = new TGIFPainter(&document, options, TRect{0, 0, 4, 4}, &screen.Canvas(), &slot);
        document.PainterList().Add(painter);
        int shown = 0;
        bool onMain = true;
        std::vector<TColor> seen;
        painter->OnFrameShown = [&](TObject*) {
            ++shown;
            onMain = onMain && QThread::currentThread() == qApp->thread();
            seen.push_back(screen.PixelColor(0, 0) & 0xFFFFFF);
        };
        painter->Launch();
        QTRY_VERIFY_WITH_TIMEOUT(shown >= 5, 60000);
        QVERIFY(onMain);
        const std::vector<TColor> cycle = {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255),
                                           RGBColor(255, 0, 0), RGBColor(0, 255, 0)};
        QCOMPARE(std::vector<TColor>(seen.begin(), seen.begin() + 5), cycle);
        // Stopped from the application's thread, it ends and is released through the loop too.
        painter->RequestStop();
        QTRY_VERIFY_WITH_TIMEOUT(slot == nullptr, 60000);
        QCOMPARE(document.PainterList().Count(), std::size_t(0));
        DelayUnitMilliseconds = 12;
        RemoveQtThreadBridge();
    }

    // ---- GIFs playing in the window ----

    void GifPlaysThroughItsFramesAndStopsOnDemand()
    {
        InstallQtThreadBridge(false);
        const QString gif = WriteDisposalGif(TempFolder());
        TWindowFixture w;
        TForm1& f = w.Form;
        TShownFrames shown;
        shown.Watch(f.Player);
        const int threadsBefore = SettledThreadCount();
        f.Guarded([&] { f.OpenGif(gif); });
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(f.StatusBar1->PanelText(1),
                 QStringLiteral("3 frames, 4 x 2, loops forever, %1 bytes").arg(QFileInfo(gif).size()));
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("停止(&P)"));
        QVERIFY(f.BitBtn7->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(shown.Indexes.size() >= 5, 60000);
        QCOMPARE(std::vector<int>(shown.Indexes.begin(), shown.Indexes.begin() + 5), (std::vector<int>{0, 1, 2, 0, 1}));
        // Left and right pixel of each frame as AARRGGBB: red, then green over red, then
        // transparent (the background restored) beside blue.
        QStringList corners;
        for (std::size_t i = 0; i < 5; ++i)
            corners << QStringLiteral("%1 %2")
                           .arg(shown.Corners[i].first, 8, 16, QChar('0'))
                           .arg(shown.Corners[i].second, 8, 16, QChar('0'));
        QCOMPARE(corners, QStringList({"ffff0000 ffff0000", "ff00ff00 ffff0000", "00000000 ff0000ff",
                                       "ffff0000 ffff0000", "ff00ff00 ffff0000"}));
        // The window shows what the painter painted.
        QCOMPARE(f.Image1->Picture(), f.Player->Picture());

        // The preview button stops it at once: no frame after, no painter thread left.
        QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
        QVERIFY(!f.Player->Playing());
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        const std::size_t count = shown.Indexes.size();
        QTRY_VERIFY2_WITH_TIMEOUT(ThreadCount() <= threadsBefore, qPrintable(ThreadsLeftText(threadsBefore)), 10000);
        QTest::qWait(200);
        QCOMPARE(shown.Indexes.size(), count);

        // Stopping from inside a frame's own signal ends the painter too, without waiting for
        // itself; so does closing the window.
        f.Guarded([&] { f.OpenGif(gif); });
        QObject::connect(f.Player, &TGifPlayer::FrameShown, f.Player, [&](int index, const QImage&) {
            if (index == 1)
                f.StopPlayer();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!f.Player->Playing(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(ThreadCount() <= threadsBefore, qPrintable(ThreadsLeftText(threadsBefore)), 10000);
        // A GIF chosen on its own in the add dialog plays at once.
        w.Add({gif});
        QCOMPARE(w.ListItems().size(), 1);
        QVERIFY(f.Player->Playing());
        f.StopPlayer();
        QTRY_VERIFY2_WITH_TIMEOUT(ThreadCount() <= threadsBefore, qPrintable(ThreadsLeftText(threadsBefore)), 10000);
        f.Guarded([&] { f.OpenGif(gif); });
        QVERIFY(f.Player->Playing());
        f.close();
        QVERIFY(!f.Player->Playing());
        QTRY_VERIFY2_WITH_TIMEOUT(ThreadCount() <= threadsBefore, qPrintable(ThreadsLeftText(threadsBefore)), 10000);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        RemoveQtThreadBridge();
    }

    void PlayerRefusesAScreenPastTheLimitAndPlaysWithoutAThread()
    {
        // Thirty-odd bytes declare a 16384 x 16384 screen: refused before its gigabyte is taken.
        TGifPlayer player;
        const std::vector<std::uint8_t> huge =
            testsupport::GifBuilder().Header(16384, 16384, {{0, 0, 0}}).Frame(0, 0, 1, 1, {0}).Trailer().Bytes();
        QString message;
        try {
            player.Load(huge);
        } catch (const Exception& e) {
            message = QString::fromStdString(e.Message);
        }
        QCOMPARE(message, QStringLiteral("Picture is larger than the renderer accepts (16384 x 16384 pixels)"));
        QVERIFY(!player.Loaded());
        // A whole pass of an animation comes from the event loop alone, and ends by itself.
        const int threadsBefore = SettledThreadCount();
        const std::int32_t unit = DelayUnitMilliseconds.exchange(0);
        testsupport::GifBuilder gif;
        gif.Header(2, 1, {{255, 0, 0}, {0, 0, 255}});
        for (int i = 0; i < 50; ++i)
            gif.GraphicControl(1).Frame(0, 0, 2, 1, {std::uint8_t(i % 2), 0});
        player.Load(gif.Trailer().Bytes());
        TShownFrames shown;
        shown.Watch(&player);
        bool ended = false;
        QObject::connect(&player, &TGifPlayer::Ended, &player, [&] { ended = true; });
        player.Play();
        QVERIFY2(ThreadCount() <= threadsBefore, qPrintable(ThreadsLeftText(threadsBefore)));
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        DelayUnitMilliseconds = unit;
        QCOMPARE(shown.Indexes.size(), std::size_t(50));
        QCOMPARE(shown.Corners[49].first, qRgba(0, 0, 255, 255));
        QVERIFY(!player.Playing());
    }

    void TransparentPixelsShowACheckerboard()
    {
        TImage view;
        view.resize(64, 32);
        QImage picture(20, 10, QImage::Format_ARGB32);
        picture.fill(qRgba(0, 0, 0, 0));
        picture.setPixel(1, 0, qRgba(0, 0, 255, 255));
        view.SetPicture(picture);
        const QImage shot = view.grab().toImage();
        // The picture sits in the middle at its own size. Behind its transparent pixels lie
        // squares of 8 pixels, grey at its corner, then white beside and below, then grey;
        // its opaque pixel keeps its blue.
        const QPoint origin((64 - 20) / 2, (32 - 10) / 2);
        const QColor grey(204, 204, 204), white(255, 255, 255);
        QCOMPARE(QColor(shot.pixel(origin)), grey);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(7, 7))), grey);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(8, 0))), white);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(0, 8))), white);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(16, 8))), white);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(8, 8))), grey);
        QCOMPARE(QColor(shot.pixel(origin + QPoint(1, 0))), QColor(0, 0, 255));
    }

    void OutputPreviewIsTheFileTheSaveWrites()
    {
        InstallQtThreadBridge(false);
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        f.Edit3->setText("96");
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("4-day.bmp")});
        f.TrackBar1->setValue(1);
        TShownFrames shown;
        shown.Watch(f.Player);
        f.OutputPreviewBox->setChecked(true);

        // The defaults, and options that change every stage of the save: the picture's fit, the
        // dithering, the loop count and the optimiser (which leaves transparent sub-frames).
        TAnimationSettings changed = f.Options;
        changed.Fit = TFitMode::Contain;
        changed.Dither = TDitherKind::FloydSteinberg;
        changed.LoopCount = 3;
        changed.Optimize = true;
        struct TCase {
            const char* Name;
            TAnimationSettings Options;
            QString Status;
        };
        const std::vector<TCase> cases = {
            {"defaults", f.Options, "Output: 3 frames, 96 x 72, loops forever, "},
            {"changed", changed, "Output: 3 frames, 96 x 72, loop count 3, "},
        };
        for (const TCase& c : cases) {
            f.Options = c.Options;
            shown = {}; // still watching
            QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
            QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
            QVERIFY(f.Player->Playing());
            QCOMPARE(f.BitBtn7->text(), QStringLiteral("停止(&P)"));
            const std::vector<std::uint8_t> previewed = f.Player->Bytes();
            QVERIFY2(f.StatusBar1->PanelText(1).startsWith(c.Status), qPrintable(f.StatusBar1->PanelText(1)));
            QVERIFY(f.StatusBar1->PanelText(1).endsWith(QString::fromStdString(ReadableSize(previewed.size()))));
            QTRY_VERIFY_WITH_TIMEOUT(shown.Indexes.size() >= 3, 60000);
            QCOMPARE(std::vector<int>(shown.Indexes.begin(), shown.Indexes.begin() + 3), (std::vector<int>{0, 1, 2}));

            // The save writes exactly the bytes the preview played, and stops the preview.
            const QString out = dir + "/" + c.Name + ".gif";
            w.Dialogs->SaveAnswers.push_back(out);
            QTest::mouseClick(f.BitBtn8, Qt::LeftButton);
            QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
            QVERIFY(!f.Player->Playing());
            QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
            QCOMPARE(ReadBytes(out), previewed);

            // What the preview showed is what an independent decoder reads from the file.
            QString problem;
            const std::vector<QImage> decoded = DecodeWithPillow(out, &problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(int(decoded.size()), 3);
            for (int i = 0; i < 3; ++i)
                QVERIFY2(shown.Pictures[std::size_t(i)].convertToFormat(QImage::Format_RGB32) ==
                             decoded[std::size_t(i)],
                         qPrintable(QStringLiteral("%1: frame %2 differs from Pillow's").arg(c.Name).arg(i)));
        }

        // The saved file plays from the window.
        QVERIFY(f.PlaySavedButton->isEnabled());
        shown = {};
        QTest::mouseClick(f.PlaySavedButton, Qt::LeftButton);
        QVERIFY(f.Player->Playing());
        QCOMPARE(f.Player->Bytes(), ReadBytes(dir + "/changed.gif"));
        QVERIFY2(f.StatusBar1->PanelText(1).startsWith(QStringLiteral("3 frames, 96 x 72, loop count 3, ")),
                 qPrintable(f.StatusBar1->PanelText(1)));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.Indexes.empty(), 60000);
        f.StopPlayer();
        QVERIFY(!f.Player->Playing());
        RemoveQtThreadBridge();
    }

    void GifFromTheCommandLinePlays()
    {
        const QString dir = TempFolder();
        const QString gif = WriteDisposalGif(dir);
        // A GIF named otherwise is still a GIF; a picture named .gif is not.
        const QString renamed = dir + "/animation.bin";
        QFile::copy(gif, renamed);
        const QString bmpNamedGif = dir + "/picture.gif";
        QFile::copy(Sample("2-sunrise.bmp"), bmpNamedGif);
        struct TCase {
            std::vector<std::string> Arguments;
            std::optional<std::string> Plays;
        };
        const std::vector<TCase> cases = {
            {{gif.toStdString()}, gif.toStdString()},
            {{renamed.toStdString()}, renamed.toStdString()},
            {{bmpNamedGif.toStdString()}, std::nullopt},
            {{(dir + "/missing.gif").toStdString()}, std::nullopt},
            {{gif.toStdString(), "--output", "x.gif"}, std::nullopt},
            {{"--help"}, std::nullopt},
            {{}, std::nullopt},
        };
        for (const TCase& c : cases)
            QCOMPARE(GifToPlay(c.Arguments), c.Plays);

        // The program given a GIF opens its window instead of asking for an output: it is still
        // running when stopped, where the command line would have ended with a usage error.
        // Its settings and scratch files go to the test's folder, not the user's.
        const std::string home = "HOME='" + dir.toStdString() + "' XDG_CONFIG_HOME='" + dir.toStdString() +
                                 "/config' XDG_CACHE_HOME='" + dir.toStdString() + "/cache' ";
        const std::string command = home + "QT_QPA_PLATFORM=offscreen timeout 3 " + std::string(ANIMORA_PROGRAM) +
                                    " '" + gif.toStdString() + "' >/dev/null 2>&1";
        QCOMPARE(testsupport::RunCommand(command), 124);

        // What the program then does with it: the window plays it.
        InstallQtThreadBridge(false);
        TWindowFixture w;
        TShownFrames shown;
        shown.Watch(w.Form.Player);
        w.Form.Guarded([&] { w.Form.OpenGif(QString::fromStdString(*GifToPlay({gif.toStdString()}))); });
        QTRY_VERIFY_WITH_TIMEOUT(shown.Indexes.size() >= 3, 60000);
        // A still GIF is shown at once and plays no further; the button is free again.
        const QString still = dir + "/still.gif";
        testsupport::WriteFile(still.toStdString(), testsupport::GifBuilder()
                                                        .Header(2, 1, {{10, 20, 30}, {200, 100, 50}})
                                                        .Frame(0, 0, 2, 1, {0, 1})
                                                        .Trailer()
                                                        .Bytes());
        shown = {}; // still watching
        w.Form.Guarded([&] { w.Form.OpenGif(still); });
        QCOMPARE(shown.Indexes, std::vector<int>{0});
        QCOMPARE(shown.Corners[0], std::make_pair(qRgb(10, 20, 30), qRgb(200, 100, 50)));
        QVERIFY(!w.Form.Player->Playing());
        QCOMPARE(w.Form.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QVERIFY2(w.Form.StatusBar1->PanelText(1).startsWith(QStringLiteral("1 frame, 2 x 1, plays once, ")),
                 qPrintable(w.Form.StatusBar1->PanelText(1)));
        // A damaged GIF is refused by name and nothing plays.
        const QString damaged = dir + "/damaged.gif";
        testsupport::WriteFile(damaged.toStdString(), {'G', 'I', 'F', '8', '9', 'a', 4, 0});
        w.Form.Guarded([&] { w.Form.OpenGif(damaged); });
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QVERIFY2(w.Dialogs->Errors[0].contains(damaged), qPrintable(w.Dialogs->Errors[0]));
        QVERIFY(!w.Form.Player->Playing());
        QCOMPARE(w.Form.BitBtn7->text(), QStringLiteral("预览(&P)"));
        RemoveQtThreadBridge();
    }

    void PicturesFromTheCommandLineOpenTheWindow()
    {
        // "Open with" from a file manager starts the program with the chosen pictures and nothing
        // else: the window opens with them in the list. Any option, a missing file or no display
        // keeps the command line, which asks for --output.
        const QString dir = TempFolder();
        const std::string jpeg = WritePicture(dir, "a.jpg", 64, 48, 1).toStdString();
        const std::string bmp = WritePicture(dir, "b.bmp", 64, 48, 2).toStdString();
        const std::string folder = dir.toStdString();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        struct TCase {
            std::vector<std::string> Arguments;
            bool Opens;
        };
        const std::vector<TCase> cases = {
            {{jpeg, bmp}, true},   {{jpeg}, true},
            {{folder}, true},      {{jpeg, "--output", "x.gif"}, false},
            {{"-q", jpeg}, false}, {{jpeg, folder + "/missing.png"}, false},
            {{}, false},
        };
        for (const TCase& c : cases)
            QCOMPARE(PicturesToOpen(c.Arguments).has_value(), c.Opens);
        qunsetenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        const QByteArray x11 = display != nullptr ? QByteArray(display) : QByteArray();
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const QByteArray waylandDisplay = wayland != nullptr ? QByteArray(wayland) : QByteArray();
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        const bool withoutDisplay = PicturesToOpen({jpeg, bmp}).has_value();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!x11.isEmpty())
            qputenv("DISPLAY", x11);
        if (!waylandDisplay.isEmpty())
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        QVERIFY(!withoutDisplay);

        // The program itself: with a display the window is still up when stopped; without one the
        // command line ends at once and says what it needs.
        const std::string home =
            "HOME='" + folder + "' XDG_CONFIG_HOME='" + folder + "/config' XDG_CACHE_HOME='" + folder + "/cache' ";
        const std::string pictures = " '" + jpeg + "' '" + bmp + "'";
        QCOMPARE(testsupport::RunCommand(home + "QT_QPA_PLATFORM=offscreen timeout 3 " + std::string(ANIMORA_PROGRAM) +
                                         pictures + " >/dev/null 2>&1"),
                 124);
        std::string output;
        QCOMPARE(testsupport::RunCommand(home + "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " +
                                             std::string(ANIMORA_PROGRAM) + pictures + " 2>&1",
                                         &output),
                 2);
        QVERIFY2(output.find("--output") != std::string::npos, output.c_str());

        // What the window does with them: both join the list, in the order given.
        TWindowFixture w;
        w.Form.Guarded([&] { w.Form.FilesDropped({QString::fromStdString(jpeg), QString::fromStdString(bmp)}); });
        QCOMPARE(w.Form.ListBox1->count(), 2);
        QVERIFY(w.Dialogs->Errors.empty());
    }

    // ---- faults a new user met ----

    void OutputThatIsAPictureIsRefused()
    {
        const QString dir = TempFolder();
        const QString jpeg = WritePicture(dir, "in1.jpg", 64, 48, 1);
        const QString bmp = WritePicture(dir, "in2.bmp", 64, 48, 2);
        const QString link = dir + "/linked.gif";
        QVERIFY(::link(jpeg.toUtf8().constData(), link.toUtf8().constData()) == 0);
        const std::vector<std::uint8_t> jpegBytes = ReadBytes(jpeg), bmpBytes = ReadBytes(bmp);
        const std::string program = ANIMORA_PROGRAM;
        const QString elsewhere = QDir(dir).relativeFilePath(bmp); // "in2.bmp", spelt from the folder
        struct Case {
            QString Output;
            QString Picture; // the input it is
        };
        for (const Case& c : {Case{jpeg, jpeg}, Case{dir + "/./in2.bmp", bmp}, Case{link, jpeg},
                              Case{dir + "/../" + QFileInfo(dir).fileName() + "/" + elsewhere, bmp}}) {
            std::string output;
            const int status = testsupport::RunCommand(program + " --output '" + c.Output.toStdString() + "' '" +
                                                           jpeg.toStdString() + "' '" + bmp.toStdString() + "' 2>&1",
                                                       &output);
            QCOMPARE(status, 2);
            QVERIFY2(QString::fromStdString(output).contains("Cannot save \"" + c.Output + "\": it is the picture \"" +
                                                             c.Picture + "\""),
                     output.c_str());
            QVERIFY2(!QString::fromStdString(output).contains(ProgressLine(1, 2)),
                     output.c_str()); // refused before any work
        }
        QCOMPARE(ReadBytes(jpeg), jpegBytes);
        QCOMPARE(ReadBytes(bmp), bmpBytes);

        // The window refuses it the same way, after the dialog and before any work.
        TWindowFixture w;
        w.Add({jpeg, bmp});
        w.Dialogs->SaveAnswers.push_back(dir + "/./in1.jpg");
        w.Form.Guarded([&] { w.Form.BitBtn6Click(); });
        QCOMPARE(w.Dialogs->Errors, QStringList{"Cannot save \"" + dir + "/./in1.jpg\": it is the picture \"" + jpeg +
                                                "\", which would be lost; choose another name"});
        QCOMPARE(ReadBytes(jpeg), jpegBytes);
        QVERIFY(w.Form.Frames.PreparedFrames.empty());
        QCOMPARE(w.Dialogs->Beeps, 0);
    }

    void CommandLineNumbersAreCheckedWhenRead()
    {
        const QString dir = TempFolder();
        const QString picture = WritePicture(dir, "p.bmp", 64, 48, 1);
        const std::string program = ANIMORA_PROGRAM;
        struct Case {
            const char* Arguments;
            int Status;
            const char* Says; // on stderr
        };
        const Case cases[] = {
            {"--width 0", 2, "--width must be a whole number from 1 to 65535, not '0'"},
            {"--height 0", 2, "--height must be a whole number from 1 to 65535, not '0'"},
            {"--width -5", 2, "--width must be a whole number from 1 to 65535, not '-5'"},
            {"--width abc", 2, "--width must be a whole number from 1 to 65535, not 'abc'"},
            {"--width ''", 2, "--width must be a whole number from 1 to 65535, not ''"},
            {"--width 65536", 2, "--width must be a whole number from 1 to 65535, not '65536'"},
            {"--height 99999999999", 2, "--height must be a whole number from 1 to 65535, not '99999999999'"},
            {"--speed 0", 2, "--speed must be a whole number from 1 to 7, not '0'"},
            {"--speed fast", 2, "--speed must be a whole number from 1 to 7, not 'fast'"},
            // The height that follows a 64 x 48 picture at the width 1 rounds to 1, not 0.
            {"--width 1", 0, "1/1"},
            {"--width 65535 --height 1", 0, "1/1"},
            {"--width 1 --height 65535 --speed 7", 0, "1/1"},
        };
        for (const Case& c : cases) {
            const QString out = dir + "/out.gif";
            QFile::remove(out);
            std::string output;
            const int status = testsupport::RunCommand(program + " " + c.Arguments + " --output '" + out.toStdString() +
                                                           "' '" + picture.toStdString() + "' 2>&1",
                                                       &output);
            QVERIFY2(status == c.Status, qPrintable(QStringLiteral("%1: status %2\n%3")
                                                        .arg(c.Arguments)
                                                        .arg(status)
                                                        .arg(QString::fromStdString(output))));
            QVERIFY2(QString::fromStdString(output).contains(c.Says),
                     qPrintable(QString(c.Arguments) + "\n" + output.c_str()));
            QCOMPARE(QFile::exists(out), c.Status == 0);
        }
        // The widest and the tallest outputs read back in an independent decoder.
        for (auto [arguments, size] : {std::pair{"--width 65535 --height 1", QSize(65535, 1)},
                                       std::pair{"--width 1 --height 65535", QSize(1, 65535)}}) {
            const QString out = dir + "/edge.gif";
            QCOMPARE(testsupport::RunCommand(program + " " + arguments + " --output '" + out.toStdString() + "' '" +
                                             picture.toStdString() + "' 2>/dev/null"),
                     0);
            CheckAnimation(out, 1, size.width(), size.height(), 100);
            QString problem;
            const std::vector<QImage> frames = DecodeWithPillow(out, &problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(int(frames.size()), 1);
            QCOMPARE(frames[0].size(), size);
        }

        // The window refuses to save or preview with a size out of range, and says why.
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({picture});
        for (auto [width, height] : {std::pair{"0", "48"}, std::pair{"64", ""}, std::pair{"65536", "48"}}) {
            f.Edit3->setText(width);
            f.Edit4->setText(height);
            w.Dialogs->Errors.clear();
            w.Dialogs->SaveAnswers.push_back(dir + "/never.gif");
            QTest::mouseClick(f.BitBtn8, Qt::LeftButton);
            QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
            const QString field = QString(width) == "64" ? "height" : "width";
            const QString text = field == "width" ? width : height;
            const QString says = "The " + field + " must be a whole number from 1 to 65535 pixels, not '" + text + "'";
            QCOMPARE(w.Dialogs->Errors, (QStringList{says, says}));
            QCOMPARE(int(w.Dialogs->SaveAnswers.size()), 1); // no file name was asked for
            w.Dialogs->SaveAnswers.clear();
            QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
            QVERIFY(!QFile::exists(dir + "/never.gif"));
        }
    }

    // ---- the option table, the shared settings and the output choices ----

    void CommandLineOptionsComeFromOneTable()
    {
        std::string help;
        QCOMPARE(RunAnimora("--help", &help), 0);
        // Every option of the table is in the help with its names and value, and the help lists
        // no option the table does not have.
        std::set<std::string> inTable, inHelp;
        for (const TCommandLineOptionInfo& option : CommandLineOptions()) {
            inTable.insert(option.Long);
            const std::string line = "  " + (option.Short.empty() ? "    " : option.Short + ", ") + option.Long +
                                     (option.Value.empty() ? "" : " " + option.Value);
            QVERIFY2(help.find("\n" + line) != std::string::npos, line.c_str());
        }
        const QRegularExpression optionLine(QStringLiteral("^  (?:-\\w, |    )(--[a-z-]+)"),
                                            QRegularExpression::MultilineOption);
        for (auto match = optionLine.globalMatch(QString::fromStdString(help)); match.hasNext();)
            inHelp.insert(match.next().captured(1).toStdString());
        QCOMPARE(inHelp, inTable);
        for (const char* option : {"--output", "--delays", "--loop", "--dither", "--reduction", "--optimize", "--fit",
                                   "--caption-style", "--skip-bad", "--quiet", "--version"})
            QVERIFY2(inTable.count(option), option);
        // The defaults the help names are the shared ones.
        const TAnimationSettings defaults;
        QVERIFY(help.find("(default " + std::to_string(defaults.Width) + ")") != std::string::npos);
        QVERIFY(help.find("(default stucki)") != std::string::npos);

        std::string version;
        QCOMPARE(RunAnimora("--version", &version), 0);
        // The version of the project's one definition, and the licence.
        QCOMPARE(version,
                 "animora " + std::string(animora::Version) + "\nMIT License, Copyright (c) The Animora developers\n");

        // "--name=value" and "--name value" are the same option.
        const QString dir = TempFolder();
        const QString picture = WritePicture(dir, "p.bmp", 64, 48, 1);
        QCOMPARE(RunAnimora("-q --width=40 --height=30 --speed=2 --loop=5 --output=" + Quoted(dir + "/a.gif") + " " +
                            Quoted(picture)),
                 0);
        QCOMPARE(RunAnimora("-q --width 40 --height 30 --speed 2 --loop 5 -o " + Quoted(dir + "/b.gif") + " " +
                            Quoted(picture)),
                 0);
        QCOMPARE(ReadBytes(dir + "/a.gif"), ReadBytes(dir + "/b.gif"));
        QCOMPARE(WalkGif(ReadBytes(dir + "/a.gif")).ScreenWidth, 40);
    }

    void WorkersFollowTheAllowedCpusOrAnimoraThreads()
    {
        if (testsupport::RunCommand("taskset -c 0 true") != 0)
            QSKIP("taskset cannot pin a program to the first CPU here");
        const QString dir = TempFolder();
        std::string pictures;
        for (int i = 0; i < 4; ++i)
            pictures += " " + Quoted(WritePicture(dir, QString("p%1.bmp").arg(i), 64, 48, i + 1));
        const std::string common = "--width 40 -o " + Quoted(dir + "/%1.gif") + pictures;
        auto run = [&](const std::string& environment, const std::string& name, std::string* log) {
            std::string arguments = common;
            arguments.replace(arguments.find("%1"), 2, name);
            return testsupport::RunCommand(environment + " " + ANIMORA_PROGRAM + " " + arguments + " 2>&1", log);
        };
        struct Case {
            const char* Environment;
            const char* Name;
            const char* Note;    // how the log names the workers
            const char* Warning; // what it says of ANIMORA_THREADS, if anything
        };
        const Case cases[] = {
            // One allowed CPU gives one worker, though the machine may have many.
            {"env -u ANIMORA_THREADS taskset -c 0", "pinned", " on 1 worker\n", nullptr},
            // The override wins over the allowed CPUs; a pool has no more workers than pictures.
            {"ANIMORA_THREADS=3 taskset -c 0", "three", " on 3 workers\n", nullptr},
            {"ANIMORA_THREADS=64 taskset -c 0", "many", " on 4 workers\n", nullptr},
            // A value that is no usable number is ignored, and the log says so.
            {"ANIMORA_THREADS=0 taskset -c 0", "zero", " on 1 worker\n",
             "animora: warning: ANIMORA_THREADS must be a whole number from 1 to 1024, not '0'; it is ignored\n"},
            {"ANIMORA_THREADS=2x taskset -c 0", "letters", " on 1 worker\n", "not '2x'; it is ignored\n"},
        };
        for (const Case& c : cases) {
            std::string log;
            QCOMPARE(run(c.Environment, c.Name, &log), 0);
            QVERIFY2(log.find(c.Note) != std::string::npos, (std::string(c.Environment) + ": " + log).c_str());
            QVERIFY2((log.find("ANIMORA_THREADS") != std::string::npos) == (c.Warning != nullptr), log.c_str());
            if (c.Warning != nullptr)
                QVERIFY2(log.find(c.Warning) != std::string::npos, log.c_str());
            // However many workers make it, the animation is the same.
            QCOMPARE(ReadBytes(dir + "/" + c.Name + ".gif"), ReadBytes(dir + "/pinned.gif"));
        }
    }

    void BadOptionValuesExitTwoNamingTheOption()
    {
        const QString dir = TempFolder();
        const QString picture = WritePicture(dir, "p.bmp", 64, 48, 1);
        struct Case {
            const char* Arguments;
            const char* Says;
        };
        const Case cases[] = {
            {"--delay -1", "--delay must be a whole number from 0 to 655350, not '-1'"},
            {"--delay 655351", "--delay must be a whole number from 0 to 655350, not '655351'"},
            {"--delays 100,abc", "--delays must be a whole number from 0 to 655350, not 'abc'"},
            {"--delays 100,,50", "--delays must be a whole number from 0 to 655350, not ''"},
            {"--delays 10,20", "--delays gives 2 delays for 1 pictures"},
            {"--loop 65536", "--loop must be a whole number from 0 to 65535, not '65536'"},
            {"--loop=-1", "--loop must be a whole number from 0 to 65535, not '-1'"},
            {"--dither stucky", "--dither must be one of nearest, floyd-steinberg, stucki, sierra, "
                                "jarvis-judice-ninke, stevenson-arce, burkes, not 'stucky'"},
            {"--reduction none", "--reduction must be one of quantize-with-system-colors, "},
            {"--fit crop", "--fit must be one of stretch, contain, cover, not 'crop'"},
            {"--caption-style bold", "--caption-style must be one of plain, outlined, not 'bold'"},
            {"--optimize=yes", "--optimize takes no value"},
            {"--quiet=1", "--quiet takes no value"},
            {"--quality 0", "--quality must be standard, best or a number from 1 to 100, not '0'"},
            {"--quality 101", "--quality must be standard, best or a number from 1 to 100, not '101'"},
            {"--quality=-5", "--quality must be standard, best or a number from 1 to 100, not '-5'"},
            {"--quality 50.5", "--quality must be standard, best or a number from 1 to 100, not '50.5'"},
            {"--lossy -1", "--lossy must be a whole number from 0 to 500, not '-1'"},
            {"--lossy 501", "--lossy must be a whole number from 0 to 500, not '501'"},
            {"--lossy heavy", "--lossy must be a whole number from 0 to 500, not 'heavy'"},
            {"--max-size 0", "--max-size must be from 1 byte to 1 PiB, not '0'"},
            {"--max-size 0.4", "--max-size must be from 1 byte to 1 PiB, not '0.4'"},
            {"--max-size 2PB", "--max-size must be a size in bytes or with KB, MB, GB, KiB, MiB or GiB (8MB, "
                               "500KB), not '2PB'"},
            {"--max-size 5XB", "--max-size must be a size in bytes or with KB, MB, GB, KiB, MiB or GiB"},
            {"--max-size=-1MB", "--max-size must be a size in bytes"},
            {"--max-size 1.5.2MB", "--max-size must be a size in bytes"},
            {"--max-size MB", "--max-size must be a size in bytes"},
            {"--max-size 2000000GiB", "--max-size must be from 1 byte to 1 PiB, not '2000000GiB'"},
            {"--quality 80 --dither burkes", "--dither has no effect with --quality best"},
            {"--quality best --dither burkes", "--dither has no effect with --quality best"},
            {"--quality best --reduction monochrome", "--reduction has no effect with --quality best"},
            {"--frames 3", "unknown option --frames"},
            {"--loop", "--loop needs a value"},
        };
        for (const Case& c : cases) {
            const QString out = dir + "/out.gif";
            std::string output;
            // The option with the missing value comes last.
            const std::string arguments = "-o " + Quoted(out) + " " + Quoted(picture) + " " + c.Arguments;
            QCOMPARE(RunAnimora(arguments, &output), 2);
            QVERIFY2(output.find(std::string("animora: ") + c.Says) != std::string::npos,
                     (std::string(c.Arguments) + "\n" + output).c_str());
            QVERIFY(!QFile::exists(out));
        }
    }

    void DelaysRoundToHundredthsAndFolderNamesSortAsNumbered()
    {
        const std::pair<int, int> delays[] = {{0, 0},    {4, 0},      {5, 1},          {14, 1},        {15, 2},
                                              {100, 10}, {1234, 123}, {655349, 65535}, {655350, 65535}};
        for (auto [ms, hundredths] : delays)
            QCOMPARE(DelayHundredthsFromMs(ms), hundredths);
        // A frame's own delay comes first, then the delay for all, then the speed's.
        TAnimationSettings settings;
        settings.Speed = 3;
        settings.FrameDelaysMs = {500, -1};
        QCOMPARE(settings.FrameDelayHundredths(0), 50);
        QCOMPARE(settings.FrameDelayHundredths(1), 75);
        QCOMPARE(settings.FrameDelayHundredths(2), 75);
        settings.DelayMs = 40;
        QCOMPARE(settings.FrameDelayHundredths(1), 4);
        QCOMPARE(settings.FrameDelayHundredths(0), 50);

        const char* sorted[] = {"a.bmp",         "frame1.jpg",  "frame01b.jpg", "frame2.bmp", "frame10.bmp",
                                "frame010x.bmp", "frame11.bmp", "z9",           "z10"};
        for (std::size_t i = 0; i + 1 < std::size(sorted); ++i) {
            QVERIFY2(CompareNaturally(sorted[i], sorted[i + 1]) < 0, sorted[i]);
            QVERIFY2(CompareNaturally(sorted[i + 1], sorted[i]) > 0, sorted[i]);
        }
        QCOMPARE(CompareNaturally("frame01.bmp", "frame01.bmp"), 0);
        QVERIFY(CompareNaturally("frame01.bmp", "frame1.bmp") != 0); // equal numbers, different names
    }

    void CaptionsStayOnThePictureAtEverySize()
    {
        // White pictures: every pixel that is not white is the caption, as Pillow decodes it.
        const QString dir = TempFolder();
        auto white = [&](const QString& name, int width, int height) {
            QImage picture(width, height, QImage::Format_RGB32);
            picture.fill(Qt::white);
            const QString path = dir + "/" + name;
            if (!picture.save(path, "BMP"))
                qFatal("cannot write %s", qPrintable(path));
            return path;
        };
        const QString wide = white("wide.bmp", 400, 100);
        const QString normal = white("normal.bmp", 320, 240);
        // The box around the caption's pixels in `area` of the first frame of the program's
        // output (the whole frame when `area` is empty), and the frame itself.
        QImage frame;
        auto captionBox = [&](const std::string& arguments, const QString& picture, QRect area = QRect()) {
            const QString out = dir + "/caption.gif";
            if (RunAnimora("-q " + arguments + " -o " + Quoted(out) + " " + Quoted(picture)) != 0)
                return QRect();
            QString problem;
            frame = DecodeWithPillow(out, &problem).at(0);
            if (area.isEmpty())
                area = frame.rect();
            QRect box;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (frame.pixel(x, y) != qRgb(255, 255, 255))
                        box |= QRect(x, y, 1, 1);
            return box;
        };

        // Contained, the 4:1 picture fills rows 80 to 159 of 320 x 240, and the dark caption
        // stands on it, whole, while the bars stay black.
        const QRect contained = captionBox("--fit contain --width 320 --height 240", wide, QRect(0, 80, 320, 80));
        QVERIFY2(!contained.isEmpty() && contained.top() > 80 && contained.bottom() < 159,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(contained.x())
                                .arg(contained.y())
                                .arg(contained.width())
                                .arg(contained.height())));
        for (int y : {0, 20, 79, 160, 239})
            for (int x = 0; x < 320; ++x)
                QCOMPARE(frame.pixel(x, y), qRgb(0, 0, 0));

        // Three times the output, three times the caption, three times as far from the corner.
        const QRect base = captionBox("--width 320 --height 240", normal);
        const QRect large = captionBox("--width 960 --height 720", normal);
        QVERIFY(!base.isEmpty() && base.left() >= 15 && base.left() < 18);
        QVERIFY(large.left() >= 45 && large.left() < 52);
        QVERIFY2(large.width() > 2.6 * base.width() && large.width() < 3.4 * base.width(),
                 qPrintable(QStringLiteral("%1 then %2").arg(base.width()).arg(large.width())));
        QVERIFY(large.height() > 2.4 * base.height() && large.height() < 3.6 * base.height());

        // A tiny output keeps the whole caption inside, clear of its edges.
        for (const char* caption : {"'Made with Animora'", "Hi"}) {
            const QRect tiny = captionBox(std::string("--width 40 --height 30 --caption ") + caption, normal);
            QVERIFY2(!tiny.isEmpty() && tiny.right() < 39 && tiny.bottom() < 29, caption);
        }

        // A newline starts a second line under the first.
        const QRect oneLine = captionBox("--width 320 --height 240 --caption One", normal);
        const QRect twoLines = captionBox("--width 320 --height 240 --caption \"$(printf 'One\\nTwo')\"", normal);
        QVERIFY2(twoLines.height() > 1.7 * oneLine.height() && twoLines.width() < 1.5 * oneLine.width(),
                 qPrintable(QStringLiteral("%1 then %2").arg(oneLine.height()).arg(twoLines.height())));

        // At 320 x 240 on the whole frame the caption is drawn exactly as it always was: 10 pt at
        // (15, 10), so the default output keeps its bytes.
        TAnimationSettings settings;
        TBitmap drawn(320, 240, TPixelFormat::pf24bit), expected(320, 240, TPixelFormat::pf24bit);
        for (TBitmap* bitmap : {&drawn, &expected}) {
            bitmap->Canvas().Brush.Color = RGBColor(200, 180, 160);
            bitmap->Canvas().FillRect(TRect{0, 0, 320, 240});
            bitmap->Canvas().Brush.Style = TBrushStyle::bsClear;
        }
        DrawCaption(drawn.Canvas(), settings, TRect{0, 0, 320, 240});
        expected.Canvas().Font.Size = 10;
        expected.Canvas().TextOut(15, 10, settings.Caption);
        bool same = true;
        for (int y = 0; y < 240; ++y)
            same = same && std::memcmp(drawn.ScanLine(y), expected.ScanLine(y), 320 * 3) == 0;
        QVERIFY(same);
    }

    void EachOutputChoiceReachesTheFileFromBothSides()
    {
        // One list with a repeated picture, made with each choice on the command line and through
        // the window's options dialog: both give the same bytes, other bytes than the defaults,
        // and what an independent decoder sees shows the choice.
        const QString dir = TempFolder();
        const QString a = WritePicture(dir, "a.bmp", 64, 48, 1);
        const QString b = WritePicture(dir, "b.bmp", 64, 48, 2);
        const QStringList pictures = {a, a, b};
        std::string inputs;
        for (const QString& picture : pictures)
            inputs += " " + Quoted(picture);
        const QString base = dir + "/base.gif";
        QCOMPARE(RunAnimora("-q --width 64 --height 64 -o " + Quoted(base) + inputs), 0);
        QString problem;
        const std::vector<QImage> baseFrames = DecodeWithPillow(base, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // The caption of a 64 x 64 output lies in its top rows, made small enough to fit, so its
        // light strokes are only a few pixels wide and blend with their outline. The pictures' blue
        // is 70 throughout: only a light caption is much bluer.
        auto brightInCaption = [](const QImage& frame) {
            int n = 0;
            for (int y = 0; y < 26; ++y)
                for (int x = 0; x < 64; ++x) {
                    const QRgb p = frame.pixel(x, y);
                    n += qBlue(p) > 140;
                }
            return n;
        };
        struct Case {
            const char* Arguments;
            std::function<void(TSettingsDialog&)> Choose;
            std::function<void(const QString& file)> Check;
        };
        const Case cases[] = {
            {"--loop 3", [](TSettingsDialog& d) { d.LoopBox->setValue(3); },
             [](const QString& file) { QCOMPARE(TimingByPillow(file).Loop, 3); }},
            {"--delay 70", [](TSettingsDialog& d) { d.DelayBox->setValue(70); },
             [](const QString& file) {
                 QCOMPARE(TimingByPillow(file).DurationsMs, (std::vector<int>{70, 70, 70}));
             }},
            {"--dither floyd-steinberg",
             [](TSettingsDialog& d) {
                 d.DitherBox->setCurrentIndex(d.DitherBox->findData(int(TDitherKind::FloydSteinberg)));
             },
             [](const QString&) {}},
            {"--reduction monochrome",
             [](TSettingsDialog& d) {
                 d.ReductionBox->setCurrentIndex(d.ReductionBox->findData(int(TReductionMethod::Monochrome)));
             },
             [](const QString& file) {
                 QString problem;
                 for (const QImage& frame : DecodeWithPillow(file, &problem))
                     for (int y = 0; y < frame.height(); ++y)
                         for (int x = 0; x < frame.width(); ++x)
                             QVERIFY(frame.pixel(x, y) == qRgb(0, 0, 0) || frame.pixel(x, y) == qRgb(255, 255, 255));
             }},
            {"--colors 16", [](TSettingsDialog& d) { d.ColorsBox->setValue(16); },
             [](const QString& file) {
                 QString problem;
                 for (const QImage& frame : DecodeWithPillow(file, &problem)) {
                     QSet<QRgb> shown;
                     for (int y = 0; y < frame.height(); ++y)
                         for (int x = 0; x < frame.width(); ++x)
                             shown.insert(frame.pixel(x, y));
                     QVERIFY2(shown.size() <= 16, qPrintable(QString::number(shown.size())));
                 }
             }},
            {"--optimize", [](TSettingsDialog& d) { d.OptimizeBox->setChecked(true); },
             [&](const QString& file) {
                 // The repeated picture folds into the first frame, which stays twice as long;
                 // the composed pictures are those of the plain file.
                 QCOMPARE(TimingByPillow(file).DurationsMs, (std::vector<int>{2000, 1000}));
                 QString problem;
                 const std::vector<QImage> frames = DecodeWithPillow(file, &problem);
                 QCOMPARE(int(frames.size()), 2);
                 QCOMPARE(MeanDifference(frames[0], baseFrames[0]), 0.0);
                 QCOMPARE(MeanDifference(frames[1], baseFrames[2]), 0.0);
                 QVERIFY(ReadBytes(file).size() < ReadBytes(base).size());
             }},
            {"--fit contain",
             [](TSettingsDialog& d) { d.FitBox->setCurrentIndex(d.FitBox->findData(int(TFitMode::Contain))); },
             [](const QString& file) {
                 // 64 x 48 in 64 x 64: bars of 8 rows above and below.
                 QString problem;
                 const QImage frame = DecodeWithPillow(file, &problem).at(2);
                 for (int y : {0, 7, 56, 63})
                     for (int x = 0; x < 64; ++x)
                         QCOMPARE(frame.pixel(x, y), qRgb(0, 0, 0));
                 QVERIFY(frame.pixel(32, 8) != qRgb(0, 0, 0));
             }},
            {"--fit cover",
             [](TSettingsDialog& d) { d.FitBox->setCurrentIndex(d.FitBox->findData(int(TFitMode::Cover))); },
             [&](const QString& file) {
                 // Cropped to the middle 36 x 48 and stretched: no bars, and the picture's left
                 // edge is gone (the stretched frame shows it).
                 QString problem;
                 const QImage frame = DecodeWithPillow(file, &problem).at(2);
                 QVERIFY(frame.pixel(0, 63) != qRgb(0, 0, 0));
                 QVERIFY(MeanDifference(frame, baseFrames[2], 64, 30) > 3);
             }},
            {"--caption-style outlined",
             [](TSettingsDialog& d) {
                 d.CaptionStyleBox->setCurrentIndex(d.CaptionStyleBox->findData(int(TCaptionStyle::Outlined)));
             },
             [&](const QString& file) {
                 QString problem;
                 QVERIFY(brightInCaption(DecodeWithPillow(file, &problem).at(0)) > brightInCaption(baseFrames[0]) + 10);
             }},
            {"--no-caption", [](TSettingsDialog& d) { d.CaptionBox->setChecked(false); },
             [&](const QString& file) {
                 // The same as an empty caption.
                 QCOMPARE(
                     RunAnimora("-q --width 64 --height 64 --caption '' -o " + Quoted(dir + "/empty.gif") + inputs), 0);
                 QCOMPARE(ReadBytes(file), ReadBytes(dir + "/empty.gif"));
             }},
            {"--caption Hello", [](TSettingsDialog& d) { d.CaptionEdit->setText(QStringLiteral("Hello")); },
             [](const QString&) {}},
        };
        for (const Case& c : cases) {
            const QString cli = dir + "/cli.gif";
            QCOMPARE(
                RunAnimora(std::string("-q --width 64 --height 64 ") + c.Arguments + " -o " + Quoted(cli) + inputs), 0);

            // Each window starts from the defaults, not from the choice the last case left remembered.
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TempFolder());
            TWindowFixture w;
            w.Form.Edit3->setText("64");
            w.Add(pictures);
            w.Form.Edit4->setText("64");
            w.Dialogs->OptionsAnswer = [&](TAnimationSettings& settings) {
                TSettingsDialog dialog;
                dialog.Load(settings);
                c.Choose(dialog);
                dialog.Store(settings);
                return true;
            };
            QTest::mouseClick(w.Form.SettingsButton, Qt::LeftButton);
            w.Save(dir + "/window.gif");
            QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
            QVERIFY2(ReadBytes(dir + "/window.gif") == ReadBytes(cli), c.Arguments);
            // The status line counts the frames in the file.
            const QString frameCount = std::string(c.Arguments) == "--optimize" ? ": 2 frames" : ": 3 frames";
            QVERIFY2(w.Form.StatusBar1->PanelText(1).contains(frameCount), qPrintable(w.Form.StatusBar1->PanelText(1)));
            QVERIFY2(ReadBytes(cli) != ReadBytes(base), c.Arguments);
            QString problem;
            const std::vector<QImage> frames = DecodeWithPillow(cli, &problem);
            QVERIFY2(problem.isEmpty() && !frames.empty(), c.Arguments);
            const bool failedBefore = QTest::currentTestFailed();
            c.Check(cli);
            if (QTest::currentTestFailed() && !failedBefore)
                qWarning("with %s", c.Arguments);
        }
    }

    void FrameDelaysSetInTheListFollowTheirPictures()
    {
        const QString dir = TempFolder();
        const QString a = WritePicture(dir, "a.bmp", 64, 48, 1);
        const QString b = WritePicture(dir, "b.bmp", 64, 48, 2);
        const QString c = WritePicture(dir, "c.bmp", 64, 48, 3);
        TWindowFixture w;
        TForm1& f = w.Form;
        f.Edit3->setText("64");
        w.Add({a, b, c});
        // Double-clicking a picture asks for its delay; a cancelled question changes nothing.
        w.Dialogs->DelayAnswers = {1234, std::nullopt, 55};
        w.DoubleClickItem(1);
        w.DoubleClickItem(0);
        w.DoubleClickItem(2);
        QCOMPARE(f.Project.Delays(), (std::vector<int>{-1, 1234, 55}));
        QCOMPARE(f.ListBox1->item(1)->data(TFrameDelayDelegate::DelayRole).toInt(), 1234);
        QVERIFY(!f.ListBox1->item(0)->data(TFrameDelayDelegate::DelayRole).isValid());
        QCOMPARE(w.ListItems(), (QStringList{a, b, c})); // the rows still show the paths
        // The delay moves with its picture.
        w.ClickItem(1);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QCOMPARE(w.ListItems(), (QStringList{b, a, c}));
        QCOMPARE(f.Project.Delays(), (std::vector<int>{1234, -1, 55}));
        w.Save(dir + "/window.gif");
        const TPillowTiming timing = TimingByPillow(dir + "/window.gif");
        QVERIFY2(timing.Problem.isEmpty(), qPrintable(timing.Problem));
        QCOMPARE(timing.DurationsMs, (std::vector<int>{1230, 1000, 60}));
        QCOMPARE(timing.Loop, 0);
        // The command line writes the same file from --delays (a negative entry is not offered
        // there: the frames are given in order).
        QCOMPARE(RunAnimora("-q --width 64 --delays 1234,1000,55 -o " + Quoted(dir + "/cli.gif") + " " + Quoted(b) +
                            " " + Quoted(a) + " " + Quoted(c)),
                 0);
        QCOMPARE(ReadBytes(dir + "/cli.gif"), ReadBytes(dir + "/window.gif"));
        // Back to the common delay; deleting a picture takes its delay along.
        w.Dialogs->DelayAnswers = {-1};
        w.DoubleClickItem(0);
        QCOMPARE(f.Project.Delays(), (std::vector<int>{-1, -1, 55}));
        w.ClickItem(2);
        QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
        QCOMPARE(f.Project.Delays(), (std::vector<int>{-1, -1}));
    }

    void GifAnimationsKeepTheirOwnFrameDelays()
    {
        // A still picture, an animation whose frames wait 0.3 s, 0.7 s and (no graphic control)
        // 0 s, and a GIF of one frame: a still picture too, whatever delay it declares.
        using testsupport::Rgb;
        const QString dir = TempFolder();
        const QString still = WritePicture(dir, "a.bmp", 16, 12, 1);
        const std::vector<Rgb> table = {{255, 0, 0}, {0, 0, 255}};
        const QString moving = dir + "/moving.gif";
        testsupport::WriteFile(moving.toStdString(), testsupport::GifBuilder()
                                                         .Header(4, 3, table)
                                                         .Loop(0)
                                                         .GraphicControl(30)
                                                         .Frame(0, 0, 4, 3, std::vector<std::uint8_t>(12, 0))
                                                         .GraphicControl(70)
                                                         .Frame(0, 0, 4, 3, std::vector<std::uint8_t>(12, 1))
                                                         .Frame(0, 0, 2, 2, {0, 0, 0, 0})
                                                         .Trailer()
                                                         .Bytes());
        const QString single = dir + "/single.gif";
        testsupport::WriteFile(single.toStdString(), testsupport::GifBuilder()
                                                         .Header(4, 3, table)
                                                         .GraphicControl(500)
                                                         .Frame(0, 0, 4, 3, std::vector<std::uint8_t>(12, 1))
                                                         .Trailer()
                                                         .Bytes());
        auto durations = [](const QString& path) {
            const TPillowTiming timing = TimingByPillow(path);
            if (!timing.Problem.isEmpty())
                qWarning("%s", qPrintable(timing.Problem));
            return timing.DurationsMs;
        };

        TWindowFixture w;
        TForm1& f = w.Form;
        f.Edit3->setText("16");
        w.Add({still, moving, single});
        w.Save(dir + "/window.gif");
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(durations(dir + "/window.gif"), (std::vector<int>{1000, 300, 700, 0, 1000}));
        // The slideshow waits the same.
        f.Button7Click();
        QCOMPARE(f.SlideshowSettings().FrameDelayHundredths(1), 30);
        QCOMPARE(f.SlideshowSettings().FrameDelayHundredths(4), 100);
        // A delay set for the GIF's entry goes to all its frames; taken back, the own delays return.
        w.Dialogs->DelayAnswers = {250, -1};
        w.DoubleClickItem(1);
        w.Save(dir + "/entry.gif");
        QCOMPARE(durations(dir + "/entry.gif"), (std::vector<int>{1000, 250, 250, 250, 1000}));
        w.DoubleClickItem(1);
        // A delay for every frame from the options wins over the GIF's own.
        w.Dialogs->OptionsAnswer = [](TAnimationSettings& settings) {
            settings.DelayMs = 400;
            return true;
        };
        QTest::mouseClick(f.SettingsButton, Qt::LeftButton);
        w.Save(dir + "/common.gif");
        QCOMPARE(durations(dir + "/common.gif"), (std::vector<int>{400, 400, 400, 400, 400}));

        // The command line: the same file without delay options; --delay and a --delays entry
        // win, and a GIF beyond the --delays list keeps its own.
        const std::string pictures = Quoted(still) + " " + Quoted(moving) + " " + Quoted(single);
        struct Case {
            const char* Options;
            std::vector<int> Durations;
        };
        const Case cases[] = {
            {"", {1000, 300, 700, 0, 1000}},
            {"--speed 2", {500, 300, 700, 0, 500}},
            {"--delay 400", {400, 400, 400, 400, 400}},
            {"--delays 200,150", {200, 150, 150, 150, 1000}},
            {"--delays 200", {200, 300, 700, 0, 1000}},
        };
        for (const Case& c : cases) {
            const QString out = dir + "/cli.gif";
            std::string log;
            QVERIFY2(RunAnimora(std::string("-q --width 16 ") + c.Options + " -o " + Quoted(out) + " " + pictures,
                                &log) == 0,
                     log.c_str());
            QVERIFY2(durations(out) == c.Durations, c.Options);
            if (*c.Options == '\0')
                QCOMPARE(ReadBytes(out), ReadBytes(dir + "/window.gif"));
        }
    }

    void SettingsDialogShowsAndKeepsEveryChoice()
    {
        TAnimationSettings chosen;
        chosen.DelayMs = 120;
        chosen.LoopCount = 7;
        chosen.Dither = TDitherKind::Burkes;
        chosen.Reduction = TReductionMethod::Netscape216;
        chosen.Colors = 64;
        chosen.Optimize = true;
        chosen.Fit = TFitMode::Cover;
        chosen.Caption = "Hi";
        chosen.CaptionStyle = TCaptionStyle::Outlined;
        TSettingsDialog dialog;
        dialog.Load(chosen);
        TAnimationSettings stored;
        dialog.Store(stored);
        QVERIFY(stored == chosen);
        // Every dithering kind and every offered reduction is in the dialog.
        QCOMPARE(dialog.DitherBox->count(), 7);
        QCOMPARE(dialog.ReductionBox->count(), int(ReductionNames().size()));
        // No caption keeps the text for later; the defaults button brings back the defaults.
        chosen.Caption.clear();
        dialog.Load(chosen);
        QVERIFY(!dialog.CaptionEdit->isEnabled());
        QCOMPARE(dialog.CaptionEdit->text(), QStringLiteral("Hi"));
        // The program's own settings are on the same dialog; the defaults button leaves them.
        const TPreferences preferences{QStringLiteral("zh"), false};
        dialog.LoadPreferences(preferences);
        dialog.DefaultsButton->click();
        dialog.Store(stored);
        QVERIFY(stored == TAnimationSettings{});
        TPreferences kept;
        dialog.StorePreferences(kept);
        QCOMPARE(kept.Language, preferences.Language);
        QCOMPARE(kept.AutoRotate, preferences.AutoRotate);
        // The colour count applies to the palettes made from the pictures, not to a fixed one.
        QVERIFY(dialog.ColorsBox->isEnabled());
        dialog.ReductionBox->setCurrentIndex(dialog.ReductionBox->findData(int(TReductionMethod::Monochrome)));
        QVERIFY(!dialog.ColorsBox->isEnabled());
        // With the best quality the reduction and dithering are not the dialog's to choose; the
        // colour count is.
        chosen.Quality = TOutputQuality::Best;
        dialog.Load(chosen);
        QVERIFY(!dialog.DitherBox->isEnabled() && !dialog.ReductionBox->isEnabled());
        QVERIFY(dialog.ColorsBox->isEnabled());
        // The window starts from the same defaults as the command line, and a cancelled dialog
        // changes nothing.
        TWindowFixture w;
        QVERIFY(w.Form.CurrentSettings() == TAnimationSettings{});
        w.Dialogs->OptionsAnswer = [](TAnimationSettings& s) {
            s.LoopCount = 9;
            return false;
        };
        QTest::mouseClick(w.Form.SettingsButton, Qt::LeftButton);
        QCOMPARE(w.Form.CurrentSettings().LoopCount, 0);
    }

    void GifInputsFollowTheReadersSignatureRule()
    {
        // The GIF reader skips a 4-byte prefix, compares "GIF" without regard to case and does
        // not look at the version; the program takes every such file, and each gives the same
        // animation as the plain GIF89a file.
        const QString dir = TempFolder();
        const std::vector<std::uint8_t> plain = testsupport::GifBuilder()
                                                    .Header(4, 4, {{255, 0, 0}, {0, 0, 255}})
                                                    .GraphicControl(20)
                                                    .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 0))
                                                    .GraphicControl(30)
                                                    .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
                                                    .Trailer()
                                                    .Bytes();
        struct TCase {
            const char* Name;
            std::vector<std::uint8_t> Bytes;
        };
        std::vector<TCase> cases = {{"plain", plain}, {"lower case", plain}, {"version 90a", plain}, {"prefix", plain}};
        std::memcpy(cases[1].Bytes.data(), "gif89a", 6);
        std::memcpy(cases[2].Bytes.data(), "GIF90a", 6);
        cases[3].Bytes.insert(cases[3].Bytes.begin(), {0, 0, 0, 42}); // a container's 4-byte length
        std::vector<std::uint8_t> expected;
        for (const TCase& c : cases) {
            const QString input = dir + "/" + c.Name + ".gif", output = dir + "/" + c.Name + "-out.gif";
            testsupport::WriteFile(input.toStdString(), c.Bytes);
            std::string log;
            QVERIFY2(RunAnimora("-q --no-caption --width 4 --height 4 -o " + Quoted(output) + " " + Quoted(input),
                                &log) == 0,
                     (std::string(c.Name) + ": " + log).c_str());
            QString problem;
            const std::vector<QImage> frames = DecodeWithPillow(output, &problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(int(frames.size()), 2);
            QCOMPARE(frames[1].pixelColor(2, 2), QColor(0, 0, 255));
            QCOMPARE(TimingByPillow(output).DurationsMs, (std::vector<int>{200, 300}));
            if (expected.empty())
                expected = ReadBytes(output);
            QVERIFY2(ReadBytes(output) == expected, c.Name);
        }
    }

    void DamagedPicturesAreNamed()
    {
        // A reader that reads past damage says so: the run names the picture on stderr and goes
        // on with it, --strict refuses it, --skip-bad leaves it out.
        const QString dir = TempFolder();
        const QString good = WritePicture(dir, "good.bmp", 32, 24, 1);
        // A JPEG whose entropy-coded data meets an end marker half way: libjpeg warns of a
        // premature end of its data segment and fills the rest with grey.
        std::vector<std::uint8_t> jpeg = ReadBytes(WritePicture(dir, "whole.jpg", 64, 48, 2));
        const std::vector<std::uint8_t> startOfScan = {0xFF, 0xDA};
        const std::size_t scan =
            std::size_t(std::search(jpeg.begin(), jpeg.end(), startOfScan.begin(), startOfScan.end()) - jpeg.begin());
        QVERIFY(scan < jpeg.size());
        const std::size_t middle = (scan + jpeg.size()) / 2;
        jpeg[middle] = 0xFF;
        jpeg[middle + 1] = 0xD9;
        // A GIF whose second frame's image data is cut short by the end of the file.
        std::vector<std::uint8_t> gif = testsupport::GifBuilder()
                                            .Header(16, 16, {{255, 0, 0}, {0, 0, 255}})
                                            .GraphicControl(10)
                                            .Frame(0, 0, 16, 16, std::vector<std::uint8_t>(256, 0))
                                            .GraphicControl(10)
                                            .Frame(0, 0, 16, 16, std::vector<std::uint8_t>(256, 1))
                                            .Trailer()
                                            .Bytes();
        gif.resize(gif.size() - 40);
        // A GIF whose second frame has no colour table, and no global one to fall back to.
        const std::vector<std::uint8_t> uncoloured =
            testsupport::GifBuilder()
                .Header(16, 16)
                .Frame(0, 0, 16, 16, std::vector<std::uint8_t>(256, 0), {{255, 0, 0}, {0, 0, 255}})
                .Frame(0, 0, 16, 16, std::vector<std::uint8_t>(256, 1))
                .Trailer()
                .Bytes();
        // A PNG whose transparency chunk fails its checksum: libpng passes over the chunk.
        std::vector<std::uint8_t> png;
        {
            QImage indexed(8, 8, QImage::Format_Indexed8);
            indexed.setColorTable({qRgba(255, 0, 0, 0), qRgb(0, 0, 255)});
            indexed.fill(1);
            const QString path = dir + "/indexed.png";
            QVERIFY(indexed.save(path, "PNG"));
            png = ReadBytes(path);
            const std::string name = "tRNS";
            const auto chunk = std::search(png.begin(), png.end(), name.begin(), name.end());
            QVERIFY(chunk != png.end());
            const std::size_t at = std::size_t(chunk - png.begin());
            const std::size_t length = std::size_t(png[at - 4]) << 24 | std::size_t(png[at - 3]) << 16 |
                                       std::size_t(png[at - 2]) << 8 | png[at - 1];
            png[at + 4 + length] ^= 0xFF; // the first byte of the chunk's CRC
        }
        struct TCase {
            const char* Name;
            std::vector<std::uint8_t> Bytes;
            std::string Warning;
        };
        const TCase cases[] = {
            {"bad-checksum.png", png, "PNG: tRNS: CRC error"},
            {"damaged.jpg", jpeg, "Corrupt JPEG data: premature end of data segment"},
            {"truncated.gif", gif, "Premature end of data"},
            {"uncoloured.gif", uncoloured, "No global or local color table defined"},
        };
        for (const TCase& c : cases) {
            const QString picture = dir + "/" + c.Name;
            testsupport::WriteFile(picture.toStdString(), c.Bytes);
            const std::string named = "\"" + picture.toStdString() + "\": " + c.Warning;
            const std::string common = "-q --no-caption --width 32 --height 24 -o ";
            std::string log;
            const QString warned = dir + "/warned.gif";
            QCOMPARE(RunAnimora(common + Quoted(warned) + " " + Quoted(picture), &log), 0);
            QVERIFY2(log == "animora: warning: " + named + "\n", log.c_str());
            QString problem;
            QVERIFY(!DecodeWithPillow(warned, &problem).empty());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));

            const QString strict = dir + "/strict.gif";
            log.clear();
            QCOMPARE(RunAnimora("--strict " + common + Quoted(strict) + " " + Quoted(picture), &log), 1);
            QVERIFY2(log == "animora: Cannot read " + named + "\n", log.c_str());
            QVERIFY(!QFile::exists(strict));

            const QString skipped = dir + "/skipped.gif";
            log.clear();
            QCOMPARE(
                RunAnimora("--skip-bad " + common + Quoted(skipped) + " " + Quoted(picture) + " " + Quoted(good), &log),
                0);
            QVERIFY2(log == "animora: skipped: Cannot read " + named + "\n", log.c_str());
            QCOMPARE(int(DecodeWithPillow(skipped, &problem).size()), 1);
        }
        // A sound picture gives no warning.
        std::string log;
        QCOMPARE(RunAnimora("--strict -q --no-caption --width 32 -o " + Quoted(dir + "/sound.gif") + " " +
                                Quoted(dir + "/whole.jpg"),
                            &log),
                 0);
        QCOMPARE(log, std::string());
    }

    void OnePictureIsOpenedAtMostTwice()
    {
        // Checking a picture and decoding it are the only two times its file is opened: the kind
        // its first bytes show is found once and travels with it.
        const QString dir = TempFolder();
        const QString photo = WritePicture(dir, "photo.jpg", 64, 48, 1);
        const QString trace = dir + "/trace";
        if (testsupport::RunCommand("strace -f -qq -e trace=open,openat -o " + Quoted(trace) + " true 2>/dev/null") !=
            0)
            QSKIP("strace cannot trace programs here");
        // The leak checker of a sanitized build cannot work under a tracer, and is not what this
        // test is about.
        QCOMPARE(testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o " +
                                         Quoted(trace) + " " + ANIMORA_PROGRAM + " -q --no-caption --width 32 -o " +
                                         Quoted(dir + "/out.gif") + " " + Quoted(photo)),
                 0);
        const std::vector<std::uint8_t> bytes = ReadBytes(trace);
        const QStringList calls = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()))
                                      .split(QChar('\n'))
                                      .filter(QStringLiteral("\"") + photo + QStringLiteral("\""));
        QVERIFY2(calls.size() >= 1 && calls.size() <= 2, qPrintable(calls.join(QChar('\n'))));
    }

    void TheOutputIsNotOneOfItsFoldersPictures()
    {
        // A GIF written into the folder of its pictures is not read back as one of them when the
        // same command runs again.
        const QString dir = TempFolder();
        WritePicture(dir, "a.bmp", 32, 24, 1);
        WritePicture(dir, "b.bmp", 32, 24, 2);
        const QString output = dir + "/out.gif";
        std::vector<std::uint8_t> first;
        for (int run = 0; run < 2; ++run) {
            std::string log;
            QVERIFY2(RunAnimora("-q --no-caption --width 32 -o " + Quoted(output) + " " + Quoted(dir), &log) == 0,
                     log.c_str());
            QString problem;
            QCOMPARE(int(DecodeWithPillow(output, &problem).size()), 2);
            if (run == 0)
                first = ReadBytes(output);
        }
        QVERIFY(ReadBytes(output) == first);
        // Spelt another way (through the folder's own "."), the output is still known.
        QCOMPARE(RunAnimora("-q --no-caption --width 32 -o " + Quoted(dir + "/./out.gif") + " " + Quoted(dir)), 0);
        QVERIFY(ReadBytes(output) == first);
    }

    void FoldersSkipBadPicturesAndStandardOutput()
    {
        const QString dir = TempFolder();
        const QString folder = dir + "/frames";
        QDir().mkpath(folder + "/sub");
        WritePicture(folder, "frame10.bmp", 64, 48, 3);
        WritePicture(folder, "frame2.BMP", 64, 48, 2);
        WritePicture(folder, "frame1.jpg", 64, 48, 1);
        WritePicture(folder, ".hidden.bmp", 64, 48, 4);
        WritePicture(folder + "/sub", "frame0.bmp", 64, 48, 4);
        testsupport::WriteFile((folder + "/notes.txt").toStdString(), {'h', 'i'});
        // A BMP whose header is sound and whose pixels are cut short: found only when decoded.
        const QString cut = folder + "/frame3.bmp";
        {
            std::vector<std::uint8_t> bytes = ReadBytes(WritePicture(dir, "whole.bmp", 64, 48, 5));
            bytes.resize(bytes.size() / 2);
            testsupport::WriteFile(cut.toStdString(), bytes);
        }
        const QString junk = dir + "/junk.jpg";
        testsupport::WriteFile(junk.toStdString(), {'n', 'o'});

        // Without --skip-bad the damaged picture fails the run and nothing is written.
        std::string output;
        QCOMPARE(RunAnimora("--width 64 -o " + Quoted(dir + "/out.gif") + " " + Quoted(folder), &output), 1);
        QVERIFY2(output.find("frame3.bmp") != std::string::npos, output.c_str());
        QVERIFY(!QFile::exists(dir + "/out.gif"));

        // With it, the bad ones are named and left out with their delays; the folder's pictures
        // come in natural name order, without hidden files, subfolders and other files.
        QCOMPARE(RunAnimora("--skip-bad --width 64 --delays 10,20,30,40,50 -o " + Quoted(dir + "/out.gif") + " " +
                                Quoted(junk) + " " + Quoted(folder),
                            &output),
                 0);
        QVERIFY2(output.find("animora: skipped: Cannot read \"" + junk.toStdString() + "\"") != std::string::npos,
                 output.c_str());
        QVERIFY2(output.find("animora: skipped: Cannot read \"" + cut.toStdString() + "\"") != std::string::npos,
                 output.c_str());
        const std::string order = "1/3 " + (folder + "/frame1.jpg").toStdString() + "\n2/3 " +
                                  (folder + "/frame2.BMP").toStdString() + "\n3/3 " +
                                  (folder + "/frame10.bmp").toStdString() + "\n";
        QVERIFY2(output.find(order) != std::string::npos, output.c_str());
        const TPillowTiming timing = TimingByPillow(dir + "/out.gif");
        QCOMPARE(timing.DurationsMs, (std::vector<int>{20, 30, 50}));

        // A first picture left out only when decoded gives way to the next as the one whose
        // proportions the height follows (a cut 32 x 64 picture, then a 64 x 48 one: 48 high).
        const QString tall = dir + "/tall-cut.bmp";
        {
            std::vector<std::uint8_t> bytes = ReadBytes(WritePicture(dir, "tall.bmp", 32, 64, 6));
            bytes.resize(bytes.size() / 2);
            testsupport::WriteFile(tall.toStdString(), bytes);
        }
        QCOMPARE(RunAnimora("-q --skip-bad --width 64 -o " + Quoted(dir + "/follows.gif") + " " + Quoted(tall) + " " +
                            Quoted(folder + "/frame1.jpg")),
                 0);
        QCOMPARE(WalkGif(ReadBytes(dir + "/follows.gif")).ScreenHeight, 48);

        // "-o -" writes the same bytes to standard output, and its summary to stderr.
        const QString piped = dir + "/piped.gif";
        QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) +
                                         " --skip-bad --width 64 --delays 10,20,30,40,50 -o - " + Quoted(junk) + " " +
                                         Quoted(folder) + " 2>" + Quoted(dir + "/log") + " >" + Quoted(piped)),
                 0);
        QCOMPARE(ReadBytes(piped), ReadBytes(dir + "/out.gif"));
        const std::vector<std::uint8_t> log = ReadBytes(dir + "/log");
        QVERIFY(std::string(log.begin(), log.end()).find("Wrote standard output (3 frames, 64 x 48 pixels") !=
                std::string::npos);
        // A failure sends nothing down the pipe.
        QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " -o - " + Quoted(junk) + " 2>/dev/null >" +
                                         Quoted(piped)),
                 1);
        QCOMPARE(ReadBytes(piped).size(), std::size_t(0));
        // A folder with no pictures is refused like any input that is no picture.
        QDir().mkpath(dir + "/empty-folder");
        QCOMPARE(RunAnimora("-o " + Quoted(dir + "/none.gif") + " " + Quoted(dir + "/empty-folder"), &output), 1);
        QVERIFY2(output.find(
                     "animora: Cannot read \"" + (dir + "/empty-folder").toStdString() +
                     "\": it is a folder, not a picture, and it holds no pictures (.bmp, .jpg, .jpeg, .png, .gif)") !=
                     std::string::npos,
                 output.c_str());
    }

    void ProgressOnATerminalIsOneUpdatingLine()
    {
        const QString dir = TempFolder();
        std::vector<std::string> pictures;
        for (int i = 0; i < 3; ++i)
            pictures.push_back(WritePicture(dir, QStringLiteral("p%1.bmp").arg(i), 64, 48, i).toStdString());
        std::vector<std::string> arguments = {"--width", "64", "-o", (dir + "/out.gif").toStdString()};
        arguments.insert(arguments.end(), pictures.begin(), pictures.end());
        int status = -1;
        const std::string screen = RunOnTerminal(arguments, &status);
        if (status == -2)
            QSKIP("no pseudo-terminal can be opened here");
        QCOMPARE(status, 0);
        // The count and the current file on one line that is rewritten in place, and cleared
        // before the summary; no line per frame.
        QVERIFY2(screen.find("\r\033[Kreading 1/3 " + pictures[0]) != std::string::npos, screen.c_str());
        QVERIFY2(screen.find("\r\033[Kwriting 3/3 " + pictures[2]) != std::string::npos, screen.c_str());
        QVERIFY2(screen.find("3/3 " + pictures[2] + "\r\n") == std::string::npos, screen.c_str());
        QVERIFY2(screen.find("preparing") == std::string::npos, screen.c_str());
        QVERIFY2(screen.find("\r\033[KWrote " + (dir + "/out.gif").toStdString()) != std::string::npos, screen.c_str());
        // A long path is cut from its start so that the line fits the terminal (100 columns).
        const QString longName = dir + "/" + QString(120, QLatin1Char('x')) + ".bmp";
        QFile::copy(QString::fromStdString(pictures[0]), longName);
        const std::string cutScreen =
            RunOnTerminal({"--width", "64", "-o", (dir + "/long.gif").toStdString(), longName.toStdString()}, &status);
        QCOMPARE(status, 0);
        QVERIFY2(cutScreen.find("reading 1/1 ...xxx") != std::string::npos, cutScreen.c_str());
        for (const QString& line : QString::fromStdString(cutScreen).split(QStringLiteral("\r\033[K")))
            QVERIFY2(line.size() <= 99 || line.startsWith(QStringLiteral("Wrote")), qPrintable(line));
        // So does a Chinese one, whose characters take two columns each.
        const QString chineseName = dir + "/" + QString(60, QChar(0x56FE)) + ".bmp";
        QFile::copy(QString::fromStdString(pictures[0]), chineseName);
        const std::string chineseScreen = RunOnTerminal(
            {"--lang", "zh", "--width", "64", "-o", (dir + "/chinese.gif").toStdString(), chineseName.toStdString()},
            &status);
        QCOMPARE(status, 0);
        for (const QString& line : QString::fromStdString(chineseScreen).split(QStringLiteral("\r\033[K"))) {
            const qsizetype columns = line.size() + std::count_if(line.begin(), line.end(), [](QChar c) {
                                          return c.unicode() >= 0x2E80 && c.unicode() <= 0xFF60;
                                      });
            QVERIFY2(columns <= 99 || line.startsWith(QStringLiteral("已写入")), qPrintable(line));
        }
        // --quiet shows nothing at all; a GIF is never written to the terminal.
        QCOMPARE(RunOnTerminal({"-q", "--width", "64", "-o", (dir + "/q.gif").toStdString(), pictures[0]}, &status),
                 std::string());
        QCOMPARE(status, 0);
        const std::string refused = RunOnTerminal({"-o", "-", pictures[0]}, &status);
        QCOMPARE(status, 2);
        QVERIFY2(refused.find("animora: -o - writes the GIF to standard output, which is a terminal here") !=
                     std::string::npos,
                 refused.c_str());
        QVERIFY(refused.find("GIF89a") == std::string::npos);
    }

    void SpaceOnAFocusedButtonActsOnce()
    {
        // A quick tap of the space bar on a focused button is one press of it, however soon the
        // key comes up again.
        const QString dir = TempFolder();
        const QString a = WritePicture(dir, "a.bmp", 40, 30, 1), b = WritePicture(dir, "b.bmp", 40, 30, 2),
                      c = WritePicture(dir, "c.bmp", 40, 30, 3), d = WritePicture(dir, "d.bmp", 40, 30, 4);
        struct Case {
            const char* Name;
            QPushButton* TForm1::*Button;
            QStringList ListAfter;
            int OpenDialogsLeft; // of two answers queued for the add dialog
        };
        const Case cases[] = {
            {"delete", &TForm1::BitBtn4, {a, b, d}, 2},
            {"up", &TForm1::BitBtn1, {a, c, b, d}, 2},
            {"down", &TForm1::BitBtn2, {a, b, d, c}, 2},
            {"add", &TForm1::Button1, {a, b, c, d, a}, 1},
        };
        for (const Case& k : cases) {
            TWindowFixture w;
            TForm1& f = w.Form;
            w.Add({a, b, c, d});
            f.show();
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            w.ClickItem(2);
            w.Dialogs->OpenAnswers = {QStringList{a}, QStringList{b}};
            QPushButton* button = f.*k.Button;
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
            // Longer than a click shows the button pressed.
            QTest::qWait(300);
            QVERIFY2(w.ListItems() == k.ListAfter, qPrintable(k.Name + (": " + w.ListItems().join(' '))));
            QVERIFY2(int(w.Dialogs->OpenAnswers.size()) == k.OpenDialogsLeft, k.Name);
            QVERIFY(w.Dialogs->Errors.isEmpty());
        }
    }

    void DraggedRowsKeepTheirDelaysInTheFile()
    {
        const QString dir = TempFolder();
        QStringList pictures;
        for (int i = 0; i < 4; ++i)
            pictures << WritePicture(dir, QStringLiteral("%1.bmp").arg(QChar('a' + i)), 32, 24, i);
        TWindowFixture w;
        TForm1& f = w.Form;
        f.Edit3->setText("32");
        w.Add(pictures);
        w.Dialogs->DelayAnswers = {100, 200, 300, 400};
        for (int row = 0; row < 4; ++row)
            w.DoubleClickItem(row);
        // b dragged below d.
        w.ClickItem(1);
        emit f.ListBox1->RowsDropped(4);
        QCOMPARE(w.ListItems(), (QStringList{pictures[0], pictures[2], pictures[3], pictures[1]}));
        QList<int> shown;
        for (int row = 0; row < 4; ++row)
            shown << f.ListBox1->item(row)->data(TFrameDelayDelegate::DelayRole).toInt();
        QCOMPARE(shown, (QList<int>{100, 300, 400, 200}));
        w.Save(dir + "/dragged.gif");
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        const TPillowTiming timing = TimingByPillow(dir + "/dragged.gif");
        QVERIFY2(timing.Problem.isEmpty(), qPrintable(timing.Problem));
        QCOMPARE(timing.DurationsMs, (std::vector<int>{100, 300, 400, 200}));
    }

    void ReleasingTheKeyThatClosedAnErrorBoxRaisesNoOther()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({WritePicture(dir, "wide.bmp", 640, 480)});
        // Only digits get into the size fields.
        f.Edit3->clear();
        QTest::keyClicks(f.Edit3, "1x2-0");
        QCOMPARE(f.Edit3->text(), QStringLiteral("120"));
        QCOMPARE(f.Edit4->text(), QStringLiteral("90"));
        QVERIFY(w.Dialogs->Errors.isEmpty());

        // A width that is not a number anyway (put there by a program): one box per edit. The
        // box takes the key press that closes it; the release comes back to the field.
        f.Edit3->setText("x");
        QTest::keyClick(f.Edit3, Qt::Key_End);
        QCOMPARE(w.Dialogs->Errors, QStringList{"'x' is not a valid integer value"});
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space})
            QTest::keyRelease(f.Edit3, key);
        QTest::keyClick(f.Edit3, Qt::Key_Home);
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QCOMPARE(f.Edit4->text(), QStringLiteral("90"));
    }

    void SizeFieldsRefuseOutOfRangeKeysAndSayWhy()
    {
        TWindowFixture w;
        TForm1& f = w.Form;
        struct TCase {
            QLineEdit* Field;
            const char* Typed;
            QString Kept;
            bool Refused;
        };
        const TCase cases[] = {
            {f.Edit3, "65535", "65535", false}, {f.Edit3, "65536", "6553", true}, {f.Edit3, "99999", "9999", true},
            {f.Edit3, "0", "", true},           {f.Edit3, "1", "1", false},       {f.Edit4, "0", "", true},
            {f.Edit4, "700000", "7000", true},  {f.Edit4, "7x", "7", true},
        };
        for (const TCase& c : cases) {
            c.Field->clear();
            f.SizeRangeShown.clear();
            QTest::keyClicks(c.Field, c.Typed);
            QCOMPARE(c.Field->text(), c.Kept);
            const QString reason = c.Field == f.Edit3
                                       ? QStringLiteral("The width is a whole number from 1 to 65535 pixels")
                                       : QStringLiteral("The height is a whole number from 1 to 65535 pixels");
            QCOMPARE(f.SizeRangeShown, c.Refused ? reason : QString());
            // The field tells its range before any key is refused, too.
            QCOMPARE(c.Field->toolTip(), reason);
        }
        QVERIFY(w.Dialogs->Errors.isEmpty());
    }

    void TheTickedSizeIsGivenAndTheOtherFollowsTheAspect()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        // Exactly one box is ticked: a click on the ticked one keeps it.
        QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
        QVERIFY(f.CheckBox1->isChecked());
        QVERIFY(!f.CheckBox2->isChecked());
        // Ticked height before any picture: the width stays, there is nothing to follow.
        QTest::mouseClick(f.CheckBox2, Qt::LeftButton);
        QVERIFY(f.CheckBox2->isChecked());
        QVERIFY(!f.CheckBox1->isChecked());
        QCOMPARE(f.Edit3->text(), QStringLiteral("320"));
        // The first picture is followed from the given height, as the command line does for
        // --height alone: 100 on 640 x 480 gives 133 x 100.
        f.Edit4->setText("100");
        w.Add({WritePicture(dir, "wide.bmp", 640, 480)});
        QCOMPARE(f.Edit3->text(), QStringLiteral("133"));
        struct TCase {
            QCheckBox* Ticked;
            QLineEdit* Typed;
            const char* Text;
            QString Width;
            QString Height;
        };
        const TCase cases[] = {
            {f.CheckBox2, f.Edit4, "150", "200", "150"},
            {f.CheckBox2, f.Edit4, "65535", "65535", "65535"}, // 87380 is beyond GIF: kept at the end
            {f.CheckBox2, f.Edit3, "64", "64", "150"},         // the follower may be typed over; nothing follows it
            {f.CheckBox1, f.Edit3, "100", "100", "75"},
            {f.CheckBox1, f.Edit4, "50", "320", "50"},
        };
        for (const TCase& c : cases) {
            QTest::mouseClick(c.Ticked, Qt::LeftButton);
            f.Edit3->setText("320");
            f.Edit4->setText("150");
            c.Typed->clear();
            QTest::keyClicks(c.Typed, c.Text);
            QCOMPARE(f.Edit3->text(), c.Width);
            QCOMPARE(f.Edit4->text(), c.Height);
        }
        // Ticking a box makes the other follow at once.
        f.Edit4->setText("240");
        QTest::mouseClick(f.CheckBox2, Qt::LeftButton);
        QCOMPARE(f.Edit3->text(), QStringLiteral("320"));
        f.Edit3->setText("64");
        QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
        QCOMPARE(f.Edit4->text(), QStringLiteral("48"));
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
    }

    void OutputOptionsAndQualityAreRememberedAcrossStarts()
    {
        TAnimationSettings chosen;
        {
            TWindowFixture first;
            TForm1& f = first.Form;
            QCOMPARE(f.Options, TAnimationSettings());
            first.Dialogs->OptionsAnswer = [](TAnimationSettings& s) {
                s.DelayMs = 70;
                s.LoopCount = 3;
                s.Dither = TDitherKind::FloydSteinberg;
                s.Colors = 100;
                s.Optimize = true;
                s.Fit = TFitMode::Contain;
                s.Caption = "hello";
                s.CaptionStyle = TCaptionStyle::Outlined;
                s.QualityLevel = 60;
                s.Lossy = 30;
                s.MaxBytes = 500000;
                return true;
            };
            f.SettingsButtonClick();
            f.QualityBox->setCurrentIndex(f.QualityBox->findData(QStringLiteral("best")));
            emit f.QualityBox->activated(f.QualityBox->currentIndex());
            chosen = f.CurrentSettings();
        }
        TWindowFixture second;
        const TAnimationSettings again = second.Form.CurrentSettings();
        QCOMPARE(again.DelayMs, std::optional<int>(70));
        QCOMPARE(again.LoopCount, 3);
        QCOMPARE(again.Dither, TDitherKind::FloydSteinberg);
        QCOMPARE(again.Colors, 100);
        QVERIFY(again.Optimize);
        QCOMPARE(again.Fit, TFitMode::Contain);
        QCOMPARE(again.Caption, std::string("hello"));
        QCOMPARE(again.CaptionStyle, TCaptionStyle::Outlined);
        QCOMPARE(again.Quality, TOutputQuality::Best);
        QCOMPARE(again.QualityLevel, 60);
        QCOMPARE(again.Lossy, std::optional<int>(30));
        QCOMPARE(again.MaxBytes, std::optional<std::uint64_t>(500000));
        QCOMPARE(again, chosen);

        // Entries that no version writes are passed over: the defaults hold for them.
        {
            const std::unique_ptr<QSettings> settings = AppSettings();
            settings->setValue("output/delay", "-5");
            settings->setValue("output/loop", "many");
            settings->setValue("output/dither", "sparkle");
            settings->setValue("output/fit", "");
            settings->setValue("output/quality", "superb");
            settings->setValue("output/quality-level", "0");
            settings->setValue("output/lossy", "501");
            settings->setValue("output/max-size", "-3");
            settings->setValue("output/colors", "1");
        }
        TWindowFixture third;
        const TAnimationSettings odd = third.Form.CurrentSettings();
        QCOMPARE(odd.DelayMs, std::nullopt);
        QCOMPARE(odd.LoopCount, 0);
        QCOMPARE(odd.Dither, TDitherKind::Stucki);
        QCOMPARE(odd.Fit, TFitMode::Stretch);
        QCOMPARE(odd.Quality, TOutputQuality::Standard);
        QCOMPARE(odd.QualityLevel, BestQualityLevel);
        QCOMPARE(odd.Lossy, std::nullopt);
        QCOMPARE(odd.MaxBytes, std::nullopt);
        QCOMPARE(odd.Colors, 256);
        QCOMPARE(odd.Caption, std::string("hello"));

        // A file of an earlier version, which kept the reduction's name under "colors", keeps its
        // reduction.
        {
            const std::unique_ptr<QSettings> settings = AppSettings();
            settings->remove("output/reduction");
            settings->setValue("output/colors", "grayscale");
        }
        TWindowFixture earlier;
        const TAnimationSettings kept = earlier.Form.CurrentSettings();
        QCOMPARE(kept.Reduction, TReductionMethod::GrayScale);
        QCOMPARE(kept.Colors, 256);
    }

    void TheSettingsDialogTradesQualityForSize()
    {
        // The level is the best quality's and is offered only with it; the loss and the limit go
        // either way, and "none" and "no limit" are the fields' lowest values.
        TSettingsDialog dialog;
        TAnimationSettings settings;
        dialog.Load(settings);
        QVERIFY(!dialog.QualityLevelBox->isEnabled());
        QCOMPARE(dialog.QualityLevelBox->value(), BestQualityLevel);
        QCOMPARE(dialog.LossyBox->text(), QStringLiteral("from the level"));
        QCOMPARE(dialog.MaxSizeBox->text(), QStringLiteral("no limit"));
        TAnimationSettings stored;
        dialog.Store(stored);
        QCOMPARE(stored, settings);
        settings.Quality = TOutputQuality::Best;
        settings.QualityLevel = 42;
        settings.Lossy = 80;
        settings.MaxBytes = 8'000'000;
        dialog.Load(settings);
        QVERIFY(dialog.QualityLevelBox->isEnabled());
        QCOMPARE(dialog.MaxSizeBox->value(), 8000);
        stored = TAnimationSettings();
        stored.Quality = TOutputQuality::Best;
        dialog.Store(stored);
        QCOMPARE(stored, settings);
        // A limit given in bytes that are no whole KB stays as it was unless the field changes.
        settings.MaxBytes = 8'388'608;
        dialog.Load(settings);
        stored = settings;
        dialog.Store(stored);
        QCOMPARE(stored.MaxBytes, std::optional<std::uint64_t>(8'388'608));
        // So does one below 1 KB, shown as 1 KB: the dialog never allows more than before.
        settings.MaxBytes = 500;
        dialog.Load(settings);
        stored = settings;
        dialog.Store(stored);
        QCOMPARE(stored.MaxBytes, std::optional<std::uint64_t>(500));
        dialog.MaxSizeBox->setValue(300);
        dialog.Store(stored);
        QCOMPARE(stored.MaxBytes, std::optional<std::uint64_t>(300'000));
    }

    void TheWindowsSaveFitsItsLargestFile()
    {
        // The window's save with a largest file: the file fits and Pillow reads it, or, when even
        // level 1 does not fit, the save says so and leaves no file.
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        f.Edit3->setText("160");
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("5-noon.jpg")});
        f.Options.Caption.clear();
        w.Save(dir + "/plain.gif");
        const qint64 plain = QFileInfo(dir + "/plain.gif").size();
        f.Options.MaxBytes = std::uint64_t(plain * 9 / 10);
        w.Save(dir + "/fitted.gif");
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        const qint64 fitted = QFileInfo(dir + "/fitted.gif").size();
        QVERIFY2(fitted > 0 && fitted <= plain * 9 / 10, qPrintable(QString::number(fitted)));
        const std::vector<oracle::PillowView> views = oracle::Pillow({(dir + "/fitted.gif").toStdString()});
        QVERIFY2(views[0].Ok && views[0].FrameCount == 3, views[0].Log.c_str());
        // The output preview shows that file.
        TMemoryStream previewed;
        WritePicturesAsGif(f.Project.Paths(), f.CurrentSettings(), previewed);
        QCOMPARE(previewed.Bytes(), ReadBytes(dir + "/fitted.gif"));

        f.Options.MaxBytes = 1000;
        w.Save(dir + "/tiny.gif");
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QVERIFY2(w.Dialogs->Errors.front().contains(QStringLiteral("more than the 1000 bytes allowed")),
                 qPrintable(w.Dialogs->Errors.front()));
        QVERIFY(!QFile::exists(dir + "/tiny.gif"));
        // In Chinese the window says it in Chinese.
        QVERIFY(InstallLanguage(QStringLiteral("zh")));
        const auto asWritten = qScopeGuard([] { RemoveLanguage(); });
        w.Save(dir + "/tiny.gif");
        QCOMPARE(w.Dialogs->Errors.size(), 2);
        QVERIFY2(w.Dialogs->Errors.back().contains(QStringLiteral("超过允许的 1000 字节")),
                 qPrintable(w.Dialogs->Errors.back()));
    }

    void DelayBoxesStepInRoundValues()
    {
        TSettingsDialog options;
        TFrameDelayDialog frame(nullptr, QStringLiteral("a.jpg"), -1);
        for (QSpinBox* box : {options.DelayBox, frame.DelayBox}) {
            struct TCase {
                int From;
                int Steps;
                int To;
            };
            // From the lowest value ("none of its own") up to 10 ms; between round values to the
            // next round one; down from 10 ms through 0 back to the lowest.
            const TCase cases[] = {{-1, 1, 10},  {-1, 3, 30}, {10, 1, 20}, {9, 1, 10},   {19, 1, 20}, {25, -1, 20},
                                   {20, -1, 10}, {10, -1, 0}, {0, -1, -1}, {-1, -1, -1}, {15, -2, 0}};
            for (const TCase& c : cases) {
                box->setValue(c.From);
                box->stepBy(c.Steps);
                QVERIFY2(box->value() == c.To, qPrintable(QStringLiteral("%1 %2 steps: %3, not %4")
                                                              .arg(c.From)
                                                              .arg(c.Steps)
                                                              .arg(box->value())
                                                              .arg(c.To)));
            }
            // The keyboard's arrow steps the same way.
            box->setValue(-1);
            QTest::keyClick(box, Qt::Key_Up);
            QTest::keyClick(box, Qt::Key_Up);
            QCOMPARE(box->value(), 20);
        }
    }

    void FrameDelayDialogSaysWhatItDoesForAGif()
    {
        const QString dir = TempFolder();
        const QString gif = dir + "/clip.gif", still = WritePicture(dir, "still.bmp", 4, 3);
        testsupport::WriteFile(
            gif.toStdString(),
            testsupport::GifBuilder().Header(1, 1, {{0, 0, 0}}).Frame(0, 0, 1, 1, {0}).Trailer().Bytes());
        struct TCase {
            QString Path;
            QString Label;
            QString Unset;
        };
        const TCase cases[] = {
            {still, "How long still.bmp stays on screen:", "the delay of every frame"},
            {gif, "How long each frame of clip.gif stays on screen:", "the GIF's own delays"},
        };
        for (const TCase& c : cases) {
            // The window asks through its dialogs with the picture's path; the dialog opens here
            // as it would there.
            QString label, unset;
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<TFrameDelayDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr)
                    return;
                label = dialog->findChild<QLabel*>()->text();
                unset = dialog->DelayBox->specialValueText();
                dialog->reject();
            });
            TDialogs dialogs;
            QCOMPARE(dialogs.AskFrameDelay(nullptr, c.Path, -1), std::nullopt);
            QCOMPARE(label, c.Label);
            QCOMPARE(unset, c.Unset);
        }
    }

    void CommandsAndPreviewFollowTheList()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        const QString a = WritePicture(dir, "a.bmp", 40, 30, 1), b = WritePicture(dir, "b.bmp", 50, 30, 2),
                      c = WritePicture(dir, "c.bmp", 60, 30, 3);
        w.Add({a, b, c});
        auto enabled = [&] {
            QString states;
            for (QPushButton* button : {f.BitBtn4, f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn7, f.BitBtn8})
                states += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            return states; // delete, up, down, clear, preview, save
        };
        QCOMPARE(enabled(), QStringLiteral("000111"));
        w.ClickItem(2);
        QCOMPARE(enabled(), QStringLiteral("110111"));
        QCOMPARE(f.Image1->Picture().size(), QSize(60, 30));
        // Deleting the selected last picture shows the new current one, which cannot move down.
        QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
        QCOMPARE(w.ListItems(), (QStringList{a, b}));
        QCOMPARE(f.Image1->Picture().size(), QSize(50, 30));
        QCOMPARE(enabled(), QStringLiteral("110111"));
        // Two selected: delete only.
        f.ListBox1->selectAll();
        w.Form.ListBox1Click();
        QCOMPARE(enabled(), QStringLiteral("100111"));
        QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
        QCOMPARE(f.ListBox1->count(), 0);
        QCOMPARE(enabled(), QStringLiteral("000000"));
        // The empty state: the start picture and the start status text.
        QCOMPARE(f.Image1->Picture().size(), QSize(409, 306));
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral(" 输入图片尺寸："));

        w.Add({c, a});
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral("Photo size:  60 x 30 pixels"));
        QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
        QCOMPARE(enabled(), QStringLiteral("000000"));
        QCOMPARE(f.Image1->Picture().size(), QSize(409, 306));
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral(" 输入图片尺寸："));
        // Typing a width now has nothing to follow.
        f.Edit4->setText("240");
        f.Edit3->clear();
        QTest::keyClicks(f.Edit3, "100");
        QCOMPARE(f.Edit4->text(), QStringLiteral("240"));

        // With an empty list, preview and save do nothing, even when called directly: no "stop",
        // no file name asked for.
        w.Dialogs->SaveAnswers.push_back(dir + "/empty.gif");
        f.Guarded([&] { f.BitBtn7Click(); });
        f.Guarded([&] { f.BitBtn6Click(); });
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QCOMPARE(int(w.Dialogs->SaveAnswers.size()), 1);
        QVERIFY(!QFile::exists(dir + "/empty.gif"));
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));

        // Clearing during a preview stops it; the button stays usable until it reads "preview".
        w.Add({a, b});
        f.TrackBar1->setValue(1);
        int frames = 0;
        f.OnPreviewFrame = [&](int) {
            if (++frames == 1)
                QTimer::singleShot(20, &f, [&] { QTest::mouseClick(f.BitBtn3, Qt::LeftButton); });
        };
        f.Guarded([&] { f.BitBtn7Click(); });
        QCOMPARE(frames, 1);
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("停止(&P)"));
        QVERIFY(f.BitBtn7->isEnabled());
        QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
        QCOMPARE(f.BitBtn7->text(), QStringLiteral("预览(&P)"));
        QVERIFY(!f.BitBtn7->isEnabled());
    }

    void PicturesAreCheckedWhenAddedAndErrorsNameThem()
    {
        const QString dir = TempFolder();
        const QString good = WritePicture(dir, "good.bmp", 64, 48, 1);
        const QString folder = dir + "/folder.jpg";
        QDir().mkpath(folder);
        const QString tiff = dir + "/picture.bmp";
        testsupport::WriteFile(tiff.toStdString(), {'I', 'I', 42, 0, 8, 0, 0, 0}); // a TIFF header
        const QString text = dir + "/notes.jpg";
        testsupport::WriteFile(text.toStdString(), {'h', 'e', 'l', 'l', 'o', '\n'});
        const QString empty = dir + "/empty.bmp";
        testsupport::WriteFile(empty.toStdString(), {});
        // A JPEG whose header declares 65500 x 65500 pixels: beyond what the reader decodes,
        // whatever scale the preparation would choose for it.
        const QString huge = dir + "/huge.jpg";
        {
            std::vector<std::uint8_t> bytes = ReadBytes(WritePicture(dir, "small.jpg", 16, 16, 1));
            std::size_t sof = 2;
            while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0))
                sof += 2 + (std::size_t(bytes[sof + 2]) << 8 | bytes[sof + 3]);
            QVERIFY(sof + 9 < bytes.size());
            for (std::size_t i : {sof + 5, sof + 7}) { // height, width
                bytes[i] = 0xFF;
                bytes[i + 1] = 0xDC;
            }
            testsupport::WriteFile(huge.toStdString(), bytes);
        }
        // A BMP header declaring 100000 x 100000 pixels and nothing after it.
        const QString hugeBmp = dir + "/huge.bmp";
        {
            std::vector<std::uint8_t> bytes(54, 0);
            auto put32 = [&](std::size_t at, std::uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
            };
            bytes[0] = 'B';
            bytes[1] = 'M';
            put32(2, 54);
            put32(10, 54);
            put32(14, 40);
            put32(18, 100000);
            put32(22, 100000);
            bytes[26] = 1;
            bytes[28] = 24;
            testsupport::WriteFile(hugeBmp.toStdString(), bytes);
        }
        const QString readable = "; Animora reads BMP, JPEG, PNG and GIF pictures (.bmp, .jpg, .jpeg, .png, .gif) and "
                                 "video clips (.mp4, .m4v, "
                                 ".mov, .mkv, .webm, .avi)";
        struct Case {
            QString Path;
            QString Says;
        };
        const Case cases[] = {
            {folder, "Cannot read \"" + folder + "\": it is a folder, not a picture"},
            {tiff, "Cannot read \"" + tiff + "\": it is not a picture Animora can read" + readable},
            {text, "Cannot read \"" + text + "\": it is not a picture Animora can read" + readable},
            {empty, "Cannot read \"" + empty + "\": the file is empty" + readable},
            {huge, "Cannot read \"" + huge + "\": JPEG image is too large (65500 x 65500 pixels)"},
            {hugeBmp, "Cannot read \"" + hugeBmp + "\": BMP picture is too large (100000 x 100000 pixels)"},
            {dir + "/missing.bmp", "Cannot open file \"" + dir + "/missing.bmp\". No such file or directory"},
        };
        for (const Case& c : cases) {
            QCOMPARE(ThrownBy([&] { CheckPicture(c.Path.toStdString()); }), "Exception: " + c.Says);
            // The command line refuses it before any work, with the same words.
            std::string output;
            QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " --output '" + dir.toStdString() +
                                                 "/out.gif' '" + good.toStdString() + "' '" + c.Path.toStdString() +
                                                 "' 2>&1",
                                             &output),
                     1);
            QVERIFY2(QString::fromStdString(output).contains("animora: " + c.Says), output.c_str());
            QVERIFY2(!QString::fromStdString(output).contains(ProgressLine(1, 2)), output.c_str());
        }
        QVERIFY(!QFile::exists(dir + "/out.gif"));
        // Preparation refuses the huge JPEG too, without decoding it at a smaller scale.
        QCOMPARE(ThrownBy([&] { DecodePicture(huge.toStdString(), 320, 240); }),
                 QStringLiteral("Exception: JPEG image is too large (65500 x 65500 pixels)"));

        // The window adds the good pictures and names the others in one message.
        TWindowFixture w;
        w.Add({good, folder, tiff});
        QCOMPARE(w.ListItems(), QStringList{good});
        QCOMPARE(w.Dialogs->Errors, QStringList{"2 files were not added:\n" + cases[0].Says + "\n" + cases[1].Says});
        w.Add({huge});
        QCOMPARE(w.Dialogs->Errors.last(), cases[4].Says);
        QCOMPARE(w.ListItems(), QStringList{good});
        QCOMPARE(w.Form.StatusBar1->PanelText(1), QStringLiteral("Photo size:  64 x 48 pixels"));
        // A picture that breaks after it was added is named when it is shown.
        testsupport::WriteFile(good.toStdString(), {'B', 'M', 0, 0});
        w.ClickItem(0);
        QVERIFY2(w.Dialogs->Errors.last().startsWith("Cannot read \"" + good + "\": "),
                 qPrintable(w.Dialogs->Errors.last()));
    }

    void CommandLineSpeaksChineseUnderLangZh()
    {
        // Each message in Chinese under --lang zh, and in English without it.
        const QString dir = TempFolder();
        const std::string picture = Quoted(Sample("1-dawn.jpg"));
        const QString junk = dir + "/junk.jpg", empty = dir + "/empty";
        testsupport::WriteFile(junk.toStdString(), {'j', 'u', 'n', 'k'});
        QVERIFY(QDir().mkpath(empty));
        const struct {
            std::string Arguments;
            std::string Chinese;
            std::string English;
        } cases[] = {
            {"--help", "用法：animora", "Usage: animora"},
            {"--help", "（默认 320）", "(default 320)"},
            {"--dither foo -o " + Quoted(dir + "/a.gif") + " " + picture, "必须是", "must be one of"},
            {"--dither foo -o " + Quoted(dir + "/a.gif") + " " + picture, "用 'animora --help' 查看选项。",
             "Try 'animora --help' for the options."},
            {"--caption-style plainly -o " + Quoted(dir + "/a.gif") + " " + picture, "不能是“plainly”",
             "not 'plainly'"},
            {"--delays 10,20 -o " + Quoted(dir + "/b.gif") + " " + picture, "给出了 2 个延时，但有 1 张图片",
             "gives 2 delays for 1 pictures"},
            {"-o " + Quoted(dir + "/c.gif") + " " + picture, "（1 帧，320 x 240 像素，每帧 1.00 s）",
             "(1 frame, 320 x 240 pixels, 1.00 s per frame)"},
            {"-o " + Quoted(dir + "/c.gif") + " " + picture, "正在准备 1 张图片，320 x 240，使用 1 个线程",
             "preparing 1 picture at 320 x 240 on 1 worker"},
            {"-q -o " + Quoted(dir + "/d.png") + " " + picture, "d.png 不以 .gif 结尾；写入的文件仍然是 GIF",
             "d.png does not end in .gif; the file written is a GIF all the same"},
            {"--width 0 -o " + Quoted(dir + "/a.gif") + " " + picture,
             "--width 必须是 1 到 65535 之间的整数，不能是“0”",
             "--width must be a whole number from 1 to 65535, not '0'"},
            {"--widht 9 -o " + Quoted(dir + "/a.gif") + " " + picture, "未知选项 --widht；是不是要用 --width？",
             "unknown option --widht; did you mean --width?"},
            {"-o " + Quoted(dir + "/a.gif"), "没有给出图片", "no pictures given"},
            // The messages of the readers and the files, part by part; a name in quotes stays as it
            // is, even one that reads like a message (a list of four).
            {"-o " + Quoted(dir + "/a.gif") + " " + Quoted(dir + "/a, b, c and d.jpg"),
             "无法打开文件“" + dir.toStdString() + "/a, b, c and d.jpg”。没有那个文件或目录",
             "Cannot open file \"" + dir.toStdString() + "/a, b, c and d.jpg\". No such file or directory"},
            {"-o " + Quoted(dir + "/a.gif") + " " + Quoted(junk),
             "这不是 Animora 能读取的图片；Animora 可读取 BMP、JPEG、PNG 和 GIF 图片",
             "it is not a picture Animora can read; Animora reads BMP, JPEG, PNG and GIF pictures"},
            {"-o " + Quoted(dir + "/a.gif") + " " + Quoted(empty), "：这是文件夹，不是图片，且其中没有图片（",
             ": it is a folder, not a picture, and it holds no pictures ("},
            {"-o " + Quoted(dir + "/none/a.gif") + " " + picture,
             "无法储存“" + dir.toStdString() + "/none/a.gif”：文件夹“",
             "Cannot save \"" + dir.toStdString() + "/none/a.gif\": the folder \""},
        };
        for (const auto& c : cases) {
            std::string chinese, english;
            RunAnimora("--lang zh " + c.Arguments, &chinese);
            RunAnimora(c.Arguments, &english);
            QVERIFY2(chinese.find(c.Chinese) != std::string::npos, chinese.c_str());
            QVERIFY2(english.find(c.English) != std::string::npos, english.c_str());
        }
        // The Chinese help fits 80 columns as the English one does, a Chinese character taking two.
        std::string help;
        QCOMPARE(RunAnimora("--lang zh --help", &help), 0);
        for (const QString& line : QString::fromStdString(help).split(QLatin1Char('\n'))) {
            const qsizetype columns =
                line.size() + std::count_if(line.begin(), line.end(), [](QChar c) {
                    return (c.unicode() >= 0x2E80 && c.unicode() <= 0xA4CF) ||
                           (c.unicode() >= 0xFF00 && c.unicode() <= 0xFF60);
                });
            QVERIFY2(columns <= 79, qPrintable(line));
        }
    }

    void BothHelpsHaveOneShape()
    {
        // The English help is the Chinese one line for line: the same blank lines, the same
        // indentation, the same headings and keys in the same places, and every line written.
        auto shapeOf = [](const QString& language) {
            InstallLanguage(language);
            QStringList shape;
            for (const QString& line : TForm3::HelpLines()) {
                const qsizetype indent =
                    std::find_if(line.begin(), line.end(), [](QChar c) { return !c.isSpace(); }) - line.begin();
                const QString text = line.mid(indent);
                shape << line.left(indent) +
                             (text.isEmpty()                 ? QString()
                              : text.startsWith(QChar(0xB7)) ? "item"
                                                             : "text") +
                             (text.contains("Ctrl+") ? " keys" : "");
            }
            return shape;
        };
        const QStringList chinese = shapeOf(QStringLiteral("zh"));
        const QStringList english = shapeOf(QStringLiteral("en"));
        InstallLanguage(QStringLiteral("en"));
        QCOMPARE(english, chinese);
        // Every line of the English help is English.
        for (const QString& line : TForm3::HelpLines())
            QVERIFY2(std::none_of(line.begin(), line.end(),
                                  [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() < 0xA000; }),
                     qPrintable(line));
    }

    void EveryDialogsButtonsSpeakChinese()
    {
        // Qt's own words (the file dialog's, OK and Cancel) come from Qt's translations, which the
        // set-up installs; every button of every dialog is then in Chinese.
        QVERIFY(InstallLanguage(QStringLiteral("zh")));
        const auto english = qScopeGuard([] { InstallLanguage(QStringLiteral("en")); });
        auto chinese = [](const QString& text) {
            return std::any_of(text.begin(), text.end(),
                               [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() < 0xA000; });
        };
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        TSettingsDialog options;
        TFrameDelayDialog delay(nullptr, QStringLiteral("a.gif"), 100);
        for (QDialog* dialog : std::initializer_list<QDialog*>{&files, &options, &delay}) {
            const QList<QDialogButtonBox*> boxes = dialog->findChildren<QDialogButtonBox*>();
            QVERIFY(!boxes.isEmpty());
            for (QDialogButtonBox* box : boxes)
                for (QAbstractButton* button : box->buttons())
                    QVERIFY2(chinese(button->text()),
                             qPrintable(dialog->metaObject()->className() + (": " + button->text())));
        }
    }

    void StatusLineDescribesWhatIsShownOrRunning()
    {
        const QString dir = TempFolder();
        const QString gif = dir + "/three.gif";
        QCOMPARE(RunAnimora("-q --width 200 --height 150 -o " + Quoted(gif) + " " + Quoted(Sample("1-dawn.jpg")) + " " +
                            Quoted(Sample("2-sunrise.bmp")) + " " + Quoted(Sample("3-morning.jpg"))),
                 0);
        const QString stillPath = dir + "/still.bmp";
        QVERIFY(QFile::copy(Sample("2-sunrise.bmp"), stillPath));
        const QImage still(stillPath);
        const QString stillText = QStringLiteral("Photo size:  %1 x %2 pixels").arg(still.width()).arg(still.height());
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({gif, stillPath});
        auto status = [&] { return f.StatusBar1->PanelText(1); };

        // Each picture shown says what it is, the GIF and then the still one after it.
        w.ClickItem(0);
        QVERIFY2(status().startsWith("3 frames, 200 x 150, loops forever"), qPrintable(status()));
        w.ClickItem(1);
        QCOMPARE(status(), stillText);
        QCOMPARE(f.StatusBar1->toolTip(), QDir::toNativeSeparators(stillPath));

        // The GIF deleted, the picture that takes its place is described.
        w.ClickItem(0);
        QVERIFY(status().startsWith("3 frames"));
        QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
        QCOMPARE(w.ListItems().size(), 1);
        QCOMPARE(status(), stillText);

        // A save in progress says so, not what the save before it did; a failed one leaves the
        // line as it was.
        w.Save(dir + "/first.gif");
        QVERIFY(status().startsWith("Saved first.gif: 1 frame"));
        QStringList seen;
        connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) {
            if (value > 0)
                seen << status();
        });
        w.Save(dir + "/second.gif");
        QVERIFY(!seen.isEmpty());
        for (const QString& text : seen)
            QCOMPARE(text, QStringLiteral("Saving second.gif..."));
        QVERIFY(status().startsWith("Saved second.gif: 1 frame"));
        const QString before = status();
        {
            QFile damaged(stillPath);
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write("BM not a picture any more");
        }
        w.Dialogs->Errors.clear();
        w.Save(dir + "/third.gif");
        QVERIFY(!w.Dialogs->Errors.isEmpty());
        QCOMPARE(status(), before);
    }

    void LongSavesShowProgressAndReportTheResult()
    {
        const QString dir = TempFolder();
        TWindowFixture w;
        TForm1& f = w.Form;
        w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("3-morning.jpg"), Sample("4-day.bmp")});
        std::vector<int> positions;
        bool shownWhileWorking = false;
        connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) {
            positions.push_back(value);
            shownWhileWorking |= value > 0 && f.ProgressBar1->isVisibleTo(&f);
        });
        // A timer due at once fires while the save runs: the window's events keep moving.
        bool clickReturned = false, firedDuringSave = false;
        QTimer::singleShot(0, &f, [&] { firedDuringSave = !clickReturned; });
        w.Dialogs->SaveAnswers.push_back(dir + "/four.gif");
        QTest::mouseClick(f.BitBtn8, Qt::LeftButton);
        clickReturned = true;
        QTest::qWait(20);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QVERIFY(firedDuringSave);
        QVERIFY(shownWhileWorking);
        // The bar moves 25 a frame written (each picture is read, reduced and written in one go),
        // and it ends at 0.
        QCOMPARE(positions, (std::vector<int>{25, 50, 75, 100, 0}));
        QVERIFY(!f.ProgressBar1->isVisibleTo(&f));
        const qint64 size = QFileInfo(dir + "/four.gif").size();
        QCOMPARE(f.StatusBar1->PanelText(1), QString::fromStdString(SavedSummary("four.gif", 4, std::uint64_t(size))));
        QVERIFY(f.StatusBar1->PanelText(1).startsWith("Saved four.gif: 4 frames, "));
        QCOMPARE(w.Dialogs->Beeps, 1);
        CheckAnimation(dir + "/four.gif", 4, 320, 240, 100);

        QCOMPARE(SavedSummary("/a/b/one.gif", 1, 812), std::string("Saved one.gif: 1 frame, 812 bytes"));
        QCOMPARE(ReadableSize(46387), std::string("45.3 KB"));
        QCOMPARE(ReadableSize(1258291), std::string("1.2 MB"));

        // The command line: one line per frame with its count, "1 frame" in the summary, and a
        // folder that cannot take the output refused before any work.
        std::string output;
        const std::string program = ANIMORA_PROGRAM;
        QCOMPARE(testsupport::RunCommand(program + " --output '" + dir.toStdString() + "/one.gif' '" +
                                             Sample("2-sunrise.bmp").toStdString() + "' 2>&1",
                                         &output),
                 0);
        const QStringList lines = QString::fromStdString(output).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], "1/1 " + Sample("2-sunrise.bmp"));
        QVERIFY2(lines[2].contains("(1 frame, 320 x 240 pixels"), output.c_str());
        QStringList folders{dir + "/no-such-folder"};
        if (::geteuid() != 0) { // the superuser writes anywhere
            QDir().mkpath(dir + "/read-only");
            QFile::setPermissions(dir + "/read-only", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            folders << dir + "/read-only";
        }
        for (const QString& folder : folders) {
            output.clear();
            QCOMPARE(testsupport::RunCommand(program + " --output '" + folder.toStdString() + "/x.gif' '" +
                                                 Sample("2-sunrise.bmp").toStdString() + "' 2>&1",
                                             &output),
                     2);
            QVERIFY2(QString::fromStdString(output).contains("Cannot save \"" + folder + "/x.gif\": the folder \"" +
                                                             folder + "\" does not exist") ||
                         QString::fromStdString(output).contains("\" is not writable"),
                     output.c_str());
            // No progress line: the test's own folders may hold "1/1" in their names.
            QVERIFY2(!QString::fromStdString(output).contains("1/1 " + Sample("2-sunrise.bmp")), output.c_str());
        }
    }

    void CancelledWorkWritesNothingAndLeavesTheWindowIdle()
    {
        // Each case cancels a save (or the output preview) at its first progress step: after the
        // first frame is written, or during the preparation before it. The file that was there
        // stays as it was, nothing else appears beside it, and the window can save again.
        struct Case {
            const char* Name;
            bool Prepared;      // the frames are prepared before, so the first step is the save's
            bool OutputPreview; // the preview button with "Preview output" ticked, not a save
            std::function<void(TForm1&)> Cancel;
            bool Closes;
        };
        const Case cases[] = {
            {"cancel button after the first frame", true, false,
             [](TForm1& f) {
                 // Other commands wait while the work runs: clearing the list does nothing.
                 QTest::mouseClick(f.BitBtn3, Qt::LeftButton);
                 QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
                 QTest::mouseClick(f.CancelButton, Qt::LeftButton);
             },
             false},
            {"Esc after the first frame", true, false, [](TForm1& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
            {"cancel button while preparing", false, false,
             [](TForm1& f) { QTest::mouseClick(f.CancelButton, Qt::LeftButton); }, false},
            {"closing the window after the first frame", true, false, [](TForm1& f) { f.close(); }, true},
            {"cancel button in the output preview", true, true,
             [](TForm1& f) { QTest::mouseClick(f.CancelButton, Qt::LeftButton); }, false},
        };
        for (const Case& c : cases) {
            const QString dir = TempFolder();
            const QString target = dir + "/keep.gif";
            testsupport::WriteFile(target.toStdString(), {'o', 'l', 'd'});
            TWindowFixture w;
            TForm1& f = w.Form;
            f.show();
            w.Add({Sample("1-dawn.jpg"), Sample("2-sunrise.bmp"), Sample("3-morning.jpg"), Sample("4-day.bmp")});
            f.OutputPreviewBox->setChecked(c.OutputPreview);
            if (c.Prepared)
                f.Button7Click();
            QVERIFY2(!f.CancelButton->isVisibleTo(&f) && !f.CancelButton->isEnabled(), c.Name);
            const int threadsBefore = SettledThreadCount();
            std::vector<int> positions;
            bool offered = false;
            const QMetaObject::Connection watch =
                connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) {
                    positions.push_back(value);
                    if (positions.size() == 1) {
                        offered = f.CancelButton->isVisibleTo(&f) && f.CancelButton->isEnabled();
                        c.Cancel(f);
                    }
                });
            if (c.OutputPreview) {
                QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
            } else {
                w.Dialogs->SaveAnswers.push_back(target);
                QTest::mouseClick(f.BitBtn8, Qt::LeftButton);
            }
            disconnect(watch);
            QVERIFY2(offered, c.Name);
            QCOMPARE(positions, (std::vector<int>{25, 0}));
            QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
            QCOMPARE(w.Dialogs->Beeps, 0);
            QCOMPARE(ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.gif"});
            QTRY_VERIFY2_WITH_TIMEOUT(ThreadCount() <= threadsBefore, qPrintable(ThreadsLeftText(threadsBefore)),
                                      10000);
            QVERIFY(QApplication::overrideCursor() == nullptr);
            if (c.Closes) {
                QTRY_VERIFY2(!f.isVisible(), c.Name);
                continue;
            }
            QVERIFY2(f.isVisible(), c.Name);
            QCOMPARE(f.StatusBar1->PanelText(1),
                     c.OutputPreview ? QStringLiteral("Preview cancelled.") : QStringLiteral("Save cancelled."));
            QCOMPARE(f.ListBox1->count(), 4);
            QVERIFY(!f.ProgressBar1->isVisibleTo(&f));
            QVERIFY(!f.CancelButton->isVisibleTo(&f) && !f.CancelButton->isEnabled());
            QVERIFY(f.BitBtn8->isEnabled() && f.BitBtn7->isEnabled());
            QCOMPARE(f.BitBtn7->text(), TForm1::tr("预览(&P)"));
            // A cancel asked for before does not touch the next piece of work.
            w.Save(target);
            QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
            const TPillowTiming timing = TimingByPillow(target);
            QVERIFY2(timing.Problem.isEmpty(), qPrintable(timing.Problem));
            QCOMPARE(timing.DurationsMs, (std::vector<int>(4, 1000)));
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.gif"});
            f.close();
        }
    }

    void ASaveWhoseFramesArePreparedFirstCancelsThere()
    {
        // A GIF picture gives several frames, so the save prepares every frame before it writes
        // one; that preparation moves the bar and takes the cancel too.
        const QString dir = TempFolder();
        const QString target = dir + "/keep.gif";
        testsupport::WriteFile(target.toStdString(), {'o', 'l', 'd'});
        TWindowFixture w;
        TForm1& f = w.Form;
        f.show();
        w.Add({WritePicture(dir, "still.bmp", 40, 30, 1), WriteDisposalGif(dir)});
        std::vector<int> positions;
        const QMetaObject::Connection watch = connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) {
            positions.push_back(value);
            if (positions.size() == 1)
                QTest::mouseClick(f.CancelButton, Qt::LeftButton);
        });
        w.Save(target);
        disconnect(watch);
        QCOMPARE(positions, (std::vector<int>{50, 0}));
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral("Save cancelled."));
        QCOMPARE(ReadBytes(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"disposal.gif", "keep.gif", "still.bmp"}));
        // Uncancelled, the bar goes through the preparation and then the frames written.
        positions.clear();
        const QMetaObject::Connection record =
            connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) { positions.push_back(value); });
        w.Save(target);
        disconnect(record);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(positions, (std::vector<int>{50, 100, 0, 25, 50, 75, 100, 0}));
        QCOMPARE(int(WalkGif(ReadBytes(target)).Frames.size()), 4);
        f.close();
    }

    void WithoutADisplayTheProgramSaysHowToUseIt()
    {
        for (const char* environment : {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
                                        "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:2147"}) {
            std::string output;
            QCOMPARE(testsupport::RunCommand(std::string(environment) + " " + ANIMORA_PROGRAM + " 2>&1", &output), 2);
            QVERIFY2(QString::fromStdString(output).startsWith("animora: no display found ("), output.c_str());
            QVERIFY2(QString::fromStdString(output).contains("--output OUT.gif"), output.c_str());
        }
    }

    void DurableSaveFlushesTheFileBeforeTheRenameAndTheFolderAfter()
    {
        const QString dir = TempFolder();
        const QString target = dir + "/durable.gif";
        testsupport::WriteFile(target.toStdString(), {'o', 'l', 'd'});
        TFramePreparation frames;
        frames.Prepare({Sample("2-sunrise.bmp").toStdString()}, "32", "24");

        struct Call {
            bool Folder;
            std::vector<std::uint8_t> TargetHeld; // what the target held at the time
        };
        static std::vector<Call> calls;
        static QString watched;
        static int failWith = 0;
        calls.clear();
        watched = target;
        int (*const original)(int) = SyncToDisk;
        SyncToDisk = [](int fd) {
            struct stat info {};
            ::fstat(fd, &info);
            calls.push_back({S_ISDIR(info.st_mode), testsupport::ReadFile(watched.toStdString())});
            if (failWith != 0) {
                errno = failWith;
                return -1;
            }
            return ::fsync(fd);
        };
        SaveAnimatedGif(frames, 4, "", target.toStdString());
        QCOMPARE(int(calls.size()), 2);
        QVERIFY(!calls[0].Folder);
        QCOMPARE(calls[0].TargetHeld, (std::vector<std::uint8_t>{'o', 'l', 'd'})); // before the rename
        QVERIFY(calls[1].Folder);
        QCOMPARE(calls[1].TargetHeld, ReadBytes(target)); // after it
        CheckAnimation(target, 1, 32, 24, 100);

        // A file that cannot be flushed is a failed save: the target stays, nothing is left over.
        const std::vector<std::uint8_t> before = ReadBytes(target);
        failWith = EIO;
        const QString thrown = ThrownBy([&] { SaveAnimatedGif(frames, 7, "", target.toStdString()); });
        failWith = 0;
        SyncToDisk = original;
        QCOMPARE(thrown, "Exception: Cannot write file \"" + target + "\". " + QString::fromUtf8(std::strerror(EIO)));
        QCOMPARE(ReadBytes(target), before);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"durable.gif"});
    }

    void ReadmeToolsAreBuiltByRun()
    {
        const QString root = QStringLiteral(ANIMORA_SAMPLES "/..");
        QFile readme(root + "/README.md"), run(root + "/run");
        QVERIFY(readme.open(QIODevice::ReadOnly) && run.open(QIODevice::ReadOnly));
        const QString readmeText = QString::fromUtf8(readme.readAll()), runText = QString::fromUtf8(run.readAll());
        QRegularExpression tool(QStringLiteral("build/tools/(\\w+)"));
        QStringList named;
        for (const QRegularExpressionMatch& m : tool.globalMatch(readmeText))
            named << m.captured(1);
        QVERIFY(named.contains("gifinspect") && named.contains("gifdemo"));
        const QRegularExpressionMatch targets = QRegularExpression(QStringLiteral("--target ([\\w ]+)")).match(runText);
        QVERIFY(targets.hasMatch());
        for (const QString& name : named)
            QVERIFY2(targets.captured(1).split(' ').contains(name), qPrintable(name));
    }

private:
    // The frames a preparation makes of `paths` at `width` x `height`, as pictures.
    static std::vector<QImage> PreparedPictures(const std::vector<std::string>& paths, int width, int height,
                                                TOutputQuality quality = TOutputQuality::Standard)
    {
        TFramePreparation prep;
        prep.Prepare(paths, std::to_string(width), std::to_string(height), {}, quality);
        std::vector<QImage> pictures;
        for (const auto& frame : prep.PreparedFrames)
            pictures.push_back(BitmapToQImage(*frame));
        return pictures;
    }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
