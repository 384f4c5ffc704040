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
    std::lock_guard lock(m_answerMutex);
    m_answer = answer;
}

void CaptureReportFake::queueAnswers(std::vector<Answer> answers)
{
    std::lock_guard lock(m_answerMutex);
    m_queued.insert(m_queued.end(), answers.begin(), answers.end());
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
    const QByteArray body = answer.garbageBody ? QByteArray("\x01<html>not json", 15) : QByteArray("{}");
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
    // A responder must not outlive its connection, and a client killed meanwhile closes it: so
    // the delay holds the stand-in's thread instead of a timer.
    if (answer.delay.count() > 0)
        QThread::msleep(static_cast<unsigned long>(answer.delay.count()));
    held->write(body, "application/json", status);
}

} // namespace Platform::ServiceFakes
