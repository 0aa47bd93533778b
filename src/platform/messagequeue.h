// The message queue of the calling thread, as far as code that waits must keep it moving: take
// the waiting messages one by one, translate and dispatch them, and put a quit message back for
// the thread's own message loop. A thread has none by default (no messages ever wait); an
// application plugs its GUI toolkit's event processing in for its main thread.
#pragma once

#include <cstdint>

namespace animora {

// The message that ends a thread's message loop; its parameter is the exit code.
inline constexpr std::uint32_t WM_QUIT = 0x0012;

struct TMessage {
    std::uint32_t Message = 0;
    std::intptr_t WParam = 0;
    std::intptr_t LParam = 0;
};

class TMessageQueue {
public:
    virtual ~TMessageQueue() = default;
    // Takes the next waiting message off the queue; false when none is waiting.
    virtual bool PeekMessage(TMessage& message) = 0;
    virtual void TranslateMessage(const TMessage& message) { (void)message; }
    virtual void DispatchMessage(const TMessage& message) = 0;
    // Puts a quit message with this exit code at the end of the queue.
    virtual void PostQuitMessage(int exitCode) = 0;
};

// The calling thread's queue: the one installed for it, or one that never has messages.
TMessageQueue& CurrentMessageQueue();
// Installs the calling thread's queue (nullptr puts the empty one back). The caller keeps it
// alive while it is installed.
void SetMessageQueue(TMessageQueue* queue);

} // namespace animora
