#include "platform/messagequeue.h"

namespace animora {

namespace {

// A thread without a queue of its own: nothing ever waits in it, and a quit message posted to
// it has no loop to end.
class EmptyMessageQueue : public TMessageQueue {
public:
    bool PeekMessage(TMessage&) override { return false; }
    void DispatchMessage(const TMessage&) override {}
    void PostQuitMessage(int) override {}
};

thread_local TMessageQueue* InstalledQueue = nullptr;

} // namespace

TMessageQueue& CurrentMessageQueue()
{
    static thread_local EmptyMessageQueue empty;
    return InstalledQueue != nullptr ? *InstalledQueue : empty;
}

void SetMessageQueue(TMessageQueue* queue)
{
    InstalledQueue = queue;
}

} // namespace animora
