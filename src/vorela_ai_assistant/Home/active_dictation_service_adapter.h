#pragma once

// The live dictation card at the top of Home: the orchestrator's state events turned into one
// optional snapshot, kept and fanned out to every subscriber, and the card's stop and undo
// actions carried back. Main thread.

#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "HomeFlow/home_service_contracts.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vorela {

// What the card needs of the dictation orchestrator.
class HomeDictationControls
{
public:
    virtual ~HomeDictationControls() = default;
    // Every state event published from now on.
    virtual fdn::AsyncStream<DictationStateEvent> stateEvents() = 0;
    virtual const DictationObservableState& observedState() const = 0;
    // Stops and transcribes without inserting the text anywhere.
    virtual QCoro::Task<void> stopTranscribeOnly() = 0;
    virtual void cancelDictation() = 0;
    virtual QCoro::Task<void> undoCancellation() = 0;
};

class ActiveDictationServiceAdapter final : public HomeFlow::HomeDictationBridgeType
{
    Q_OBJECT
public:
    // A failed card goes away after this long unless another event comes first.
    static constexpr std::chrono::seconds failedCardDuration{3};

    explicit ActiveDictationServiceAdapter(std::shared_ptr<HomeDictationControls> coordinator,
                                           fdn::Clock& clock = fdn::defaultClock());
    ~ActiveDictationServiceAdapter() override;

    std::optional<HomeFlow::ActiveDictationSnapshot> currentSnapshot() const override { return m_currentSnapshot; }
    float audioLevel() const override;
    fdn::AsyncStream<std::optional<HomeFlow::ActiveDictationSnapshot>> snapshotUpdates() override;
    QCoro::Task<void> undoCancellation() override;
    QCoro::Task<void> endDictation() override;

    // The integration removes a succeeded card itself once it has been delivered.
    void clearSucceededCard();

private:
    void handle(const DictationStateEvent& event);
    std::optional<HomeFlow::ActiveDictationSnapshot> map(const DictationStateEvent& event);
    void startDismissTimer();

    std::shared_ptr<HomeDictationControls> m_coordinator;
    fdn::Clock& m_clock;
    std::optional<HomeFlow::ActiveDictationSnapshot> m_currentSnapshot;
    fdn::Broadcaster<std::optional<HomeFlow::ActiveDictationSnapshot>> m_broadcaster;
    fdn::TaskHandle<void> m_observationTask;
    fdn::TaskHandle<void> m_dismissTask;
    QString m_sessionFormattedTime;
    bool m_previousWasActive = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vorela
