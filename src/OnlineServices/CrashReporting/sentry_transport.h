#pragma once

// Where finished envelopes go. The HTTP transport posts them to the envelope endpoint of the
// data source name from a thread of its own.

#include "OnlineServices/CrashReporting/sentry_dsn.h"

#include "Foundation/task.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>

namespace fdn {
class EventLoopThread;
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
    // Ends the requests in flight (what they carried is lost) and refuses envelopes from then
    // on; completes once nothing of the transport runs any more. Any thread; continues on the
    // caller's executor.
    virtual QCoro::Task<void> shutdown() = 0;
};

class HttpSentryTransport final : public SentryTransport
{
public:
    HttpSentryTransport(SentryDsn dsn, QString clientName);
    // Shuts down as shutdown() does and waits for it, briefly, before the thread stops. Not on
    // the transport's own thread.
    ~HttpSentryTransport() override;

    void send(QByteArray envelope) override;
    bool flush(std::chrono::milliseconds timeout) override;
    QCoro::Task<void> shutdown() override;

    // Longest wait of the destructor for the requests to end once cancelled.
    static constexpr std::chrono::seconds destructorWait{5};

private:
    // What the request tasks share with the transport; they never hold the transport itself.
    struct State;

    // Run on the transport thread; they hold the state, never the transport.
    static QCoro::Task<void> post(std::shared_ptr<State> state, QByteArray envelope, std::stop_token token);
    static QCoro::Task<void> close(std::shared_ptr<State> state);

    // The one shutdown, started by shutdown() or the destructor, whichever comes first.
    fdn::AnyTask beginShutdown();

    // First member: the thread outlives the tasks that run on it.
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    std::shared_ptr<State> m_state;
    std::mutex m_shutdownMutex;
    fdn::AnyTask m_shutdown;
};

} // namespace Platform
