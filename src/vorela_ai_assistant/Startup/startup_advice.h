#pragma once

// Until the sign-in screens and the permission assistant exist, a person who starts Vorela and
// finds its shortcuts silent learns why once at start, on standard error and in the log: no
// signed-in user, the desktop's accessibility switched off (with how to switch it on for the
// desktop in use), or a Wayland desktop that gives applications no global shortcuts (with the
// commands to bind in its keyboard settings instead).

#include "Startup/app_integration.h"

#include "Settings/shortcut_feature.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {
class AccessibilityTrust;
}
namespace AuthenticationModule {
class CurrentUserInteractor;
}
namespace fdn {
class UserDefaults;
}

namespace vorela {

struct ReadinessFacts
{
    bool signedIn = false; // a user who is not anonymous
    bool onboarded = false;
    bool accessibilityOn = false;
    // The keys that set hold-to-dictate and reading aloud off in this session ("Right Ctrl",
    // "Ctrl+Alt+A"); empty where none does (their commands are bound in the desktop instead).
    QString dictationKeys = {};
    QString readAloudKeys = {};
};

// One paragraph for each thing missing before dictation and reading aloud work, with what to do;
// empty when nothing is. `environment` tells the desktop apart (XDG_CURRENT_DESKTOP).
QStringList readinessAdvice(const ReadinessFacts& facts, const QProcessEnvironment& environment);

// Set when the session is a Wayland one whose desktop has no global shortcuts portal.
std::optional<QString> waylandSessionAdvice(const QProcessEnvironment& environment, bool globalShortcutsPortal);

struct StartupAdviceEnvironment
{
    std::function<bool()> isSignedIn;
    std::function<bool()> isOnboarded;
    std::function<bool()> isAccessibilityOn;
    // The keys that set the feature's shortcut off in this session, as ReadinessFacts holds them;
    // none named when absent.
    std::function<QString(ShortcutFeature)> keysOf;
    // Whether the desktop portal offers global shortcuts; asked on a Wayland session only.
    std::function<QCoro::Task<bool>()> hasGlobalShortcutsPortal;
    QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    // Writes one piece of advice where a person sees it.
    std::function<void(const QString&)> say;
    // Also shows it in the desktop's notifications, for what the user must do on the desktop
    // itself (no window of ours says it); may be absent.
    std::function<void(const QString&)> notify;
    // Whether this start is the first to show the notice of the commands to bind on this desktop
    // (later ones leave it to Home and the Shortcuts page, which name the commands); each start
    // is when absent.
    std::function<bool()> firstBindingNotice;
    // The default clock when null.
    fdn::Clock* clock = nullptr;
    // How long the kept session's restore and the accessibility bus's first answer may take.
    fdn::Duration settleTime = std::chrono::seconds(5);
};

// The process's: the current user of the interactor `users` gives at each question, the
// "didFinishWithOnboarding" of `defaults`, the given trust monitor and keys, standard error and the log;
// the desktops that were shown the binding notice are kept in `defaults` ("didShowShortcutBindingNotice.gnome").
StartupAdviceEnvironment systemStartupAdviceEnvironment(
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> trust,
    std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()> users, fdn::UserDefaults& defaults,
    std::function<QString(ShortcutFeature)> keysOf);

// The advice on standard error as a person reads it, and as a warning in the log (where the log
// goes to standard error, through the log files only, so that it is not said twice there).
void sayOnStandardErrorAndInLog(const QString& advice, const fdn::Logger& logger);

// Main thread.
class StartupAdviceIntegration final : public AppIntegration
{
public:
    explicit StartupAdviceIntegration(StartupAdviceEnvironment environment);
    ~StartupAdviceIntegration() override;

    AppIntegrationInitResult onInit() override;
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

private:
    StartupAdviceEnvironment m_environment;
    fdn::TaskHandle<void> m_check;
    fdn::TaskHandle<void> m_waylandCheck;
};

} // namespace vorela
