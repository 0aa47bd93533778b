#include "platform/pipeline.h"

#include "platform/cpus.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace animora {

int DefaultWorkerCount()
{
    return FindWorkerCount(std::getenv("ANIMORA_THREADS")).Count;
}

namespace {

class TPipeline {
public:
    TPipeline(int count, const std::vector<TPipelineStage>& stages, int window)
        : Count(count), Stages(stages), Window(window), NextStage(std::size_t(count), 0),
          Running(std::size_t(count), false), Errors(std::size_t(count)), Passed(stages.size(), 0), StopAt(count)
    {
    }

    // A worker: takes an item that can go on (NextRunnable), runs its next stage, and so on until
    // the caller closes the pipeline.
    void Work()
    {
        std::unique_lock lock(Lock);
        for (;;) {
            if (Closed)
                return;
            const int item = NextRunnable();
            if (item < 0) {
                WorkersWake.wait(lock);
                continue;
            }
            const std::size_t at = std::size_t(item);
            const std::size_t stage = std::size_t(NextStage[at]);
            Running[at] = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                Stages[stage].Run(item, item % Window);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            Running[at] = false;
            if (error) {
                Errors[at] = error;
                NextStage[at] = int(Stages.size());
                StopAt = std::min(StopAt, item);
            } else {
                ++NextStage[at];
                if (Stages[stage].Ordered)
                    ++Passed[stage];
            }
            // A finished stage lets at most two items go on (this item's next stage and, after an
            // ordered stage, the next item's): this worker looks for work itself before it
            // waits, so waking one other is enough. Waking them all made every stage of a
            // small frame cost a dozen thread switches.
            WorkersWake.notify_one();
            if (NextStage[at] == int(Stages.size()))
                CallerWake.notify_one();
        }
    }

    // The caller: finishes the items in order, then closes.
    void Finish(const std::function<void(int, int)>& finish)
    {
        for (int item = 0; item < Count; ++item) {
            const std::size_t at = std::size_t(item);
            {
                std::unique_lock lock(Lock);
                CallerWake.wait(lock, [&] { return NextStage[at] == int(Stages.size()) && !Running[at]; });
                if (Errors[at])
                    std::rethrow_exception(Errors[at]);
            }
            finish(item, item % Window);
            std::lock_guard lock(Lock);
            Finished = item + 1;
            // One more item fits in the window.
            WorkersWake.notify_one();
        }
    }

    void Close()
    {
        std::lock_guard lock(Lock);
        Closed = true;
        WorkersWake.notify_all();
    }

private:
    // Of the items that can go on, the one whose next stage comes earliest, the lowest item
    // among those: the items in the window move forward together, so that when fewer items are
    // left than workers, their later stages still share the workers.
    int NextRunnable() const
    {
        const int end = std::min({Count, StopAt, Finished + Window});
        int best = -1;
        for (int item = Finished; item < end; ++item) {
            const std::size_t at = std::size_t(item);
            const int stage = NextStage[at];
            if (Running[at] || stage == int(Stages.size()))
                continue;
            if (Stages[std::size_t(stage)].Ordered && Passed[std::size_t(stage)] != item)
                continue;
            if (best < 0 || stage < NextStage[std::size_t(best)])
                best = item;
        }
        return best;
    }

    const int Count;
    const std::vector<TPipelineStage>& Stages;
    const int Window;
    std::mutex Lock;
    std::condition_variable WorkersWake, CallerWake;
    std::vector<int> NextStage; // per item: the stage it goes through next; Stages.size() when done
    std::vector<bool> Running;
    std::vector<std::exception_ptr> Errors;
    std::vector<int> Passed; // per ordered stage: how many items are through it
    int StopAt;              // no item from here on is started (the first that failed)
    int Finished = 0;        // items handed to finish
    bool Closed = false;
};

// Starts the threads with every asynchronous signal blocked, so that a signal (Ctrl-C, a
// termination) reaches the calling thread, which knows what to clean up.
class TWorkers {
public:
    TWorkers(int count, TPipeline& pipeline)
    {
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            for (int i = 0; i < count; ++i)
                Threads.emplace_back([&pipeline] { pipeline.Work(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            pipeline.Close();
            Join();
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ~TWorkers() { Join(); }
    void Join()
    {
        for (std::thread& thread : Threads)
            if (thread.joinable())
                thread.join();
    }

private:
    std::vector<std::thread> Threads;
};

} // namespace

void RunOrderedPipeline(int count, const std::vector<TPipelineStage>& stages,
                        const std::function<void(int item, int slot)>& finish, int workers, int window)
{
    if (count <= 0)
        return;
    if (workers <= 0)
        workers = DefaultWorkerCount();
    workers = std::min(workers, count);
    if (window <= 0)
        window = 2 * workers;
    TPipeline pipeline(count, stages, window);
    TWorkers threads(workers, pipeline);
    try {
        pipeline.Finish(finish);
    } catch (...) {
        pipeline.Close();
        threads.Join();
        throw;
    }
    pipeline.Close();
}

} // namespace animora
