#pragma once
// Loopback stand-in of the rewrite service: "POST /transform" in the service's JSON. It plays the
// answers a test scripts, in arrival order (a status with its headers such as Retry-After, a body
// that is not the service's answer, a reply that trickles in, one that never comes), then its
// fallback; every request is recorded. "/transform-moved" answers like a rewrite, so a followed
// redirect would show.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonObject>
#include <QList>
#include <QPair>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::ServiceFakes {

class TransformServiceFake final : public LoopbackService
{
public:
    struct Answer
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers{};
        QByteArray body{};
        // Above zero: the body goes out in pieces of `chunkBytes`, one per interval.
        std::chrono::milliseconds chunkInterval{0};
        qsizetype chunkBytes = 64;
        // The request is taken and never answered.
        bool hang = false;
    };

    TransformServiceFake();
    ~TransformServiceFake() override;

    // Played once each, in order, before the fallback.
    void enqueue(Answer answer);
    // What every request gets once the queue is empty; at first a changed rewrite "Polished text."
    void setFallback(Answer answer);

    // The request bodies, parsed, in arrival order.
    std::vector<QJsonObject> requestBodies() const;

    // 200 with the service's answer.
    static Answer rewrite(const QString& text, std::optional<QString> verdict = std::nullopt,
                          std::optional<QString> title = std::nullopt);
    // The status with an error body, and "Retry-After" when given.
    static Answer status(int status, std::optional<QByteArray> retryAfter = std::nullopt);
    // 200 with this body as it stands.
    static Answer body(QByteArray body);
    // A redirect to "/transform-moved" with the status.
    static Answer redirect(int status = 307);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Platform::ServiceFakes
