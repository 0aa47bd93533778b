// Playing a GIF in the window: a document read from a file or from memory, played by the
// library's painter on a thread of its own. The painter paints into a bitmap of the document's
// size, on the main thread, served by Qt's event loop through the wake-up hook
// (InstallQtThreadBridge); after every frame the bitmap comes out as a QImage whose transparent
// pixels stay transparent, for the view to show what lies behind them. No widget in here.
#pragma once

#include "app/arguments.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TBitmap;
class TGIFImage;
class TGIFPainter;

// What the status line tells about a GIF.
struct TGifFacts {
    int Frames = 0;
    int Width = 0;
    int Height = 0;
    // The looping extension's count: 0 repeats without end; -1 when the file has none (one pass).
    int LoopCount = -1;
    std::uint64_t Bytes = 0;
};

// "12 frames, 320 x 240, loops forever, 45.3 KB", translated.
QString GifFactsText(const TGifFacts& facts);

class TGifPlayer : public QObject {
    Q_OBJECT
public:
    explicit TGifPlayer(QObject* parent = nullptr);
    // Stops the painter and waits for it to be gone.
    ~TGifPlayer() override;

    // Reads a GIF from bytes or from a file, stopping what played before. A stream the reader
    // refuses fails with its message and leaves nothing loaded.
    void Load(std::vector<std::uint8_t> bytes);
    void LoadFile(const std::string& path);
    bool Loaded() const { return Document != nullptr; }
    // The bytes last loaded (the file's, or the ones given).
    const std::vector<std::uint8_t>& Bytes() const { return Data; }
    const TGifFacts& Facts() const { return GifFacts; }

    // Plays from the first frame, with the file's own delays, disposal, transparency and loops.
    // A GIF of one frame is shown at once and plays no further.
    void Play();
    // Ends the playback. Outside the player's own signals it returns when the painter thread
    // has ended and been released; from inside FrameShown it only asks, and the painter ends as
    // soon as the signal has returned.
    void Stop();
    // Stops and forgets the document.
    void Unload();
    bool Playing() const { return Painter != nullptr; }
    // The picture shown last: the document's logical screen, ARGB with alpha 0 where nothing
    // has been painted or a frame is transparent.
    const QImage& Picture() const { return Current; }

signals:
    // A frame has been painted; `index` is its place in the document.
    void FrameShown(int index, const QImage& picture);
    // The playback came to its end by itself (its passes are done), not through Stop.
    void Ended();

private:
    void Adopt(std::vector<std::uint8_t> bytes);
    // Lets go of a document and screen; from inside a signal, only once it has returned.
    void Retire(std::unique_ptr<TGIFImage> document, std::unique_ptr<TBitmap> screen);
    void ReleaseRetired();

    struct TRetired {
        std::unique_ptr<TBitmap> Screen;
        std::unique_ptr<TGIFImage> Document; // destroyed first
    };
    std::vector<TRetired> Retired;

    std::vector<std::uint8_t> Data;
    std::unique_ptr<TGIFImage> Document;
    std::unique_ptr<TBitmap> Screen;
    TGIFPainter* Painter = nullptr;
    TGifFacts GifFacts;
    QImage Current;
    // Inside FrameShown or Ended, where waiting for the painter would wait for ourselves.
    int InsideEvent = 0;
};
