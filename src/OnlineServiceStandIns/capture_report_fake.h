#pragma once
// Stand-in of the capture report endpoint: POST /capture-report with one capture row as JSON and
// a bearer ID token. Answers with the status of the test's choosing (or a run of them), a garbage
// body, after a delay, or never; keeps the capture id of every row it received.
#include "OnlineServiceStandIns/loopback_service.h"
#include "OnlineServiceStandIns/scripted_answers.h"

#include <QStringList>

#include <chrono>
#include <memory>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class CaptureReportFake final : public LoopbackService
{
public:
    CaptureReportFake();
    ~CaptureReportFake() override;

    struct Answer
    {
        int status = 200;
        // Bytes that are no JSON at all in place of the empty object.
        bool garbageBody = false;
        // Answered after this long; the stand-in serves nothing else meanwhile.
        std::chrono::milliseconds delay{0};
        // Keeps the request open instead.
        bool hang = false;
    };
    // Every later request gets this answer.
    void setAnswer(Answer answer);
    // The next requests get these answers in turn, then the standing one again.
    void queueAnswers(std::vector<Answer> answers);

    // The "capture_id" of every row received, in arrival order ("" for a body without one).
    QStringList captureIds() const;

private:
    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    ScriptedAnswers<Answer> m_answers;
};

} // namespace Platform::ServiceFakes
