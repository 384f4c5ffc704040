#include "Platform/CrashReporting/sentry_transport.h"

#include "Foundation/executor.h"
#include "Foundation/http.h"

namespace Platform {

namespace {
constexpr std::chrono::seconds kDefaultRetryAfter{60};
}

HttpSentryTransport::HttpSentryTransport(SentryDsn dsn, QString clientName)
    : m_dsn(std::move(dsn))
    , m_clientName(std::move(clientName))
    , m_thread(std::make_unique<fdn::EventLoopThread>(QStringLiteral("crash-reporting.transport")))
{
    m_thread->executor().post([this] { m_http = std::make_unique<fdn::HttpClient>(); });
}

HttpSentryTransport::~HttpSentryTransport()
{
    // The client lives on the transport thread: end it there, then stop the thread.
    m_thread->executor().post([this] { m_http.reset(); });
    m_thread->stop();
}

void HttpSentryTransport::send(QByteArray envelope)
{
    {
        std::lock_guard lock(m_mutex);
        if (std::chrono::steady_clock::now() < m_blockedUntil)
            return;
        ++m_pending;
    }
    m_thread->executor().post([this, envelope = std::move(envelope)]() mutable { post(std::move(envelope)); });
}

void HttpSentryTransport::post(QByteArray envelope)
{
    fdn::HttpRequest request;
    request.url = m_dsn.envelopeUrl();
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-sentry-envelope"},
                       {"X-Sentry-Auth", m_dsn.authHeader(m_clientName)}};
    request.body = std::move(envelope);
    request.timeout = std::chrono::seconds(30);
    // Runs on the transport thread until the answer; the task finishes on its own.
    [](HttpSentryTransport* self, fdn::HttpRequest r) -> QCoro::Task<> {
        int status = 0;
        QByteArray retryAfter;
        try {
            const fdn::HttpResponse response = co_await self->m_http->send(std::move(r));
            status = response.status;
            retryAfter = response.header("Retry-After");
        } catch (const std::exception&) {
            // Lost: the service has no way to hear of it, and the app must not care.
        }
        self->finished(status, retryAfter);
    }(this, std::move(request));
}

void HttpSentryTransport::finished(int status, const QByteArray& retryAfter)
{
    std::lock_guard lock(m_mutex);
    if (status == 429) {
        bool ok = false;
        const int seconds = retryAfter.trimmed().toInt(&ok);
        m_blockedUntil = std::chrono::steady_clock::now() + (ok && seconds > 0 ? std::chrono::seconds(seconds) : kDefaultRetryAfter);
    }
    --m_pending;
    if (m_pending == 0)
        m_idle.notify_all();
}

bool HttpSentryTransport::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_pending == 0; });
}

} // namespace Platform
