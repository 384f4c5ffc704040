// The clamshell-mode rule over every way the lid's state may be known, and the monitor double's
// promise: the current state at once, each change once, repeats never.
#include "Dictation/ClamshellDisplay/clamshell_display_state.h"
#include "Dictation/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

TEST(ClamshellDisplayTopology, ClamshellModeNeedsAnOutsideDisplayAndThenFollowsWhatIsKnownOfTheLid)
{
    const std::optional<bool> unknown;
    const struct
    {
        const char* name;
        ClamshellDisplayTopology topology;
        bool expected;
    } cases[] = {
        {"the first reading", {}, false},
        {"no outside display, lid closed", {false, false, true, true, false}, false},
        {"closed lid that does not sleep", {false, true, true, true, false}, true},
        {"closed lid that sleeps", {false, true, true, true, true}, false},
        {"closed lid, sleep unknown", {true, true, true, true, unknown}, true},
        {"open lid, no built-in display", {false, true, true, false, false}, false},
        {"lid state unknown, lid present, built-in display off", {false, true, true, unknown, unknown}, true},
        {"lid state unknown, lid present, built-in display on", {true, true, true, unknown, unknown}, false},
        {"lid state unknown, no lid", {false, true, false, unknown, unknown}, false},
        {"nothing known of a lid, built-in display off", {false, true, unknown, unknown, unknown}, true},
        {"nothing known of a lid, built-in display on", {true, true, unknown, unknown, unknown}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.topology.isClamshellModeActive(), c.expected) << c.name;
}

QCoro::Task<std::vector<ClamshellDisplayTopology>> take(fdn::AsyncStream<ClamshellDisplayTopology> stream,
                                                        std::size_t count)
{
    std::vector<ClamshellDisplayTopology> seen;
    while (seen.size() < count) {
        std::optional<ClamshellDisplayTopology> next = co_await stream.next();
        if (!next)
            break;
        seen.push_back(*next);
    }
    co_return seen;
}

TEST(FakeClamshellDisplayMonitor, ASubscriberGetsTheCurrentStateAtOnceAndThenOnlyChanges)
{
    const ClamshellDisplayTopology open{true, false, true, false, false};
    const ClamshellDisplayTopology docked{false, true, true, true, false};
    FakeClamshellDisplayMonitor monitor(open);
    auto updates = monitor.topologyUpdates();
    monitor.setTopology(open);
    monitor.setTopology(docked);
    monitor.setTopology(docked);
    monitor.setTopology(open);
    EXPECT_EQ(fdn::testing::runTask(take(std::move(updates), 3)),
              (std::vector<ClamshellDisplayTopology>{open, docked, open}));
    EXPECT_EQ(monitor.topology(), open);
}

} // namespace
} // namespace vorela
