// Scope guards: what must happen when a piece of work is left, written once where the work
// begins instead of in a catch block that undoes and rethrows.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

namespace animora {

// Runs `action` when the scope is left by a failure, and not when it is left normally: the undo
// of a step that failed half-way (a stream set back to where a load began). The action runs
// while that failure unwinds, so a failure of the action itself cannot take its place and is
// dropped: the first failure is the one the caller needs to see.
template <typename F>
class [[nodiscard]] TOnFailure {
public:
    explicit TOnFailure(F action) : Action(std::move(action)), FailuresBefore(std::uncaught_exceptions()) {}
    TOnFailure(const TOnFailure&) = delete;
    TOnFailure& operator=(const TOnFailure&) = delete;

    ~TOnFailure()
    {
        if (std::uncaught_exceptions() <= FailuresBefore)
            return;
        try {
            Action();
        } catch (...) {
        }
    }

private:
    F Action;
    int FailuresBefore;
};

// The end of a progress report, which a listener waits for however the work ends: `report(100)`
// when the work calls Finish, `report(0)` when it is left without (by a failure). A failure of
// the final report passes on to the caller like any other; a failure of the report made while
// another failure unwinds is dropped, as for TOnFailure.
template <typename F>
class [[nodiscard]] TProgressEnd {
public:
    explicit TProgressEnd(F report) : Report(std::move(report)) {}
    TProgressEnd(const TProgressEnd&) = delete;
    TProgressEnd& operator=(const TProgressEnd&) = delete;

    void Finish()
    {
        Finished = true;
        Report(std::uint8_t(100));
    }

    ~TProgressEnd()
    {
        if (Finished)
            return;
        try {
            Report(std::uint8_t(0));
        } catch (...) {
        }
    }

private:
    F Report;
    bool Finished = false;
};

} // namespace animora
