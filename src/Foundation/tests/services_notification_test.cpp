#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"

#include "Foundation/executor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QThread>

#include <thread>

namespace fdn {
namespace {

const QString kPing = QStringLiteral("Test.Notification.ping");

TEST(NotificationCenter, SynchronousObserversRunInsidePostOnThePostersThread)
{
    NotificationCenter center;
    std::vector<std::pair<QString, QThread*>> seen;
    int sender = 0;
    auto token = center.addObserver(kPing, nullptr, [&](const Notification& n) {
        seen.emplace_back(n.userInfo.value(QStringLiteral("n")).toString(), QThread::currentThread());
        EXPECT_EQ(n.object, &sender);
    });
    QThread* posterThread = nullptr;
    std::thread poster([&] {
        posterThread = QThread::currentThread();
        center.post(kPing, &sender, {{QStringLiteral("n"), QStringLiteral("1")}});
    });
    poster.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, QStringLiteral("1"));
    EXPECT_EQ(seen[0].second, posterThread);
}

TEST(NotificationCenter, FiltersByNameAndSender)
{
    NotificationCenter center;
    int a = 0;
    int b = 0;
    int byName = 0, bySender = 0, all = 0;
    auto t1 = center.addObserver(kPing, nullptr, [&](const Notification&) { ++byName; });
    auto t2 = center.addObserver(kPing, &a, [&](const Notification&) { ++bySender; });
    auto t3 = center.addObserver(QString(), nullptr, [&](const Notification&) { ++all; });
    center.post(kPing, &a);
    center.post(kPing, &b);
    center.post(QStringLiteral("Other"), &a);
    EXPECT_EQ(byName, 2);
    EXPECT_EQ(bySender, 1);
    EXPECT_EQ(all, 3);
}

TEST(NotificationCenter, RemovedOrDestroyedTokensStopDelivery)
{
    NotificationCenter center;
    int count = 0;
    {
        auto scoped = center.addObserver(kPing, nullptr, [&](const Notification&) { ++count; });
        center.post(kPing);
    }
    center.post(kPing);
    auto token = center.addObserver(kPing, nullptr, [&](const Notification&) { ++count; });
    token.remove();
    EXPECT_FALSE(token.isActive());
    center.post(kPing);
    EXPECT_EQ(count, 1);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndPostDuringDelivery)
{
    NotificationCenter center;
    int count = 0;
    NotificationToken token;
    token = center.addObserver(kPing, nullptr, [&](const Notification&) {
        ++count;
        token.remove();
        center.post(kPing);
    });
    center.post(kPing);
    EXPECT_EQ(count, 1);
}

TEST(NotificationCenter, QueuedObserversRunOnTheirExecutorInPostOrder)
{
    NotificationCenter center;
    Executor& main = mainExecutor();
    std::vector<QString> seen;
    bool onMain = true;
    auto token = center.addObserver(kPing, nullptr, main, [&](const Notification& n) {
        onMain = onMain && main.isCurrent();
        seen.push_back(n.userInfo.value(QStringLiteral("n")).toString());
    });
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            center.post(kPing, nullptr, {{QStringLiteral("n"), QString::number(i)}});
    });
    poster.join();
    EXPECT_TRUE(seen.empty());
    main.runPending();
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(onMain);
}

TEST(NotificationCenter, QueuedDeliveryIsDroppedWhenRemovedBeforeItRuns)
{
    NotificationCenter center;
    int count = 0;
    auto token = center.addObserver(kPing, nullptr, mainExecutor(), [&](const Notification&) { ++count; });
    center.post(kPing);
    token.remove();
    mainExecutor().runPending();
    EXPECT_EQ(count, 0);
}

// A test's container hears nothing another container carries.
TEST(NotificationCenter, EachContainerHasACentreOfItsOwn)
{
    ServiceContainer first;
    ServiceContainer second;
    const std::shared_ptr<NotificationCenter> centre = first.resolve(notificationCenterKey);
    EXPECT_EQ(first.resolve(notificationCenterKey), centre);
    EXPECT_NE(second.resolve(notificationCenterKey), centre);
}

TEST(NotificationCenter, StreamYieldsNotificationsOfOneNameAndStopsObservingWhenDropped)
{
    NotificationCenter center;
    std::optional<AsyncStream<Notification>> stream = center.notifications(kPing, nullptr, Buffering::newest(2));
    center.post(kPing, nullptr, {{QStringLiteral("n"), 1}});
    center.post(QStringLiteral("Other"));
    center.post(kPing, nullptr, {{QStringLiteral("n"), 2}});
    center.post(kPing, nullptr, {{QStringLiteral("n"), 3}});

    std::vector<int> seen;
    auto drain = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 2; ++i) {
            auto n = co_await stream->next();
            if (n)
                seen.push_back(n->userInfo.value(QStringLiteral("n")).toInt());
        }
    };
    auto task = drain();
    mainExecutor().runPending();
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(seen, (std::vector<int>{2, 3})); // newest(2) dropped the oldest

    stream.reset();
    center.post(kPing); // nobody consumes any more: must neither buffer nor crash
}

} // namespace
} // namespace fdn
