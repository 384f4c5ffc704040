#pragma once
// What the pill's buttons ask for: the orchestrator's stop, cancel, start, undo and retry, the
// desktop's settings, the clipboard and the problem report, and the main window's pages (none
// while onboarding hosts the pill). A start from the pill needs accessibility, else the main
// window comes up. Main thread.

#include "Dictation/Pill/dictation_pill_platform.h"
#include "Dictation/Pill/pill_session_facts.h"

#include "Foundation/log.h"
#include "MainShellContracts/main_shell_coordinator.h"

#include <functional>
#include <memory>

namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace vorela {

class PillButtonActions
{
public:
    struct Services
    {
        std::shared_ptr<PillDictationControl> dictation;
        std::shared_ptr<PillSystemActions> system;
        std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibility;
        // Resolved on first use; may answer none while the shell is not built.
        std::function<std::shared_ptr<MainShellCoordinator>()> mainShellCoordinator;
        std::function<bool()> isOnboardingHostActive;
    };

    PillButtonActions(Services services, PillSessionFacts& session, const fdn::Logger& logger);

    std::shared_ptr<MainShellCoordinator> mainShellCoordinator();

    void stop();
    void cancel();
    void mic();
    void tryAgain();
    void undo();
    void openSoundSettings();
    void openSpeechModelSettings();
    void openSpeechRecognitionSettings();
    // Copies the offered text unless it is blank.
    void copyText();
    // Gives the clipboard back as it was before the dictation's text was left there; `done` hears
    // what came of it.
    void restoreClipboard(std::function<void(PillClipboardRestore)> done);
    void retryTranscription();
    void reportProblem();

    void openModelsPage();
    void openHomePage();
    // Shows the main window on `route`; nothing while the shell is not built.
    void showMainWindowRoute(AppRoute route);

private:
    QString stateText() const;
    void startDictation(const QString& blockedLine);

    Services m_services;
    PillSessionFacts& m_session;
    const fdn::Logger& m_logger;
    std::shared_ptr<MainShellCoordinator> m_mainShellCoordinator;
};

} // namespace vorela
