#include "app/player.h"

#include "app/save.h"
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/playback.h"
#include "gif/render.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace animora {

namespace {

// The painter counts DelayUnitMilliseconds (12) per hundredth of a second; at 120 % it waits
// 10 ms per hundredth, the time the file asks for, without changing the module-wide unit.
constexpr std::int32_t RealTimeSpeedPercent = 120;

// The first looping extension of the document, in frame order, as the painter meets it.
int LoopCountOf(const TGIFImage& document)
{
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFExtensionList& extensions = document.Frames().FrameAt(i)->ExtensionBlocks();
        for (int j = 0; j < extensions.ItemCount(); ++j)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extensions.ItemAt(j)))
                return loop->LoopCount;
    }
    return -1;
}

QImage ScreenImage(const TGIFComposer& composer)
{
    const int width = composer.ScreenWidth();
    const int height = composer.ScreenHeight();
    if (composer.Pixels() == nullptr)
        return QImage();
    const QImage rgba(composer.Pixels(), width, height, width * 4, QImage::Format_RGBA8888);
    return rgba.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QString GifFactsText(const TGifFacts& facts)
{
    const QString frames = facts.Frames == 1
                               ? QCoreApplication::translate("animora::TGifPlayer", "1 frame")
                               : QCoreApplication::translate("animora::TGifPlayer", "%1 frames").arg(facts.Frames);
    QString loops;
    if (facts.LoopCount == 0)
        loops = QCoreApplication::translate("animora::TGifPlayer", "loops forever");
    else if (facts.LoopCount < 0)
        loops = QCoreApplication::translate("animora::TGifPlayer", "plays once");
    else
        loops = QCoreApplication::translate("animora::TGifPlayer", "loop count %1").arg(facts.LoopCount);
    return QCoreApplication::translate("animora::TGifPlayer", "%1, %2 x %3, %4, %5")
        .arg(frames)
        .arg(facts.Width)
        .arg(facts.Height)
        .arg(loops, QString::fromStdString(ReadableSize(facts.Bytes)));
}

TGifPlayer::TGifPlayer(QObject* parent) : QObject(parent), FrameTimer(new QTimer(this))
{
    FrameTimer->setSingleShot(true);
    FrameTimer->setTimerType(Qt::PreciseTimer);
    connect(FrameTimer, &QTimer::timeout, this, &TGifPlayer::ShowNextFrame);
}

TGifPlayer::~TGifPlayer()
{
    Unload();
}

void TGifPlayer::LoadFile(const std::string& path)
{
    TMemoryStream file;
    file.LoadFromFile(path);
    Load(file.TakeBytes());
}

void TGifPlayer::Load(std::vector<std::uint8_t> bytes)
{
    Unload();
    Adopt(std::move(bytes));
}

void TGifPlayer::Adopt(std::vector<std::uint8_t> bytes)
{
    auto document = std::make_unique<TGIFImage>();
    // The stream holds the only copy of the bytes while they are read, and gives them back.
    TMemoryStream stream(std::move(bytes));
    document->LoadFromStream(stream);
    if (document->Empty())
        throw Exception(
            QCoreApplication::translate("animora::TGifPlayer", "The GIF holds no frame to show").toStdString());
    // The screen is refused before its memory is taken.
    CheckRenderSize(document->MaxRenderPixels, document->Width(), document->Height());
    GifFacts.Frames = document->Frames().ItemCount();
    GifFacts.Width = document->Width();
    GifFacts.Height = document->Height();
    GifFacts.LoopCount = LoopCountOf(*document);
    GifFacts.Bytes = std::uint64_t(stream.Size());
    Document = std::move(document);
    Data = stream.TakeBytes();
}

void TGifPlayer::Play()
{
    if (!Document)
        return;
    Stop();
    // The screen starts fully transparent; a frame that leaves pixels out, or a disposal that
    // restores the background, shows what the view puts behind the picture.
    Current = QImage(std::max(GifFacts.Width, 0), std::max(GifFacts.Height, 0), QImage::Format_ARGB32);
    Current.fill(0);
    // A screen without pixels shows nothing, and nothing plays.
    if (GifFacts.Width <= 0 || GifFacts.Height <= 0)
        return;
    Composer = std::make_unique<TGIFComposer>(*Document);
    PassesDone = 0;
    ShownInPass = false;
    // A GIF of one frame is shown at once; an animation's first frame comes from the event loop.
    if (GifFacts.Frames == 1)
        ShowNextFrame();
    else
        FrameTimer->start(0);
}

void TGifPlayer::ShowNextFrame()
{
    if (!Composer)
        return;
    if (!Composer->Next()) {
        // The pass is over: the looping extension met first says whether another begins (0:
        // for ever, n: n passes in all, none: one pass). A pass that showed nothing ends it.
        ++PassesDone;
        const int loops = Composer->LoopCount();
        if (!ShownInPass || GifFacts.Frames == 1 || (loops != 0 && PassesDone >= std::max(loops, 1))) {
            EndPlayback();
            return;
        }
        Composer->Repeat();
        ShownInPass = false;
        if (!Composer->Next()) {
            EndPlayback();
            return;
        }
    }
    ShownInPass = true;
    Current = ScreenImage(*Composer);
    const int index = Composer->FrameIndex();
    const int delay = Composer->DelayHundredths();
    const std::uint64_t generation = Generation;
    emit FrameShown(index, Current);
    // A handler may have stopped, restarted or unloaded the playback.
    if (generation != Generation || !Composer)
        return;
    if (GifFacts.Frames == 1) {
        EndPlayback();
        return;
    }
    FrameTimer->start(WaitAfter(delay));
}

int TGifPlayer::WaitAfter(int delayHundredths) const
{
    const std::int64_t units = delayHundredths == 0 ? DefaultFrameDelay.load()
                                                    : std::max<std::int64_t>(delayHundredths, MinimumFrameDelay.load());
    return int(units * DelayUnitMilliseconds.load() * 100 / RealTimeSpeedPercent);
}

void TGifPlayer::EndPlayback()
{
    FrameTimer->stop();
    Composer.reset();
    ++Generation;
    emit Ended();
}

void TGifPlayer::Stop()
{
    FrameTimer->stop();
    if (!Composer)
        return;
    Composer.reset();
    ++Generation;
}

void TGifPlayer::Unload()
{
    Stop();
    Document.reset();
    Data.clear();
    GifFacts = {};
    Current = QImage();
}

} // namespace animora
