// Pictures as people bring them: JPEG photos turned upright by their Exif orientation, PNG and
// GIF pictures as input, files and folders dropped on the list, reordering by dragging, the
// window's shortcuts and remembered settings. Qt's own readers are the oracles for what a
// picture should look like.
#include "app/languages.h"
#include "app/prepare.h"
#include "app/project.h"
#include "app/qtbitmap.h"
#include "app/qtthreads.h"
#include "app/settings.h"
#include "app/windows.h"
#include "gif/document.h"
#include "platform/bitmap.h"
#include "platform/exif.h"
#include "support/gifbuilder.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>

using namespace animora;

namespace {

using testsupport::GifBuilder;
using testsupport::Rgb;

QString TempFolder()
{
    static int n = 0;
    const QString folder = QString::fromStdString(testsupport::TempDir()) + QStringLiteral("/input%1").arg(++n);
    QDir().mkpath(folder);
    return folder;
}

std::vector<std::uint8_t> ReadBytes(const QString& path)
{
    return testsupport::ReadFile(path.toStdString());
}
void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    testsupport::WriteFile(path.toStdString(), bytes);
}

// A stored picture that shows at once whether it was turned or mirrored: four blocks of plain
// colours (red, green / blue, white), wider than high.
QImage Quadrants(int width = 64, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    return image;
}

QByteArray JpegOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return bytes;
}

// An APP1 Exif segment holding IFD0 with one entry, the orientation, in the given byte order;
// inserted right after the start-of-image marker of `jpeg`.
std::vector<std::uint8_t> WithExifOrientation(const QByteArray& jpeg, int orientation, bool bigEndian)
{
    auto u16 = [bigEndian](std::vector<std::uint8_t>& out, unsigned v) {
        if (bigEndian)
            out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    auto u32 = [&](std::vector<std::uint8_t>& out, std::uint32_t v) {
        if (bigEndian) {
            u16(out, v >> 16);
            u16(out, v & 0xFFFF);
        } else {
            u16(out, v & 0xFFFF);
            u16(out, v >> 16);
        }
    };
    std::vector<std::uint8_t> tiff;
    tiff.insert(tiff.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                      : std::initializer_list<std::uint8_t>{'I', 'I'}); // byte order
    u16(tiff, 42);                                                                      // TIFF magic
    u32(tiff, 8);                                                                       // IFD0 right after the header
    u16(tiff, 1);                                                                       // one entry
    u16(tiff, 0x0112);                                                                  // tag: orientation
    u16(tiff, 3);                                                                       // type: SHORT
    u32(tiff, 1);                                                                       // count
    u16(tiff, unsigned(orientation)); // value, left-justified in the 4-byte field
    u16(tiff, 0);
    u32(tiff, 0); // no next IFD
    std::vector<std::uint8_t> segment = {0xFF, 0xE1};
    const std::size_t length = 2 + 6 + tiff.size();
    segment.push_back(std::uint8_t(length >> 8));
    segment.push_back(std::uint8_t(length));
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2); // SOI
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The largest difference of any channel between two pictures of the same size; -1 when the
// sizes differ.
int LargestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The picture Qt's own reader makes of a file, with its Exif orientation applied.
QImage QtUpright(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage Decoded(const QString& path)
{
    return BitmapToQImage(*DecodePicture(path.toStdString()));
}

// The colour of the block that covers the middle of each quarter, named by letter:
// R red, G green, B blue, W white, ? anything else.
QString QuarterColours(const QImage& image)
{
    QString names;
    for (const QPoint& at : {QPoint(1, 1), QPoint(3, 1), QPoint(1, 3), QPoint(3, 3)}) {
        const QRgb p = image.pixel(at.x() * image.width() / 4, at.y() * image.height() / 4);
        const bool r = qRed(p) > 200, g = qGreen(p) > 200, b = qBlue(p) > 200;
        const bool low = qRed(p) < 60 || qGreen(p) < 60 || qBlue(p) < 60;
        names += r && g && b ? 'W' : r && !g && !b && low ? 'R' : g && !r && !b ? 'G' : b && !r && !g ? 'B' : '?';
    }
    return names;
}

// Answers the dialogs from queues and records what was asked.
class TFakeDialogs : public TDialogs {
public:
    std::deque<std::optional<QStringList>> OpenAnswers;
    QStringList Errors;
    QStringList OpenedIn;
    int SaveQuestions = 0;
    std::optional<TPreferences> PreferencesAnswer;

    std::optional<QStringList> OpenPictures(QWidget*) override
    {
        OpenedIn << StartFolder;
        if (OpenAnswers.empty())
            return std::nullopt;
        auto answer = OpenAnswers.front();
        OpenAnswers.pop_front();
        return answer;
    }
    std::deque<std::optional<QString>> SaveAnswers;
    std::optional<QString> SaveGif(QWidget*) override
    {
        ++SaveQuestions;
        OpenedIn << StartFolder;
        if (SaveAnswers.empty())
            return std::nullopt;
        auto answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
    bool EditSettings(QWidget*, TPreferences& preferences, TAnimationSettings&) override
    {
        if (!PreferencesAnswer)
            return false;
        preferences = *PreferencesAnswer;
        return true;
    }
    void ShowError(QWidget*, const QString& message) override { Errors << message; }
    void Beep() override {}
};

struct TWindow {
    TFakeDialogs* Dialogs = new TFakeDialogs;
    TForm1 Form{std::unique_ptr<TDialogs>(Dialogs)};

    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < Form.ListBox1->count(); ++i)
            items << Form.ListBox1->item(i)->text();
        return items;
    }
    // Drops `mime` on the list's viewport at `at`, as a drag from elsewhere or from the list
    // itself would.
    void DropOnList(QMimeData* mime, const QPoint& at) { DropOn(Form.ListBox1->viewport(), mime, at); }
    static void DropOn(QWidget* target, QMimeData* mime, const QPoint& at)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, actions, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), actions, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
    }
    void DropFiles(const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        DropOnList(&mime, Form.ListBox1->viewport()->rect().center());
    }
};

// A translator that answers from one of the program's compiled languages and records what it
// was asked: the translations it gave, and every text it had none for.
class TRecordingTranslator : public QTranslator {
public:
    explicit TRecordingTranslator(const QString& language)
    {
        Loaded = Real.load(QStringLiteral(":/i18n/animora_%1.qm").arg(language));
    }
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        const QString text = Real.translate(context, source, disambiguation, n);
        // Qt's own texts (its classes are named Q...) are Qt's translations' business.
        if (text.isEmpty() && context[0] != 'Q')
            Missing << QString::fromUtf8(context) + "::" + QString::fromUtf8(source);
        else
            Given << text;
        return text;
    }
    bool Loaded = false;
    QTranslator Real;
    mutable QStringList Missing;
    mutable QStringList Given;
};

// Every text a person sees in `window` and the widgets in it, one entry per line.
QStringList VisibleTexts(QWidget* window)
{
    QStringList texts = {window->windowTitle()};
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            texts << memo->toPlainText().split('\n');
        texts << widget->toolTip();
    }
    QStringList worded;
    for (QString text : texts) {
        text = text.trimmed().remove(QChar(0x3000));
        if (text.contains(QRegularExpression(QStringLiteral("\\p{L}"))))
            worded << text;
    }
    return worded;
}

// Whether `text` is one of the translations given, with its %1, %2... filled in any way.
bool CameFromTranslation(const QString& text, const QStringList& given)
{
    for (const QString& translation : given) {
        QString pattern = QRegularExpression::escape(translation.trimmed().remove(QChar(0x3000)));
        pattern.replace(QRegularExpression(QStringLiteral("\\\\?%\\d")), QStringLiteral(".*"));
        if (QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(text).hasMatch())
            return true;
    }
    return false;
}

bool HasChinese(const QString& text)
{
    return text.contains(
        QRegularExpression(QStringLiteral("[\\x{4E00}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]")));
}

// The message of the exception `body` throws; empty when it throws none.
template <typename Body>
QString ThrownText(Body&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

class InputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        InitializeGIFModule();
    }

    // Every test starts from settings of its own, in a folder of its own.
    void init() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TempFolder()); }
    void cleanup() { SetAutoRotatePictures(true); }

    void JpegPhotosComeUprightByTheirExifOrientation()
    {
        const QString dir = TempFolder();
        const QByteArray stored = JpegOf(Quadrants());
        // The quarters, read left to right and top to bottom, as each orientation shows them.
        const char* upright[9] = {"", "RGBW", "GRWB", "WBGR", "BWRG", "RBGW", "BRWG", "WGBR", "GWRB"};
        for (int orientation = 1; orientation <= 8; ++orientation)
            for (bool bigEndian : {false, true}) {
                const QString what = QStringLiteral("orientation %1, %2").arg(orientation).arg(bigEndian ? "MM" : "II");
                const QString path = dir + QStringLiteral("/o%1%2.jpg").arg(orientation).arg(bigEndian ? "m" : "i");
                WriteBytes(path, WithExifOrientation(stored, orientation, bigEndian));
                const std::vector<std::uint8_t> bytes = ReadBytes(path);
                QCOMPARE(ReadExifOrientation(bytes.data(), bytes.size()), orientation);

                const QImage ours = Decoded(path);
                const QSize size = OrientationSwapsSides(orientation) ? QSize(32, 64) : QSize(64, 32);
                QVERIFY2(ours.size() == size, qPrintable(what));
                QVERIFY2(QuarterColours(ours) == upright[orientation], qPrintable(what + ": " + QuarterColours(ours)));
                // Qt's reader turns the same file the same way.
                const int difference = LargestDifference(ours, QtUpright(path));
                QVERIFY2(difference >= 0 && difference <= 2, qPrintable(what + QStringLiteral(": %1").arg(difference)));
                // The size the list and the command line check is the upright one.
                const TPictureSize checked = CheckPicture(path.toStdString());
                QCOMPARE(QSize(checked.Width, checked.Height), size);

                // Turning off takes every photo as stored.
                SetAutoRotatePictures(false);
                QCOMPARE(QuarterColours(Decoded(path)), QStringLiteral("RGBW"));
                QCOMPARE(CheckPicture(path.toStdString()).Width, 64);
                SetAutoRotatePictures(true);
            }
    }

    void DamagedOrMissingExifLeavesThePictureAsStored()
    {
        const QByteArray stored = JpegOf(Quadrants());
        std::vector<std::uint8_t> good = WithExifOrientation(stored, 6, false);
        struct Case {
            const char* What;
            std::function<void(std::vector<std::uint8_t>&)> Damage;
        };
        // Offsets into the file: SOI, then FF E1, the length (2) and "Exif\0\0": the TIFF
        // header starts at 12.
        const std::size_t tiff = 12;
        const Case cases[] = {
            {"no Exif at all", [&](std::vector<std::uint8_t>& b) { b.assign(stored.begin(), stored.end()); }},
            {"orientation 0", [&](std::vector<std::uint8_t>& b) { b[tiff + 18] = 0; }},
            {"orientation 9", [&](std::vector<std::uint8_t>& b) { b[tiff + 18] = 9; }},
            {"not a SHORT", [&](std::vector<std::uint8_t>& b) { b[tiff + 12] = 4; }},
            {"unknown byte order", [&](std::vector<std::uint8_t>& b) { b[tiff] = 'X'; }},
            {"IFD beyond the segment", [&](std::vector<std::uint8_t>& b) { b[tiff + 4] = 0xF0; }},
            {"no entries", [&](std::vector<std::uint8_t>& b) { b[tiff + 8] = 0; }},
            {"segment length beyond the file",
             [&](std::vector<std::uint8_t>& b) {
                 b[4] = 0xFF;
                 b.resize(40);
             }},
        };
        for (const Case& c : cases) {
            std::vector<std::uint8_t> bytes = good;
            c.Damage(bytes);
            QVERIFY2(ReadExifOrientation(bytes.data(), bytes.size()) == UprightOrientation, c.What);
        }
        // The damaged tag still decodes, as stored.
        const QString path = TempFolder() + "/damaged.jpg";
        good[tiff + 18] = 9;
        WriteBytes(path, good);
        QCOMPARE(QuarterColours(Decoded(path)), QStringLiteral("RGBW"));
    }

    void TurnedPhotosMakeUprightFramesAndTheSwitchIsRemembered()
    {
        const QString dir = TempFolder();
        const QString photo = dir + "/turned.jpg";
        WriteBytes(photo, WithExifOrientation(JpegOf(Quadrants(64, 32)), 8, true));

        // The frames are upright; made again when the switch changes.
        TFramePreparation frames;
        frames.Prepare({photo.toStdString()}, "20", "40");
        QCOMPARE(QuarterColours(BitmapToQImage(*frames.PreparedFrames[0])), QStringLiteral("GWRB"));
        QVERIFY(frames.Matches({photo.toStdString()}, "20", "40"));
        SetAutoRotatePictures(false);
        QVERIFY(!frames.Matches({photo.toStdString()}, "20", "40"));

        // The command line: upright by default (the height follows the upright picture), as
        // stored with --no-autorotate.
        for (bool turn : {true, false}) {
            const QString out = dir + (turn ? "/upright.gif" : "/stored.gif");
            std::string log;
            const std::string command = std::string(ANIMORA_PROGRAM) + (turn ? "" : " --no-autorotate") +
                                        " --width 32 --caption '' --output '" + out.toStdString() + "' '" +
                                        photo.toStdString() + "' 2>&1";
            QVERIFY2(testsupport::RunCommand(command, &log) == 0, log.c_str());
            const QImage written(out); // Qt's GIF reader
            QCOMPARE(written.size(), turn ? QSize(32, 64) : QSize(32, 16));
            QCOMPARE(QuarterColours(written), turn ? QStringLiteral("GWRB") : QStringLiteral("RGBW"));
        }
    }

    void ExifOrientationOneWritesTheSameBytesAsNoExif()
    {
        const QString dir = TempFolder();
        const QByteArray plain = JpegOf(Quadrants(40, 30));
        const QString without = dir + "/plain.jpg";
        const QString with = dir + "/exif1.jpg";
        WriteBytes(without, std::vector<std::uint8_t>(plain.begin(), plain.end()));
        WriteBytes(with, WithExifOrientation(plain, 1, false));
        std::vector<std::uint8_t> written[2];
        int n = 0;
        for (const QString& picture : {without, with}) {
            const QString out = dir + QStringLiteral("/out%1.gif").arg(n);
            QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " --output '" + out.toStdString() + "' '" +
                                             picture.toStdString() + "' 2>/dev/null"),
                     0);
            written[n++] = ReadBytes(out);
        }
        QVERIFY(!written[0].empty());
        QVERIFY(written[0] == written[1]);
    }

    void PngPicturesAreReadInEveryForm()
    {
        const QString dir = TempFolder();
        QImage colour = Quadrants(24, 12).convertToFormat(QImage::Format_ARGB32);
        // Translucent and fully transparent pixels, which come out laid on white.
        colour.setPixel(0, 0, qRgba(255, 0, 0, 128));
        colour.setPixel(1, 0, qRgba(0, 0, 0, 0));
        struct Case {
            const char* Name;
            QImage Picture;
        };
        const Case cases[] = {
            {"rgba", colour},
            {"rgb", Quadrants(24, 12).convertToFormat(QImage::Format_RGB888)},
            {"grey", Quadrants(24, 12).convertToFormat(QImage::Format_Grayscale8)},
            {"grey16", Quadrants(24, 12).convertToFormat(QImage::Format_Grayscale16)},
            {"palette", Quadrants(24, 12).convertToFormat(QImage::Format_Indexed8)},
            {"rgba64", colour.convertToFormat(QImage::Format_RGBA64)},
        };
        for (const Case& c : cases) {
            const QString path = dir + "/" + c.Name + ".png";
            QVERIFY(c.Picture.save(path, "PNG"));
            QCOMPARE(DetectPictureKind(path.toStdString()), TPictureKind::Png);
            QCOMPARE(CheckPicture(path.toStdString()).Width, 24);
            // Qt's reader, laid on white, is the reference.
            QImage expected(24, 12, QImage::Format_RGB32);
            expected.fill(Qt::white);
            {
                QPainter painter(&expected);
                painter.drawImage(0, 0, QImage(path));
            }
            const int difference = LargestDifference(Decoded(path), expected);
            QVERIFY2(difference >= 0 && difference <= 1,
                     qPrintable(QStringLiteral("%1: %2").arg(c.Name).arg(difference)));
        }
        // A damaged PNG is refused with libpng's reason, naming the file.
        const QString broken = dir + "/broken.png";
        std::vector<std::uint8_t> bytes = ReadBytes(dir + "/rgb.png");
        bytes.resize(bytes.size() / 2);
        WriteBytes(broken, bytes);
        TFramePreparation frames;
        try {
            frames.Prepare({broken.toStdString()}, "10", "10");
            QFAIL("a damaged PNG was prepared");
        } catch (const Exception& error) {
            QVERIFY2(QString::fromStdString(error.Message).startsWith("Cannot read \"" + broken + "\": PNG"),
                     error.what());
        }
    }

    void GifPicturesGiveTheirComposedFrames()
    {
        const QString dir = TempFolder();
        const std::vector<Rgb> table = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
        // Frame 1 fills the screen red; frame 2 puts a blue square on it (kept: disposal 1);
        // frame 3 is green with a transparent chequer, so the first two show through; frame 4
        // restores to the background after frame 3 is disposed (disposal 2 on frame 3).
        std::vector<std::uint8_t> chequer(16, 2);
        for (int i = 0; i < 16; ++i)
            if ((i % 4 + i / 4) % 2 == 0)
                chequer[std::size_t(i)] = 3;
        const std::vector<std::uint8_t> gif = GifBuilder()
                                                  .Header(4, 4, table)
                                                  .GraphicControl(10, -1, 1)
                                                  .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 0))
                                                  .GraphicControl(10, -1, 1)
                                                  .Frame(1, 1, 2, 2, {1, 1, 1, 1})
                                                  .GraphicControl(10, 3, 2)
                                                  .Frame(0, 0, 4, 4, chequer)
                                                  .GraphicControl(10, -1, 1)
                                                  .Frame(3, 3, 1, 1, {1})
                                                  .Trailer()
                                                  .Bytes();
        const QString path = dir + "/moving.gif";
        WriteBytes(path, gif);
        QCOMPARE(CheckPicture(path.toStdString()).Width, 4);

        std::vector<QImage> ours;
        DecodePictureFrames(path.toStdString(), 0, 0, [&](TBitmap& frame) { ours.push_back(BitmapToQImage(frame)); });
        QImageReader reader(path);
        std::vector<QImage> theirs;
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
            theirs.push_back(frame);
        QCOMPARE(ours.size(), std::size_t(4));
        QCOMPARE(theirs.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Qt leaves a restored area transparent where we lay white: compare on white.
            QImage reference(4, 4, QImage::Format_RGB32);
            reference.fill(Qt::white);
            QPainter(&reference).drawImage(0, 0, theirs[i]);
            QVERIFY2(LargestDifference(ours[i], reference) == 0, qPrintable(QStringLiteral("frame %1").arg(i)));
        }
        // Composing pumps no events: in the window, the user's commands wait until the
        // preparation is over (the Qt bridge would otherwise serve them between frames).
        InstallQtThreadBridge(false);
        bool served = false;
        QMetaObject::invokeMethod(
            qApp, [&] { served = true; }, Qt::QueuedConnection);
        int count = 0;
        DecodePictureFrames(path.toStdString(), 0, 0, [&](TBitmap&) { ++count; });
        RemoveQtThreadBridge();
        QCOMPARE(count, 4);
        QVERIFY(!served);
        QCoreApplication::processEvents();
        QVERIFY(served);

        // The first picture of a GIF, as the list shows it, is its first frame.
        QCOMPARE(LargestDifference(Decoded(path), ours[0]), 0);

        // A GIF without frames, or with a screen beyond the readers' pixel limit, is refused
        // with its name.
        const QString none = dir + "/none.gif";
        WriteBytes(none, GifBuilder().Header(4, 4, table).Trailer().Bytes());
        const QString huge = dir + "/huge.gif";
        WriteBytes(huge, GifBuilder().Header(65535, 65535, table).Frame(0, 0, 1, 1, {0}).Trailer().Bytes());
        QCOMPARE(ThrownText([&] { CheckPicture(huge.toStdString()); }),
                 "Cannot read \"" + huge + "\": GIF picture is too large (65535 x 65535 pixels)");
        for (const QString& bad : {none, huge}) {
            TFramePreparation refused;
            const QString text = ThrownText([&] { refused.Prepare({bad.toStdString()}, "8", "8"); });
            QVERIFY2(text.startsWith("Cannot read \"" + bad + "\": "), qPrintable(text));
        }

        // With a still picture before it, the GIF gives four more frames, in order, and the
        // command line writes all five (counted by Qt's reader) naming the GIF for its frames.
        const QString still = dir + "/still.bmp";
        QVERIFY(Quadrants(8, 8).save(still, "BMP"));
        TFramePreparation frames;
        frames.Prepare({still.toStdString(), path.toStdString()}, "8", "8");
        QCOMPARE(frames.PreparedFrames.size(), std::size_t(5));
        QCOMPARE(frames.FramePictures, (std::vector<int>{0, 1, 1, 1, 1}));
        QCOMPARE(frames.PreparedCount, 2);
        const QString out = dir + "/out.gif";
        std::string log;
        QVERIFY(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " --output '" + out.toStdString() + "' '" +
                                            still.toStdString() + "' '" + path.toStdString() + "' 2>&1",
                                        &log) == 0);
        QVERIFY2(QString::fromStdString(log).contains("5/5 " + path), log.c_str());
        QImageReader written(out);
        QCOMPARE(written.imageCount(), 5);
        // A delay given to a picture goes to every frame it gives (read back by Qt).
        const QString timed = dir + "/timed.gif";
        QVERIFY2(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " --delays 300,70 --output '" +
                                             timed.toStdString() + "' '" + still.toStdString() + "' '" +
                                             path.toStdString() + "' 2>&1",
                                         &log) == 0,
                 log.c_str());
        QImageReader reader2(timed);
        QList<int> delays;
        while (!reader2.read().isNull())
            delays << reader2.nextImageDelay();
        QCOMPARE(delays, (QList<int>{300, 70, 70, 70, 70}));
    }

    void DroppedFilesAndFoldersArriveInOrder()
    {
        const QString dir = TempFolder();
        const QString folder = dir + "/holiday";
        QDir().mkpath(folder);
        QVERIFY(Quadrants(8, 8).save(folder + "/b.jpg", "JPG"));
        QVERIFY(Quadrants(8, 8).save(folder + "/A.bmp", "BMP"));
        QVERIFY(Quadrants(8, 8).save(folder + "/c.png", "PNG"));
        WriteBytes(folder + "/notes.txt", {'h', 'i'}); // not a picture by name: passed over
        const QString first = dir + "/z.bmp";
        QVERIFY(Quadrants(40, 20).save(first, "BMP"));
        const QString text = dir + "/readme.jpg";
        WriteBytes(text, {'h', 'i'});
        const QString tiff = dir + "/scan.tif";
        WriteBytes(tiff, {'I', 'I', 42, 0, 8, 0, 0, 0});
        const QString gif = dir + "/y.gif";
        WriteBytes(gif, GifBuilder().Header(2, 2, {{0, 0, 0}}).Frame(0, 0, 2, 2, {0, 0, 0, 0}).Trailer().Bytes());

        TWindow w;
        w.DropFiles({first, folder, text, tiff, gif});
        QCOMPARE(w.Items(), (QStringList{first, folder + "/A.bmp", folder + "/b.jpg", folder + "/c.png", gif}));
        // The files that cannot be read are named in one message.
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QVERIFY2(w.Dialogs->Errors[0].startsWith("2 files were not added:\n") && w.Dialogs->Errors[0].contains(text) &&
                     w.Dialogs->Errors[0].contains(tiff),
                 qPrintable(w.Dialogs->Errors[0]));
        // As with the add command, the first picture sets the aspect and the status.
        QCOMPARE(w.Form.StatusBar1->PanelText(1), QStringLiteral("Photo size:  40 x 20 pixels"));
        QCOMPARE(w.Form.Edit4->text(), QStringLiteral("160"));
        QVERIFY(w.Form.BitBtn7->isEnabled());

        // Dropped on the window instead of the list, files are added the same way, at the end.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(first)});
        TWindow::DropOn(&w.Form, &mime, QPoint(700, 300));
        QCOMPARE(w.Items().size(), 6);
        QCOMPARE(w.Items().last(), first);
        // A drop without local files changes nothing.
        QMimeData words;
        words.setText("hello");
        w.DropOnList(&words, QPoint(5, 5));
        QCOMPARE(w.Items().size(), 6);
    }

    void DamagedPicturesAreMarkedInTheListAndTheStatusLine()
    {
        // A JPEG whose data meets an end marker half way decodes with grey below it; libjpeg
        // warns, and the window says so where the picture is listed and on the status line.
        const QString dir = TempFolder();
        const QString sound = dir + "/sound.jpg";
        QVERIFY(Quadrants(64, 48).save(sound, "JPG"));
        std::vector<std::uint8_t> bytes = ReadBytes(sound);
        const std::vector<std::uint8_t> startOfScan = {0xFF, 0xDA};
        const auto scan = std::search(bytes.begin(), bytes.end(), startOfScan.begin(), startOfScan.end());
        QVERIFY(scan != bytes.end());
        const std::size_t middle = (std::size_t(scan - bytes.begin()) + bytes.size()) / 2;
        bytes[middle] = 0xFF;
        bytes[middle + 1] = 0xD9;
        const QString damaged = dir + "/damaged.jpg";
        WriteBytes(damaged, bytes);

        TWindow w;
        w.DropFiles({damaged, sound});
        QCOMPARE(w.Items(), (QStringList{damaged, sound}));
        QVERIFY2(w.Dialogs->Errors.isEmpty(), qPrintable(w.Dialogs->Errors.join("; ")));
        const QString warning = QStringLiteral("Corrupt JPEG data: premature end of data segment");
        QCOMPARE(w.Form.StatusBar1->PanelText(1),
                 QStringLiteral("Photo size:  64 x 48 pixels  Damaged picture damaged.jpg: ") + warning);
        QCOMPARE(w.Form.ListBox1->item(0)->toolTip(), warning);
        QVERIFY(!w.Form.ListBox1->item(0)->icon().isNull());
        QVERIFY(w.Form.ListBox1->item(1)->toolTip().isEmpty());
        QVERIFY(w.Form.ListBox1->item(1)->icon().isNull());
        // The mark stays with the picture when the list is made anew.
        w.DropFiles({sound});
        QCOMPARE(w.Form.ListBox1->item(0)->toolTip(), warning);
        QVERIFY(w.Form.ListBox1->item(2)->toolTip().isEmpty());
        // A later note takes the place of the one before rather than piling up beside it.
        const QString other = dir + "/other.jpg";
        WriteBytes(other, bytes);
        w.DropFiles({other});
        w.Form.Button7Click();
        const QString status = w.Form.StatusBar1->PanelText(1);
        QCOMPARE(status.count(QStringLiteral("Damaged picture")), 1);
        QVERIFY2(status.startsWith(QStringLiteral("Photo size:  64 x 48 pixels  Damaged picture ")),
                 qPrintable(status));
    }

    void TheReadersMessagesSpeakTheWindowsLanguage()
    {
        // The readers write their messages in English; the window shows them in its language,
        // a file's name as it is.
        const QString junk = TempFolder() + "/junk.jpg";
        WriteBytes(junk, {'j', 'u', 'n', 'k'});
        QVERIFY(InstallLanguage(QStringLiteral("zh")));
        const auto asWritten = qScopeGuard([] { RemoveLanguage(); });
        TWindow w;
        w.DropFiles({junk});
        QCOMPARE(w.Dialogs->Errors.size(), 1);
        QVERIFY2(w.Dialogs->Errors[0].startsWith(QStringLiteral("无法读取“") + junk +
                                                 QStringLiteral("”：这不是 Animora 能读取的图片；")),
                 qPrintable(w.Dialogs->Errors[0]));
    }

    void AddedPicturesAreReadNoMoreThanNeeded()
    {
        // Adding checks each file and shows the first: the first is opened for the check and once
        // more to be decoded, the others for the check alone. Counted by the system's notices of
        // each opening, and of each closing, so that no two notices in a row are alike (the system
        // folds those into one).
        const QString dir = TempFolder();
        const QString first = dir + "/first.jpg", second = dir + "/second.png";
        QVERIFY(Quadrants(64, 48).save(first, "JPG"));
        QVERIFY(Quadrants(64, 48).save(second, "PNG"));
        const int notices = ::inotify_init1(IN_NONBLOCK);
        QVERIFY(notices >= 0);
        const auto closeNotices = qScopeGuard([notices] { ::close(notices); });
        QVERIFY(::inotify_add_watch(notices, QFile::encodeName(dir).constData(), IN_OPEN | IN_CLOSE) >= 0);
        TWindow w;
        w.DropFiles({first, second});
        QCOMPARE(w.Items(), (QStringList{first, second}));
        std::map<std::string, int> opened;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(notices, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && (event->mask & IN_OPEN) != 0)
                    ++opened[event->name];
                at += sizeof(inotify_event) + event->len;
            }
        QCOMPARE(opened["first.jpg"], 2);
        QCOMPARE(opened["second.png"], 1);
    }

    void DraggingWithinTheListReorders()
    {
        // The rule itself: the selected items keep their order and stand before the target.
        struct Case {
            std::vector<bool> Selected;
            int Before;
            std::vector<std::string> Want;
            bool Changed;
        };
        const Case cases[] = {
            {{false, true, false, true}, 0, {"b", "d", "a", "c"}, true},
            {{true, false, false, false}, 4, {"b", "c", "d", "a"}, true},
            {{true, false, true, false}, 2, {"b", "a", "c", "d"}, true},
            {{false, true, false, false}, 1, {"a", "b", "c", "d"}, false}, // onto itself
            {{false, true, false, false}, 2, {"a", "b", "c", "d"}, false}, // just after itself
            {{false, false, false, false}, 0, {"a", "b", "c", "d"}, false},
        };
        for (const Case& c : cases) {
            TAnimationProject p;
            p.AddPaths({"a", "b", "c", "d"});
            p.Select(0, c.Selected);
            QCOMPARE(p.MoveSelectedTo(c.Before), c.Changed);
            QCOMPARE(p.Paths(), c.Want);
            if (c.Changed) {
                // The moved items stay selected; the first of them is current.
                const auto first = std::find(c.Want.begin(), c.Want.end(), [&] {
                    for (std::size_t i = 0; i < c.Selected.size(); ++i)
                        if (c.Selected[i])
                            return std::string(1, char('a' + i));
                    return std::string();
                }());
                QCOMPARE(p.Current(), int(first - c.Want.begin()));
                QCOMPARE(p.SelectedCount(), int(std::count(c.Selected.begin(), c.Selected.end(), true)));
            }
        }

        // Through the list: the second and fourth picture dragged onto the upper half of the first.
        const QString dir = TempFolder();
        QStringList paths;
        for (const char* name : {"a", "b", "c", "d"}) {
            paths << dir + "/" + name + ".bmp";
            QVERIFY(Quadrants(8, 8).save(paths.last(), "BMP"));
        }
        TWindow w;
        w.Dialogs->OpenAnswers.push_back(paths);
        w.Form.Button1Click();
        w.Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
        w.Form.ListBox1->clearSelection();
        w.Form.ListBox1->item(1)->setSelected(true);
        w.Form.ListBox1->item(3)->setSelected(true);
        std::unique_ptr<QMimeData> rows(w.Form.ListBox1->model()->mimeData(
            {w.Form.ListBox1->model()->index(1, 0), w.Form.ListBox1->model()->index(3, 0)}));
        const QRect target = w.Form.ListBox1->visualItemRect(w.Form.ListBox1->item(0));
        w.DropOnList(rows.get(), target.topLeft() + QPoint(5, 2));
        QCOMPARE(w.Items(), (QStringList{paths[1], paths[3], paths[0], paths[2]}));
        QCOMPARE(w.Form.Project.Paths()[0], paths[1].toStdString());
        // Rows from another list are not ours to move.
        TWindow other;
        std::unique_ptr<QMimeData> foreign(other.Form.ListBox1->model()->mimeData({}));
        w.DropOnList(foreign.get(), target.center());
        QCOMPARE(w.Items(), (QStringList{paths[1], paths[3], paths[0], paths[2]}));
    }

    void ShortcutsReachTheCommands()
    {
        const QString dir = TempFolder();
        QStringList paths;
        for (const char* name : {"a", "b", "c"}) {
            paths << dir + "/" + name + ".bmp";
            QVERIFY(Quadrants(8, 8).save(paths.last(), "BMP"));
        }
        TWindow w;
        w.Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
        w.Form.activateWindow();
        // Ctrl+O opens the add dialog.
        w.Dialogs->OpenAnswers.push_back(paths);
        QTest::keyClick(&w.Form, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.Items().size(), 3);
        // Delete removes the selected pictures while the list has the focus, and only then.
        w.Form.ListBox1->setFocus();
        w.Form.ListBox1->setCurrentRow(1);
        w.Form.ListBox1Click();
        QTest::keyClick(w.Form.ListBox1, Qt::Key_Delete);
        QCOMPARE(w.Items(), (QStringList{paths[0], paths[2]}));
        w.Form.Edit3->setFocus();
        QTest::keyClick(w.Form.Edit3, Qt::Key_Delete);
        QCOMPARE(w.Items().size(), 2);
        // Ctrl+S asks for the file to save.
        QTest::keyClick(&w.Form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w.Dialogs->SaveQuestions, 1);
        // Space starts the preview (stopped here at its first frame) and stops it again.
        w.Form.ListBox1->setFocus();
        int shown = 0;
        w.Form.OnPreviewFrame = [&](int) {
            ++shown;
            QTimer::singleShot(0, [&] { QTest::keyClick(w.Form.ListBox1, Qt::Key_Space); });
        };
        QTest::keyClick(w.Form.ListBox1, Qt::Key_Space);
        QCOMPARE(shown, 1);
        QCOMPARE(w.Form.BitBtn7->text(), QStringLiteral("预览(&P)"));
        // On a focused button, space presses that button.
        w.Form.BitBtn9->setFocus();
        TForm3 help;
        w.Form.SetCompanions(nullptr, &help);
        QTest::keyClick(w.Form.BitBtn9, Qt::Key_Space);
        QTRY_VERIFY(help.isVisible());
        help.close();
    }

    void SettingsAreRemembered()
    {
        const QString dir = TempFolder();
        const QString picture = dir + "/a.bmp";
        QVERIFY(Quadrants(8, 8).save(picture, "BMP"));
        {
            TWindow w;
            // The folder pictures were added from.
            w.Dialogs->OpenAnswers.push_back(QStringList{picture});
            w.Form.Button1Click();
            // The window's size, and the choice not to turn photos.
            w.Form.resize(900, 640);
            w.Dialogs->PreferencesAnswer = TPreferences{QStringLiteral("en"), false};
            w.Form.SettingsButtonClick();
            QVERIFY(!AutoRotatePictures());
            w.Form.close();
        }
        SetAutoRotatePictures(true);
        const std::unique_ptr<QSettings> settings = AppSettings();
        QCOMPARE(settings->value(SettingKeys::Language).toString(), QStringLiteral("en"));
        TWindow w;
        QVERIFY(!AutoRotatePictures());
        QCOMPARE(w.Form.size(), QSize(900, 640));
        w.Form.Button1Click();
        QCOMPARE(w.Dialogs->OpenedIn, QStringList{dir});
        // The save dialog starts there too until a GIF was saved elsewhere; then there.
        const QString outputs = TempFolder();
        w.Dialogs->OpenAnswers.push_back(QStringList{picture});
        w.Form.Button1Click();
        w.Dialogs->SaveAnswers.push_back(outputs + "/out.gif");
        w.Form.BitBtn6Click();
        QVERIFY(QFileInfo::exists(outputs + "/out.gif"));
        w.Form.BitBtn6Click();
        QCOMPARE(w.Dialogs->OpenedIn, (QStringList{dir, dir, dir, outputs}));
        // The system's language again removes the choice.
        w.Dialogs->PreferencesAnswer = TPreferences{QString(), true};
        w.Form.SettingsButtonClick();
        QVERIFY(AutoRotatePictures());
        QVERIFY(!AppSettings()->contains(SettingKeys::Language));
    }

    void TheListAndThePreviewGrowWithTheWindow()
    {
        TWindow w;
        w.Form.show();
        const QRect list = w.Form.ListBox1->geometry();
        const QRect preview = w.Form.ScrollBox1->geometry();
        QCOMPARE(list, QRect(120, 16, 497, 169));
        QCOMPARE(preview.size(), QSize(423, 310));
        w.Form.resize(792 + 200, 543 + 100);
        QCOMPARE(w.Form.ListBox1->geometry(), QRect(120, 16, 497 + 200, 169 + 50));
        QCOMPARE(w.Form.ScrollBox1->size(), QSize(423 + 200, 310 + 50));
        QCOMPARE(w.Form.Image1->size(), w.Form.ScrollBox1->contentsRect().size());
        // The commands on the right move with the window's edge.
        QCOMPARE(w.Form.BitBtn7->x(), 664 + 200);
        w.Form.resize(792, 543);
        QCOMPARE(w.Form.ListBox1->geometry(), list);
        QCOMPARE(w.Form.ScrollBox1->geometry(), preview);
    }

    void EveryVisibleTextIsTranslatedInBothLanguages()
    {
        const QString picture = TempFolder() + "/a.bmp";
        QVERIFY(Quadrants(8, 8).save(picture, "BMP"));
        for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            QVERIFY(InstallLanguage(language));
            RemoveLanguage();
            TRecordingTranslator translator(language);
            QVERIFY(translator.Loaded);
            QCoreApplication::installTranslator(&translator);
            QStringList seen;
            {
                TWindow w;
                w.Dialogs->OpenAnswers.push_back(QStringList{picture});
                w.Form.Button1Click();
                seen << VisibleTexts(&w.Form);
                TForm2 about;
                TForm3 help;
                seen << VisibleTexts(&about) << VisibleTexts(&help);
                if (language == "zh") {
                    // The texts as first written stay exactly as they are.
                    QCOMPARE(w.Form.Button1->text(), QStringLiteral("增加(&A)"));
                    QCOMPARE(w.Form.BitBtn7->text(), QStringLiteral("预览(&P)"));
                    QCOMPARE(w.Form.GroupBox1->title(), QStringLiteral("参数设置"));
                    QCOMPARE(help.windowTitle(), QStringLiteral("帮助"));
                    QCOMPARE(TForm3::HelpLines(), help.Memo1->toPlainText().split('\n'));
                    QCOMPARE(TForm3::HelpLines()[4],
                             QStringLiteral("\u30001、导入图片。可以导入 BMP、JPEG、PNG 或 GIF 图片，"));
                } else {
                    QCOMPARE(w.Form.Button1->text(), QStringLiteral("&Add"));
                    QCOMPARE(w.Form.BitBtn7->text(), QStringLiteral("&Preview"));
                }
                QCOMPARE(w.Form.StatusBar1->PanelText(1), QStringLiteral("Photo size:  8 x 8 pixels"));
                // The settings dialog, read while it is open.
                TDialogs real;
                TPreferences preferences;
                TAnimationSettings options;
                QTimer::singleShot(0, [&] {
                    if (QWidget* dialog = QApplication::activeModalWidget()) {
                        seen << VisibleTexts(dialog);
                        dialog->close();
                    }
                });
                QVERIFY(!real.EditSettings(&w.Form, preferences, options));
            }
            QCoreApplication::removeTranslator(&translator);
            QVERIFY2(translator.Missing.isEmpty(), qPrintable(language + ": " + translator.Missing.join(" | ")));
            for (const QString& text : seen) {
                // Each language is named in its own words in the language list.
                if (text == QStringLiteral("中文") || text == QStringLiteral("English"))
                    continue;
                QVERIFY2(CameFromTranslation(text, translator.Given), qPrintable(language + ": " + text));
                if (language == "en")
                    QVERIFY2(!HasChinese(text), qPrintable(text));
            }
        }
    }

    void EveryTextInTheCodeHasBothTranslations()
    {
        // lupdate lists every text the code marks for translation, whatever window shows it
        // (error messages too); both compiled languages must have each of them. With -I .. it
        // reads the classes' headers, so a member's tr() gets the class's full name as a context
        // (animora::TForm1), as it has in the program.
        const QString ts = TempFolder() + "/all.ts";
        std::string log;
        QVERIFY2(testsupport::RunCommand("cd '" ANIMORA_APP_SOURCES "' && '" ANIMORA_LUPDATE
                                         "' -I .. -locations none *.cpp *.h -ts '" +
                                             ts.toStdString() + "' 2>&1",
                                         &log) == 0,
                 log.c_str());
        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QList<QPair<QString, QString>> texts;
        QString context;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                texts << qMakePair(context, xml.readElementText());
        }
        QVERIFY(!xml.hasError());
        QVERIFY(texts.size() > 40);
        for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            QTranslator translator;
            QVERIFY(translator.load(QStringLiteral(":/i18n/animora_%1.qm").arg(language)));
            for (const auto& [where, text] : texts)
                QVERIFY2(!translator.translate(where.toUtf8(), text.toUtf8()).isEmpty(),
                         qPrintable(language + ": " + where + "::" + text));
        }
    }

    void TheCommandLineSpeaksEnglishUnlessLangSaysOtherwise()
    {
        // A run that draws no text starts no Qt application for fonts; its texts are the ones
        // written in the code unless --lang is given, which translates them with or without a
        // caption to draw.
        const char* const source = "stamp no caption";
        for (const char* language : {"", "zh", "en"}) {
            QString want = QString::fromUtf8(source);
            if (*language != '\0') {
                QTranslator translator;
                QVERIFY(translator.load(QStringLiteral(":/i18n/animora_%1.qm").arg(QLatin1String(language))));
                want = translator.translate("CommandLine", source);
            }
            if (std::string(language) == "zh")
                QCOMPARE(want, QStringLiteral("不印文字"));
            const std::string lang = *language != '\0' ? std::string(" --lang ") + language : std::string();
            for (const char* arguments : {" --help", " --caption '' --help", " --help --caption Hi"}) {
                std::string output;
                QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + lang + arguments + " 2>&1", &output),
                         0);
                QVERIFY2(QString::fromStdString(output).contains(want), (lang + arguments + ": " + output).c_str());
            }
        }
    }

    void TheLanguageFollowsTheCommandLineTheSettingAndTheLocale()
    {
        struct Case {
            const char* CommandLine;
            const char* Setting;
            const char* Locale;
            const char* Want;
        };
        const Case cases[] = {
            {"", "", "zh_CN", "zh"},     {"", "", "zh_TW", "zh"},   {"", "", "zh_HK", "zh"},
            {"", "", "en_US", "en"},     {"", "", "de_DE", "en"},   {"", "", "ja_JP", "en"},
            {"", "", "C", "en"},         {"en", "", "zh_CN", "en"}, {"", "en", "zh_CN", "en"},
            {"zh", "en", "en_US", "zh"}, {"", "zh", "fr_FR", "zh"}, {"", "xx", "zh_CN", "zh"},
        };
        for (const Case& c : cases)
            QVERIFY2(ChooseLanguage(c.CommandLine, c.Setting, QLocale(c.Locale)) == c.Want,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(c.CommandLine, c.Setting, c.Locale)));

        std::vector<std::string> arguments = {"--lang", "en", "a.bmp"};
        QCOMPARE(TakeLanguageArgument(arguments), std::string("en"));
        QCOMPARE(arguments, std::vector<std::string>{"a.bmp"});
        arguments = {"b.bmp", "--lang=zh"};
        QCOMPARE(TakeLanguageArgument(arguments), std::string("zh"));
        QCOMPARE(arguments, std::vector<std::string>{"b.bmp"});
        arguments = {"--", "--lang", "en"}; // a picture named --lang after --
        QCOMPARE(TakeLanguageArgument(arguments), std::string());
        QCOMPARE(arguments.size(), std::size_t(3));
        for (std::vector<std::string> wrong : {std::vector<std::string>{"--lang"}, {"--lang", "fr"}, {"--lang="}})
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TakeLanguageArgument(wrong));
        // The program refuses an unknown language before anything else.
        std::string output;
        QCOMPARE(testsupport::RunCommand(std::string(ANIMORA_PROGRAM) + " --lang fr 2>&1", &output), 2);
        QVERIFY2(QString::fromStdString(output).startsWith("animora: --lang must be zh or en, not 'fr'"),
                 output.c_str());
    }
};

QTEST_MAIN(InputTest)
#include "input_test.moc"
