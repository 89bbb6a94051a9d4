/*
 * Checks when a scope guard runs its action: on a normal return, on an exception and after
 * dismiss(). Each table row goes through leaveScope(), which builds the guard, leaves by the
 * chosen way and lets a counter show how often the action ran.
 */
#include "platform/packet/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using af::GuardWhen;

struct Case {
    const char* name;
    GuardWhen when;
    bool throws;
    bool dismissed;
    bool runs;
};

void leaveScope(const Case& c, int& runs) {
    auto count = [&runs] { ++runs; };
    // The guard is a temporary made in the call below, so it dies at the end of that full
    // expression, or while the exception unwinds it.
    auto run = [&](auto&& guard) {
        if (c.dismissed) guard.dismiss();
        if (c.throws) throw std::runtime_error("leaving by an exception");
    };
    if (c.when == GuardWhen::Always)
        run(af::onExit(count));
    else
        run(af::onFailure(count));
}

class ScopeGuardCase : public ::testing::TestWithParam<Case> {};

TEST_P(ScopeGuardCase, RunsOnTheWaysOutItIsFor) {
    const Case& c = GetParam();
    int runs = 0;
    if (c.throws)
        EXPECT_THROW(leaveScope(c, runs), std::runtime_error);
    else
        EXPECT_NO_THROW(leaveScope(c, runs));
    EXPECT_EQ(runs, c.runs ? 1 : 0);
}

const Case kCases[] = {
    {"ExitOnReturn", GuardWhen::Always, false, false, true},
    {"ExitOnException", GuardWhen::Always, true, false, true},
    {"ExitDismissed", GuardWhen::Always, true, true, false},
    {"FailureOnReturn", GuardWhen::OnFailure, false, false, false},
    {"FailureOnException", GuardWhen::OnFailure, true, false, true},
    {"FailureDismissed", GuardWhen::OnFailure, true, true, false},
};
INSTANTIATE_TEST_SUITE_P(Table, ScopeGuardCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A guard made while another exception unwinds the stack (in a destructor) fails only for
// an exception of its own scope.
TEST(ScopeGuard, OnFailureInsideAnUnwindingDestructorCountsOnlyItsOwnScope) {
    int innerRuns = 0;
    // std::uncaught_exceptions() is already 1 when undo is made and still 1 when it is destroyed.
    // A guard that only asked whether an exception is in flight would run here and count 1.
    struct Cleanup {
        int& runs;
        ~Cleanup() {
            auto undo = af::onFailure([this] { ++runs; });
        }
    };
    try {
        Cleanup cleanup{innerRuns};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(innerRuns, 0);
}

}  // namespace
