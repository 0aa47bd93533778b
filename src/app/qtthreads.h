// Where Qt's event loop meets the platform's threads: worker threads (GIF painters) reach the
// main thread through TThread::Synchronize, and Qt's loop serves those calls as soon as one
// waits, without polling. Code on the main thread that waits (a synchronous painter) keeps Qt's
// events moving through the thread's message queue, and failures that a worker thread kept are
// shown like every other failure.
#pragma once

namespace animora {

// Installs the wake-up hook, the main thread's message queue and the thread failure handler.
// Needs a QCoreApplication; call it on the main thread at start-up. `showFailures` shows kept
// failures in an error box (windowed program); otherwise they go to standard error.
void InstallQtThreadBridge(bool showFailures);
// Takes them out again, before the QCoreApplication goes.
void RemoveQtThreadBridge();

} // namespace animora
