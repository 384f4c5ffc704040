#include "OnlineServiceStandIns/install_attribution_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>

namespace Platform::ServiceFakes {

InstallAttributionFake::InstallAttributionFake()
{
    server().route(QStringLiteral("/appInstallDesktop"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answer(request, std::move(responder));
    });
    server().route(QStringLiteral("/<arg>/appInstallDesktop"), QHttpServerRequest::Method::Post,
                   [this](const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answer(request, std::move(responder));
    });
}

InstallAttributionFake::~InstallAttributionFake() = default;

void InstallAttributionFake::setAnswer(Answer answer)
{
    std::lock_guard lock(m_answerMutex);
    m_answer = std::move(answer);
}

std::vector<QJsonObject> InstallAttributionFake::reports() const
{
    std::vector<QJsonObject> parsed;
    for (const RecordedRequest& request : requests())
        parsed.push_back(requestObject(request.body));
    return parsed;
}

void InstallAttributionFake::answer(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    record(request);
    Answer answer;
    {
        std::lock_guard lock(m_answerMutex);
        answer = m_answer;
        if (answer.unanswered) {
            m_unanswered.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        }
    }
    responder.write(answer.body, answer.contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

} // namespace Platform::ServiceFakes
