#include "OnlineServiceStandIns/report_ingest_fake.h"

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
    std::lock_guard lock(m_answerMutex);
    m_answer = std::move(answer);
}

void ReportIngestFake::queueAnswers(std::vector<Answer> answers)
{
    std::lock_guard lock(m_answerMutex);
    m_queued.insert(m_queued.end(), answers.begin(), answers.end());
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
    Answer answer;
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    {
        std::lock_guard lock(m_answerMutex);
        answer = m_answer;
        if (!m_queued.empty()) {
            answer = m_queued.front();
            m_queued.pop_front();
        }
        if (answer.hang) {
            m_held.push_back(held);
            return;
        }
    }
    QByteArray body = answer.body;
    if (body.isEmpty()) {
        const QJsonObject report = QJsonDocument::fromJson(request.body()).object();
        body = QJsonDocument(QJsonObject{{"status", "accepted"},
                                         {"report_id", report.value("report_id")},
                                         {"slack_delivery", "queued"}})
                   .toJson(QJsonDocument::Compact);
    }
    held->write(body, answer.contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

} // namespace Platform::ServiceFakes
