#pragma once

// Our client of the product-analytics service's public tracking protocol. Calls are accepted on
// any thread and cost the caller only the hand-over: the message is stamped there and left in an
// inbox; the client's own executor takes the inbox in when an upload is due (`flushAt` messages,
// every `flushInterval`, a flush), then prepares the messages, runs them through the plug-ins,
// queues and uploads them. The caller wakes the client's thread only for every `flushAt`-th
// message.
//
// Messages wait until the client's remote settings are known (or could not be fetched), so every
// plug-in sees them with the settings in force. Queued messages go out in order, in batches
// (POST <api host>/v1/batch with basic authentication of the write key) when `flushAt` are
// queued, every `flushInterval`, and on flush(). A batch leaves the queue only once the service
// accepted it (or refused it as malformed, which no retry would change); a failed upload (no
// answer, time-out, 429, 5xx) is retried with growing delays, so a message is sent once however
// long the service stays out of reach. The queue is bounded (the oldest message goes first) and
// kept on disk between runs when a storage folder is given.

#include "Foundation/clock.h"
#include "OnlineServices/ProductAnalytics/segment_plugin.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fdn {
class EventLoopThread;
class Executor;
} // namespace fdn

namespace Platform {

namespace detail {
class SegmentCore;
}

// What the client says about the program in every message's context and in its life-cycle
// messages.
struct SegmentApplicationInfo
{
    QString name;
    QString version;
    QString build;
    QString identifier;
    QString osName;
    QString osVersion;
};

struct SegmentLimits
{
    // Messages kept for upload; beyond it the oldest is dropped.
    std::size_t maxQueuedEvents = 1000;
    // The service refuses larger messages and batches.
    qsizetype maxEventBytes = 32 * 1024;
    qsizetype maxBatchBytes = 500 * 1024;
    // Each request (settings, batch) gives up after this.
    std::chrono::milliseconds requestTimeout{30000};
    // Answers are never needed in full.
    qint64 maxResponseBytes = 256 * 1024;
    // Retry delays after failed uploads: the first, doubled after each further failure up to
    // the longest. A 429 answer's Retry-After is honoured up to the longest as well.
    fdn::Duration firstRetryDelay = std::chrono::seconds(2);
    fdn::Duration maxRetryDelay = std::chrono::minutes(5);
};

struct SegmentConfiguration
{
    QString writeKey;
    // Scheme and host ("https://api.example.com"); batches go to <apiHost>/v1/batch.
    QString apiHost;
    // Settings come from <cdnHost>/v1/projects/<write key>/settings.
    QString cdnHost;
    std::size_t flushAt = 20;
    fdn::Duration flushInterval = std::chrono::seconds(10);
    // "Application Installed" / "Application Updated" and "Application Opened" at start.
    bool trackApplicationLifecycleEvents = false;
    SegmentApplicationInfo application;
    // Where the identity, the last settings and the queue are kept; empty keeps them in memory.
    QString storageDirectory;
    SegmentLimits limits;
};

// Lets every client on its own thread write its messages down and stops its thread; runs when
// the application object ends.
void stopLiveSegmentClients();

class SegmentAnalytics : public std::enable_shared_from_this<SegmentAnalytics>
{
    struct Passkey
    {
    };

public:
    static constexpr const char* libraryName = "vorela-analytics";
    static constexpr const char* libraryVersion = "1.0.0";

    // On a thread of its own, timed by the process's default clock.
    static std::shared_ptr<SegmentAnalytics> create(SegmentConfiguration configuration);
    // Tests: on `executor`, timed by `clock`.
    static std::shared_ptr<SegmentAnalytics> create(SegmentConfiguration configuration, fdn::Executor& executor,
                                                    fdn::Clock& clock);

    SegmentAnalytics(Passkey, SegmentConfiguration configuration, std::unique_ptr<fdn::EventLoopThread> thread,
                     fdn::Executor& executor, fdn::Clock& clock);
    // Hands the remaining messages to the queue and writes it down; nothing is uploaded after.
    // A client on its own thread does this when the application object ends, too, so the last
    // messages of a run (its termination event) wait on disk for the next one.
    ~SegmentAnalytics();
    SegmentAnalytics(const SegmentAnalytics&) = delete;
    SegmentAnalytics& operator=(const SegmentAnalytics&) = delete;

    const SegmentConfiguration& configuration() const;

    // Any thread.
    void track(const QString& event, QJsonObject properties);
    // The properties become JSON on the client's thread.
    void track(const QString& event, SegmentProperties properties);
    void identify(const QString& userId, QJsonObject traits);
    // Traits for whoever is identified now (or nobody).
    void identify(QJsonObject traits);
    // Forgets the identified user and starts a new anonymous id.
    void reset();
    // Uploads what is queued now; `completion` runs on the client's executor once that attempt
    // ended, whether it succeeded or not.
    void flush(std::function<void()> completion = {});

    // The stored identity's anonymous id.
    QString anonymousId() const;
    QString userId() const;
    // Messages prepared and waiting for upload (not those still in the inbox).
    std::size_t queuedCount() const;

    // The plug-in sees the settings as soon as they are known.
    void add(std::shared_ptr<SegmentPlugin> plugin);
    std::vector<std::shared_ptr<SegmentPlugin>> plugins() const;
    template<typename T>
    std::shared_ptr<T> find() const
    {
        for (const auto& plugin : plugins()) {
            if (auto typed = std::dynamic_pointer_cast<T>(plugin))
                return typed;
        }
        return nullptr;
    }

private:
    friend void stopLiveSegmentClients();
    void start();
    void stop();

    std::shared_ptr<detail::SegmentCore> m_core;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
};

} // namespace Platform
