// The client on its own thread, called from several threads at once.
#include "Platform/ProductAnalytics/segment_analytics.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "Platform/ServiceFakes/analytics_collector_fake.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

QCoro::Task<void> waitFor(fdn::OneShot<bool> done)
{
    co_await done.wait();
}

TEST(SegmentAnalyticsThreadTest, MessagesFromManyThreadsArriveOnceInEachThreadsOrder)
{
    Platform::ServiceFakes::AnalyticsCollectorFake collector(QStringLiteral("wk"));
    QTemporaryDir storage;
    Platform::SegmentConfiguration c;
    c.writeKey = QStringLiteral("wk");
    c.apiHost = collector.host();
    c.cdnHost = collector.host();
    c.flushAt = 7;
    c.storageDirectory = storage.path();
    auto client = Platform::SegmentAnalytics::create(c);

    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&client, t] {
            for (int i = 0; i < perThread; ++i) {
                client->track(QStringLiteral("e"), Platform::SegmentProperties{{QStringLiteral("thread"), qint64(t)},
                                                                               {QStringLiteral("i"), qint64(i)}});
                if (i == perThread / 2)
                    client->identify(QStringLiteral("user-%1").arg(t), QJsonObject());
            }
        });
    }
    for (auto& caller : callers)
        caller.join();

    fdn::OneShot<bool> flushed;
    client->flush([flushed] { flushed.resolve(true); });
    fdn::testing::runTask(waitFor(flushed), fdn::testing::Guard{.realTime = 10000ms, .autoAdvance = false});

    std::vector<int> next(threads, 0);
    int tracked = 0;
    for (const QJsonObject& message : collector.acceptedMessages()) {
        if (message.value(QStringLiteral("type")).toString() != QLatin1String("track"))
            continue;
        const QJsonObject properties = message.value(QStringLiteral("properties")).toObject();
        const int t = properties.value(QStringLiteral("thread")).toInt();
        EXPECT_EQ(properties.value(QStringLiteral("i")).toInt(), next[t]++) << "thread " << t;
        ++tracked;
    }
    EXPECT_EQ(tracked, threads * perThread);
    client.reset();
}

} // namespace
