// The ordered pipeline: items finished in order on the calling thread, the window of items in
// flight respected, ordered stages passed in order, and failures reported as a one-by-one run
// would report them.
#include "platform/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace animora;

namespace {

// Items that take uneven time, so that later items often get done before earlier ones.
void Uneven(int item)
{
    std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 5 * 300));
}

} // namespace

TEST(PipelineTest, FinishesInOrderWithinTheWindowAndPassesOrderedStagesInOrder)
{
    struct Case {
        int Workers, Window, Count;
    };
    for (const Case c : {Case{1, 1, 7}, Case{2, 0, 23}, Case{4, 3, 40}, Case{8, 2, 17}, Case{3, 5, 2}}) {
        SCOPED_TRACE("workers " + std::to_string(c.Workers) + ", window " + std::to_string(c.Window));
        const int window = c.Window > 0 ? c.Window : 2 * std::min(c.Workers, c.Count);
        std::mutex lock;
        int started = 0, finished = 0, mostInFlight = 0;
        std::vector<int> slotOwner(std::size_t(window), -1);
        std::vector<int> orderedSeen, finishedSeen;
        std::vector<int> value(std::size_t(c.Count), 0);
        const std::thread::id caller = std::this_thread::get_id();
        bool slotShared = false, stageOnCaller = false;

        const std::vector<TPipelineStage> stages = {
            {[&](int item, int slot) {
                {
                    std::lock_guard guard(lock);
                    ++started;
                    mostInFlight = std::max(mostInFlight, started - finished);
                    slotShared |= slotOwner[std::size_t(slot)] != -1;
                    slotOwner[std::size_t(slot)] = item;
                    stageOnCaller |= std::this_thread::get_id() == caller;
                }
                Uneven(item);
                value[std::size_t(item)] = item * 10;
            }},
            {[&](int item, int) {
                 std::lock_guard guard(lock);
                 orderedSeen.push_back(item);
             },
             true},
            {[&](int item, int slot) {
                Uneven(item + 1);
                std::lock_guard guard(lock);
                slotShared |= slotOwner[std::size_t(slot)] != item;
                value[std::size_t(item)] += 1;
            }},
        };
        RunOrderedPipeline(
            c.Count, stages,
            [&](int item, int slot) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                std::lock_guard guard(lock);
                EXPECT_EQ(value[std::size_t(item)], item * 10 + 1) << item;
                finishedSeen.push_back(item);
                slotOwner[std::size_t(slot)] = -1;
                ++finished;
            },
            c.Workers, c.Window);

        std::vector<int> all(std::size_t(c.Count));
        for (int i = 0; i < c.Count; ++i)
            all[std::size_t(i)] = i;
        EXPECT_EQ(finishedSeen, all);
        EXPECT_EQ(orderedSeen, all);
        EXPECT_LE(mostInFlight, window);
        EXPECT_FALSE(slotShared);
        EXPECT_FALSE(stageOnCaller);
    }
}

TEST(PipelineTest, TheFirstFailingItemIsReportedAfterTheItemsBeforeIt)
{
    // Item 5 fails at once and item 3 late, so item 5 usually fails first; the caller still sees
    // items 0 to 2 finished and then the failure of item 3, as a run one by one would show.
    for (int workers : {1, 2, 4}) {
        std::vector<int> finished;
        std::atomic<int> highestStarted{0};
        const std::vector<TPipelineStage> stages = {{[&](int item, int) {
            int seen = highestStarted;
            while (item > seen && !highestStarted.compare_exchange_weak(seen, item)) {
            }
            if (item == 5)
                throw std::runtime_error("item 5");
            if (item == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                throw std::runtime_error("item 3");
            }
        }}};
        try {
            RunOrderedPipeline(
                50, stages, [&](int item, int) { finished.push_back(item); }, workers, 8);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "item 3");
        }
        EXPECT_EQ(finished, (std::vector<int>{0, 1, 2}));
        // The run stopped: nothing beyond the window after the last item finished was begun.
        EXPECT_LT(highestStarted, 3 + 8);
    }
}

TEST(PipelineTest, AFailingFinishStopsEverything)
{
    std::atomic<int> ran{0};
    std::vector<int> finished;
    const std::vector<TPipelineStage> stages = {{[&](int, int) { ++ran; }}};
    EXPECT_THROW(RunOrderedPipeline(
                     1000, stages,
                     [&](int item, int) {
                         finished.push_back(item);
                         if (item == 2)
                             throw std::runtime_error("cancelled");
                     },
                     3, 4),
                 std::runtime_error);
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2}));
    // The window kept the workers close behind the caller.
    EXPECT_LE(ran, 3 + 4);

    bool called = false;
    RunOrderedPipeline(0, stages, [&](int, int) { called = true; });
    EXPECT_FALSE(called);
}
