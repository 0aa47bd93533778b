// The dialog that chooses a video clip's frames: where the range starts and ends (or how long it
// lasts) and the rate frames are taken at, with the first and the last chosen frame shown. The
// frames are decoded on a thread of their own, so the dialog answers while a long clip seeks.
#pragma once

#include "app/pictureformats.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

namespace animora {

class TImage;

class TClipDialog : public QDialog {
    Q_OBJECT
public:
    // `path`: the clip; `range` its range now (an End beyond the clip, or none, means to its end;
    // Fps 0 its own rate, at most DefaultClipFps). The clip's headers are read at once: a file
    // that is no clip fails with the reader's error before the dialog shows.
    TClipDialog(QWidget* parent, const QString& path, const TClipRange& range);
    ~TClipDialog() override;

    // The range as the fields give it: Start, End and Fps all set.
    TClipRange Range() const;
    // Whether the previews show the range the fields give (no decoding pending or running).
    bool PreviewCurrent() const;

    QDoubleSpinBox* StartBox;
    QDoubleSpinBox* EndBox;
    QDoubleSpinBox* DurationBox;
    QDoubleSpinBox* FpsBox;
    // "20 frames, 2.00 s", or why the range gives none.
    QLabel* FramesLabel;
    TImage* FirstImage;
    TImage* LastImage;
    // Back to the whole clip at its own rate.
    QPushButton* WholeButton;

signals:
    // The previews show the range the fields give now.
    void PreviewShown();

private:
    void StartOrEndChanged();
    void DurationChanged();
    // Shows the count of the fields' range and decodes its ends after a short pause, so typing
    // in a field does not start a decoding per key.
    void RangeChanged();
    void DecodeEnds();
    void EndsDecoded(int generation, std::shared_ptr<TBitmap> first, std::shared_ptr<TBitmap> last,
                     const QString& failure);

    std::string Path;
    TClipSummary Clip;
    QTimer* Pause;
    // Each change of the range is one generation; a decoding shows its frames only if no change
    // came after the one it was started for.
    int Generation = 0;
    int Shown = -1;
    std::thread Decoder;
    std::atomic<bool> Decoding{false};
    bool Updating = false;
};

// "4.00 s, 320 x 180, 40 frames at 10 fps": a clip's length, size and the frames its range
// gives, as its list entry shows them.
QString ClipSummaryText(const TClipSummary& summary);

} // namespace animora
