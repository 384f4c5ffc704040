#pragma once
// Transcribing a dictation again from its saved audio, and the row badges of the outcome: a
// failure or "no speech" shows for five seconds, a newer badge of the same kind restarting the
// wait. Main thread; every task holds it weakly.

#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/session_row_state.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>

namespace HomeFlow {

class HomeTranscriptRetry final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds badgeDuration{5};

    // `rows` shows the retrying rows and the badges; it outlives this. `updated` receives the
    // session with its new transcript.
    HomeTranscriptRetry(std::shared_ptr<HomeTimelineServiceType> service, SessionRowState& rows, fdn::Clock& clock,
                        std::function<void(const HomeDictationSession&)> updated, QObject* parent = nullptr);
    ~HomeTranscriptRetry() override;

    QCoro::Task<void> retryTranscript(HomeDictationSession session);
    bool hasRetryFailureDismissTask(const QUuid& id) const { return m_retryFailureDismissTasks.contains(id); }
    bool hasNoSpeechDismissTask(const QUuid& id) const { return m_noSpeechDismissTasks.contains(id); }

private:
    void scheduleRowStateDismissal(const QUuid& id, bool noSpeech);

    fdn::Logger m_logger;
    const std::shared_ptr<HomeTimelineServiceType> m_service;
    SessionRowState& m_rows;
    fdn::Clock& m_clock;
    const std::function<void(const HomeDictationSession&)> m_updated;
    QHash<QUuid, fdn::AnyTask> m_retryFailureDismissTasks;
    QHash<QUuid, fdn::AnyTask> m_noSpeechDismissTasks;
};

} // namespace HomeFlow
