// The windows as a keyboard and a screen reader meet them: every control has an accessible
// name and description, the buttons have mnemonics, the keys (F1, Ctrl+Q, Esc) do what they
// say, and Tab goes through the controls as they are laid out. And the main window laid out at
// its smallest: no two controls overlap and every one is whole. In both languages.
#include "app/clipdialog.h"
#include "app/languages.h"
#include "app/options.h"
#include "app/qtthreads.h"
#include "app/windows.h"
#include "gif/document.h"
#include "support/gifbuilder.h"
#include "support/testsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace animora;

namespace {

QString TempFolder()
{
    static int n = 0;
    const QString folder = QString::fromStdString(testsupport::TempDir()) + QStringLiteral("/keyboard%1").arg(++n);
    QDir().mkpath(folder);
    return folder;
}

// Answers no dialog, so that nothing waits for a user.
class TSilentDialogs : public TDialogs {
public:
    QStringList Errors;
    std::optional<QStringList> OpenPictures(QWidget*) override { return std::nullopt; }
    std::optional<QString> SaveGif(QWidget*) override { return std::nullopt; }
    void ShowError(QWidget*, const QString& message) override { Errors << message; }
    void Beep() override {}
};

struct TWindow {
    TSilentDialogs* Dialogs = new TSilentDialogs;
    TForm1 Form{std::unique_ptr<TDialogs>(Dialogs)};
};

QString Said(QWidget* widget, QAccessible::Text what)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(what) : QString();
}

// Every control of the window, and the named non-controls given, has a name and a description
// a screen reader reads, and no two share a name. Returns what went wrong, or nothing.
QStringList Unnamed(QWidget* window, const QList<QWidget*>& alsoNamed = {})
{
    QStringList problems;
    QMap<QString, QString> seen;
    QList<QWidget*> controls = alsoNamed;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (IsControl(widget))
            controls << widget;
    for (QWidget* control : controls) {
        const QString what = QString::fromLatin1(control->metaObject()->className()) + " " + control->objectName() +
                             " '" + Said(control, QAccessible::Name) + "'";
        const QString name = Said(control, QAccessible::Name);
        if (name.trimmed().isEmpty())
            problems << what + ": no name";
        if (Said(control, QAccessible::Description).trimmed().isEmpty())
            problems << what + ": no description";
        if (seen.contains(name) && !name.isEmpty())
            problems << what + ": the same name as " + seen[name];
        seen[name] = what;
    }
    return problems;
}

// Runs `inspect` on the modal dialog `open` shows, then closes the dialog.
void InspectModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect)
{
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog != nullptr);
        inspect(dialog);
        dialog->close();
    });
    open();
}

// A short video clip made by ffmpeg, once.
QString TestClip()
{
    static const QString clip = [] {
        const QString path = TempFolder() + "/clip.mp4";
        std::string output;
        if (testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "
                                    "-c:v libx264 -pix_fmt yuv420p " +
                                        testsupport::ShellQuote(path.toStdString()) + " 2>&1",
                                    &output) != 0)
            qFatal("ffmpeg could not make the clip: %s", output.c_str());
        return path;
    }();
    return clip;
}

// The rectangle of `widget` in the coordinates of `window`.
QRect InWindow(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// What the user sees of the main window: its controls, labels and pictures, as shown.
QList<QWidget*> ShownPieces(QWidget* window)
{
    QList<QWidget*> pieces;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisibleTo(window) &&
            (IsControl(widget) || qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<TImage*>(widget) != nullptr))
            pieces << widget;
    return pieces;
}

// The width a button or label needs to show its whole text: a check box's or label's own size
// hint, a push button's text and icon (its size hint has a minimum width of the style's).
int TextWidth(const QWidget* widget)
{
    if (qobject_cast<const QCheckBox*>(widget) != nullptr || qobject_cast<const QLabel*>(widget) != nullptr)
        return widget->sizeHint().width();
    const auto* button = qobject_cast<const QPushButton*>(widget);
    if (button == nullptr || button->text().isEmpty())
        return 0;
    QString text = button->text();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    return button->fontMetrics().horizontalAdvance(text) + icon + 8;
}

// Pieces that overlap (neither holds the other), stand out of their parent or the window, or
// are too small for their own text. Returns what went wrong, or nothing.
QStringList LayoutProblems(QWidget* window)
{
    QStringList problems;
    const QList<QWidget*> pieces = ShownPieces(window);
    auto describe = [](const QWidget* w) {
        QString text;
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        else if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        return QString::fromLatin1(w->metaObject()->className()) + " '" + text + "'";
    };
    for (int i = 0; i < pieces.size(); ++i) {
        QWidget* a = pieces[i];
        const QRect rect = InWindow(a, window);
        if (!window->rect().contains(rect) || !a->parentWidget()->rect().contains(a->geometry()))
            problems << describe(a) + " stands out of its parent";
        if (const int needed = TextWidth(a); needed > a->width())
            problems << describe(a) + QStringLiteral(" is %1 wide for its text of %2").arg(a->width()).arg(needed);
        for (int j = i + 1; j < pieces.size(); ++j) {
            QWidget* b = pieces[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (rect.intersects(InWindow(b, window)))
                problems << describe(a) + " overlaps " + describe(b);
        }
    }
    return problems;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        InitializeGIFModule();
    }
    void init() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TempFolder()); }
    void cleanup() { RemoveLanguage(); }

    void EveryControlOfEveryWindowHasANameAndADescription_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QStringLiteral("zh");
        QTest::newRow("English") << QStringLiteral("en");
    }
    void EveryControlOfEveryWindowHasANameAndADescription()
    {
        QFETCH(QString, language);
        if (!language.isEmpty())
            QVERIFY(InstallLanguage(language));
        TWindow w;
        TForm1& f = w.Form;
        QStringList problems = Unnamed(&f, {f.Image1, f.ProgressBar1, f.StatusBar1});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // The fields the group box holds are no longer all read as the group box's title.
        QVERIFY(Said(f.Edit3, QAccessible::Name) != Said(f.Edit4, QAccessible::Name));
        QVERIFY(Said(f.Edit3, QAccessible::Name) != f.GroupBox1->title());
        QVERIFY(Said(f.TrackBar1, QAccessible::Name) != f.GroupBox1->title());
        QVERIFY(!Said(f.ListBox1, QAccessible::Name).isEmpty());

        TForm2 about;
        problems = Unnamed(&about, {about.Image1});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        TForm3 help;
        problems = Unnamed(&help);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        TFrameDelayDialog delay(nullptr, QStringLiteral("a.jpg"), 100);
        problems = Unnamed(&delay);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        TClipDialog clip(nullptr, TestClip(), TClipRange{});
        problems = Unnamed(&clip, {clip.FirstImage, clip.LastImage});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // The settings dialog, both its pages, as the real dialogs make and show it.
        TDialogs real;
        TPreferences preferences;
        TAnimationSettings settings;
        InspectModal([&] { real.EditSettings(&f, preferences, settings); },
                     [&](QWidget* dialog) {
                         const QStringList found = Unnamed(dialog);
                         QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
                     });
    }

    void ButtonsHaveMnemonicsOfTheirOwn_data() { EveryControlOfEveryWindowHasANameAndADescription_data(); }
    void ButtonsHaveMnemonicsOfTheirOwn()
    {
        QFETCH(QString, language);
        if (!language.isEmpty())
            QVERIFY(InstallLanguage(language));
        TWindow w;
        TForm1& f = w.Form;
        // Every visible button of the window has one, and no two the same; the preview and stop
        // captions share theirs, since they are the one button's.
        const QList<QAbstractButton*> buttons = {f.Button1,     f.BitBtn4, f.BitBtn1,        f.BitBtn2,
                                                 f.BitBtn3,     f.BitBtn7, f.BitBtn8,        f.OutputPreviewBox,
                                                 f.AboutButton, f.BitBtn9, f.SettingsButton, f.PlaySavedButton};
        QMap<QChar, QString> keys;
        for (QAbstractButton* button : buttons) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(button->text()));
            const QChar key = QChar(mnemonic[0].key());
            QVERIFY2(!keys.contains(key), qPrintable(button->text() + " and " + keys.value(key)));
            keys[key] = button->text();
        }
        const QString stop = QCoreApplication::translate("animora::TForm1", "停止(&P)");
        QCOMPARE(QKeySequence::mnemonic(stop), QKeySequence::mnemonic(f.BitBtn7->text()));
        // The labels of the speed and quality lead to their controls.
        QCOMPARE(f.Label2->buddy(), f.TrackBar1);
        QCOMPARE(f.QualityLabel->buddy(), f.QualityBox);
        QVERIFY(!QKeySequence::mnemonic(f.Label2->text()).isEmpty());
        QVERIFY(!QKeySequence::mnemonic(f.QualityLabel->text()).isEmpty());

        // The clip dialog: each field's label leads to it by a key of its own, and its buttons
        // have keys besides those.
        TClipDialog clip(nullptr, TestClip(), TClipRange{});
        QMap<QChar, QString> clipKeys;
        auto takeKey = [&](const QString& text) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(text);
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(text));
            const QChar key = QChar(mnemonic[0].key());
            QVERIFY2(!clipKeys.contains(key), qPrintable(text + " and " + clipKeys.value(key)));
            clipKeys[key] = text;
        };
        for (QWidget* field : QList<QWidget*>{clip.StartBox, clip.EndBox, clip.DurationBox, clip.FpsBox}) {
            QLabel* label = nullptr;
            for (QLabel* candidate : clip.findChildren<QLabel*>())
                if (candidate->buddy() == field)
                    label = candidate;
            QVERIFY2(label != nullptr, qPrintable(Said(field, QAccessible::Name)));
            takeKey(label->text());
        }
        takeKey(clip.WholeButton->text());
    }

    void KeysOpenHelpQuitAndEscStopsAndCloses()
    {
        TWindow w;
        TForm1& f = w.Form;
        auto* about = new TForm2;
        TForm3 help;
        f.SetCompanions(about, &help);
        about->hide();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));

        // F1 opens the help; a click inside keeps it open; Esc closes it.
        QTest::keyClick(&f, Qt::Key_F1);
        QVERIFY(help.isVisible());
        help.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&help));
        QTest::mouseClick(help.Memo1->viewport(), Qt::LeftButton);
        QVERIFY(help.isVisible());
        QTest::keyClick(&help, Qt::Key_Escape);
        QVERIFY(!help.isVisible());
        // The help lists the keys it answers to.
        const QString text = TForm3::HelpLines().join('\n');
        for (const char* key : {"F1", "Ctrl+Q", "Esc", "Ctrl+O", "Ctrl+S", "Delete"})
            QVERIFY2(text.contains(QLatin1String(key)), key);

        // The about window opens from its button, and Esc closes it.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::mouseClick(f.AboutButton, Qt::LeftButton);
        QVERIFY(about->isVisible());
        about->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(about));
        QTest::keyClick(about, Qt::Key_Escape);
        QVERIFY(!about->isVisible());

        // Esc stops a GIF playing in the preview.
        const QString dir = TempFolder();
        const QString gif = dir + "/two.gif";
        testsupport::WriteFile(gif.toStdString(), testsupport::GifBuilder()
                                                      .Header(2, 1, {{10, 20, 30}, {200, 100, 50}})
                                                      .Loop(0)
                                                      .GraphicControl(50)
                                                      .Frame(0, 0, 2, 1, {0, 1})
                                                      .GraphicControl(50)
                                                      .Frame(0, 0, 2, 1, {1, 0})
                                                      .Trailer()
                                                      .Bytes());
        InstallQtThreadBridge(false);
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.Guarded([&] { f.OpenGif(gif); });
        QVERIFY(f.Player->Playing());
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &f, Qt::Key_Escape);
        QVERIFY(!f.Player->Playing());
        QCOMPARE(f.BitBtn7->text(), QCoreApplication::translate("animora::TForm1", "预览(&P)"));
        RemoveQtThreadBridge();

        // Ctrl+Q closes the window, and so ends the program.
        QTest::keyClick(&f, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!f.isVisible());
    }

    void AtItsSmallestNothingOverlaps_data() { EveryControlOfEveryWindowHasANameAndADescription_data(); }
    void AtItsSmallestNothingOverlaps()
    {
        QFETCH(QString, language);
        if (!language.isEmpty())
            QVERIFY(InstallLanguage(language));
        TWindow w;
        TForm1& f = w.Form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Smaller is refused; the minimum, the designed size and a larger one are all laid out
        // cleanly, and every size between grows the list and the preview, never shrinks them.
        f.resize(100, 100);
        QCOMPARE(f.size(), f.minimumSize());
        QVERIFY(f.minimumSize().height() < DesignedWindowSize.height());
        QSize before;
        for (const QSize size :
             {f.minimumSize(), QSize(792, 500), QSize(792, 542), DesignedWindowSize, QSize(1200, 800)}) {
            f.resize(size);
            QCOMPARE(f.size(), size);
            const QStringList problems = LayoutProblems(&f);
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 x %2:\n").arg(size.width()).arg(size.height()) +
                                                    problems.join('\n')));
            if (before.isValid()) {
                QVERIFY(f.ListBox1->height() >= before.width());
                QVERIFY(f.Image1->height() >= before.height());
            }
            before = QSize(f.ListBox1->height(), f.Image1->height());
        }

        // The settings dialog at its smallest, on each of its pages.
        TSettingsDialog settings(&f);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        settings.resize(1, 1);
        QCOMPARE(settings.size(), settings.minimumSizeHint());
        for (int page = 0; page < settings.Pages->count(); ++page) {
            settings.Pages->setCurrentIndex(page);
            const QStringList problems = LayoutProblems(&settings);
            QVERIFY2(problems.isEmpty(), qPrintable(settings.Pages->tabText(page) + ":\n" + problems.join('\n')));
        }
    }

    void TabFollowsTheLayout()
    {
        TWindow w;
        TForm1& f = w.Form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // The controls in the order the eye reads them: the list's buttons and the list, the
        // commands at the right, the panel below from left to right, the status bar.
        const QList<QWidget*> expected = {
            f.Button1,   f.BitBtn4, f.BitBtn1,          f.BitBtn2,     f.BitBtn3,        f.ListBox1,  f.SettingsButton,
            f.BitBtn7,   f.BitBtn8, f.OutputPreviewBox, f.AboutButton, f.BitBtn9,        f.CheckBox1, f.Edit3,
            f.CheckBox2, f.Edit4,   f.TrackBar1,        f.QualityBox,  f.PlaySavedButton};
        QList<QWidget*> chain;
        QWidget* widget = f.Button1;
        for (int guard = 0; guard < 200 && (chain.isEmpty() || widget != f.Button1); ++guard) {
            if (expected.contains(widget) && !chain.contains(widget))
                chain << widget;
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(chain, expected);
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
