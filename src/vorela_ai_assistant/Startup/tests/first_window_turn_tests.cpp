#include "Startup/first_window_turn.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace vorela {
namespace {

// The windows asked for before the turn wait for the event loop's first wait, in the order asked;
// later ones, and those of a turn gone, are built at once.
TEST(FirstWindowTurn, TheWaitingWindowsAreBuiltOnceTheLoopWaitsAndLaterOnesAtOnce)
{
    auto turn = std::make_shared<FirstWindowTurn>();
    QStringList built;
    const WindowSchedule schedule = turn->schedule();
    schedule([&] { built << QStringLiteral("main"); });
    turn->whenDue([&] { built << QStringLiteral("onboarding"); });
    turn->comeWhenIdle();
    turn->comeWhenIdle();
    EXPECT_TRUE(built.isEmpty()) << "nothing is built inside the turn that says ready";
    EXPECT_FALSE(turn->hasCome());

    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (turn->hasCome())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    ASSERT_TRUE(turn->hasCome());
    EXPECT_EQ(built, (QStringList{QStringLiteral("main"), QStringLiteral("onboarding")}));

    schedule([&] { built << QStringLiteral("after sign-in"); });
    EXPECT_EQ(built.size(), 3);
    turn.reset();
    schedule([&] { built << QStringLiteral("turn gone"); });
    EXPECT_EQ(built.last(), QStringLiteral("turn gone"));
}

} // namespace
} // namespace vorela
