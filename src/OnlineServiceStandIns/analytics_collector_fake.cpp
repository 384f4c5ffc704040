#include "OnlineServiceStandIns/analytics_collector_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>

namespace Platform::ServiceFakes {

AnalyticsCollectorFake::AnalyticsCollectorFake(QString writeKey) : m_writeKey(std::move(writeKey))
{
    setSettings(QJsonObject{
        {QStringLiteral("integrations"),
         QJsonObject{{QStringLiteral("Segment.io"), QJsonObject{{QStringLiteral("apiKey"), m_writeKey}}}}}});
    server().route(QStringLiteral("/v1/batch"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        answerBatch(request, std::move(responder));
    });
    server().route(QStringLiteral("/v1/projects/<arg>/settings"), QHttpServerRequest::Method::Get,
                   [this](const QString& key, const QHttpServerRequest& request) {
        record(request);
        std::lock_guard lock(m_stateMutex);
        ++m_settingsRequests;
        if (key != m_writeKey)
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        if (m_settingsStatus != 200)
            return QHttpServerResponse(static_cast<QHttpServerResponder::StatusCode>(m_settingsStatus));
        return QHttpServerResponse(QByteArrayLiteral("application/json"), m_settingsBody);
    });
}

AnalyticsCollectorFake::~AnalyticsCollectorFake() = default;

QString AnalyticsCollectorFake::host() const
{
    QString url = baseUrl().toString();
    url.chop(1);
    return url;
}

void AnalyticsCollectorFake::failNextBatches(int count, Failure failure)
{
    std::lock_guard lock(m_stateMutex);
    for (int i = 0; i < count; ++i)
        m_failures.push_back(failure);
}

void AnalyticsCollectorFake::setSettings(QJsonObject settings, int status)
{
    std::lock_guard lock(m_stateMutex);
    m_settingsBody = QJsonDocument(settings).toJson(QJsonDocument::Compact);
    m_settingsStatus = status;
}

void AnalyticsCollectorFake::setSettingsBody(QByteArray body)
{
    std::lock_guard lock(m_stateMutex);
    m_settingsBody = std::move(body);
    m_settingsStatus = 200;
}

std::vector<AnalyticsCollectorFake::Batch> AnalyticsCollectorFake::batches() const
{
    std::lock_guard lock(m_stateMutex);
    return m_batches;
}

std::vector<QJsonObject> AnalyticsCollectorFake::acceptedMessages() const
{
    std::lock_guard lock(m_stateMutex);
    return m_accepted;
}

int AnalyticsCollectorFake::settingsRequests() const
{
    std::lock_guard lock(m_stateMutex);
    return m_settingsRequests;
}

void AnalyticsCollectorFake::answerBatch(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    const QByteArray expected = "Basic " + (m_writeKey + QLatin1Char(':')).toUtf8().toBase64();
    Batch batch;
    batch.body = requestObject(request.body());
    batch.authorized = request.value("Authorization") == expected;

    std::unique_lock lock(m_stateMutex);
    std::optional<Failure> failure;
    if (!batch.authorized) {
        failure = Failure{401, {}};
    } else if (!isAnalyticsBatch(batch.body)) {
        failure = Failure{400, {}};
    } else if (!m_failures.empty()) {
        failure = m_failures.front();
        m_failures.pop_front();
    }
    batch.status = failure ? failure->status : 200;
    m_batches.push_back(batch);
    if (failure && failure->status == 0) {
        m_unanswered.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
        return;
    }
    if (failure) {
        const QByteArray retryAfter = failure->retryAfter;
        const int status = failure->status;
        lock.unlock();
        const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
        if (retryAfter.isEmpty())
            responder.write(QByteArray(), QByteArrayLiteral("text/plain"), code);
        else
            responder.write(QByteArray(), {{QByteArrayLiteral("Retry-After"), retryAfter}}, code);
        return;
    }
    for (const QJsonValue& message : batch.body.value(QStringLiteral("batch")).toArray())
        m_accepted.push_back(message.toObject());
    lock.unlock();
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("success"), true}}));
}

} // namespace Platform::ServiceFakes
