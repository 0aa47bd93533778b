// The Qt program, animora-qt: with arguments Animora works as a command-line tool; without, it
// shows the splash screen and then the main window. One argument that is a GIF file opens the
// window and plays that GIF in it; pictures and folders alone open it with them in the list. The program animora
// (main.cpp) runs the command line itself when it needs no Qt, and starts this one for everything else; run on its own,
// this one does all of it.
#include "app/artwork.h"
#include "app/cli.h"
#include "app/languages.h"
#include "app/player.h"
#include "app/qtbitmap.h"
#include "app/qtthreads.h"
#include "app/settings.h"
#include "app/windows.h"
#include "gif/document.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace animora {

namespace {

// Says that the window cannot open and how to work without it, and ends the program with the
// status for wrong use (2) instead of the toolkit's abort.
[[noreturn]] void NoDisplay(const std::string& detail)
{
    std::cerr << "animora: no display found (" << detail << "), so the window cannot open.\n"
              << "Without a display, make the GIF on the command line:\n\n"
              << CommandLineUsage();
    std::_Exit(2);
}

// The command line. Qt's fonts draw the caption, so a run that draws one starts a Qt
// application on the offscreen platform (fonts, no screen), as does --lang for Qt's translator;
// every other run (no caption, --help, wrong arguments) starts none and loads no platform or
// fonts, and its texts are the ones written in the code, in English.
int CommandLineMain(const std::vector<std::string>& arguments, const std::string& language, char** argv)
{
    // The C library follows the user's locale settings (the decimal point of "54.8 KB"), with or
    // without the Qt application, which would set them the same way.
    std::setlocale(LC_ALL, "");
    const TConsole console = TConsole::OfThisProcess();
    int qtArgc = 1;
    std::optional<QGuiApplication> app;
    if (!language.empty() || CommandLineDrawsText(arguments, console)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's notes about the session (no runtime folder and the like) would only clutter the
        // progress lines; real failures still come through.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::cerr << "animora: " << message.toStdString() << "\n";
        });
        // Qt sees only the program name, so that none of our arguments is taken for one of its
        // own options.
        app.emplace(qtArgc, argv);
        // The command line speaks English, which scripts can rely on, unless --lang says otherwise.
        if (!language.empty())
            InstallLanguage(QString::fromStdString(language));
        SetCommandLineTranslator(
            [](const char* text) { return QCoreApplication::translate("CommandLine", text).toStdString(); });
        InstallQtTextRenderer();
        InstallQtThreadBridge(false);
    }
    InitializeGIFModule();
    const int status = RunCommandLine(arguments, std::cout, std::cerr, console);
    FinalizeGIFModule();
    if (app)
        RemoveQtThreadBridge();
    return status;
}

} // namespace

} // namespace animora

int main(int argc, char** argv)
{
    using namespace animora;
    // --lang chooses the window's language; with nothing else given the window opens.
    const std::optional<TStartArguments> start = ReadStartArguments(argc, argv);
    if (!start)
        return 2;
    const auto& [arguments, language] = *start;
    // One argument that is a GIF file opens the window and plays it; pictures alone (no option,
    // as "Open with" gives them) open it with them in the list.
    const std::optional<std::string> gifToPlay = GifToPlay(arguments);
    const std::optional<std::vector<std::string>> picturesToOpen = PicturesToOpen(arguments);
    if (!arguments.empty() && !gifToPlay && !picturesToOpen)
        return CommandLineMain(arguments, language, argv);

    // A platform chosen explicitly (offscreen, vnc, ...) is taken as it is; otherwise the window
    // needs an X or Wayland display.
    if (!DisplayNamed())
        NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
    // A display that is named but cannot be reached makes the toolkit give up while the
    // application object is made; its fatal message becomes ours.
    // What it says first ("could not connect to display :1") is the useful part.
    static QString firstNote;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (firstNote.isEmpty())
            firstNote = message.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (type == QtFatalMsg)
            NoDisplay(firstNote.toStdString());
    });
    // Qt sees only the program name here too: --lang and a GIF's name are ours, not options of Qt's.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(nullptr);
    // The GIF module registers itself with the picture framework before any window exists.
    InitializeGIFModule();
    QApplication::setApplicationName(QStringLiteral("animora"));
    InstallLanguage(ChooseLanguage(QString::fromStdString(language),
                                   AppSettings()->value(QString::fromLatin1(SettingKeys::Language)).toString(),
                                   QLocale::system()));
    QApplication::setWindowIcon(ApplicationIcon());
    InstallQtTextRenderer();
    // GIF painters that play on threads of their own are served by Qt's event loop.
    InstallQtThreadBridge(true);

    TForm1 form1;
    QPointer<TForm2> form2 = new TForm2;
    TForm3 form3;
    form1.SetCompanions(form2, &form3);
    RunSplash(*form2);
    form1.show();
    if (gifToPlay)
        form1.Guarded([&] { form1.OpenGif(QString::fromStdString(*gifToPlay)); });
    if (picturesToOpen) {
        QStringList paths;
        for (const std::string& path : *picturesToOpen)
            paths << QString::fromStdString(path);
        form1.Guarded([&] { form1.FilesDropped(paths); });
    }
    const int status = QApplication::exec();
    delete form2.data();
    FinalizeGIFModule();
    RemoveQtThreadBridge();
    return status;
}
