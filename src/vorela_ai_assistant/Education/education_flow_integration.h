#pragma once

// Whether the guided first dictation runs: only after a full onboarding in this process, with
// onboarding marked finished and dictation among the user's chosen uses. It then waits until the
// user brings another application to the front, runs once, and tears the run down when it ends
// or the signed-in shell goes.

#include "Education/education_coordinator.h"
#include "Education/education_presenter.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class PillEducationControlProtocol;

struct EducationFlowEnvironment
{
    std::shared_ptr<PillEducationControlProtocol> pill;
    std::function<std::shared_ptr<EducationDictationMonitorProtocol>()> makeDictationMonitor;
    std::function<std::shared_ptr<EducationAnalyticsTracking>()> makeTracker;
    std::function<std::shared_ptr<FrontmostAppMonitorProtocol>()> makeFrontmostMonitor;
    // "didFinishWithOnboarding" of the standard user defaults; none when unset.
    std::function<std::optional<bool>()> onboardingFinished;
    EducationPresenterEnvironment presenter;
    fdn::Clock* clock = nullptr;
};

// Main thread.
class EducationFlowIntegration final : public std::enable_shared_from_this<EducationFlowIntegration>
{
public:
    enum class State { idle, arming, running };

    explicit EducationFlowIntegration(EducationFlowEnvironment environment);
    ~EducationFlowIntegration();

    // `includesDictation`: the onboarding answers' choice, none when no answers were recorded or
    // no use was chosen.
    void startIfNeeded(bool didRunFullOnboarding, std::optional<bool> includesDictation);
    void stop();

    State state() const { return m_state; }
    const std::shared_ptr<EducationCoordinator>& coordinator() const { return m_coordinator; }
    const std::shared_ptr<EducationPresenter>& presenter() const { return m_presenter; }

private:
    void beginRunning();

    EducationFlowEnvironment m_environment;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.EducationFlowIntegration")};
    State m_state = State::idle;
    fdn::TaskHandle<void> m_waitingTask;
    std::shared_ptr<EducationCoordinator> m_coordinator;
    std::shared_ptr<EducationPresenter> m_presenter;
};

} // namespace vorela
