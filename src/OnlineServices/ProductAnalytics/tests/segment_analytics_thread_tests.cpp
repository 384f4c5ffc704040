// The client on its own thread, called from several threads at once. The service addresses are
// not web addresses, so no request leaves (Qt's network thread is not instrumented for the thread
// sanitizer); a destination plug-in sees what would be uploaded.
#include "OnlineServices/ProductAnalytics/segment_analytics.h"

#include "Foundation/oneshot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

class RecordingDestination final : public Platform::SegmentPlugin
{
public:
    Platform::SegmentPluginType type() const override { return Platform::SegmentPluginType::destination; }
    void configure(std::weak_ptr<Platform::SegmentAnalytics>) override {}
    std::optional<Platform::SegmentEvent> execute(std::optional<Platform::SegmentEvent> event) override
    {
        std::lock_guard lock(mutex);
        events.push_back(*event);
        return event;
    }

    std::mutex mutex;
    std::vector<Platform::SegmentEvent> events;
};

TEST(SegmentAnalyticsThreadTest, MessagesFromManyThreadsKeepEachThreadsOrderAndIdentity)
{
    Platform::SegmentConfiguration c;
    c.writeKey = QStringLiteral("wk");
    c.apiHost = QStringLiteral("unreachable:");
    c.cdnHost = QStringLiteral("unreachable:");
    c.flushAt = 7;
    auto client = Platform::SegmentAnalytics::create(c);
    auto destination = std::make_shared<RecordingDestination>();
    client->add(destination);

    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&client, t] {
            for (int i = 0; i < perThread; ++i) {
                client->track(QStringLiteral("e"),
                              Platform::SegmentProperties{{QStringLiteral("thread"), qint64(t)},
                                                          {QStringLiteral("i"), qint64(i)}});
                if (i % 50 == 0)
                    client->anonymousId();
            }
        });
    }
    for (auto& caller : callers)
        caller.join();

    fdn::OneShot<bool> flushed;
    client->flush([flushed] { flushed.resolve(true); });
    ASSERT_TRUE(flushed.waitBlocking(10s));

    std::vector<int> next(threads, 0);
    std::lock_guard lock(destination->mutex);
    for (const Platform::SegmentEvent& event : destination->events) {
        const int t = event.properties.value(QStringLiteral("thread")).toInt();
        EXPECT_EQ(event.properties.value(QStringLiteral("i")).toInt(), next[t]++) << "thread " << t;
        EXPECT_EQ(event.anonymousId, client->anonymousId());
    }
    EXPECT_EQ(destination->events.size(), std::size_t(threads * perThread));
    EXPECT_EQ(client->queuedCount(), std::size_t(threads * perThread));
}

// The termination event of a run is handed over just before the application object ends; it
// waits on disk for the next run.
TEST(SegmentAnalyticsThreadTest, MessagesStillInTheInboxAreWrittenDownWhenTheApplicationEnds)
{
    QTemporaryDir storage;
    Platform::SegmentConfiguration c;
    c.writeKey = QStringLiteral("wk");
    c.apiHost = QStringLiteral("unreachable:");
    c.cdnHost = QStringLiteral("unreachable:");
    c.storageDirectory = storage.path();
    auto client = Platform::SegmentAnalytics::create(c);
    client->track(QStringLiteral("App Terminated"), QJsonObject());

    Platform::stopLiveSegmentClients();
    QFile queue(storage.filePath(QStringLiteral("queue.json")));
    ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(queue.readAll()).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("event")).toString(), QStringLiteral("App Terminated"));
}

} // namespace
