#include "app/player.h"

#include "app/save.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/playback.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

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

QImage ScreenToImage(const TBitmap& screen)
{
    QImage image(screen.Width(), screen.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < screen.Height(); ++y)
        screen.ReadRowArgb(y, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return image;
}

// Counts the player's own signals that are running, so that Stop knows not to wait.
class TEventScope {
public:
    explicit TEventScope(int& depth) : Depth(depth) { ++Depth; }
    ~TEventScope() { --Depth; }
    TEventScope(const TEventScope&) = delete;
    TEventScope& operator=(const TEventScope&) = delete;

private:
    int& Depth;
};

} // namespace

QString GifFactsText(const TGifFacts& facts)
{
    const QString frames = facts.Frames == 1 ? QCoreApplication::translate("TGifPlayer", "1 frame")
                                             : QCoreApplication::translate("TGifPlayer", "%1 frames").arg(facts.Frames);
    QString loops;
    if (facts.LoopCount == 0)
        loops = QCoreApplication::translate("TGifPlayer", "loops forever");
    else if (facts.LoopCount < 0)
        loops = QCoreApplication::translate("TGifPlayer", "plays once");
    else
        loops = QCoreApplication::translate("TGifPlayer", "loop count %1").arg(facts.LoopCount);
    return QCoreApplication::translate("TGifPlayer", "%1, %2 x %3, %4, %5")
        .arg(frames)
        .arg(facts.Width)
        .arg(facts.Height)
        .arg(loops, QString::fromStdString(ReadableSize(facts.Bytes)));
}

TGifPlayer::TGifPlayer(QObject* parent) : QObject(parent) {}

TGifPlayer::~TGifPlayer()
{
    Unload();
    Retired.clear();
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
        throw Exception(QCoreApplication::translate("TGifPlayer", "The GIF holds no frame to show").toStdString());
    document->PlaybackSpeedPercent = RealTimeSpeedPercent;
    GifFacts.Frames = document->Frames().ItemCount();
    GifFacts.Width = document->Width();
    GifFacts.Height = document->Height();
    GifFacts.LoopCount = LoopCountOf(*document);
    GifFacts.Bytes = std::uint64_t(stream.Size());

    document->OnFrameShown = [this](TObject* sender) {
        const TEventScope scope(InsideEvent);
        Current = ScreenToImage(*Screen);
        emit FrameShown(static_cast<TGIFPainter*>(sender)->CurrentFrame.load(), Current);
    };
    document->OnPlaybackEnd = [this](TObject*) {
        const TEventScope scope(InsideEvent);
        emit Ended();
    };
    Document = std::move(document);
    Data = stream.TakeBytes();
}

void TGifPlayer::Play()
{
    if (!Document)
        return;
    Stop();
    // A stopped painter never paints again, but one asked from inside its own signal has not
    // ended yet: its screen stays alive until it has.
    Retire(nullptr, std::move(Screen));
    // The screen starts fully transparent; a frame that leaves pixels out, or a disposal that
    // restores the background, shows what the view puts behind the picture.
    Screen = std::make_unique<TBitmap>(GifFacts.Width, GifFacts.Height, TPixelFormat::pf32bit);
    Screen->SetAlphaFormat(TAlphaFormat::afDefined);
    Current = ScreenToImage(*Screen);
    const TDrawFlags options = DrawFlagBit(TDrawFlag::PaintInThread) | DrawFlagBit(TDrawFlag::HonourTransparency) |
                               DrawFlagBit(TDrawFlag::PlayAnimation) | DrawFlagBit(TDrawFlag::RepeatAnimation);
    // A document of one frame is painted at once, inside StartPainter, and no painter is left.
    Document->StartPainter(&Painter, &Screen->Canvas(), options, TRect{0, 0, GifFacts.Width, GifFacts.Height});
    if (Painter != nullptr)
        Painter->Launch();
}

void TGifPlayer::Stop()
{
    if (!Document || Painter == nullptr)
        return;
    if (InsideEvent > 0) {
        // The painter thread waits for this very signal to return; it ends right after.
        Painter->RequestStop();
        Painter = nullptr;
        return;
    }
    // Asks every painter to stop and serves their last synchronised calls until they have left.
    Document->StopAllPainters();
}

void TGifPlayer::Unload()
{
    Stop();
    Retire(std::move(Document), std::move(Screen));
    Data.clear();
    GifFacts = {};
    Current = QImage();
}

void TGifPlayer::Retire(std::unique_ptr<TGIFImage> document, std::unique_ptr<TBitmap> screen)
{
    if (InsideEvent == 0) {
        // Nothing plays any more: the document's destructor waits for any painter left.
        document.reset();
        screen.reset();
        return;
    }
    // Inside a signal the painter is still in its synchronised call; the document and its
    // screen go once the event loop is back, and the painter has ended.
    Retired.push_back({std::move(screen), std::move(document)});
    QMetaObject::invokeMethod(this, &TGifPlayer::ReleaseRetired, Qt::QueuedConnection);
}

void TGifPlayer::ReleaseRetired()
{
    if (InsideEvent > 0) {
        QMetaObject::invokeMethod(this, &TGifPlayer::ReleaseRetired, Qt::QueuedConnection);
        return;
    }
    // Each document before its screen: the document's destructor stops its painters, which
    // may still hold the screen's canvas.
    Retired.clear();
}
