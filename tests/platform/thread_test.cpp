// Threads, synchronised calls, events, the clock seam and the caller's message queue.
#include "platform/errors.h"
#include "platform/messagequeue.h"
#include "platform/thread.h"
#include "support/scriptedqueue.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace animora;

namespace {

// A thread whose Execute is a test's function.
class TestThread : public TThread {
public:
    // The flag belongs to the caller and has to outlive the thread object, since the destructor
    // writes to it; with a null pointer nothing is recorded.
    explicit TestThread(std::function<void(TestThread&)> body, std::atomic<bool>* destroyed = nullptr)
        : Body(std::move(body)), Destroyed(destroyed)
    {
    }
    ~TestThread() override
    {
        // Set from inside the destructor, so true means that the destruction has begun. It lets a
        // test learn the end of an object it may no longer touch.
        if (Destroyed != nullptr)
            Destroyed->store(true);
    }
    using TThread::Terminated;

protected:
    void Execute() override { Body(*this); }

private:
    std::function<void(TestThread&)> Body;
    std::atomic<bool>* Destroyed;
};

TEST(Thread, StartsSuspendedAndRunsEndHandlerOnTheMainThread)
{
    std::atomic<bool> ran{false};
    // A plain bool is enough here, unlike ran: the handler is to run on the main thread, which is
    // also the one that reads it.
    bool endOnMain = false;
    TestThread thread([&](TestThread&) { ran = true; });
    thread.OnTerminate = [&](TObject* sender) { endOnMain = IsMainThread() && sender == &thread; };
    // Gives a thread that wrongly started on construction a chance to set ran before the check.
    std::this_thread::yield();
    EXPECT_TRUE(thread.Suspended());
    EXPECT_FALSE(ran);
    thread.Resume();
    thread.WaitFor(); // serves the end handler's synchronised call meanwhile
    EXPECT_TRUE(ran);
    EXPECT_TRUE(endOnMain);
}

TEST(Thread, SynchronizeRunsOnTheMainThreadWhileTheWorkerWaits)
{
    // No lock guards the list: the worker is blocked in Synchronize while the main thread appends,
    // and the main thread reads it only after WaitFor.
    std::vector<std::string> order;
    std::atomic<bool> finished{false};
    TestThread thread([&](TestThread&) {
        TThread::Synchronize([&] { order.push_back(IsMainThread() ? "main" : "worker"); });
        // Reached only after the main thread ran the call.
        order.push_back("after");
        // A failure of the call comes out on the calling thread.
        try {
            TThread::Synchronize([] { throw EInvalidGraphic("boom"); });
        } catch (const EInvalidGraphic& e) {
            order.push_back(e.Message);
        }
        finished = true;
    });
    thread.Resume();
    // The main thread must serve calls here. If it merely waited for finished, the worker would
    // stay blocked in its first Synchronize and never set it.
    ASSERT_TRUE(testsupport::ServeUntil([&] { return finished.load(); }));
    thread.WaitFor();
    EXPECT_EQ(order, (std::vector<std::string>{"main", "after", "boom"}));
    // On the main thread Synchronize simply calls.
    bool called = false;
    TThread::Synchronize([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_FALSE(CheckSynchronize());
}

TEST(Thread, WakeHookIsCalledForEveryWaitingCall)
{
    std::atomic<int> wakes{0};
    SetWakeMainThread([&] { ++wakes; });
    std::atomic<bool> finished{false};
    TestThread thread([&](TestThread&) {
        TThread::Synchronize([] {});
        TThread::Synchronize([] {});
        finished = true;
    });
    thread.Resume();
    ASSERT_TRUE(testsupport::ServeUntil([&] { return finished.load(); }));
    thread.WaitFor();
    // The hook refers to a local counter, so it is taken out before the test returns.
    SetWakeMainThread(nullptr);
    // One wake for each of the two calls; the thread has no end handler, and its end must not add
    // a wake.
    EXPECT_EQ(wakes.load(), 2);
}

TEST(Thread, FreeOnTerminateFreesTheObjectAfterItsEndHandler)
{
    std::atomic<bool> destroyed{false};
    // Starts as true so that an end handler that never ran fails the test as well.
    bool destroyedBeforeEnd = true;
    auto* thread = new TestThread(
        [](TestThread& self) {
            // The body loops until Terminate is called, so the thread cannot finish and free its
            // object while the test still uses the pointer.
            while (!self.Terminated())
                std::this_thread::yield();
        },
        &destroyed);
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TObject*) { destroyedBeforeEnd = destroyed.load(); };
    thread->Resume();
    thread->Terminate();
    // From here on the pointer may dangle, so only the local flag is looked at.
    ASSERT_TRUE(testsupport::ServeUntil([&] { return destroyed.load(); }));
    EXPECT_FALSE(destroyedBeforeEnd);
}

TEST(Thread, FailureEscapingExecuteReachesTheFailureHandlerOnTheMainThread)
{
    std::string seen;
    SetThreadFailureHandler([&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Exception& e) {
            seen = e.Message + (IsMainThread() ? " on main" : " elsewhere");
        }
    });
    TestThread thread([](TestThread&) { throw EOutOfResources("no handles"); });
    thread.Resume();
    thread.WaitFor();
    SetThreadFailureHandler(nullptr);
    EXPECT_EQ(seen, "no handles on main");
}

TEST(Thread, ASilentAbortEscapingExecuteIsNotHandedOn)
{
    int handled = 0;
    SetThreadFailureHandler([&](std::exception_ptr) { ++handled; });
    TestThread thread([](TestThread&) { throw EAbort(); });
    thread.Resume();
    thread.WaitFor();
    // An EAbort passed in directly must be dropped too, so the count of 0 covers both this route
    // and the escape from Execute.
    HandleThreadFailure(std::make_exception_ptr(EAbort()));
    SetThreadFailureHandler(nullptr);
    EXPECT_EQ(handled, 0);
}

TEST(Thread, CheckSynchronizeDoesNothingOffTheMainThread)
{
    bool served = true;
    std::thread other([&] { served = CheckSynchronize(); });
    other.join();
    EXPECT_FALSE(served);
    EXPECT_TRUE(IsMainThread());
}

TEST(Event, AutoResetsAndTimesOut)
{
    TEvent event;
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(event.WaitFor(1), TWaitResult::wrTimeout); // the wait that saw it cleared it
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
    // A wait without limit ends when another thread sets the event.
    std::thread setter([&] { event.SetEvent(); });
    // The setter may run before or after this wait begins. Both orders pass, because a signal
    // stays until a wait consumes it or a reset withdraws it.
    EXPECT_EQ(event.WaitFor(-1), TWaitResult::wrSignaled);
    setter.join();
}

// A clock that only moves when something sleeps or waits.
class StepClock : public TTimeSource {
public:
    std::uint32_t Time = 1000;
    std::vector<std::int64_t> Calls;
    std::uint32_t Now() override { return Time; }
    void Sleep(std::uint32_t ms) override
    {
        Calls.push_back(ms);
        Time += ms;
    }
    TWaitResult Wait(TEvent& event, std::int32_t ms) override
    {
        // Waits are logged as negative numbers, apart from the sleeps: a wait of 25 becomes
        // -1000025, a sleep of 40 stays 40.
        Calls.push_back(-std::int64_t(ms) - 1000000);
        // Polls without blocking, so no real time passes. A signal found here is consumed and
        // leaves the clock where it was.
        if (event.WaitFor(0) == TWaitResult::wrSignaled)
            return TWaitResult::wrSignaled;
        Time += std::uint32_t(ms);
        return TWaitResult::wrTimeout;
    }
};

TEST(Clock, TimeSourceSeamReplacesClockSleepAndWaits)
{
    StepClock clock;
    SetTimeSource(&clock);
    EXPECT_EQ(timeGetTime(), 1000u);
    Sleep(40);
    EXPECT_EQ(timeGetTime(), 1040u);
    TEvent event;
    EXPECT_EQ(WaitForEvent(event, 25), TWaitResult::wrTimeout);
    event.SetEvent();
    EXPECT_EQ(WaitForEvent(event, 25), TWaitResult::wrSignaled);
    // 1000 at the start, 40 slept and 25 for the wait that timed out; the signalled wait adds
    // nothing.
    EXPECT_EQ(timeGetTime(), 1065u);
    SetTimeSource(nullptr);
    // The system clock moves on its own; it is only checked to be monotonic here.
    const std::uint32_t a = timeGetTime();
    Sleep(2);
    // The subtraction is unsigned, so it stays right when the 32-bit clock wraps: from 0xFFFFFFFF
    // to 1 gives 2.
    EXPECT_GE(std::int32_t(timeGetTime() - a), 2);
}

TEST(MessageQueue, EachThreadHasItsOwnAndTheDefaultIsEmpty)
{
    TMessage message;
    EXPECT_FALSE(CurrentMessageQueue().PeekMessage(message));
    TScriptedQueue queue;
    queue.Waiting.push_back(TMessage{0x200, 0, 0});
    SetMessageQueue(&queue);
    bool otherSeesOne = true;
    std::thread other([&] { otherSeesOne = CurrentMessageQueue().PeekMessage(message); });
    other.join();
    EXPECT_FALSE(otherSeesOne);
    EXPECT_EQ(&CurrentMessageQueue(), &queue);
    // The queue is a local object, so this thread must let go of it before the test returns.
    SetMessageQueue(nullptr);
    EXPECT_NE(&CurrentMessageQueue(), &queue);
}

} // namespace
