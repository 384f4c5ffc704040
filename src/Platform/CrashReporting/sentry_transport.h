#pragma once

// Where finished envelopes go. The HTTP transport posts them to the envelope endpoint of the
// data source name from a thread of its own.

#include "Platform/CrashReporting/sentry_dsn.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace fdn {
class EventLoopThread;
class HttpClient;
}

namespace Platform {

class SentryTransport
{
public:
    virtual ~SentryTransport() = default;
    // Thread-safe; never blocks on the network.
    virtual void send(QByteArray envelope) = 0;
    // Waits until everything handed over so far was sent (or failed) or the time-out passed;
    // true when nothing is left. Must not be called on the thread that serves the endpoint.
    virtual bool flush(std::chrono::milliseconds timeout) = 0;
};

class HttpSentryTransport final : public SentryTransport
{
public:
    HttpSentryTransport(SentryDsn dsn, QString clientName);
    ~HttpSentryTransport() override;

    void send(QByteArray envelope) override;
    bool flush(std::chrono::milliseconds timeout) override;

private:
    void post(QByteArray envelope);
    void finished(int status, const QByteArray& retryAfter);

    SentryDsn m_dsn;
    QString m_clientName;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    std::unique_ptr<fdn::HttpClient> m_http; // made and used on m_thread
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_pending = 0;
    // After a 429 answer the service asked us to hold back until then.
    std::chrono::steady_clock::time_point m_blockedUntil{};
};

} // namespace Platform
