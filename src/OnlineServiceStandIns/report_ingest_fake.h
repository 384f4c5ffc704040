#pragma once
// Stand-in of the report-ingest service: POST /v1/reports with one report as JSON and a bearer
// ID token. Answers 202 with the accepted report, or what a test chooses in turn: any status
// with a body (HTML, a huge one, a truncated one), or no answer at all.
#include "OnlineServiceStandIns/loopback_service.h"
#include "OnlineServiceStandIns/scripted_answers.h"

#include <QJsonObject>

#include <memory>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class ReportIngestFake final : public LoopbackService
{
public:
    struct Answer
    {
        int status = 202;
        // Empty: the accepted report's JSON.
        QByteArray body;
        QByteArray contentType = "application/json";
        bool hang = false;
    };

    ReportIngestFake();
    ~ReportIngestFake() override;

    // Every later request gets this answer.
    void setAnswer(Answer answer);
    // The next requests get these in turn, then the standing one again.
    void queueAnswers(std::vector<Answer> answers);
    // The bodies received, in arrival order.
    std::vector<QJsonObject> reports() const;

private:
    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    ScriptedAnswers<Answer> m_answers;
};

} // namespace Platform::ServiceFakes
