#include "app/qtthreads.h"

#include "platform/messagequeue.h"
#include "platform/thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <exception>

namespace animora {

namespace {

// The main thread's queue as a waiting painter sees it: Qt dispatches every waiting event
// itself, so no message is ever handed out. Qt ends its loops through QCoreApplication::quit,
// which stays in force while the painter pumps, so there is no quit message to post again.
class TQtMessageQueue : public TMessageQueue {
public:
    bool PeekMessage(TMessage&) override
    {
        QCoreApplication::processEvents();
        return false;
    }
    void DispatchMessage(const TMessage&) override {}
    void PostQuitMessage(int exitCode) override { QCoreApplication::exit(exitCode); }
};

TQtMessageQueue QtQueue;

void ServeWaitingCalls()
{
    CheckSynchronize();
}

} // namespace

void InstallQtThreadBridge(bool showFailures)
{
    SetWakeMainThread([] {
        // Called on the worker: queue a call of CheckSynchronize on the application object,
        // which lives on the main thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &ServeWaitingCalls, Qt::QueuedConnection);
    });
    SetMessageQueue(&QtQueue);
    if (showFailures) {
        SetThreadFailureHandler([](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Animora"),
                                      QString::fromUtf8(e.what()));
            } catch (...) {
            }
        });
    }
}

void RemoveQtThreadBridge()
{
    SetWakeMainThread(nullptr);
    SetMessageQueue(nullptr);
    SetThreadFailureHandler(nullptr);
}

} // namespace animora
