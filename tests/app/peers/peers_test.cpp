// The command line as users of the peers' tools (gifski, gifsicle, ImageMagick, ffmpeg) write
// it: short size options, a height alone that keeps the aspect ratio, -V, grouped short
// switches, keyword values in any case, a suggestion for a misspelt option, a warning for an
// output named for another format, the delay in seconds, --repeat beside --loop, --colors, a picture read
// from standard input, and folders in the order file managers give. Each row runs the real
// program; the files it writes are read back with Pillow.
#include "app/folders.h"
#include "app/gifcheck.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include <QDir>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace animora;

class PeersTest : public QObject {
    Q_OBJECT

private slots:
    void ThePeersHabitsWork()
    {
        const std::string dir = testsupport::TempDir() + "/peers";
        QDir().mkpath(QString::fromStdString(dir));
        const std::string program = ANIMORA_PROGRAM;
        const std::string picture = std::string(ANIMORA_SAMPLES) + "/1-dawn.jpg"; // 640 x 480
        struct TCase {
            const char* Habit;
            std::string Arguments; // OUT stands for the GIF written, PICTURE for the picture
            int Status;
            const char* Says;  // in the output, or "" for nothing asked
            int Width, Height; // of the GIF written, 0 for none
            int Loop = 0;      // its loop count as Pillow reads it, -1 for no looping extension
            int Colors = 0;    // the most colours a frame may show as Pillow decodes it, 0 for any
        };
        const std::string first = "'" + dir + "/out1.gif'";
        const std::string morning = "'" + std::string(ANIMORA_SAMPLES) + "/3-morning.jpg'";
        const std::vector<TCase> cases = {
            {"-W as --width (gifski)", "-q -W 100 -o OUT", 0, "", 100, 75},
            {"-H as --height (gifski)", "-q -W 64 -H 40 -o OUT", 0, "", 64, 40},
            {"grouped switches, value apart", "-qo OUT -W 32", 0, "", 32, 24},
            {"grouped switches, value joined", "-W 32 -qoOUT", 0, "", 32, 24},
            {"keywords in any case", "-q -W 32 --dither Stucki --fit CONTAIN --quality Standard -o OUT", 0, "", 32, 24},
            {"--height alone keeps the aspect ratio (gifski, ImageMagick, ffmpeg)", "-q -H 100 -o OUT", 0, "", 133,
             100},
            {"the summary gives the delay in seconds (gifsicle)", "-W 32 -o OUT", 0, "1.00 s per frame", 32, 24},
            {"-o with another extension warns and writes a GIF", "-q -W 32 -o OUT.png", 0, "does not end in .gif", 32,
             24},
            {"-V as --version", "-V", 0, "animora 1.0", 0, 0},
            {"a misspelt option is named", "--widht 100 -o OUT", 2, "did you mean --width?", 0, 0},
            {"an option far from any is only refused", "--frobnicate -o OUT", 2, "unknown option --frobnicate\n", 0, 0},
            {"a group with an unknown switch is refused", "-qz -o OUT", 2, "unknown option -qz", 0, 0},
            {"--repeat -1 plays once and writes no looping extension (gifski)", "-q -W 32 --repeat -1 -o OUT", 0, "",
             32, 24, -1},
            {"--repeat 3 plays four times: loop count 3 (gifski)", "-q -W 32 --repeat 3 -o OUT", 0, "", 32, 24, 3},
            {"--repeat 0 repeats without end (gifski)", "-q -W 32 --repeat=0 -o OUT", 0, "", 32, 24, 0},
            {"--loop keeps its meaning", "-q -W 32 --loop 5 -o OUT", 0, "", 32, 24, 5},
            {"--repeat with --loop is refused", "--loop 2 --repeat 2 -o OUT PICTURE", 2,
             "--loop and --repeat cannot be given together", 0, 0},
            {"--repeat below -1 is refused", "--repeat -2 -o OUT PICTURE", 2,
             "--repeat must be a whole number from -1 to 65535, not '-2'", 0, 0},
            {"--repeat that is no number is refused", "--repeat once -o OUT PICTURE", 2,
             "--repeat must be a whole number from -1 to 65535, not 'once'", 0, 0},
            {"- reads a JPEG from standard input (gifski, ImageMagick)", "-q -W 32 -o OUT - < PICTURE", 0, "", 32, 24},
            {"- reads a GIF from standard input, known by its bytes", "-q -W 20 -o OUT - < " + first, 0, "", 20, 15},
            {"- with a picture file beside it", "-q -W 32 -o OUT PICTURE - < PICTURE", 0, "", 32, 24},
            {"- twice is refused", "-q -W 32 -o OUT - - < PICTURE", 2,
             "- reads one picture from standard input and can be given only once", 0, 0},
            {"- with nothing on standard input fails and writes nothing", "-q -W 32 -o OUT - < /dev/null", 1,
             "the file is empty", 0, 0},
            {"--colors 16 (gifsicle, ImageMagick)", "-q -W 64 --colors 16 -o OUT", 0, "", 64, 48, 0, 16},
            {"--colors 2", "-q -W 64 --colors 2 --dither nearest -o OUT", 0, "", 64, 48, 0, 2},
            {"--colors with the best quality", "-q -W 64 --colors 16 --quality best -o OUT", 0, "", 64, 48, 0, 16},
            {"--colors 2 with the best quality", "-q -W 64 --colors=2 --quality best -o OUT", 0, "", 64, 48, 0, 2},
            {"--colors with --optimize", "-q -W 64 --colors 100 --optimize -o OUT PICTURE " + morning, 0, "", 64, 48, 0,
             100},
            {"--colors with a fixed palette is refused", "--colors 16 --reduction netscape216 -o OUT PICTURE", 2,
             "--colors 16 needs --reduction quantize or quantize-with-system-colors", 0, 0},
            {"--colors below 2 is refused", "--colors 1 -o OUT PICTURE", 2,
             "--colors must be a whole number from 2 to 256, not '1'", 0, 0},
        };
        // A folder is ordered as file managers order it, letters in any case alike.
        QVERIFY(CompareNaturally("frame1.jpg", "Z.JPG") < 0);
        QVERIFY(CompareNaturally("Frame2.jpg", "frame10.jpg") < 0);
        QVERIFY(CompareNaturally("A1.jpg", "a1.jpg") != 0);
        int n = 0;
        for (const TCase& c : cases) {
            // OUT is the file written, OUT.png the same file under another name.
            std::string arguments = c.Arguments;
            const bool png = arguments.find("OUT.png") != std::string::npos;
            const std::string out = dir + "/out" + std::to_string(++n) + (png ? ".png" : ".gif");
            const std::string placeholder = png ? "OUT.png" : "OUT";
            for (std::size_t at; (at = arguments.find(placeholder)) != std::string::npos;)
                arguments.replace(at, placeholder.size(), "'" + out + "'");
            // The picture goes last unless the row places it.
            const bool placed = arguments.find("PICTURE") != std::string::npos;
            for (std::size_t at; (at = arguments.find("PICTURE")) != std::string::npos;)
                arguments.replace(at, 7, "'" + picture + "'");
            std::string output;
            const int status = testsupport::RunCommand(
                program + " " + arguments + (c.Width > 0 && !placed ? " '" + picture + "'" : "") + " 2>&1", &output);
            QVERIFY2(status == c.Status, (std::string(c.Habit) + ": " + output).c_str());
            QVERIFY2(output.find(c.Says) != std::string::npos, (std::string(c.Habit) + ": " + output).c_str());
            if (c.Width == 0) {
                QVERIFY2(!QFile::exists(QString::fromStdString(out)), c.Habit);
                continue;
            }
            const std::vector<oracle::PillowView> views = oracle::Pillow({out});
            QVERIFY2(views.size() == 1 && views[0].Ok, c.Habit);
            QVERIFY2(
                views[0].Width == c.Width && views[0].Height == c.Height,
                (std::string(c.Habit) + ": " + std::to_string(views[0].Width) + " x " + std::to_string(views[0].Height))
                    .c_str());
            const TPillowTiming timing = TimingByPillow(QString::fromStdString(out));
            QVERIFY2(timing.Problem.isEmpty() && timing.Loop == c.Loop,
                     (std::string(c.Habit) + ": loop " + std::to_string(timing.Loop)).c_str());
            if (c.Colors > 0) {
                // Every frame as shown: a palette may not hold more colours than asked, and the
                // count is used, not a palette of one.
                QString problem;
                for (const QImage& frame : DecodeWithPillow(QString::fromStdString(out), &problem)) {
                    QSet<QRgb> shown;
                    for (int y = 0; y < frame.height(); ++y)
                        for (int x = 0; x < frame.width(); ++x)
                            shown.insert(frame.pixel(x, y));
                    QVERIFY2(shown.size() <= c.Colors && shown.size() >= std::min(c.Colors, 8),
                             (std::string(c.Habit) + ": " + std::to_string(shown.size()) + " colours").c_str());
                }
                QVERIFY2(problem.isEmpty(), qPrintable(problem));
            }
        }
        // All 256 colours are the default: the same bytes.
        const std::string plain = dir + "/plain.gif", all = dir + "/all.gif";
        QCOMPARE(testsupport::RunCommand(program + " -q -o '" + plain + "' '" + picture + "'"), 0);
        QCOMPARE(testsupport::RunCommand(program + " -q --colors 256 -o '" + all + "' '" + picture + "'"), 0);
        QVERIFY(testsupport::ReadFile(plain) == testsupport::ReadFile(all));
    }
};

QTEST_MAIN(PeersTest)
#include "peers_test.moc"
