#include "app_delegate.h"
#include "command_action.h"
#include "command_line.h"
#include "desktop_entry_install.h"
#include "held_recordings_quit.h"
#include "termination_signals.h"

#include <QFileInfo>

#include "Composition/composition_root.h"
#include "Composition/private_data_folders.h"
#include "Dictation/Results/Reports/report_storage_location.h"
#include "Composition/stored_data_notices_registrations.h"
#include "Startup/fresh_start.h"

#include "AccessibilityKit/accessibility_fresh_trust_check.h"
#include "AppUI/app_ui_container.h"
#include "Composition/authentication_module_entry.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/AudioDucking/duck_guardian.h"
#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/DeepLinks/single_instance.h"
#include "Platform/DesktopSession/desktop_notice.h"
#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/DesktopSession/gl_renderer_probe.h"
#include "Platform/DesktopSession/rendering_choice.h"
#include "Platform/Notifications/freedesktop_notifications.h"
#include "Platform/PanelSurface/panel_surface.h"
#include "Platform/ScreenCapture/screen_capture.h"
#include "Platform/SocketOwners/socket_owner_source.h"
#include "VRLDesignKit/application_accessible.h"

#include "Foundation/bundle.h"
#include "Foundation/container.h"
#include "Foundation/executor.h"
#include "Foundation/heap.h"
#include "Foundation/log.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/private_files.h"
#include "Foundation/resident_code.h"
#include "Foundation/thread_pool.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <unistd.h>

namespace {

// Why the application cannot run on this desktop: a line for standard error and, where a notice
// can still be shown (a summary), the notice's text.
struct DisplayProblem
{
    QString line;
    QString summary;
    QString body;
};

// A Wayland session keeps its own platform (Wayland); X11 sessions run on xcb. A run forced onto
// X11 inside a Wayland session is refused: through XWayland its keys and clipboard never reach the
// session's Wayland windows. The offscreen platform, chosen explicitly, serves tests.
std::optional<DisplayProblem> prepareDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen")
        return std::nullopt;
    if (Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland) {
        if (const auto problem = Platform::DesktopSession::waylandDisplayProblem()) {
            return DisplayProblem{
                QStringLiteral("vorela needs a Wayland display in a Wayland session: %1.").arg(*problem), {}, {}};
        }
        // The first of a list ("xcb;wayland") is the one Qt takes.
        const QByteArray chosen = platform.split(';').constFirst().split(':').constFirst().trimmed();
        if (chosen == "xcb") {
            // The notice itself shows on the session's own platform.
            qputenv("QT_QPA_PLATFORM", "wayland");
            DisplayProblem problem;
            problem.summary = QStringLiteral("Vorela does not run on X11 in a Wayland session");
            problem.body = QStringLiteral(
                "This launch stopped: QT_QPA_PLATFORM=xcb runs Vorela through XWayland, where its shortcuts, "
                "typed text and clipboard cannot reach the session's Wayland windows. Start Vorela without "
                "QT_QPA_PLATFORM=xcb, or log in to an X11 session.");
            problem.line = QStringLiteral("vorela: %1. %2").arg(problem.summary, problem.body);
            return problem;
        }
        if (platform.isEmpty())
            qputenv("QT_QPA_PLATFORM", "wayland");
        return std::nullopt;
    }
    if (const auto problem = Platform::DesktopSession::x11DisplayProblem())
        return DisplayProblem{QStringLiteral("vorela needs an X11 desktop session: %1.").arg(*problem), {}, {}};
    qputenv("QT_QPA_PLATFORM", "xcb");
    return std::nullopt;
}

// Says why the display refused the launch: on standard error, and, for a launch from the desktop
// (no terminal), in a notice where the display allows one.
int stopForDisplay(const DisplayProblem& problem, int argc, char** argv)
{
    std::fprintf(stderr, "%s\n", qPrintable(problem.line));
    if (!problem.summary.isEmpty() && !::isatty(STDERR_FILENO)) {
        QApplication app(argc, argv);
        Platform::DesktopSession::showDesktopNotice(problem.summary, problem.body);
    }
    return 1;
}

// Mesa's software renderer starts a render thread per core and keeps them for the process's
// life; our windows draw no more with 15 than with 2 (same first frame), and a tray program
// idles beside the user's work. A value the user set is kept.
void sizeSoftwareRenderThreads()
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "2");
}

// A tray program spends most of its day beside the person's work. Once a window or a model went
// and nothing else has gone for a while, the code those ran goes back to the page cache; what runs
// next maps its pages again from there.
fdn::QuietCodeRelease::Settings codeReleaseWhileNotInUse()
{
    // The resting pill stays shown all day: what counts is that the person is not in a window of ours.
    const auto notInUse = [] { return QGuiApplication::focusWindow() == nullptr; };
    const auto released = [](std::size_t bytes, std::chrono::nanoseconds took) {
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Startup"))
            .info(QStringLiteral("Code pages released while not in use: %1 MB in %2 ms")
                      .arg(double(bytes) / (1024 * 1024), 0, 'f', 1)
                      .arg(double(took.count()) / 1e6, 0, 'f', 1));
    };
    return {{nullptr, std::chrono::seconds(30)}, notInUse, released};
}

// The session's facts, with the OpenGL renderer's name being read in a child process while the
// application object is made (the child is forked before it starts threads).
struct PendingRenderingFacts
{
    Platform::DesktopSession::RenderingFacts facts;
    std::optional<Platform::DesktopSession::GlRendererProbe> renderer;
};

void startReadingRenderingFacts(PendingRenderingFacts& pending)
{
    const bool x11 = qgetenv("QT_QPA_PLATFORM").startsWith("xcb");
    pending.facts = Platform::DesktopSession::renderingFactsOfThisSession(x11);
    if (Platform::DesktopSession::needsGlRenderer(pending.facts))
        pending.renderer.emplace(x11);
}

// Applied before the first window: Qt Quick's backend, and the platform's OpenGL left out for
// this process (the variable goes once the platform has read it, so the processes we start decide
// for themselves).
Platform::DesktopSession::RenderingChoice chooseSceneGraph(PendingRenderingFacts& pending)
{
    if (pending.renderer)
        pending.facts.glRenderer = pending.renderer->renderer();
    const auto choice = Platform::DesktopSession::chooseRendering(pending.facts);
    if (choice.softwareSceneGraph)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (choice.withoutOpenGl) {
        const char* variable = pending.facts.x11 ? "QT_XCB_GL_INTEGRATION" : "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
        qputenv(variable, "none");
        // Wayland's platform warns that "none" is no integration it has: it is none on purpose.
        if (!pending.facts.x11)
            QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.wayland.warning=false"));
        // The platform reads the variable when OpenGL is first asked about, not at its start.
        QOpenGLContext::supportsThreadedOpenGL();
        QLoggingCategory::setFilterRules(QString());
        qunsetenv(variable);
    }
    return choice;
}

QStringList commandLineArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The loopback address a test put in `variable`; nothing, with a line saying so, for any other.
std::optional<QString> testLoopbackOverride(const char* variable)
{
    const QString override = qEnvironmentVariable(variable);
    if (override.isEmpty())
        return std::nullopt;
    const QUrl url(override);
    if (url.scheme() != QStringLiteral("http") || url.host() != QStringLiteral("127.0.0.1")) {
        std::fprintf(stderr, "vorela: %s ignored: only a loopback address is accepted.\n", variable);
        return std::nullopt;
    }
    return override;
}

// Tests point the identity service at their loopback stand-in; nothing else is accepted.
void applyTestIdentityOverride()
{
    const std::optional<QString> override = testLoopbackOverride("VORELA_TEST_IDENTITY_URL");
    if (!override)
        return;
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_TOOLKIT_URL"), *override);
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), *override);
}

// Tests point failure-report uploads at their loopback storage stand-in; nothing else is accepted.
void applyTestReportStorageOverride()
{
    const QString override = qEnvironmentVariable("VORELA_TEST_REPORT_STORAGE_URL");
    if (!override.isEmpty() && !vorela::setReportStorageForTesting(QUrl(override)))
        std::fprintf(stderr, "vorela: VORELA_TEST_REPORT_STORAGE_URL ignored: only a loopback address is accepted.\n");
}

// Tests point the voice-typing HTTP service (transcript-diff analysis) at their loopback stand-in;
// nothing else is accepted.
void applyTestVoiceTypingHttpOverride()
{
    if (const std::optional<QString> override = testLoopbackOverride("VORELA_TEST_VOICE_TYPING_HTTP_URL"))
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_HTTP_URL"), *override);
}

// Tests point the speech service at a loopback port of their own, so that another program's
// stand-in on the configured port does not answer them; nothing else is accepted.
void applyTestSpeechOverride()
{
    if (const std::optional<QString> override = testLoopbackOverride("VORELA_TEST_AUDIO_API_URL"))
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("AUDIO_API_BASE_URL"), *override);
}

// Tests point cloud dictation at their loopback voice-typing stand-in (plain WebSocket to this
// machine); nothing else is accepted.
void applyTestVoiceTypingSocketOverride()
{
    const QString override = qEnvironmentVariable("VORELA_TEST_VOICE_TYPING_WS_URL");
    if (override.isEmpty())
        return;
    const QUrl url(override);
    if (url.scheme() != QStringLiteral("ws") || url.host() != QStringLiteral("127.0.0.1")) {
        std::fprintf(stderr, "vorela: VORELA_TEST_VOICE_TYPING_WS_URL ignored: only a loopback address is accepted.\n");
        return;
    }
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_WS_URL"), override);
}

// A launch that the running instance did not take stops and says why, so that two instances never
// hold the same shortcuts, tray icon and files. A launch from the desktop has no terminal to show
// standard error: it gets a notice too.
int stopRefusedLaunch(const QString& problem)
{
    const QString summary = QStringLiteral("Vorela is already running");
    const QString body =
        QStringLiteral("This launch stopped: %1. Use the running Vorela from its icon in the tray.").arg(problem);
    std::fprintf(stderr, "vorela: %s. %s\n", qPrintable(summary), qPrintable(body));
    if (!::isatty(STDERR_FILENO))
        Platform::DesktopSession::showDesktopNotice(summary, body);
    return 1;
}

// Quit requests (QCoreApplication::quit, a closed last window) become `onQuit` while one is set:
// the delegate's termination, which ends the event loop itself, once the held recordings allow
// it. Taken in the application's own handling, not a filter, because a filter installed later
// (the windows' termination policy) hands the request to that handling itself, past any filter
// installed before it.
class QuitInterceptingApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    void interceptQuits(std::function<void()> onQuit) { m_onQuit = std::move(onQuit); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Quit && m_onQuit) {
            m_onQuit();
            return true;
        }
        return QApplication::event(event);
    }

private:
    std::function<void()> m_onQuit;
};

// The onboarding handed over to a fresh start that could not run: the person is told so, and
// the next launch is signed in.
int stopForFailedFreshStart(const QString& failure, char** argv)
{
    const QString summary = QStringLiteral("Vorela could not start again after onboarding");
    const QString body = QStringLiteral("Your set-up is saved: %1. Start Vorela again.").arg(failure);
    std::fprintf(stderr, "vorela: %s. %s\n", qPrintable(summary), qPrintable(body));
    if (!::isatty(STDERR_FILENO)) {
        int programOnly = 1;
        QApplication app(programOnly, argv);
        Platform::DesktopSession::showDesktopNotice(summary, body);
    }
    return 1;
}

int runApplication(int argc, char** argv);

} // namespace

int main(int argc, char** argv)
{
    // Before any thread or file: whatever the session's umask, what we make is the user's alone.
    fdn::files::restrictProcessUmask();
    // Worker threads' heaps give back what they freed, as the first thread's does.
    fdn::returnFreedHeapTopsEagerly();
    // Lines logged before the log is set up reach the terminal as later ones do: warnings and above.
    fdn::LoggingSystem::setFallbackLevel(
        LoggingSupport::LoggingBootstrap::requestedSystemLogLevel(fdn::LogLevel::warning));
    const int status = runApplication(argc, argv);
    // Every object of the ended application is gone: the onboarding's fresh start runs in place.
    if (const QString failure = vorela::FreshStart::runIfRequested(); !failure.isEmpty())
        return stopForFailedFreshStart(failure, argv);
    return status;
}

namespace {

int runApplication(int argc, char** argv)
{
    // Internal modes: processes the application starts for itself, each its own small program.
    // They come before everything else, the person's command line included, and build nothing of
    // the application.
    // A fresh process's trust answer, asked for by the running application; nothing else of it runs.
    if (const auto probeStatus = AccessibilityKit::AccessibilityFreshTrustCheck::runProbeIfRequested(argc, argv))
        return *probeStatus;
    // The screen capture tool of screenshot reading: a process of its own, nothing else of the app runs.
    if (const auto captureStatus = Platform::ScreenCapture::runCaptureRegionIfRequested(argc, argv))
        return *captureStatus;
    // The keeper of a clipboard given back to the user, serving it once we are gone.
    if (const auto keeperStatus = Platform::Clipboard::runClipboardKeeperIfRequested(argc, argv))
        return *keeperStatus;
    // The guardian that gives other programs' sound back if we die while it is lowered.
    if (const auto guardianStatus = Platform::runAudioDuckGuardianIfRequested(argc, argv))
        return *guardianStatus;

    // What an onboarding handed over to this start; no one else sees the argument.
    vorela::FreshStart::arrivedWith(vorela::takeOnboardingHandOver(argc, argv));
    // The person's command line: help, the version and a bad option are answered here.
    const vorela::CommandLine commandLine = vorela::parseCommandLine(
        commandLineArguments(argc, argv), {fdn::Bundle::version(), fdn::Bundle::buildNumber()});
    if (commandLine.exitStatus) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.errors.toLocal8Bit().constData(), stderr);
        return *commandLine.exitStatus;
    }
    vorela::FreshStart::keepRunOptions(commandLine.runOptions);
    // For the running instance: this launch starts nothing of its own.
    if (commandLine.action)
        return vorela::deliverCommandAction(argc, argv, *commandLine.action);
    if (commandLine.installDesktopEntry) {
        const auto installed = vorela::installDesktopEntry(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                                                           vorela::userDataHome(), vorela::userConfigHome());
        std::fputs(installed.message.toLocal8Bit().constData(), installed.status == 0 ? stdout : stderr);
        return installed.status;
    }
    if (const auto problem = prepareDisplay())
        return stopForDisplay(*problem, argc, argv);
    sizeSoftwareRenderThreads();
    PendingRenderingFacts rendering;
    startReadingRenderingFacts(rendering);
    vorela::narrowPrivateDataFolders();

    applyTestIdentityOverride();
    applyTestReportStorageOverride();
    applyTestVoiceTypingHttpOverride();
    applyTestVoiceTypingSocketOverride();
    applyTestSpeechOverride();
    // The application's own settings: the process's one store, which the container hands out. The
    // same instance as its suite, which the identity and settings stores also open by name.
    const std::shared_ptr<fdn::UserDefaults> standardDefaults = fdn::UserDefaults::suite(fdn::Bundle::identifier());
    standardDefaults->registerDefaults({{QStringLiteral("NSMenuEnableActionImages"), false}});

    // Before the accessibility bridge first asks for the application's root.
    VRLDesignKit::installAccessibility();
    Platform::PanelSurface::keepWindowPositions();
    QuitInterceptingApplication app(argc, argv);
    // Before any window draws: the raster engine's fills wait on these threads, and a thread
    // started later may fail to start and leave a fill, and every window, waiting for good.
    if (!fdn::keepDrawingThreadsStarted(std::min(QThread::idealThreadCount(), 4), std::chrono::seconds(5)))
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Startup"))
            .error(QStringLiteral("Not every drawing thread could be started: the system is out of processes"));
    const auto sceneGraph = chooseSceneGraph(rendering);
    // Chosen while no other thread of ours runs: layer surfaces add a variable to the environment,
    // which would race with a thread reading it (a connection's getenv).
    Platform::PanelSurface::sessionPanelSurfaces();
    // Before any client runs: no token goes to a loopback listener of another local user.
    Platform::SocketOwners::guardLoopbackListeners();
    QApplication::setApplicationName(QStringLiteral("Vorela"));
    QApplication::setQuitOnLastWindowClosed(false);
    const fdn::QuietCodeRelease codeRelease(codeReleaseWhileNotInUse());

    // What was set aside or reset of the user's data (some found before this point) reaches the
    // desktop's notifications as well as Home.
    // The process's services: made here, handed to the root and the delegate, ended below.
    // The container's centre is the process's: a key combination read in its old form tells of it there.
    fdn::ServiceContainer services;
    services.replaceInstance(fdn::standardDefaultsKey, standardDefaults);
    standardDefaults->postChangesOn(services.resolve(fdn::notificationCenterKey));
    // The authentication module lives for the process and is never torn down (the services'
    // reset below only lets go of it): its parts hold network clients and tasks that must not
    // outlive the application object at exit.
    auto* const authentication = new AuthenticationModule::Assembly(vorela::authenticationModuleDependencies(services));
    services.replaceInstance(vorela::authenticationModuleKey,
                             std::shared_ptr<AuthenticationModule::Assembly>(std::shared_ptr<void>(), authentication));
    auto notifications = std::make_shared<Platform::FreedesktopNotifications>(QStringLiteral("Vorela"));
    services.resolve(vorela::storedDataNoticesKey)
        ->setPresenter([notifications](const vorela::StoredDataNotice& notice) {
            fdn::mainExecutor().post([notifications, notice] { notifications->show({notice.summary, notice.line}); });
        });

    Platform::SingleInstance instance(Platform::SingleInstance::defaultSocketPath(fdn::Bundle::identifier()));
    switch (instance.claim(commandLine.links)) {
    case Platform::SingleInstance::Outcome::handedOver:
        return 0;
    case Platform::SingleInstance::Outcome::refused:
        return stopRefusedLaunch(instance.problem());
    case Platform::SingleInstance::Outcome::primary:
    case Platform::SingleInstance::Outcome::failed:
        // Failed: nobody answers on the socket, so no instance runs; this one runs without it.
        break;
    }

    vorela::composeApplication(services);
    fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Startup"))
        .info(QStringLiteral("Windows drawn by %1: %2%3")
                  .arg(sceneGraph.softwareSceneGraph ? QStringLiteral("the software scene graph")
                                                     : QStringLiteral("OpenGL"),
                       QLatin1String(sceneGraph.reason),
                       rendering.facts.glRenderer.isEmpty()
                           ? QString()
                           : QStringLiteral(" (%1)").arg(QString::fromUtf8(rendering.facts.glRenderer))));

    vorela::AppDelegate delegate(services,
                                 {authentication->authorisationTokenSubject(),
                                  [authentication] { return authentication->currentUserInteractor(); }},
                                 instance.isPrimary() ? &instance : nullptr);
    const auto terminate = [&delegate] {
        auto run = [&delegate]() -> QCoro::Task<void> {
            co_await delegate.applicationWillTerminate();
            QCoreApplication::exit(0);
        };
        fdn::spawn(fdn::mainExecutor(), std::move(run));
    };
    // A recording held in memory only for a full disk is kept if it can be by now; the person's
    // own quit asks before one is lost.
    vorela::HeldRecordingsQuitGate heldRecordings(vorela::HeldHistoryRows::process(), &vorela::askWithMessageBox,
                                                  terminate);
    // A quit the person or the session asks for is a quit, even during the onboarding's fresh start.
    const auto endForGood = [&heldRecordings] {
        vorela::FreshStart::cancel();
        heldRecordings.unaskedQuit();
    };
    // Ended even when the main thread never gets back to its loop, after the time a termination takes.
    vorela::endOnTerminationSignals(&app, endForGood, std::chrono::seconds(10));
    app.interceptQuits([&heldRecordings] { heldRecordings.userQuit(); });
    const auto stopIntercepting = qScopeGuard([&app] { app.interceptQuits({}); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [endForGood](QSessionManager&) { endForGood(); });

    delegate.applicationWillFinishLaunching();
    AppUI::UIContainer uiContainer;
    QTimer::singleShot(0, &app, [&delegate, &services, &uiContainer, links = commandLine.links] {
        // The shared UI's entries are filled as launch completes, before any screen resolves one.
        vorela::composeUserInterface(services, uiContainer);
        delegate.applicationDidFinishLaunching();
        if (!links.isEmpty())
            delegate.openLaunchArguments(links);
    });

    const int status = QApplication::exec();

    // An exit that bypassed the quit request still runs the termination, to its end.
    if (!delegate.hasTerminated()) {
        QEventLoop loop;
        auto finish = [&delegate, &loop]() -> QCoro::Task<void> {
            co_await delegate.applicationWillTerminate();
            loop.quit();
        };
        fdn::spawn(fdn::mainExecutor(), std::move(finish));
        loop.exec();
    }
    // The services go while the application object and its threads still run: some end work
    // on threads of their own, which cannot be reached once the application object is gone.
    services.reset();
    return status;
}

} // namespace
