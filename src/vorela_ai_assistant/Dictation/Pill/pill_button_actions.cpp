#include "Dictation/Pill/pill_button_actions.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"

#include "Foundation/executor.h"

namespace vorela {

PillButtonActions::PillButtonActions(Services services, PillSessionFacts& session, const fdn::Logger& logger)
    : m_services(std::move(services))
    , m_session(session)
    , m_logger(logger)
{
}

std::shared_ptr<MainShellCoordinator> PillButtonActions::mainShellCoordinator()
{
    if (!m_mainShellCoordinator && m_services.mainShellCoordinator)
        m_mainShellCoordinator = m_services.mainShellCoordinator();
    return m_mainShellCoordinator;
}

QString PillButtonActions::stateText() const
{
    return m_services.dictation->observableState().state().description();
}

void PillButtonActions::stop()
{
    m_logger.info(QStringLiteral("Pill stop clicked: coordinatorState=") + stateText());
    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    fdn::spawn(fdn::mainExecutor(), [dictation]() -> QCoro::Task<void> {
        co_await dictation->stopDictation(DictationStopMethod::stopButton);
    });
}

void PillButtonActions::cancel()
{
    m_logger.info(QStringLiteral("Pill close clicked: coordinatorState=") + stateText());
    m_services.dictation->cancelDictation();
}

void PillButtonActions::startDictation(const QString& blockedLine)
{
    bool open = m_services.isOnboardingHostActive();
    if (!open && m_services.accessibility) {
        m_services.accessibility->recheck();
        open = m_services.accessibility->accessGranted();
    }
    if (open) {
        m_services.dictation->startDictation(DictationActivationMode::handsFree, DictationTrigger::click);
        return;
    }
    m_logger.info(blockedLine);
    if (auto shell = mainShellCoordinator()) {
        if (auto window = shell->mainWindowController())
            window->showWindow();
    }
}

void PillButtonActions::mic()
{
    m_logger.info(QStringLiteral("Pill mic clicked: coordinatorState=") + stateText());
    startDictation(
        QStringLiteral("Pill mic click blocked - accessibility permission missing; routing to permission modal"));
}

void PillButtonActions::tryAgain()
{
    m_logger.info(QStringLiteral("Pill no-speech try again clicked: coordinatorState=") + stateText());
    startDictation(
        QStringLiteral("Pill try again click blocked - accessibility permission missing; routing to permission modal"));
}

void PillButtonActions::undo()
{
    m_logger.info(QStringLiteral("Pill undo clicked: coordinatorState=") + stateText());
    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    fdn::spawn(fdn::mainExecutor(), [dictation]() -> QCoro::Task<void> { co_await dictation->undoCancellation(); });
}

void PillButtonActions::openSoundSettings()
{
    m_logger.info("Pill open sound settings clicked (no microphone available)");
    m_services.system->openSoundInputSettings();
}

void PillButtonActions::openSpeechModelSettings()
{
    m_logger.info("Pill download Vorela On Device clicked: routing to Models page");
    openModelsPage();
}

void PillButtonActions::openSpeechRecognitionSettings()
{
    m_logger.info("Pill open Speech Recognition settings clicked");
    m_services.system->openSpeechRecognitionSettings();
}

void PillButtonActions::copyText()
{
    m_logger.info("Pill copy text clicked");
    if (const auto text = m_session.takeCopyText())
        m_services.system->copyToClipboard(*text);
}

void PillButtonActions::restoreClipboard(std::function<void(PillClipboardRestore)> done)
{
    m_logger.info("Pill restore clipboard clicked");
    std::shared_ptr<PillSystemActions> system = m_services.system;
    fdn::spawn(fdn::mainExecutor(), [system, done = std::move(done)]() -> QCoro::Task<void> {
        const PillClipboardRestore answer = co_await system->restoreClipboard();
        done(answer);
    });
}

void PillButtonActions::retryTranscription()
{
    m_logger.info("Pill retry transcription clicked");
    if (!m_session.retrySessionId()) {
        m_logger.warning("Retry tapped but no session ID available");
        return;
    }
    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    const QUuid id = *m_session.retrySessionId();
    fdn::spawn(fdn::mainExecutor(),
               [dictation, id]() -> QCoro::Task<void> { co_await dictation->retryTranscription(id); });
}

void PillButtonActions::reportProblem()
{
    m_logger.info(QStringLiteral("Pill report problem clicked: coordinatorState=") + stateText());
    m_services.system->showReportProblem(m_session.reportProblemSessionId());
}

void PillButtonActions::openModelsPage()
{
    if (m_services.isOnboardingHostActive()) {
        m_logger.warning("Ignoring dictation settings request while onboarding hosts the dictation pill");
        return;
    }
    showMainWindowRoute(AppRoute::dictation());
}

void PillButtonActions::openHomePage()
{
    if (m_services.isOnboardingHostActive()) {
        m_logger.warning("Ignoring home page request while onboarding hosts the dictation pill");
        return;
    }
    showMainWindowRoute(AppRoute::home);
}

void PillButtonActions::showMainWindowRoute(AppRoute route)
{
    if (auto shell = mainShellCoordinator()) {
        if (auto window = shell->mainWindowController())
            window->showWindow();
        shell->navigation().navigate(route, std::nullopt);
    }
}

} // namespace vorela
