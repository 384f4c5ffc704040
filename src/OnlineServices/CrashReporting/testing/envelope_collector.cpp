#include "OnlineServices/CrashReporting/testing/envelope_collector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>

namespace Platform {

namespace {

std::optional<QJsonObject> parseObject(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<Envelope> parseEnvelope(const QByteArray& data)
{
    Envelope envelope;
    qsizetype position = data.indexOf('\n');
    const auto header = parseObject(data.left(position < 0 ? data.size() : position));
    if (!header)
        return std::nullopt;
    envelope.header = *header;
    while (position >= 0 && position + 1 < data.size()) {
        const qsizetype start = position + 1;
        const qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            return std::nullopt;
        const auto itemHeader = parseObject(data.mid(start, end - start));
        if (!itemHeader)
            return std::nullopt;
        qsizetype payloadEnd = 0;
        if (itemHeader->contains(QStringLiteral("length"))) {
            payloadEnd = end + 1 + itemHeader->value(QStringLiteral("length")).toInteger();
            if (payloadEnd > data.size())
                return std::nullopt;
        } else {
            payloadEnd = data.indexOf('\n', end + 1);
            if (payloadEnd < 0)
                payloadEnd = data.size();
        }
        const auto payload = parseObject(data.mid(end + 1, payloadEnd - end - 1));
        if (!payload)
            return std::nullopt;
        envelope.items.push_back({*itemHeader, *payload});
        position = payloadEnd < data.size() && data[payloadEnd] == '\n' ? payloadEnd : -1;
    }
    return envelope;
}

EnvelopeCollector::EnvelopeCollector() : m_server(std::make_unique<QHttpServer>())
{
    m_server->route(QStringLiteral("/api/<arg>/envelope/"), QHttpServerRequest::Method::Post,
                    [this](const QString& projectId, const QHttpServerRequest& request) {
        std::lock_guard lock(m_mutex);
        if (auto envelope = parseEnvelope(request.body())) {
            envelope->projectId = projectId;
            envelope->authHeader = request.value("X-Sentry-Auth");
            m_envelopes.push_back(std::move(*envelope));
        }
        QHttpServerResponse response(static_cast<QHttpServerResponse::StatusCode>(m_status));
        if (!m_retryAfter.isEmpty())
            response.addHeader("Retry-After", m_retryAfter);
        return response;
    });
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
}

EnvelopeCollector::~EnvelopeCollector() = default;

QString EnvelopeCollector::dsn(const QString& publicKey, const QString& projectId) const
{
    return QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(publicKey).arg(m_port).arg(projectId);
}

std::vector<Envelope> EnvelopeCollector::envelopes() const
{
    std::lock_guard lock(m_mutex);
    return m_envelopes;
}

void EnvelopeCollector::setResponse(int status, QByteArray retryAfter)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_retryAfter = std::move(retryAfter);
}

bool EnvelopeCollector::waitForEnvelopes(std::size_t count, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (envelopes().size() < count) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace Platform
