// Program start: with arguments Animora works as a command-line tool; without, it shows the
// splash screen and then the main window.
#include "app/artwork.h"
#include "app/cli.h"
#include "app/qtbitmap.h"
#include "app/qtthreads.h"
#include "app/windows.h"
#include "gif/document.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc > 1) {
        // The command line needs fonts for the caption but no screen. Qt sees only the program
        // name, so that none of our arguments is taken for one of its own options.
        std::vector<std::string> arguments(argv + 1, argv + argc);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's notes about the session (no runtime folder and the like) would only clutter the
        // progress lines; real failures still come through.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::cerr << "animora: " << message.toStdString() << "\n";
        });
        int qtArgc = 1;
        QGuiApplication app(qtArgc, argv);
        InstallQtTextRenderer();
        InstallQtThreadBridge(false);
        InitializeGIFModule();
        const int status = RunCommandLine(arguments, std::cout, std::cerr);
        FinalizeGIFModule();
        RemoveQtThreadBridge();
        return status;
    }

    QApplication app(argc, argv);
    // The GIF module registers itself with the picture framework before any window exists.
    InitializeGIFModule();
    QApplication::setApplicationName(QStringLiteral("animora"));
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
    const int status = QApplication::exec();
    delete form2.data();
    FinalizeGIFModule();
    RemoveQtThreadBridge();
    return status;
}
