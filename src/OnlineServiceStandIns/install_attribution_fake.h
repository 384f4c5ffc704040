#pragma once

// Stand-in of the configuration service's install attribution endpoint: POST
// [/<prefix>]/appInstallDesktop with a JSON body. Answers with the status and body of the test's
// choosing, or leaves requests unanswered until the client gives up.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonObject>

#include <memory>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class InstallAttributionFake final : public LoopbackService
{
public:
    InstallAttributionFake();
    ~InstallAttributionFake() override;

    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Keeps the request open instead.
        bool unanswered = false;
    };
    void setAnswer(Answer answer);

    // The bodies received, parsed; an unparsable body gives an empty object.
    std::vector<QJsonObject> reports() const;

private:
    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    mutable std::mutex m_answerMutex;
    Answer m_answer;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_unanswered;
};

} // namespace Platform::ServiceFakes
