// Playing a GIF in the window: a document read from a file or from memory, its frames composed
// one at a time by the library's composer (TGIFComposer) on Qt's event loop, each shown for its
// own delay by a single-shot timer. After every frame the composed screen comes out as a QImage
// whose transparent pixels stay transparent, for the view to show what lies behind them. No
// thread, no widget in here; the player holds the document, the composer's one screen and the
// picture shown.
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

class QTimer;

namespace animora {

class TGIFComposer;
class TGIFImage;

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
    ~TGifPlayer() override;

    // Reads a GIF from bytes or from a file, stopping what played before. A stream the reader
    // refuses, or a screen beyond the renderer's limit, fails with its message and leaves
    // nothing loaded.
    void Load(std::vector<std::uint8_t> bytes);
    void LoadFile(const std::string& path);
    bool Loaded() const { return Document != nullptr; }
    // The bytes last loaded (the file's, or the ones given).
    const std::vector<std::uint8_t>& Bytes() const { return Data; }
    const TGifFacts& Facts() const { return GifFacts; }

    // Plays from the first frame, with the file's own delays, disposal, transparency and loops.
    // A GIF of one frame is shown at once and plays no further.
    void Play();
    // Ends the playback at once, also from inside its own signals: no frame comes after.
    void Stop();
    // Stops and forgets the document.
    void Unload();
    bool Playing() const { return Composer != nullptr; }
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
    // Composes and shows the next frame, then waits its delay; at the end of a pass starts the
    // next one or ends.
    void ShowNextFrame();
    // The wait after a frame, in milliseconds, as the painter would wait in real time.
    int WaitAfter(int delayHundredths) const;
    void EndPlayback();

    std::vector<std::uint8_t> Data;
    std::unique_ptr<TGIFImage> Document;
    std::unique_ptr<TGIFComposer> Composer;
    QTimer* FrameTimer;
    TGifFacts GifFacts;
    QImage Current;
    // The passes played to their end in this playback.
    int PassesDone = 0;
    bool ShownInPass = false;
    // Counts the playbacks begun and ended, so that a frame's signal that stopped or restarted
    // the playback is noticed once it has returned.
    std::uint64_t Generation = 0;
};

} // namespace animora
