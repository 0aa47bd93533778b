// Video clips in the window: one list entry per clip with its length, size and frame count, the
// clip dialog that sets its range and rate with the first and last chosen frames shown, and the
// save, output preview and cancel as for pictures. The window must write what the command line
// writes for the same range, checked with Pillow and against ffmpeg's frames. The clips are made
// by ffmpeg when the tests start.
#include "support/oracles.h"
#include "support/testsupport.h"

#include "app/clipdialog.h"
#include "app/languages.h"
#include "app/options.h"
#include "app/prepare.h"
#include "app/qtbitmap.h"
#include "app/windows.h"
#include "gif/document.h"
#include "platform/streams.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <deque>
#include <map>
#include <numeric>
#include <sstream>

using namespace animora;

namespace {

// Answers the file dialogs and the clip dialog from queues, and records errors.
class TFakeDialogs : public TDialogs {
public:
    std::deque<QString> SaveAnswers;
    std::deque<std::optional<TClipRange>> ClipAnswers;
    // The range each clip dialog was opened with.
    std::vector<TClipRange> ClipAsked;
    QStringList Errors;

    std::optional<QString> SaveGif(QWidget*) override
    {
        if (SaveAnswers.empty())
            return std::nullopt;
        const QString answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
    std::optional<TClipRange> EditClipRange(QWidget*, const QString&, const TClipRange& range) override
    {
        ClipAsked.push_back(range);
        if (ClipAnswers.empty())
            return std::nullopt;
        const std::optional<TClipRange> answer = ClipAnswers.front();
        ClipAnswers.pop_front();
        return answer;
    }
    void ShowError(QWidget*, const QString& message) override { Errors << message; }
    void Beep() override {}
};

struct TWindow {
    TFakeDialogs* Dialogs = new TFakeDialogs;
    TForm1 Form{std::unique_ptr<TDialogs>(Dialogs)};
};

// A clip made by ffmpeg from its test source, once per name.
QString Clip(const char* name, const char* arguments)
{
    static std::map<std::string, QString> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    const std::string path = testsupport::TempDir() + "/" + name;
    std::string output;
    const int status = testsupport::RunCommand("ffmpeg -nostdin -v error -y " + std::string(arguments) + " " +
                                                   testsupport::ShellQuote(path) + " 2>&1",
                                               &output);
    if (status != 0)
        qFatal("ffmpeg could not make %s: %s", name, output.c_str());
    return made[name] = QString::fromStdString(path);
}

// 4 s of 320 x 180 at 20 frames per second, as the command line's tests use.
QString ShortClip()
{
    return Clip("h264.mp4", "-f lavfi -i testsrc2=size=320x180:rate=20:duration=4 -c:v libx264 -pix_fmt yuv420p -g 20");
}

using testsupport::Psnr;

std::vector<std::uint8_t> RgbOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.insert(bytes.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
    return bytes;
}

// The frames ffmpeg shows of `clip` at `fps` from `start` for `duration` seconds at a size, as RGB
// (the conversion the reader uses).
std::vector<std::vector<std::uint8_t>> FfmpegFrames(const QString& clip, double start, double duration, double fps,
                                                    int width, int height)
{
    const std::string folder = testsupport::TempDir();
    std::ostringstream command;
    command << "ffmpeg -nostdin -v error -y -ss " << start << " -i " << testsupport::ShellQuote(clip.toStdString())
            << " -t " << duration << " -vf fps=" << fps << ",scale=" << width << ":" << height
            << ":flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24 "
            << testsupport::ShellQuote(folder + "/f%03d.png") << " 2>&1";
    std::string output;
    if (testsupport::RunCommand(command.str(), &output) != 0)
        qWarning("ffmpeg: %s", output.c_str());
    std::vector<std::vector<std::uint8_t>> frames;
    for (const std::string& name : testsupport::FilesIn(folder)) {
        const QImage image(QString::fromStdString(folder + "/" + name));
        frames.push_back(RgbOf(image));
    }
    return frames;
}

// Each frame's delay in milliseconds as Pillow reads the GIF.
std::vector<int> PillowDelays(const QString& gif)
{
    const std::string script = "from PIL import Image, ImageSequence\n"
                               "im = Image.open(" +
                               testsupport::ShellQuote(gif.toStdString()) +
                               ")\n"
                               "for frame in ImageSequence.Iterator(im): print(frame.info.get('duration', -1))\n";
    std::string output;
    if (testsupport::RunCommand(testsupport::SystemPython() + " -c " + testsupport::ShellQuote(script), &output) != 0)
        qWarning("Pillow: %s", output.c_str());
    std::istringstream in(output);
    std::vector<int> delays;
    for (int delay; in >> delay;)
        delays.push_back(delay);
    return delays;
}

void DoubleClick(TForm1& form, int row)
{
    const QRect r = form.ListBox1->visualItemRect(form.ListBox1->item(row));
    QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form.ListBox1->viewport(), Qt::LeftButton, {}, r.center());
}

QString ClipText(const TForm1& form, int row)
{
    return form.ListBox1->item(row)->data(TFrameDelayDelegate::ClipRole).toString();
}

} // namespace

class VideoWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        InstallQtTextRenderer();
        InitializeGIFModule();
    }
    void init()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(testsupport::TempDir()));
        SetClipRangeOf(ShortClip().toStdString(), std::nullopt);
    }

    void TheWindowWritesWhatTheCommandLineWritesForARange()
    {
        // `animora clip.mp4 --fps 10 --start 1 --duration 2 --width 320 -o out.gif`, and the
        // same range and rate given to the clip's entry in the window.
        const QString clip = ShortClip();
        const QString folder = QString::fromStdString(testsupport::TempDir());
        const QString cli = folder + "/cli.gif";
        std::string output;
        QCOMPARE(testsupport::RunProgram(ANIMORA_PROGRAM,
                                         {"-q", clip.toStdString(), "--fps", "10", "--start", "1", "--duration", "2",
                                          "--width", "320", "-o", cli.toStdString()},
                                         &output),
                 0);

        TWindow w;
        TForm1& f = w.Form;
        f.show();
        // A dropped clip is one entry, with its length, size and frames at its own rate.
        f.FilesDropped({clip});
        QCOMPARE(f.ListBox1->count(), 1);
        QCOMPARE(f.ListBox1->item(0)->text(), clip);
        QCOMPARE(ClipText(f, 0), QStringLiteral("4.00 s, 320 x 180, 80 frames at 20 fps"));
        QCOMPARE(f.Edit3->text(), QStringLiteral("320"));
        QCOMPARE(f.Edit4->text(), QStringLiteral("180"));

        // A double-click opens the clip's dialog; cancelled, nothing changes.
        DoubleClick(f, 0);
        QCOMPARE(w.Dialogs->ClipAsked.size(), std::size_t(1));
        QCOMPARE(ClipText(f, 0), QStringLiteral("4.00 s, 320 x 180, 80 frames at 20 fps"));
        w.Dialogs->ClipAnswers.push_back(TClipRange{1, 3.0, 10});
        DoubleClick(f, 0);
        QCOMPARE(ClipText(f, 0), QStringLiteral("4.00 s, 320 x 180, 20 frames at 10 fps"));
        // The dialog opens again on the range it gave, from the keyboard too.
        f.ListBox1->setFocus();
        QTest::keyClick(f.ListBox1, Qt::Key_Return);
        QCOMPARE(w.Dialogs->ClipAsked.size(), std::size_t(3));
        QCOMPARE(w.Dialogs->ClipAsked.back().Start, 1.0);
        QCOMPARE(w.Dialogs->ClipAsked.back().End, std::optional<double>(3.0));
        QCOMPARE(w.Dialogs->ClipAsked.back().Fps, 10.0);

        const QString saved = folder + "/window.gif";
        w.Dialogs->SaveAnswers.push_back(saved);
        std::vector<int> positions;
        const QMetaObject::Connection watch =
            connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) { positions.push_back(value); });
        f.Guarded([&] { f.BitBtn6Click(); });
        disconnect(watch);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        // The bar moves frame by frame, as for pictures.
        QVERIFY2(positions.size() > 10, qPrintable(QString::number(positions.size())));
        QCOMPARE(testsupport::ReadFile(saved.toStdString()), testsupport::ReadFile(cli.toStdString()));

        // 20 frames whose delays add up to 2.00 s, each the clip's frame at its time: above
        // 23 dB (256 dithered colours of a busy test picture), and closer to it than to the
        // frames a tenth of a second before and after.
        const std::vector<int> delays = PillowDelays(saved);
        QCOMPARE(delays.size(), std::size_t(20));
        QCOMPARE(std::accumulate(delays.begin(), delays.end(), 0), 2000);
        const std::vector<std::vector<std::uint8_t>> want = FfmpegFrames(clip, 1, 2, 10, 320, 180);
        QCOMPARE(want.size(), std::size_t(20));
        const std::vector<oracle::PillowView> views = oracle::Pillow({saved.toStdString()});
        QCOMPARE(views.size(), std::size_t(1));
        QCOMPARE(views[0].Rgb.size(), std::size_t(20));
        for (std::size_t k = 0; k < 20; ++k) {
            const double own = Psnr(views[0].Rgb[k], want[k]);
            QVERIFY2(own > 23, qPrintable(QStringLiteral("frame %1: %2 dB").arg(k).arg(own)));
            if (k > 0)
                QVERIFY2(own > Psnr(views[0].Rgb[k], want[k - 1]) + 1, qPrintable(QString::number(k)));
            if (k + 1 < want.size())
                QVERIFY2(own > Psnr(views[0].Rgb[k], want[k + 1]) + 1, qPrintable(QString::number(k)));
        }

        // Play saved plays that file; the output preview makes the same animation.
        QTest::mouseClick(f.PlaySavedButton, Qt::LeftButton);
        QVERIFY2(f.StatusBar1->PanelText(1).startsWith(QStringLiteral("20 frames, 320 x 180")),
                 qPrintable(f.StatusBar1->PanelText(1)));
        f.StopPlayer();
        f.OutputPreviewBox->setChecked(true);
        QTest::mouseClick(f.BitBtn7, Qt::LeftButton);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QVERIFY2(f.StatusBar1->PanelText(1).startsWith(QStringLiteral("Output: 20 frames, 320 x 180")),
                 qPrintable(f.StatusBar1->PanelText(1)));
        f.StopPlayer();
        // The slideshow prepares the range's frames, with their own delays.
        f.OutputPreviewBox->setChecked(false);
        f.Guarded([&] { f.Button7Click(); });
        QCOMPARE(f.Frames.PreparedFrames.size(), std::size_t(20));
        QCOMPARE(f.Frames.FrameOwnDelaysMs, std::vector<int>(20, 100));

        // Dropped out of the list and added again, the clip starts from the whole clip.
        f.BitBtn3Click();
        f.FilesDropped({clip});
        QCOMPARE(ClipText(f, 0), QStringLiteral("4.00 s, 320 x 180, 80 frames at 20 fps"));
        f.close();
    }

    void TheClipDialogShowsTheRangeAndItsEnds()
    {
        const QString clip = ShortClip();
        TClipDialog dialog(nullptr, clip, TClipRange{});
        // The whole clip at its own rate, its ends decoded on their own thread.
        QCOMPARE(dialog.StartBox->value(), 0.0);
        QCOMPARE(dialog.EndBox->value(), 4.0);
        QCOMPARE(dialog.DurationBox->value(), 4.0);
        QCOMPARE(dialog.FpsBox->value(), 20.0);
        QCOMPARE(dialog.FramesLabel->text(), QStringLiteral("80 frames, 4.00 s"));
        QCOMPARE(dialog.Range().End, std::nullopt);
        QTRY_VERIFY(dialog.PreviewCurrent());

        // From 1 s for 2 s at 10 per second: the end follows the duration.
        dialog.StartBox->setValue(1);
        dialog.DurationBox->setValue(2);
        dialog.FpsBox->setValue(10);
        QCOMPARE(dialog.EndBox->value(), 3.0);
        QCOMPARE(dialog.FramesLabel->text(), QStringLiteral("20 frames, 2.00 s"));
        QCOMPARE(dialog.Range().Start, 1.0);
        QCOMPARE(dialog.Range().End, std::optional<double>(3.0));
        QCOMPARE(dialog.Range().Fps, 10.0);
        QVERIFY(!dialog.PreviewCurrent());
        QTRY_VERIFY(dialog.PreviewCurrent());
        // The previews are the clip's frames at 1.0 s and 2.9 s, told apart from their neighbours.
        const std::vector<std::vector<std::uint8_t>> frames = FfmpegFrames(clip, 0.9, 2.2, 10, 320, 180);
        QCOMPARE(frames.size(), std::size_t(22));
        const std::vector<std::uint8_t> first = RgbOf(dialog.FirstImage->Picture());
        const std::vector<std::uint8_t> last = RgbOf(dialog.LastImage->Picture());
        QVERIFY2(Psnr(first, frames[1]) > 35, qPrintable(QString::number(Psnr(first, frames[1]))));
        QVERIFY(Psnr(first, frames[1]) > Psnr(first, frames[0]) + 3);
        QVERIFY2(Psnr(last, frames[20]) > 35, qPrintable(QString::number(Psnr(last, frames[20]))));
        QVERIFY(Psnr(last, frames[20]) > Psnr(last, frames[21]) + 3);

        // An end before the start gives no frames: the range cannot be taken.
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        dialog.EndBox->setValue(0.5);
        QVERIFY(dialog.FramesLabel->text().startsWith(QStringLiteral("The range is empty")));
        QVERIFY(!ok->isEnabled());
        // The whole clip again, at its own rate.
        QTest::mouseClick(dialog.WholeButton, Qt::LeftButton);
        QVERIFY(ok->isEnabled());
        QCOMPARE(dialog.FramesLabel->text(), QStringLiteral("80 frames, 4.00 s"));
        QCOMPARE(dialog.Range().Start, 0.0);
        QCOMPARE(dialog.Range().End, std::nullopt);
        QCOMPARE(dialog.Range().Fps, 20.0);
        // Closed while a decoding runs, the dialog waits for it and nothing is left running.
        dialog.StartBox->setValue(2);
        QTest::qWait(200);
    }

    void TheClipDialogSpeaksChinese()
    {
        QVERIFY(InstallLanguage(QStringLiteral("zh")));
        const auto english = qScopeGuard([] { RemoveLanguage(); });
        const auto chinese = [](const QString& text) {
            return std::any_of(text.begin(), text.end(),
                               [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() < 0xA000; });
        };
        TClipDialog dialog(nullptr, ShortClip(), TClipRange{});
        QVERIFY(chinese(dialog.windowTitle()));
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            QVERIFY2(chinese(label->text()), qPrintable(label->text()));
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            QVERIFY2(chinese(button->text()), qPrintable(button->text()));
        QCOMPARE(dialog.FramesLabel->text(), QStringLiteral("80 帧，4.00 秒"));
        QVERIFY(chinese(ClipSummaryText(SummarizeClip(ShortClip().toStdString(), CurrentPictureDecoding()))));
        QTRY_VERIFY(dialog.PreviewCurrent());
    }

    void AClipThatCannotBeReadIsRefusedInTheWindowsLanguage()
    {
        // A clip cut before its headers end: the video reader's reason in Chinese too, beside
        // the file's name as it is.
        const std::vector<std::uint8_t> whole = testsupport::ReadFile(ShortClip().toStdString());
        const QString cut = QString::fromStdString(testsupport::TempDir()) + "/cut.mp4";
        testsupport::WriteFile(cut.toStdString(), std::vector<std::uint8_t>(whole.begin(), whole.begin() + 2000));
        QVERIFY(InstallLanguage(QStringLiteral("zh")));
        const auto asWritten = qScopeGuard([] { RemoveLanguage(); });
        TWindow w;
        w.Form.FilesDropped({cut});
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QVERIFY2(w.Dialogs->Errors[0].startsWith(QStringLiteral("无法读取“") + cut +
                                                 QStringLiteral("”：这不是 Animora 能读取的视频片段（")),
                 qPrintable(w.Dialogs->Errors[0]));
    }

    void ALongClipsSaveShowsProgressAndCancels()
    {
        // 30 s at 25 frames per second: 750 frames, each step of the bar a place to cancel.
        const QString clip =
            Clip("long.mp4", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=30 -c:v libx264 -preset ultrafast");
        const QString folder = QString::fromStdString(testsupport::TempDir());
        const QString target = folder + "/keep.gif";
        testsupport::WriteFile(target.toStdString(), {'o', 'l', 'd'});
        TWindow w;
        TForm1& f = w.Form;
        f.show();
        f.FilesDropped({clip});
        QCOMPARE(ClipText(f, 0), QStringLiteral("30.00 s, 320 x 180, 750 frames at 25 fps"));
        std::vector<int> positions;
        bool offered = false;
        const QMetaObject::Connection watch = connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int value) {
            positions.push_back(value);
            if (positions.size() == 3) {
                offered = f.CancelButton->isVisibleTo(&f) && f.CancelButton->isEnabled();
                QTest::mouseClick(f.CancelButton, Qt::LeftButton);
            }
        });
        w.Dialogs->SaveAnswers.push_back(target);
        QTest::mouseClick(f.BitBtn8, Qt::LeftButton);
        disconnect(watch);
        QVERIFY(offered);
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        QCOMPARE(f.StatusBar1->PanelText(1), QStringLiteral("Save cancelled."));
        QCOMPARE(positions.size(), std::size_t(4));
        QCOMPARE(positions.back(), 0);
        QCOMPARE(testsupport::ReadFile(target.toStdString()), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.gif"});
        QVERIFY(!f.CancelButton->isVisibleTo(&f));
        f.close();
    }
};

QTEST_MAIN(VideoWindowTest)
#include "video_window_test.moc"
