#include "OnlineServiceStandIns/report_ingest_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>

namespace Platform::ServiceFakes {

ReportIngestFake::ReportIngestFake()
{
    server().route(QStringLiteral("/v1/reports"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answer(request, std::move(responder));
    });
}

ReportIngestFake::~ReportIngestFake() = default;

void ReportIngestFake::setAnswer(Answer answer)
{
    m_answers.setStanding(std::move(answer));
}

void ReportIngestFake::queueAnswers(std::vector<Answer> answers)
{
    m_answers.queue(std::move(answers));
}

std::vector<QJsonObject> ReportIngestFake::reports() const
{
    std::vector<QJsonObject> bodies;
    for (const RecordedRequest& request : requests())
        bodies.push_back(QJsonDocument::fromJson(request.body).object());
    return bodies;
}

void ReportIngestFake::answer(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    record(request);
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const std::optional<Answer> answer = m_answers.next(held);
    if (!answer)
        return;
    QByteArray body = answer->body;
    if (body.isEmpty())
        body = reportAcceptance(request.body());
    held->write(body, answer->contentType, static_cast<QHttpServerResponder::StatusCode>(answer->status));
}

} // namespace Platform::ServiceFakes
