#include "platform/errors.h"
#include "platform/scopeguard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace animora;

namespace {

// Runs `work` inside a scope guarded by TOnFailure and TProgressEnd; returns what they did and
// the message of the failure that reached the caller ("" when none did).
struct Outcome {
    std::vector<std::string> Log;
    std::string Failure;
};

template <typename Work>
Outcome Guarded(Work work, bool failingUndo = false)
{
    Outcome outcome;
    try {
        TProgressEnd progress([&](std::uint8_t percent) { outcome.Log.push_back("end " + std::to_string(percent)); });
        {
            TOnFailure undo([&] {
                outcome.Log.push_back("undo");
                if (failingUndo)
                    throw Exception("undo failed");
            });
            work();
        }
        progress.Finish();
    } catch (const Exception& e) {
        outcome.Failure = e.what();
    }
    return outcome;
}

// Makes a guard while another failure unwinds, as a destructor that does guarded work does.
struct GuardedInDestructor {
    std::vector<std::string>& Log;
    ~GuardedInDestructor()
    {
        TOnFailure undo([&] { Log.push_back("inner undo"); });
        Log.push_back("inner work");
    }
};

} // namespace

TEST(ScopeGuard, UndoesOnlyOnFailureAndAlwaysEndsTheProgress)
{
    const Outcome done = Guarded([] {});
    EXPECT_EQ(done.Log, (std::vector<std::string>{"end 100"}));
    EXPECT_EQ(done.Failure, "");

    const Outcome failed = Guarded([] { throw Exception("work failed"); });
    EXPECT_EQ(failed.Log, (std::vector<std::string>{"undo", "end 0"}));
    EXPECT_EQ(failed.Failure, "work failed");

    // The failure of the work reaches the caller, not the failure of its undo.
    const Outcome both = Guarded([] { throw Exception("work failed"); }, true);
    EXPECT_EQ(both.Log, (std::vector<std::string>{"undo", "end 0"}));
    EXPECT_EQ(both.Failure, "work failed");
}

TEST(ScopeGuard, AGuardMadeWhileAnotherFailureUnwindsSeesOnlyItsOwnScope)
{
    std::vector<std::string> log;
    try {
        GuardedInDestructor guarded{log};
        throw Exception("outer");
    } catch (const Exception&) {
    }
    EXPECT_EQ(log, (std::vector<std::string>{"inner work"}));
}

TEST(ScopeGuard, AFailingFinalReportPassesOnWithoutASecondEnd)
{
    std::vector<int> reports;
    try {
        TProgressEnd progress([&](std::uint8_t percent) {
            reports.push_back(percent);
            throw Exception("listener failed");
        });
        progress.Finish();
        FAIL() << "the listener's failure did not pass on";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "listener failed");
    }
    EXPECT_EQ(reports, (std::vector<int>{100}));
}
