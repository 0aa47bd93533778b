// Threads the way the picture toolkit's users expect them: a worker created suspended that is
// let go with Resume, a terminate flag the worker polls, an end handler that runs on the main
// thread, free-on-terminate, and Synchronize, which has the main thread run a call while the
// worker waits. The main thread serves those calls in CheckSynchronize; a GUI toolkit installs a
// wake-up hook so that it learns of a waiting call without polling.
//
// Also here: an auto-reset event with a timed wait, the millisecond clock, Sleep, and the seam
// through which tests replace clock, sleeps and timed waits with a clock of their own.
#pragma once

#include "platform/graphics.h"
#include "platform/threadpriority.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace animora {

// The thread that started the program (the one that ran the platform layer's static
// initialisation). Synchronised calls run on it.
bool IsMainThread();

class TThread : public TObject {
public:
    // A thread is created suspended: it starts running Execute at the first Resume. (Starting it
    // from the constructor would let it call Execute before the derived object is complete.)
    TThread();
    // A thread that is still running is asked to terminate and waited for, unless the
    // destructor runs on the thread itself (free-on-terminate), which then simply ends.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    std::string ClassName() const override { return "TThread"; }

    // Lets a suspended thread run. A thread that already runs is not affected.
    void Resume();
    bool Suspended() const { return !Started.load(); }
    // Sets the terminate flag; Execute is expected to poll Terminated and return.
    void Terminate() { TerminatedFlag.store(true); }
    bool Terminated() const { return TerminatedFlag.load(); }
    // Waits until Execute has returned and the end handler has run. Not for free-on-terminate
    // threads, which may be gone by then. Must not be called on the thread itself.
    void WaitFor();

    // When set, the thread object deletes itself after its end handler has run.
    bool FreeOnTerminate = false;
    // Run on the main thread (through Synchronize) once Execute has returned.
    TNotifyEvent OnTerminate;

    // The priority is kept for the toolkit's scale; the desktop's scheduler gives every thread
    // of a normal user the same share, so it does not change how the thread is scheduled.
    TThreadPriority Priority() const { return ThreadPriority.load(); }
    void SetPriority(TThreadPriority value) { ThreadPriority.store(value); }

    // Runs `call` on the main thread and waits until it has run there. On the main thread it
    // runs at once. A failure raised by the call comes out here, on the calling thread.
    static void Synchronize(const std::function<void()>& call);

protected:
    virtual void Execute() = 0;
    // Delivers OnTerminate on the main thread.
    virtual void DoTerminate();

private:
    void ThreadProc();

    std::thread Worker;
    std::mutex StartLock;
    std::atomic<bool> Started{false};
    std::atomic<bool> TerminatedFlag{false};
    std::atomic<bool> Finished{false};
    std::atomic<TThreadPriority> ThreadPriority{TThreadPriority::Normal};
};

// Runs the synchronised calls that worker threads are waiting on. Only the main thread serves
// them; elsewhere this does nothing. Returns whether a call was run.
bool CheckSynchronize();
// Installs the hook that tells the main thread a synchronised call is waiting (nullptr removes
// it). The hook is called on the worker thread while the queue is locked; it must only wake the
// main thread up (post an event to it, set an event), never call into this queue, and the main
// thread then calls CheckSynchronize. Install it at start-up.
void SetWakeMainThread(std::function<void()> hook);

// Where failures end up that a worker thread kept and that have no caller left to receive them
// (a painter thread's failure, for example). The default writes the message to standard error;
// an application installs its own error display. Called on the main thread. A silent abort
// (EAbort) is not handed on: it has ended its work, and says nothing.
void SetThreadFailureHandler(std::function<void(std::exception_ptr failure)> handler);
void HandleThreadFailure(std::exception_ptr failure);

// An auto-reset event: SetEvent lets one waiter through (or the next one to wait) and clears
// itself again.
enum class TWaitResult { wrSignaled, wrTimeout };

class TEvent {
public:
    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Waits until the event is set or `milliseconds` have passed; a negative value waits
    // without limit. A set event is cleared by the wait that sees it.
    TWaitResult WaitFor(std::int32_t milliseconds);

private:
    std::mutex Lock;
    std::condition_variable Signal;
    bool IsSet = false;
};

// Milliseconds since some fixed point; wraps around after 2^32 ms like the desktop's clock, so
// differences of two readings are taken in unsigned arithmetic.
std::uint32_t timeGetTime();
// Gives up the processor for `milliseconds`; 0 gives up the rest of the time slice.
void Sleep(std::uint32_t milliseconds);
// A wait on an event that goes through the time source, so that a test clock sees it.
TWaitResult WaitForEvent(TEvent& event, std::int32_t milliseconds);

// The source of time for timeGetTime, Sleep and WaitForEvent. The system's is used unless a
// test installs another.
class TTimeSource {
public:
    virtual ~TTimeSource() = default;
    virtual std::uint32_t Now();
    virtual void Sleep(std::uint32_t milliseconds);
    virtual TWaitResult Wait(TEvent& event, std::int32_t milliseconds);
};

// Installs a time source (nullptr puts the system's back). The caller keeps it alive while it
// is installed. Install it while no other thread reads the clock.
void SetTimeSource(TTimeSource* source);

} // namespace animora
