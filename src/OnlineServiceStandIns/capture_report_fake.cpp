#include "OnlineServiceStandIns/capture_report_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace Platform::ServiceFakes {

CaptureReportFake::CaptureReportFake()
{
    server().route(QStringLiteral("/capture-report"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answer(request, std::move(responder));
    });
}

CaptureReportFake::~CaptureReportFake() = default;

void CaptureReportFake::setAnswer(Answer answer)
{
    m_answers.setStanding(std::move(answer));
}

void CaptureReportFake::queueAnswers(std::vector<Answer> answers)
{
    m_answers.queue(std::move(answers));
}

QStringList CaptureReportFake::captureIds() const
{
    QStringList ids;
    for (const RecordedRequest& request : requests())
        ids.append(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("capture_id")).toString());
    return ids;
}

void CaptureReportFake::answer(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    record(request);
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const std::optional<Answer> answer = m_answers.next(held);
    if (!answer)
        return;
    const QByteArray body = answer->garbageBody ? QByteArray("\x01<html>not json", 15) : QByteArray("{}");
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer->status);
    // A responder must not outlive its connection, and a client killed meanwhile closes it: so
    // the delay holds the stand-in's thread instead of a timer.
    if (answer->delay.count() > 0)
        QThread::msleep(static_cast<unsigned long>(answer->delay.count()));
    held->write(body, "application/json", status);
}

} // namespace Platform::ServiceFakes
