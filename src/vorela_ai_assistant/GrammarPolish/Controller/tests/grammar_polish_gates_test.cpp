// The gates on their own, on a fake clock: what their owner is told, and in which order, as the
// user, the remote flags and the user's settings change.
#include "GrammarPolish/Controller/grammar_polish_gates.h"

#include "MainShellPages/tests/page_test_doubles.h"

#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishDismissReason;

template<typename T>
struct Values
{
    explicit Values(T first) : value(std::move(first)) {}
    T value;
    std::vector<fdn::StreamContinuation<T>> streams;
    fdn::AsyncStream<T> stream()
    {
        auto [out, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
        continuation.yield(value);
        streams.push_back(continuation);
        return std::move(out);
    }
    void publish(T next)
    {
        value = next;
        for (auto& s : streams)
            s.yield(next);
    }
};

class User final : public GrammarPolishAuthGating
{
public:
    std::optional<QString> currentUserId() override { return ids.value; }
    fdn::AsyncStream<std::optional<QString>> userIdStream() override { return ids.stream(); }
    Values<std::optional<QString>> ids{QStringLiteral("user-1")};
};

class GrammarPolishGatesTest : public ::testing::Test
{
protected:
    void settle() { fdn::testing::runUntilIdle(); }
    void advance(std::chrono::milliseconds d)
    {
        settle();
        clock.advance(d);
        settle();
    }

    fdn::FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)};
    std::shared_ptr<pages_testing::RecordingGrammarPolishAnalytics> analytics =
        std::make_shared<pages_testing::RecordingGrammarPolishAnalytics>();
    std::shared_ptr<pages_testing::FakeRemoteGate> remote = std::make_shared<pages_testing::FakeRemoteGate>();
    std::shared_ptr<User> user = std::make_shared<User>();
    Values<bool> enabled{true};
    Values<QDateTime> pausedUntil{GrammarPolishKit::GrammarPolishSnooze::notPausedDate()};
    Values<bool> showOnHover{true};
    std::vector<bool> stored;
    QStringList told;
    GrammarPolishGates gates{
        {analytics,
         [] { return true; },
         {},
         {},
         [this] { return enabled.stream(); },
         [this] { return pausedUntil.stream(); },
         [this] { return showOnHover.stream(); },
         [this](bool value) -> QCoro::Task<void> {
             stored.push_back(value);
             co_return;
         },
         {},
         [this] { return remote; },
         [] { return true; },
         [this] { return user; },
         &clock},
        {[this](bool on) { told << (on ? QStringLiteral("enabled") : QStringLiteral("disabled")); },
         [this] { told << QStringLiteral("user changing"); },
         [this](GrammarPolishDismissReason reason) {
        told << (reason == GrammarPolishDismissReason::hoverDisabled ? QStringLiteral("hover setting")
                                                                     : QStringLiteral("rail flag"));
         },
         [this] { told << QStringLiteral("prefetch off"); }, [](bool) {}}};
};

TEST_F(GrammarPolishGatesTest, theOwnerIsToldOfEachChangeOnceAndOfANewUserBetweenItsTwoStates)
{
    gates.start();
    settle();
    EXPECT_TRUE(gates.isStarted());
    EXPECT_EQ(told, QStringList{QStringLiteral("enabled")});
    EXPECT_TRUE(gates.allowsPrefetch());
    EXPECT_FALSE(gates.allowsHover()) << "the rail's flag is off";

    told.clear();
    remote->refresh();
    showOnHover.publish(true);
    enabled.publish(true);
    settle();
    EXPECT_TRUE(told.isEmpty()) << "nothing changed";

    user->ids.publish(QStringLiteral("user-2"));
    settle();
    EXPECT_EQ(told,
              (QStringList{QStringLiteral("disabled"), QStringLiteral("user changing"), QStringLiteral("enabled")}));

    told.clear();
    showOnHover.publish(false);
    settle();
    remote->ambientRail = true;
    remote->refresh();
    settle();
    EXPECT_EQ(told, (QStringList{QStringLiteral("hover setting"), QStringLiteral("rail flag")}));
    EXPECT_FALSE(gates.allowsHover());

    told.clear();
    user->ids.publish(std::nullopt);
    settle();
    EXPECT_EQ(told, (QStringList{QStringLiteral("disabled"), QStringLiteral("user changing")}));
    EXPECT_FALSE(gates.allowsPrefetch());

    // Stopped, the follows end and let their streams go.
    gates.stop();
    settle();
}

TEST_F(GrammarPolishGatesTest, turningOffStoresItAndAPauseEndsByItselfHalfASecondLate)
{
    gates.start();
    settle();
    told.clear();
    gates.turnOff();
    settle();
    EXPECT_EQ(told, QStringList{QStringLiteral("disabled")});
    EXPECT_EQ(stored, std::vector<bool>{false});
    gates.turnBackOn();
    settle();
    EXPECT_EQ(told, (QStringList{QStringLiteral("disabled"), QStringLiteral("enabled")}));
    EXPECT_EQ(stored, (std::vector<bool>{false, true}));

    told.clear();
    gates.handlePausedUntilSetting(clock.wallNow().addSecs(60));
    EXPECT_EQ(told, QStringList{QStringLiteral("disabled")});
    advance(60s);
    EXPECT_FALSE(gates.isEnabled());
    advance(500ms);
    EXPECT_TRUE(gates.isEnabled());
    EXPECT_EQ(analytics->events.back().name, QStringLiteral("Grammar Polish Re-enabled"));

    gates.stop();
    EXPECT_FALSE(gates.isStarted());
}

} // namespace
} // namespace vorela::grammarpolish
