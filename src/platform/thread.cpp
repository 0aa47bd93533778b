#include "platform/thread.h"

#include "platform/errors.h"

#include <chrono>
#include <deque>
#include <iostream>

namespace animora {

namespace {

// Recorded during static initialisation, which runs on the thread that starts the program.
const std::thread::id MainThreadId = std::this_thread::get_id();

// A call a worker waits on until the main thread has run it.
struct SyncRequest {
    // Points at the caller's own function, which stays alive because the caller is blocked until
    // Done is set.
    const std::function<void()>* Call = nullptr;
    std::exception_ptr Failure;
    bool Done = false;
};

struct SyncQueue {
    std::mutex Lock;
    std::condition_variable Served;
    std::deque<SyncRequest*> Pending;
    std::function<void()> WakeHook;
};

SyncQueue& Queue()
{
    static SyncQueue queue;
    return queue;
}

std::mutex FailureLock;
std::function<void(std::exception_ptr)> FailureHandler;

class SystemTimeSource : public TTimeSource {};
SystemTimeSource SystemTime;
std::atomic<TTimeSource*> CurrentTimeSource{&SystemTime};

} // namespace

bool IsMainThread()
{
    return std::this_thread::get_id() == MainThreadId;
}

TThread::TThread() = default;

TThread::~TThread()
{
    if (!Worker.joinable())
        return;
    if (Worker.get_id() == std::this_thread::get_id()) {
        // Free-on-terminate: the thread deletes its own object as its last act and then ends.
        Worker.detach();
        return;
    }
    Terminate();
    WaitFor();
}

void TThread::Resume()
{
    // Two Resume calls at once must not both start a thread: assigning over a joinable std::thread
    // ends the program.
    std::lock_guard guard(StartLock);
    if (Started.load())
        return;
    Started.store(true);
    Worker = std::thread(&TThread::ThreadProc, this);
}

void TThread::WaitFor()
{
    // The thread may be waiting for the main thread to run its end handler; a main thread that
    // waits for it must serve those calls meanwhile.
    while (!Finished.load()) {
        if (!CheckSynchronize())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Finished is set shortly before the thread function returns, so the join waits for the rest
    // of it.
    if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id())
        Worker.join();
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

void TThread::ThreadProc()
{
    std::exception_ptr fatal;
    try {
        // A thread terminated before it got this far skips Execute but still delivers its end
        // handler.
        if (!Terminated())
            Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        // When Execute and the end handler both fail, the failure of Execute is the one reported.
        if (!fatal)
            fatal = std::current_exception();
    }
    // A failure nobody caught on this thread reaches the application on the main thread.
    if (fatal)
        Synchronize([fatal] { HandleThreadFailure(fatal); });
    // Copied first, so that no member is read here once Finished is set. The deletion runs the
    // destructor on this very thread, which detaches instead of joining itself.
    const bool freeOnTerminate = FreeOnTerminate;
    Finished.store(true);
    if (freeOnTerminate)
        delete this;
}

void TThread::Synchronize(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    SyncQueue& queue = Queue();
    SyncRequest request;
    request.Call = &call;
    std::unique_lock guard(queue.Lock);
    queue.Pending.push_back(&request);
    // The hook runs under the queue's lock: the main thread cannot have served the call (and
    // gone on to tear down what the hook touches) before the hook has returned, and once
    // SetWakeMainThread has replaced the hook the old one is no longer running.
    if (queue.WakeHook)
        queue.WakeHook();
    queue.Served.wait(guard, [&] { return request.Done; });
    if (request.Failure)
        std::rethrow_exception(request.Failure);
}

bool CheckSynchronize()
{
    if (!IsMainThread())
        return false;
    SyncQueue& queue = Queue();
    bool ran = false;
    for (;;) {
        SyncRequest* request = nullptr;
        {
            std::lock_guard guard(queue.Lock);
            if (queue.Pending.empty())
                break;
            request = queue.Pending.front();
            queue.Pending.pop_front();
        }
        ran = true;
        std::exception_ptr failure;
        try {
            (*request->Call)();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard guard(queue.Lock);
            request->Failure = std::move(failure);
            request->Done = true;
        }
        queue.Served.notify_all();
    }
    return ran;
}

void SetWakeMainThread(std::function<void()> hook)
{
    SyncQueue& queue = Queue();
    std::lock_guard guard(queue.Lock);
    queue.WakeHook = std::move(hook);
}

void SetThreadFailureHandler(std::function<void(std::exception_ptr failure)> handler)
{
    std::lock_guard guard(FailureLock);
    FailureHandler = std::move(handler);
}

void HandleThreadFailure(std::exception_ptr failure)
{
    if (!failure)
        return;
    // The silent abort ends the work it was raised in and says nothing, on a worker thread as
    // anywhere else.
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return;
    } catch (...) {
    }
    std::function<void(std::exception_ptr)> handler;
    {
        std::lock_guard guard(FailureLock);
        handler = FailureHandler;
    }
    if (handler) {
        handler(failure);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::cerr << "Animora: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Animora: unknown failure in a worker thread\n";
    }
}

void TEvent::SetEvent()
{
    {
        std::lock_guard guard(Lock);
        // The flag outlasts the notification: a set with nobody waiting is kept for the next wait,
        // and two sets before a wait count as one.
        IsSet = true;
    }
    Signal.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard guard(Lock);
    IsSet = false;
}

TWaitResult TEvent::WaitFor(std::int32_t milliseconds)
{
    std::unique_lock guard(Lock);
    if (milliseconds < 0)
        Signal.wait(guard, [this] { return IsSet; });
    else if (!Signal.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return IsSet; }))
        return TWaitResult::wrTimeout;
    IsSet = false;
    return TWaitResult::wrSignaled;
}

std::uint32_t TTimeSource::Now()
{
    using namespace std::chrono;
    // Keeps the low 32 bits: ten milliseconds after 4294967290 the reading is 4, and 4 -
    // 4294967290 in unsigned arithmetic is 10 again.
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TTimeSource::Sleep(std::uint32_t milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TWaitResult TTimeSource::Wait(TEvent& event, std::int32_t milliseconds)
{
    return event.WaitFor(milliseconds);
}

void SetTimeSource(TTimeSource* source)
{
    CurrentTimeSource.store(source != nullptr ? source : &SystemTime);
}

std::uint32_t timeGetTime()
{
    return CurrentTimeSource.load()->Now();
}

void Sleep(std::uint32_t milliseconds)
{
    CurrentTimeSource.load()->Sleep(milliseconds);
}

TWaitResult WaitForEvent(TEvent& event, std::int32_t milliseconds)
{
    return CurrentTimeSource.load()->Wait(event, milliseconds);
}

} // namespace animora
