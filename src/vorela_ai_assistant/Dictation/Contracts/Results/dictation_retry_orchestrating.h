#pragma once
// The dictation orchestrator's gate for transcribing a stored session's audio again: accepted
// only while no dictation runs, one retry at a time, shown as transcribing until its answer puts
// the state back to idle. Main thread; nothing fails towards the caller.

#include <QCoro/QCoroTask>
#include <QUuid>

namespace vorela {

class DictationRetryOrchestrating
{
public:
    virtual ~DictationRetryOrchestrating() = default;

    // Returns when the request was refused, or when the retry it started has ended (a newer
    // retry or a reset ends it early, its answer dropped).
    virtual QCoro::Task<void> retry(QUuid sessionId) = 0;
    // Cancels a running retry and forgets the signed-in user's retry service.
    virtual void reset() = 0;
};

} // namespace vorela
