#include "Startup/startup_advice.h"

#include "Platform/Notifications/freedesktop_notifications.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "LoggingSupport/file_log_handler.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Keyboard/desktop_shortcut_settings.h"
#include "Platform/Portal/portal_request.h"
#include "Platform/SystemLog/stderr_system_log.h"
#include "Platform/SystemLog/system_log.h"

#include "Foundation/actor.h"
#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/user_defaults.h"

#include <cstdio>

namespace vorela {

namespace {

const QString label = QStringLiteral("com.vorela.ai-assistant.StartupAdvice");

using Platform::Keyboard::Desktop;
using Platform::Keyboard::desktopOf;

// Names the keys that work in this session, or the commands where no key does.
QString silentShortcuts(const ReadinessFacts& facts)
{
    const QString dictation = facts.dictationKeys.isEmpty()
        ? QStringLiteral("the dictation command (vorela --action dictate-toggle)")
        : QStringLiteral("the dictation key (hold %1)").arg(facts.dictationKeys);
    const QString reading = facts.readAloudKeys.isEmpty()
        ? QStringLiteral("the read-aloud command (vorela --action read)")
        : QStringLiteral("the read-aloud shortcut (%1)").arg(facts.readAloudKeys);
    return dictation + QStringLiteral(" and ") + reading;
}

QString signInAdvice(const ReadinessFacts& facts)
{
    if (!facts.signedIn) {
        return QStringLiteral("Dictation and reading aloud are off: no one is signed in, so %1 do nothing. Sign in "
                              "or sign up in the onboarding window (opening Vorela again shows it) to turn them on.")
            .arg(silentShortcuts(facts));
    }
    // The onboarding window comes back where the user left it, and its practices take the keys and
    // commands: only the other applications wait for its end.
    return QStringLiteral("Onboarding is not finished for the signed-in user: its window goes on where you left it, "
                          "and its practices take %1. Dictation and reading aloud in other applications start once "
                          "onboarding is finished.")
        .arg(silentShortcuts(facts));
}

// One short paragraph: what is off, where Vorela's own window turns it on, the one way by hand
// that fits this desktop.
QString accessibilityAdvice(const ReadinessFacts& facts, const QProcessEnvironment& environment)
{
    const QString window = facts.signedIn && facts.onboarded
        ? QStringLiteral("the tray's \"Grant Accessibility Access…\" turns it on")
        : QStringLiteral("Allow Access in onboarding's permissions step turns it on");
    QString byHand;
    switch (desktopOf(environment)) {
    case Desktop::gnome:
        byHand = QStringLiteral("or run: gsettings set org.gnome.desktop.interface toolkit-accessibility true");
        break;
    case Desktop::kde:
        byHand = QStringLiteral("or System Settings > Accessibility");
        break;
    case Desktop::sway:
    case Desktop::other:
        byHand = QStringLiteral(
            "or run: busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
        break;
    }
    return QStringLiteral("Reading aloud needs the desktop's accessibility, which is off: %1, %2. Applications "
                          "started before read once they are restarted.")
        .arg(window, byHand);
}

QString desktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::gnome:
        return QStringLiteral("gnome");
    case Desktop::kde:
        return QStringLiteral("kde");
    case Desktop::sway:
        return QStringLiteral("sway");
    case Desktop::other:
        break;
    }
    return QStringLiteral("other");
}

void giveReadinessAdvice(const StartupAdviceEnvironment& environment)
{
    ReadinessFacts facts;
    facts.signedIn = environment.isSignedIn();
    facts.onboarded = environment.isOnboarded();
    facts.accessibilityOn = environment.isAccessibilityOn();
    if ((!facts.signedIn || !facts.onboarded) && environment.keysOf) {
        facts.dictationKeys = environment.keysOf(ShortcutFeature::holdToDictate);
        facts.readAloudKeys = environment.keysOf(ShortcutFeature::play);
    }
    for (const QString& advice : readinessAdvice(facts, environment.process))
        environment.say(advice);
}

} // namespace

QStringList readinessAdvice(const ReadinessFacts& facts, const QProcessEnvironment& environment)
{
    QStringList advice;
    if (!facts.signedIn || !facts.onboarded)
        advice << signInAdvice(facts);
    if (!facts.accessibilityOn)
        advice << accessibilityAdvice(facts, environment);
    return advice;
}

std::optional<QString> waylandSessionAdvice(const QProcessEnvironment& environment, bool globalShortcutsPortal)
{
    if (globalShortcutsPortal
        || Platform::DesktopSession::sessionKind(environment) != Platform::DesktopSession::SessionKind::wayland)
        return std::nullopt;
    QString where = QStringLiteral("the desktop's keyboard settings");
    if (desktopOf(environment) == Desktop::gnome)
        where = QStringLiteral("Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts");
    else if (desktopOf(environment) == Desktop::sway)
        where = QStringLiteral("sway's configuration (~/.config/sway/config, lines such as \"bindsym Ctrl+Alt+a exec "
                               "vorela --action read\", then swaymsg reload)");
    return QStringLiteral(
               "This Wayland desktop gives applications no global shortcuts, so Vorela's shortcuts do nothing "
               "here. Bind these commands to keys in %1 instead:\n"
               "  vorela --action read             reads the selected text aloud\n"
               "  vorela --action screenshot       reads a region of the screen aloud\n"
               "  vorela --action dictate-toggle   starts dictation, and stops it at the next press\n"
               "  vorela --action pause-toggle     pauses the reading, and resumes it at the next press")
        .arg(where);
}

void sayOnStandardErrorAndInLog(const QString& advice, const fdn::Logger& logger)
{
    const QByteArray text = QStringLiteral("vorela: %1\n").arg(advice).toLocal8Bit();
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
    if (dynamic_cast<SystemLog::StderrSystemLog*>(SystemLog::defaultSink().get())) {
        if (const auto writer = LoggingSupport::LoggingBootstrap::writer()) {
            const fdn::Logger filesOnly(label, std::make_shared<LoggingSupport::FileLogHandler>(label, writer));
            filesOnly.warning(advice);
        }
        return;
    }
    logger.warning(advice);
}

StartupAdviceEnvironment systemStartupAdviceEnvironment(
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> trust,
    std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()> users, fdn::UserDefaults& defaults,
    std::function<QString(ShortcutFeature)> keysOf)
{
    StartupAdviceEnvironment environment;
    environment.keysOf = std::move(keysOf);
    environment.isSignedIn = [users = std::move(users)] {
        const auto user = users()->currentUser();
        return user && !user->isAnonymous();
    };
    environment.isOnboarded = [&defaults] { return defaults.boolValue(QStringLiteral("didFinishWithOnboarding")); };
    environment.isAccessibilityOn = [trust = std::move(trust)] { return trust->accessGranted(); };
    environment.hasGlobalShortcutsPortal = []() -> QCoro::Task<bool> {
        const auto version = co_await Platform::Portal::interfaceVersion(
            QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        co_return version.has_value();
    };
    environment.say = [logger = fdn::Logger(label)](const QString& advice) {
        sayOnStandardErrorAndInLog(advice, logger);
    };
    environment.notify = [notifications = std::make_shared<Platform::FreedesktopNotifications>(
                              QStringLiteral("Vorela"))](const QString& advice) {
        notifications->show({QStringLiteral("Bind Vorela's shortcuts in your desktop's settings"), advice});
    };
    // Machine-wide, as the desktop's keys are; each desktop says where its own bindings go.
    environment.firstBindingNotice = [&defaults, desktop = desktopName(desktopOf(environment.process))] {
        const QString key = QStringLiteral("didShowShortcutBindingNotice.") + desktop;
        if (defaults.boolValue(key))
            return false;
        defaults.set(key, true);
        return true;
    };
    return environment;
}

StartupAdviceIntegration::StartupAdviceIntegration(StartupAdviceEnvironment environment)
    : m_environment(std::move(environment))
{
}

StartupAdviceIntegration::~StartupAdviceIntegration()
{
    m_check.cancel();
    m_waylandCheck.cancel();
}

AppIntegrationInitResult StartupAdviceIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    if (Platform::DesktopSession::sessionKind(m_environment.process) != Platform::DesktopSession::SessionKind::wayland
        || !m_environment.hasGlobalShortcutsPortal)
        return AppIntegrationInitResult::proceed();
    // Said as soon as the portal answers (its first answer starts it: about a second).
    auto check = [environment = m_environment](std::stop_token token) -> QCoro::Task<void> {
        const bool portal = co_await environment.hasGlobalShortcutsPortal();
        if (token.stop_requested())
            co_return;
        if (const auto advice = waylandSessionAdvice(environment.process, portal)) {
            environment.say(*advice);
            if (environment.notify && (!environment.firstBindingNotice || environment.firstBindingNotice()))
                environment.notify(*advice);
        }
    };
    m_waylandCheck = fdn::spawn(fdn::mainExecutor(), std::move(check));
    return AppIntegrationInitResult::proceed();
}

QCoro::Task<void> StartupAdviceIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    // Said once, after the kept session and the accessibility bus have had time to answer.
    auto check = [environment = m_environment](std::stop_token token) -> QCoro::Task<void> {
        fdn::Clock& clock = environment.clock ? *environment.clock : fdn::defaultClock();
        try {
            co_await clock.sleep(environment.settleTime, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        giveReadinessAdvice(environment);
    };
    m_check = fdn::spawn(fdn::mainExecutor(), std::move(check));
    co_return;
}

void StartupAdviceIntegration::willTerminate()
{
    m_check.cancel();
    m_waylandCheck.cancel();
}

} // namespace vorela
