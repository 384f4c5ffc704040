#pragma once

// Stand-in of the product-analytics service: the batch endpoint (POST /v1/batch, basic
// authentication with the write key as user name) and the settings endpoint
// (GET /v1/projects/<write key>/settings). Keeps every batch, and the messages of the batches it
// accepted in arrival order. Can answer the next batches with a status of the test's choosing
// (5xx, 429 with Retry-After) or leave them unanswered until the client gives up.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonObject>

#include <deque>
#include <memory>
#include <optional>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class AnalyticsCollectorFake final : public LoopbackService
{
public:
    explicit AnalyticsCollectorFake(QString writeKey);
    ~AnalyticsCollectorFake() override;

    // "http://127.0.0.1:<port>", the form of the client's API and settings hosts.
    QString host() const;

    struct Failure
    {
        // 0 leaves the request unanswered.
        int status = 500;
        QByteArray retryAfter;
    };
    // The next `count` batches fail this way (accepted batches resume afterwards).
    void failNextBatches(int count, Failure failure);

    // What the settings endpoint answers; a status other than 200 answers without a body.
    void setSettings(QJsonObject settings, int status = 200);
    void setSettingsBody(QByteArray body);

    struct Batch
    {
        QJsonObject body;
        bool authorized = false;
        // The status it was answered with (0: left unanswered).
        int status = 0;
    };
    std::vector<Batch> batches() const;
    // The messages of accepted batches, in the order they arrived.
    std::vector<QJsonObject> acceptedMessages() const;
    int settingsRequests() const;

private:
    void answerBatch(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    const QString m_writeKey;
    mutable std::mutex m_stateMutex;
    std::deque<Failure> m_failures;
    QByteArray m_settingsBody;
    int m_settingsStatus = 200;
    int m_settingsRequests = 0;
    std::vector<Batch> m_batches;
    std::vector<QJsonObject> m_accepted;
    // Requests left unanswered stay open until the stand-in goes.
    std::vector<std::unique_ptr<QHttpServerResponder>> m_unanswered;
};

} // namespace Platform::ServiceFakes
