// Drives the main window's save or output preview on the offscreen platform, as a user would
// with the dialogs answered, for the memory benchmark (window_bench.sh), which measures this
// program's peak resident memory beside the command line's for the same job:
//
//   bench_window save OUT.gif WIDTH HEIGHT PICTURE...     the save button, the file OUT.gif
//   bench_window preview OUT.gif WIDTH HEIGHT PICTURE...  the output preview; the bytes it plays
//                                                          are written to OUT.gif to compare
//   bench_window slideshow - WIDTH HEIGHT PICTURE...      the slideshow's preparation
//
// The window's settings and scratch files go to a folder of their own (Qt's test mode), so a
// run leaves the user's settings alone. An error box ends the program with status 1 and the
// message on stderr.
#include "app/qtbitmap.h"
#include "app/qtthreads.h"
#include "app/windows.h"
#include "gif/document.h"
#include "platform/streams.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace animora;

namespace {

class TAnsweringDialogs : public TDialogs {
public:
    explicit TAnsweringDialogs(QString output) : Output(std::move(output)) {}
    std::optional<QString> SaveGif(QWidget*) override { return Output; }
    void ShowError(QWidget*, const QString& message) override
    {
        std::cerr << "bench_window: " << message.toStdString() << "\n";
        Failed = true;
    }
    void Beep() override {}

    QString Output;
    bool Failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || (std::strcmp(argv[1], "save") != 0 && std::strcmp(argv[1], "preview") != 0 &&
                     std::strcmp(argv[1], "slideshow") != 0)) {
        std::cerr << "usage: bench_window save|preview|slideshow OUT.gif WIDTH HEIGHT PICTURE...\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::tempPath() + "/bench_window-settings");
    InitializeGIFModule();
    InstallQtTextRenderer();
    InstallQtThreadBridge(false);

    const std::string mode = argv[1];
    auto* dialogs = new TAnsweringDialogs(QString::fromLocal8Bit(argv[2]));
    int status = 0;
    {
        TForm1 form{std::unique_ptr<TDialogs>(dialogs)};
        QStringList pictures;
        for (int i = 5; i < argc; ++i)
            pictures << QString::fromLocal8Bit(argv[i]);
        form.AddPictures(pictures);
        form.Edit3->setText(QString::fromLocal8Bit(argv[3]));
        form.Edit4->setText(QString::fromLocal8Bit(argv[4]));
        if (mode == "save") {
            form.Guarded([&] { form.BitBtn6Click(); });
        } else if (mode == "preview") {
            form.OutputPreviewBox->setChecked(true);
            form.Guarded([&] { form.BitBtn7Click(); });
            form.StopPlayer();
            if (!dialogs->Failed) {
                TMemoryStream played(form.Player->Bytes());
                played.SaveToFile(argv[2]);
            }
        } else {
            form.Guarded([&] { form.Button7Click(); });
        }
        status = dialogs->Failed ? 1 : 0;
        form.close();
    }
    RemoveQtThreadBridge();
    FinalizeGIFModule();
    return status;
}
