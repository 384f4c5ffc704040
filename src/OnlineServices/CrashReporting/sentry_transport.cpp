#include "OnlineServices/CrashReporting/sentry_transport.h"

#include "OnlineServices/CrashReporting/sentry_transport_p.h"

#include "Foundation/executor.h"
#include "Foundation/http.h"
#include "Foundation/oneshot.h"

#include <condition_variable>

namespace Platform {

namespace {
constexpr std::chrono::seconds kDefaultRetryAfter{60};
constexpr std::chrono::seconds kRequestTimeout{30};
} // namespace

std::chrono::seconds retryAfterWait(const QByteArray& retryAfter)
{
    bool ok = false;
    const int seconds = retryAfter.trimmed().toInt(&ok);
    return ok && seconds > 0 ? std::chrono::seconds(seconds) : kDefaultRetryAfter;
}

struct HttpSentryTransport::State
{
    State(SentryDsn endpoint, QString client, fdn::Executor& executor)
        : dsn(std::move(endpoint))
        , clientName(std::move(client))
        , requests(executor)
    {
    }

    fdn::HttpRequest request(QByteArray envelope) const
    {
        fdn::HttpRequest made;
        made.url = dsn.envelopeUrl();
        made.method = "POST";
        made.headers = {{"Content-Type", "application/x-sentry-envelope"},
                        {"X-Sentry-Auth", dsn.authHeader(clientName)}};
        made.body = std::move(envelope);
        made.timeout = kRequestTimeout;
        return made;
    }

    void finished(int status, const QByteArray& retryAfter)
    {
        std::lock_guard lock(mutex);
        if (status == 429) {
            blockedUntil = std::chrono::steady_clock::now() + retryAfterWait(retryAfter);
        }
        --pending;
        if (pending == 0)
            idle.notify_all();
    }

    const SentryDsn dsn;
    const QString clientName;
    // Made, used and ended on the transport thread.
    std::unique_ptr<fdn::HttpClient> http;
    // The requests in flight; their tasks run on the transport thread.
    fdn::TaskGroup requests;

    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
    bool closed = false;
    // After a 429 answer the service asked us to hold back until then.
    std::chrono::steady_clock::time_point blockedUntil{};
};

HttpSentryTransport::HttpSentryTransport(SentryDsn dsn, QString clientName)
    : m_thread(std::make_unique<fdn::EventLoopThread>(QStringLiteral("crash-reporting.transport")))
    , m_state(std::make_shared<State>(std::move(dsn), std::move(clientName), m_thread->executor()))
{
    m_thread->executor().post([state = m_state] { state->http = std::make_unique<fdn::HttpClient>(); });
}

HttpSentryTransport::~HttpSentryTransport()
{
    const fdn::AnyTask closing = beginShutdown();
    fdn::OneShot<bool> ended;
    closing.onFinished([ended] { ended.resolve(true); });
    // Cancelled requests end at once; the bound only keeps a stuck thread from hanging the caller.
    ended.waitBlocking(destructorWait);
    m_thread->stop();
}

void HttpSentryTransport::send(QByteArray envelope)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed || std::chrono::steady_clock::now() < m_state->blockedUntil)
        return;
    ++m_state->pending;
    m_state->requests.removeFinished();
    // Spawned under the lock: a shutdown that closes the state afterwards finds the task in the group.
    m_state->requests.spawn([state = m_state, envelope = std::move(envelope)](std::stop_token token) mutable {
        return post(state, std::move(envelope), std::move(token));
    });
}

QCoro::Task<void> HttpSentryTransport::post(std::shared_ptr<State> state, QByteArray envelope, std::stop_token token)
{
    fdn::HttpRequest request = state->request(std::move(envelope));
    int status = 0;
    QByteArray retryAfter;
    try {
        const fdn::HttpResponse response = co_await state->http->send(std::move(request), std::move(token));
        status = response.status;
        retryAfter = response.header("Retry-After");
    } catch (const std::exception&) {
        // Lost, cancelled or timed out: the service has no way to hear of it, and the app must not care.
    }
    state->finished(status, retryAfter);
}

QCoro::Task<void> HttpSentryTransport::close(std::shared_ptr<State> state)
{
    state->requests.cancelAll();
    try {
        co_await state->requests.waitAll();
    } catch (const std::exception&) {
        // The request tasks catch their own failures.
    }
    // No request runs any more: the client ends on its own thread.
    state->http.reset();
}

fdn::AnyTask HttpSentryTransport::beginShutdown()
{
    std::lock_guard shutdownLock(m_shutdownMutex);
    if (!m_shutdown.isValid()) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
        }
        m_shutdown = fdn::spawn(m_thread->executor(), [state = m_state] { return close(state); });
    }
    return m_shutdown;
}

QCoro::Task<void> HttpSentryTransport::shutdown()
{
    const fdn::AnyTask closing = beginShutdown();
    co_await closing.finished();
}

bool HttpSentryTransport::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->idle.wait_for(lock, timeout, [this] { return m_state->pending == 0; });
}

} // namespace Platform
