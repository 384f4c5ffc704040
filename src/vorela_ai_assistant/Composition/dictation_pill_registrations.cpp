#include "Composition/dictation_pill_registrations.h"

#include "AppUI/floating_panel.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"
#include "Startup/dictation_pill_integration.h"
#include "Startup/first_window_turn.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/dictation_pill_periphery_registrations.h"
#include "Composition/dictation_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/pointer_registrations.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Analytics/analytics_service.h"
#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "PermissionAssistant/system_privacy_settings.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"
#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"

#include "AppUI/dock_reveal.h"
#include "Composition/key_code_transformer_key.h"
#include "Composition/shortcut_registrations.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Notifications/freedesktop_notifications.h"

#include "Foundation/executor.h"
#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Platform/Workspace/desktop_space_watch.h"
#include "ShortcutsKit/contextual_key_monitor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace vorela {

namespace {

const fdn::Logger& pillLogger()
{
    static const fdn::Logger logger{QStringLiteral("DictationPillService")};
    return logger;
}

// The orchestrator as the pill drives it. It is made after the pill may be, so it is looked up
// at each use; until it exists the pill follows an idle dictation.
class OrchestratorPillControl final : public PillDictationControl
{
public:
    explicit OrchestratorPillControl(fdn::ServiceContainer& container) : m_container(container) {}

    const DictationObservableState& observableState() const override
    {
        auto orchestrator = current();
        return orchestrator ? orchestrator->dictationSessionState() : m_idle;
    }
    std::optional<QUuid> activeSessionId() const override
    {
        auto orchestrator = current();
        const auto session = orchestrator ? orchestrator->activeSession() : std::nullopt;
        return session ? std::optional(session->id) : std::nullopt;
    }
    fdn::AsyncStream<DictationStateEvent> stateEvents() override
    {
        auto orchestrator = std::dynamic_pointer_cast<AppDictationOrchestrator>(current());
        if (!orchestrator) {
            pillLogger().warning("stateEvents: no dictation orchestrator yet - the pill follows no dictation");
            auto [stream, continuation] = fdn::makeStream<DictationStateEvent>(fdn::Buffering::unbounded());
            continuation.finish();
            return std::move(stream);
        }
        return orchestrator->statePublisher()->stateEventBroadcaster.subscribe();
    }
    void startDictation(DictationActivationMode mode, DictationTrigger trigger) override
    {
        if (auto orchestrator = current())
            orchestrator->startDictation(mode, trigger, false, std::nullopt);
    }
    QCoro::Task<void> stopDictation(DictationStopMethod method) override
    {
        if (auto orchestrator = current())
            co_await orchestrator->stopDictation(method, std::nullopt);
    }
    void cancelDictation() override
    {
        if (auto orchestrator = std::dynamic_pointer_cast<AppDictationOrchestrator>(current()))
            orchestrator->cancelDictation();
    }
    QCoro::Task<void> undoCancellation() override
    {
        if (auto orchestrator = std::dynamic_pointer_cast<AppDictationOrchestrator>(current()))
            co_await orchestrator->undoCancellation();
    }
    QCoro::Task<void> retryTranscription(QUuid sessionId) override
    {
        // The retry path arrives with the dictation results' retry orchestrator.
        pillLogger().warning(QStringLiteral("retryTranscription: no retry path for session ")
                             + sessionId.toString(QUuid::WithoutBraces).toUpper());
        co_return;
    }

private:
    std::shared_ptr<DictationOrchestrator> current() const
    {
        return m_container.hasSharedInstance(dictationOrchestratorKey) ? m_container.resolve(dictationOrchestratorKey)
                                                                       : nullptr;
    }

    fdn::ServiceContainer& m_container;
    DictationObservableState m_idle;
};

quint32 randrOutputId(const QScreen* screen)
{
    // Qt's xcb screens carry the RandR output as the native handle's name; the serial number
    // is not always there, so the name stands in, hashed to a stable number.
    if (!screen)
        return 0;
    return qHash(screen->name()) | 1u;
}

class QtPillDesktop final : public PillDesktop
{
public:
    QtPillDesktop(std::shared_ptr<AppUI::DockReveal> dockReveal,
                  std::shared_ptr<Platform::Pointer::PointerMonitor> pointer)
        : m_pointer(std::move(pointer))
        , m_dockReveal(std::move(dockReveal))
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            m_space = Platform::makeX11DesktopSpaceWatch();
    }

    Platform::Pointer::PointerMonitor& pointer() { return *m_pointer; }

    QList<PillScreen> screens() const override
    {
        QList<PillScreen> result;
        for (QScreen* screen : QGuiApplication::screens())
            result.push_back(describe(screen));
        return result;
    }
    std::optional<PillScreen> primaryScreen() const override
    {
        QScreen* primary = QGuiApplication::primaryScreen();
        return primary ? std::optional(describe(primary)) : std::nullopt;
    }
    QPointF pointerLocation() const override { return m_pointer->position(); }
    bool isFullScreenActive(const QRectF& screenGeometry) const override
    {
        return m_space && m_space->isFullScreenActive(screenGeometry.toRect());
    }
    std::optional<bool> dockAutohides() const override
    {
        // Read from the docks' own windows: the tracked frame exists only while tracking runs.
        if (!m_space)
            return std::nullopt;
        // Docks are read from X11 only: without it no dock's frame could be followed, and an
        // unknown answer would have the pill poll for one ten times a second.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        QList<QRect> geometries;
        for (QScreen* screen : QGuiApplication::screens())
            geometries.append(screen->geometry());
        return m_space->dockAutohides(geometries);
    }
    std::optional<QRectF> dockRect(const QRectF& screenGeometry) const override
    {
        return m_dockReveal->dockRect(screenGeometry);
    }
    void acquireDockReveal() override { m_dockReveal->acquire(AppUI::DockRevealClient::dictationPill); }
    void releaseDockReveal() override { m_dockReveal->release(AppUI::DockRevealClient::dictationPill); }

    fdn::Subscription onScreensChanged(std::function<void()> handler) override
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            return {};
        auto context = std::make_shared<QObject>();
        const auto watch = [context, handler](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, context.get(), [handler] { handler(); });
            QObject::connect(screen, &QScreen::availableGeometryChanged, context.get(), [handler] { handler(); });
        };
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        QObject::connect(app, &QGuiApplication::screenAdded, context.get(), [watch, handler](QScreen* screen) {
            watch(screen);
            handler();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, context.get(), [handler] { handler(); });
        return fdn::Subscription([context]() mutable { context.reset(); });
    }
    fdn::Subscription onDockPreferencesChanged(std::function<void()> handler) override
    {
        if (!m_space)
            return {};
        auto workArea = std::make_shared<fdn::Subscription>(
            m_space->observe(Platform::DesktopSpaceChange::workArea, handler));
        auto docks = std::make_shared<fdn::Subscription>(
            m_space->observe(Platform::DesktopSpaceChange::dockWindows, std::move(handler)));
        return fdn::Subscription([workArea, docks]() mutable {
            workArea.reset();
            docks.reset();
        });
    }
    fdn::Subscription onActiveSpaceChanged(std::function<void()> handler) override
    {
        if (!m_space)
            return {};
        auto desktop = std::make_shared<fdn::Subscription>(
            m_space->observe(Platform::DesktopSpaceChange::currentDesktop, handler));
        auto active = std::make_shared<fdn::Subscription>(
            m_space->observe(Platform::DesktopSpaceChange::activeWindow, std::move(handler)));
        return fdn::Subscription([desktop, active]() mutable {
            desktop.reset();
            active.reset();
        });
    }
    fdn::Subscription onPointerMoved(std::function<void()> handler) override
    {
        auto context = std::make_shared<QObject>();
        QObject::connect(m_pointer.get(), &Platform::Pointer::PointerMonitor::moved, context.get(),
                         [handler = std::move(handler)] { handler(); });
        return fdn::Subscription([context]() mutable { context.reset(); });
    }
    fdn::Subscription onStackingChanged(std::function<void()> handler) override
    {
        if (!m_space)
            return {};
        return m_space->observe(Platform::DesktopSpaceChange::stacking, std::move(handler));
    }

private:
    static PillScreen describe(QScreen* screen)
    {
        return PillScreen{screen, AppUI::ScreenFrames{screen->geometry(), screen->availableGeometry()},
                          randrOutputId(screen)};
    }

    std::shared_ptr<Platform::Pointer::PointerMonitor> m_pointer;
    std::shared_ptr<Platform::DesktopSpaceWatch> m_space;
    std::shared_ptr<AppUI::DockReveal> m_dockReveal;
};

class DesktopPillActions final : public PillSystemActions
{
public:
    explicit DesktopPillActions(fdn::ServiceContainer& container) : m_container(container) {}

    void openSoundInputSettings() override
    {
        // The desktop's sound input panel; the Dictation page's microphone picker without one.
        if (SystemPrivacySettings::open(PrivacyPane::soundInput))
            return;
        showDictationPage();
    }
    void openSpeechRecognitionSettings() override
    {
        // This desktop has no speech-recognition permission; its settings are ours.
        showDictationPage();
    }
    void copyToClipboard(const QString& text) override
    {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            app->clipboard()->setText(text);
    }
    QCoro::Task<PillClipboardRestore> restoreClipboard() override
    {
        if (!isProcessAccessibilityCompositionMade())
            co_return PillClipboardRestore::nothingToGiveBack;
        const AccessibilityKit::ClipboardGiveBack answer =
            co_await processAccessibilityComposition().dictationServices().restoreClipboardReplacedByFallback();
        switch (answer) {
        case AccessibilityKit::ClipboardGiveBack::givenBack:
            co_return PillClipboardRestore::givenBack;
        case AccessibilityKit::ClipboardGiveBack::refused:
            co_return PillClipboardRestore::refused;
        case AccessibilityKit::ClipboardGiveBack::nothing:
            break;
        }
        co_return PillClipboardRestore::nothingToGiveBack;
    }
    void showReportProblem(std::optional<QUuid> sessionId) override
    {
        if (auto shell = mainShell()) {
            if (auto window = shell->mainWindowController())
                window->showWindow();
        }
        // Our notifications carry no object of value type: the session goes in the user info, as
        // the shell reads it (a QUuid, or nothing).
        QVariantMap info;
        if (sessionId)
            info.insert(QStringLiteral("sessionId"), QVariant::fromValue(*sessionId));
        fdn::spawn(fdn::mainExecutor(),
                   [info, center = m_container.resolve(fdn::notificationCenterKey)]() -> QCoro::Task<void> {
                       co_await fdn::defaultClock().sleep(std::chrono::milliseconds(150));
                       center->post(QStringLiteral("com.vorela.showReportProblemDialog"), nullptr, info);
                   });
    }

private:
    std::shared_ptr<MainShellCoordinator> mainShell()
    {
        return m_container.hasSharedInstance(mainShellCoordinatorKey) ? m_container.resolve(mainShellCoordinatorKey)
                                                                      : nullptr;
    }
    void showDictationPage()
    {
        if (auto shell = mainShell())
            shell->openDictationPage(false);
    }

    fdn::ServiceContainer& m_container;
};

class EscapeKeyWatch final : public PillEscapeMonitor
{
public:
    explicit EscapeKeyWatch(std::function<void()> onEscape)
        : m_monitor(ShortcutsKit::ContextualKey::escape, true, std::move(onEscape))
    {
        m_monitor.start();
    }
    ~EscapeKeyWatch() override { m_monitor.stop(); }

private:
    ShortcutsKit::ContextualKeyMonitor m_monitor;
};

std::shared_ptr<DictationPillService> makeDictationPillService(fdn::ServiceContainer& container)
{
    auto desktop = std::make_shared<QtPillDesktop>(container.resolve(dockRevealKey),
                                                   container.resolve(pointerMonitorKey));
    DictationPillServices services;
    services.dictation = std::make_shared<OrchestratorPillControl>(container);
    auto users = container.resolve(currentUserObserverKey);
    services.dictationSettings = [users] { return users->preferencesInteractor()->dictation(); };
    services.keyLabels = container.resolve(ShortcutsKit::keyCodeTransformerKey);
    services.keyboard = container.resolve(keyboardLayerKey);
    services.accessibility = container.resolve(accessibilityMonitorKey);
    auto analytics = container.resolve(analyticsServiceKey);
    services.logAnalyticsEvent = [analytics](const QString& name, const QMap<QString, QString>& properties) {
        AnalyticsProperties converted;
        for (auto it = properties.begin(); it != properties.end(); ++it)
            converted.emplace(it.key(), AnalyticsValue(it.value()));
        analytics->logRawEvent(name, converted);
    };
    services.mainShellCoordinator = [&container]() -> std::shared_ptr<MainShellCoordinator> {
        return container.hasSharedInstance(mainShellCoordinatorKey) ? container.resolve(mainShellCoordinatorKey)
                                                                    : nullptr;
    };
    services.desktop = desktop;
    services.system = std::make_shared<DesktopPillActions>(container);
    services.makeEscapeMonitor = [](std::function<void()> onEscape) -> std::unique_ptr<PillEscapeMonitor> {
        return std::make_unique<EscapeKeyWatch>(std::move(onEscape));
    };
    const AppUI::PanelForm::Services forms = processPanelForms(container);
    services.makePillPanel = [desktop, forms] {
        return std::make_unique<DictationFlow::DictationPillPanel>(desktop->pointer(), forms);
    };
    services.makeWarningPanel = [forms] {
        return std::make_unique<DictationFlow::DictationMicrophoneWarningPanel>(forms);
    };
    services.captureStateCache = container.resolve(audioInputCaptureStateCacheKey);
    services.takesTheKeyboard = !AppUI::floatingPanelsShowHere();
    if (services.takesTheKeyboard)
        services.notices = std::make_shared<Platform::FreedesktopNotifications>(QStringLiteral("Vorela"));
    auto service = DictationPillService::create(std::move(services));
    // The microphone warning, banners and warm-up watch; they hold the service weakly.
    service->setPeriphery(makeDictationPillPeriphery(container, service));
    return service;
}

} // namespace

void registerDictationPillServices(fdn::ServiceContainer& container)
{
    container.replace<DictationPillService>(dictationPillServiceKey, makeDictationPillService);
}

std::shared_ptr<AppIntegration> makeDictationPillIntegration(fdn::ServiceContainer& services)
{
    auto gate = services.resolve(lifecycleGateKey);
    // The pill follows the orchestrator only once it exists; the gate may open before the
    // lifecycle plug-in makes it.
    services.resolve(dictationOrchestratorKey);
    // The pill's first window waits for the event loop's next wait, behind the launch's first
    // window (whose turn is asked for before the gate first opens), and then for that window's
    // first frame: built in between, the pill would hold the frame back.
    auto afterTheFirstWindow = [](std::function<void()> start) {
        auto turn = std::make_shared<FirstWindowTurn>();
        turn->whenDue([turn, start = std::move(start)] { afterPendingFirstFrame(start); });
        turn->comeWhenIdle();
    };
    return std::make_shared<DictationPillIntegration>([gate] { return gate->isEnabledStream(); },
                                                      services.resolve(dictationPillServiceKey),
                                                      std::move(afterTheFirstWindow));
}

} // namespace vorela
