#include "Composition/grammar_polish_registrations.h"

#include "Startup/grammar_polish_integration.h"

#include "Analytics/growth_book_service.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/content_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/main_window_pages_registrations.h"
#include "Composition/pointer_registrations.h"
#include "GrammarPolish/Controller/grammar_polish_controller.h"
#include "GrammarPolish/Controller/grammar_polish_debug_log.h"
#include "GrammarPolish/grammar_polish_overlay_factory.h"
#include "MainShellPages/grammar_polish_remote_gate.h"
#include "ReadAloud/workspace_frontmost_application.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/remote_features.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AccessibilityKit/ax_coalesced_value_reader.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AuthenticationModule/user.h"
#include "DictationFlow/pill_toast_panel.h"
#include "GrammarPolishKit/grammar_polish_transform_client.h"
#include "Platform/Clipboard/clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Workspace/desktop_space_watch.h"
#include "Platform/Workspace/window_stacking.h"
#include "Platform/Workspace/workspace_system_reader.h"
#include "ShortcutsKit/contextual_key_monitor.h"
#include "VRLDesignKit/appearance.h"

#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace vorela {

using namespace grammarpolish;

namespace {

// The frontmost application's notifications through the accessibility module's one center.
class CenterApplicationObservation final : public GrammarPolishApplicationObserving
{
public:
    explicit CenterApplicationObservation(AccessibilityKit::AccessibilityKitComposition& ax)
        : m_center(ax.observation())
        , m_values(ax.elements())
    {
    }
    QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declareInterest(
        QSet<AccessibilityKit::AXNotificationKind> kinds, qint32 pid) override
    {
        QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declaring = m_center.declareInterest(
            std::move(kinds), pid);
        co_return co_await std::move(declaring);
    }
    QCoro::Task<bool> observe(qint32 pid) override
    {
        // Declared interests are registered as the observer is made.
        QCoro::Task<void> observing = m_center.ensureObserver(pid, std::nullopt);
        co_await std::move(observing);
        co_return m_center.isObserving(pid);
    }
    void withdrawInterest(const AccessibilityKit::AXNotificationInterestToken& token) override
    {
        m_center.withdrawInterest(token);
    }
    fdn::AsyncStream<AccessibilityKit::AXObservedEvent> events(qint32 pid) override { return m_center.events(pid); }
    QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribe(AccessibilityKit::AXElementRef element) override
    {
        QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribing = m_center.subscribe(element.element,
                                                                                                   element.pid);
        co_return co_await std::move(subscribing);
    }
    void unsubscribe(const AccessibilityKit::AXElementSubscriptionToken& token) override
    {
        m_center.unsubscribe(token);
    }
    void validateValue(AccessibilityKit::AXElementRef element, QString expected,
                       std::function<void(AccessibilityKit::AXValueSnapshotOutcome)> completion) override
    {
        m_values.matchesSnapshot(std::move(expected), QStringLiteral("AXValue"), std::move(element),
                                 std::move(completion));
    }
    void cancelPendingValidation() override { m_values.invalidate(); }
    void rereadFocus(qint32 pid) override { m_center.scheduleFocusRefresh(pid); }

private:
    AccessibilityKit::AXObservationCenter& m_center;
    AccessibilityKit::AXCoalescedValueReader m_values;
};

// The desktop pieces the controller and its writes use, for the controller's life.
struct GrammarPolishDesktopParts
{
    std::shared_ptr<readaloud::WorkspaceFrontmostApplicationProvider> frontmost;
    std::shared_ptr<Platform::DesktopSpaceWatch> space;
    std::shared_ptr<Platform::Input::KeyboardInput> keyboard;
    std::shared_ptr<AccessibilityKit::AXKeystrokeWriter> keystrokes;
    std::shared_ptr<Platform::Pointer::PointerMonitor> pointer;
};

std::optional<GrammarPolishFrontmostApplicationSnapshot> frontmostOf(GrammarPolishDesktopParts& parts)
{
    const std::optional<readaloud::FrontmostApplication> front = parts.frontmost->frontmostApplication();
    if (!front)
        return std::nullopt;
    return GrammarPolishFrontmostApplicationSnapshot{front->processIdentifier, front->bundleIdentifier};
}

QList<GrammarPolishScreen> systemScreens()
{
    QList<GrammarPolishScreen> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append({primary->geometry(), primary->availableGeometry()});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            screens.append({screen->geometry(), screen->availableGeometry()});
    return screens;
}

} // namespace

QCoro::Task<bool> copyPolishText(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard, QString text)
{
    const QByteArray bytes = text.toUtf8();
    Platform::Clipboard::ClipboardFlavor flavor;
    flavor.target = QByteArray("UTF8_STRING");
    flavor.data = bytes;
    Platform::Clipboard::ClipboardItem item;
    item.push_back(flavor);
    QCoro::Task<qint64> writing = clipboard->write(std::move(item));
    co_await std::move(writing);
    QCoro::Task<Platform::Clipboard::ClipboardItem> reading = clipboard->snapshot();
    const Platform::Clipboard::ClipboardItem back = co_await std::move(reading);
    const bool held = Platform::Clipboard::textOf(back) == bytes;
    co_return held;
}

void registerGrammarPolishOverlayServices(fdn::ServiceContainer& container)
{
    container.replace<GrammarPolishOverlayFactory>(grammarPolishOverlayFactoryKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<GrammarPolishOverlayFactory>(processPanelForms(c));
    });
    container.replace<GrammarPolishKit::GrammarPolishProviding>(grammarPolishProviderKey, [](fdn::ServiceContainer& c) {
        const std::shared_ptr<CurrentUserObservingService> users = c.resolve(currentUserObserverKey);
        using Client = GrammarPolishKit::GrammarPolishTransformClient;
        return Client::fromBuildConfiguration(
            [users]() { return users->fetchIdToken(); },
            Client::loggingObserver(fdn::Logger(QStringLiteral("com.vorela.ai-assistant.GrammarPolish")),
                                    "grammarPolishProvider"));
    });
    container.replace<GrammarPolishObservability>(grammarPolishObservabilityKey, [](fdn::ServiceContainer& c) {
        return std::make_shared<AppGrammarPolishObservabilityService>(c.resolve(appObservabilityKey));
    });
}

std::unique_ptr<ShortcutsKit::ContextualKeyMonitor> makeGrammarPolishEscapeMonitor(std::function<void()> onEscape)
{
    // Watched while the card shows: it must leave Escape to our own windows.
    return std::make_unique<ShortcutsKit::ContextualKeyMonitor>(ShortcutsKit::ContextualKey::escape, false,
                                                                std::move(onEscape));
}

std::unique_ptr<GrammarPolishController> makeGrammarPolishController(fdn::ServiceContainer& container)
{
    fdn::ServiceContainer* c = &container;
    GrammarPolishControllerServices s;
    s.provider = container.resolve(grammarPolishProviderKey);
    s.observability = container.resolve(grammarPolishObservabilityKey);
    const std::shared_ptr<AccessibilityKit::AccessibilityTrust> trust = container.resolve(accessibilityMonitorKey);
    s.analytics = container.resolve(grammarPolishAnalyticsKey);
    // The developer aid for a run: its log takes a copy of every analytics event, and the
    // variable's value, when there is one, names its transcript file.
    static GrammarPolishDebugHUDActivation debugActivation;
    if (qEnvironmentVariableIsSet("VORELA_GRAMMAR_POLISH_DEBUG_LOG"))
        debugActivation.setEnabled(true);
    if (debugActivation.isEnabled()) {
        const auto log = std::make_shared<GrammarPolishDebugLog>();
        s.analytics = std::make_shared<GrammarPolishDebugAnalyticsTee>(s.analytics, log);
        if (const QString transcript = qEnvironmentVariable("VORELA_GRAMMAR_POLISH_DEBUG_LOG"); !transcript.isEmpty())
            log->openTranscript(transcript);
    }
    s.overlay = container.resolve(grammarPolishOverlayFactoryKey);

    auto parts = std::make_shared<GrammarPolishDesktopParts>();
    parts->frontmost = std::make_shared<readaloud::WorkspaceFrontmostApplicationProvider>(
        Platform::makeSessionWorkspaceSystemReader());
    parts->space = Platform::makeX11DesktopSpaceWatch();
    parts->keyboard = Platform::Input::makeSessionKeyboardInput();
    // The accessibility module's one composition: the composition root is where it is taken.
    AccessibilityKit::AccessibilityKitComposition& ax = processAccessibilityComposition();
    // Typing asks afresh whether the field in front takes secrets, as the dictation's does. (The
    // provider, not the parts: the parts hold the writer.)
    auto frontmostPid = [frontmost = parts->frontmost]() -> std::optional<qint32> {
        const std::optional<readaloud::FrontmostApplication> front = frontmost->frontmostApplication();
        return front ? std::optional<qint32>(front->processIdentifier) : std::nullopt;
    };
    parts->keystrokes = std::make_shared<AccessibilityKit::AXKeystrokeWriter>(
        std::make_shared<AccessibilityKit::SystemKeyEventSink>(parts->keyboard),
        std::make_shared<AccessibilityKit::SystemHeldModifierProbe>(parts->keyboard),
        AccessibilityKit::frontmostFocusedSecureInput(ax.immediate(), std::move(frontmostPid)));
    parts->pointer = container.resolve(pointerMonitorKey);
    grammar_polish::GrammarPolishTargetServices target;
    target.access = std::make_shared<grammar_polish::LiveGrammarPolishElementAccess>(ax.immediate());
    target.desktop.frontmostApplication = [parts] { return frontmostOf(*parts); };
    target.desktop.runningApplication =
        [parts](qint32 pid) -> std::optional<grammar_polish::GrammarPolishRunningApplication> {
        if (const auto front = frontmostOf(*parts); front && front->processIdentifier == pid)
            return grammar_polish::GrammarPolishRunningApplication{front->bundleIdentifier};
        if (pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            return std::nullopt;
        return grammar_polish::GrammarPolishRunningApplication{};
    };
    target.desktop.activate = [parts](qint32 pid) { return parts->space->activateWindowOf(pid); };
    target.desktop.insertThroughWriter = [&ax](QString text) {
        return ax.dictationServices().insert(std::move(text), AccessibilityKit::AXWriteFallback::abortAndReport, true);
    };
    target.desktop.insertMarkupThroughWriter = [&ax](QString text, QString markup) {
        return ax.dictationServices().insertMarkup(std::move(text), std::move(markup),
                                                   AccessibilityKit::AXWriteFallback::abortAndReport);
    };
    target.desktop.copySelectionMarkup = [&ax] { return ax.dictationServices().copySelectionMarkup(); };
    target.desktop.copyAllMarkup = [&ax, parts]() -> QCoro::Task<std::optional<QString>> {
        // Keys reach the field in order: the copy takes what Ctrl+A selected.
        if (!co_await parts->keystrokes->pressKeys(AccessibilityKit::AXKeyCodes::a,
                                                   AccessibilityKit::AXKeyFlags::control, 1))
            co_return std::nullopt;
        co_return co_await ax.dictationServices().copySelectionMarkup();
    };
    target.desktop.typeText = [parts](QString text) { return parts->keystrokes->typeText(std::move(text)); };
    target.desktop.pressKey = [parts](quint16 key) { return parts->keystrokes->pressKey(key); };
    target.desktop.pressChord = [parts](quint16 key, quint64 flags, int times) {
        return parts->keystrokes->pressKeys(key, flags, times);
    };
    target.desktop.canTypeKeys = [parts] { return parts->keyboard->canType(); };
    target.desktop.ownBundleIdentifier = QCoreApplication::applicationName();
    target.desktop.isPointOverOwnWindow = [parts](QPointF point) {
        return parts->space->isPointOverOwnWindow(point.toPoint());
    };
    // Accessibility and Qt share the y-down desktop space here: nothing is flipped.
    target.desktop.primaryScreenHeight = [] { return 0.0; };
    s.targetResolver = std::make_shared<DefaultGrammarPolishTargetResolver>(std::move(target));
    s.observation = std::make_shared<CenterApplicationObservation>(ax);
    s.manualAccessibilityEnabler = [&ax, logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.GrammarPolish"))](
                                       qint32 pid, const std::optional<QString>& bundleId) {
        grammarPolishWakeManualAccessibility(ax.wake(), pid, bundleId, logger);
    };

    s.accessGranted = [trust] { return trust->accessGranted(); };
    s.trustUpdates = [trust] { return trust->trustUpdates(); };
    s.requestAccess = [trust] { trust->requestTrust(); };
    s.frontmostApplication = [parts] { return frontmostOf(*parts); };
    s.bundleIdentifierOf = [parts](qint32 pid) -> std::optional<QString> {
        if (const auto front = frontmostOf(*parts); front && front->processIdentifier == pid)
            return front->bundleIdentifier;
        return std::nullopt;
    };
    s.ownBundleIdentifier = QCoreApplication::applicationName();
    s.screens = systemScreens;
    s.pointer = parts->pointer.get();
    s.makeEscapeMonitor = makeGrammarPolishEscapeMonitor;
    s.makeDisabledToastPanel = [forms = processPanelForms(container)] {
        return std::make_unique<DictationFlow::PillToastPanel>(forms, QStringLiteral("grammar.polish.disabledToast"),
                                                               QStringLiteral("Undo"), QStringLiteral("Dismiss"));
    };
    // The same reader that names the application in front announces its changes: the root
    // window's on X11, the accessibility bus's window activations on Wayland, where the desktop
    // space's watch has no display to hear.
    s.observeApplicationActivation = [parts](std::function<void(std::optional<qint32>)> handler) {
        return parts->frontmost->observeChanges([parts, handler] {
            const auto front = frontmostOf(*parts);
            handler(front ? std::optional<qint32>(front->processIdentifier) : std::nullopt);
        });
    };
    s.observeScreenLayout = [](std::function<void()> handler) {
        auto* context = new QObject;
        auto follow = [context, handler](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, context, handler);
            QObject::connect(screen, &QScreen::availableGeometryChanged, context, handler);
        };
        for (QScreen* screen : QGuiApplication::screens())
            follow(screen);
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context, [follow, handler](QScreen* screen) {
            follow(screen);
            handler();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, context, handler);
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context, handler);
        return fdn::Subscription([context] { delete context; });
    };
    // On X11 the instruction field's keys go back to the window that had them; a Wayland
    // compositor gives them back itself.
    if (Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::x11)
        s.keyboardHolderWindow = [] { return WId(Platform::activeWindow().value_or(0)); };
    s.copyToClipboard = [](QString text) { return copyPolishText(processSessionClipboard(), std::move(text)); };
    s.showGrammarPolishPage = [c] { c->resolve(mainShellCoordinatorKey)->show(AppRoute::grammarPolish); };
    auto dictation = [c] { return c->resolve(currentUserObserverKey)->preferencesInteractor()->dictation(); };
    s.polishEnabledValues = [dictation] { return dictation()->polishEnabled->stream(); };
    s.polishPausedUntilValues = [dictation] { return dictation()->polishPausedUntil->stream(); };
    s.showOnHoverValues = [dictation] { return dictation()->polishShowOnHover->stream(); };
    s.setPolishEnabledSetting = [dictation](bool value) -> QCoro::Task<void> {
        QCoro::Task<bool> writing = dictation()->polishEnabled->update(value);
        co_await std::move(writing);
    };
    s.setPolishPausedUntilSetting = [dictation](QDateTime value) -> QCoro::Task<void> {
        QCoro::Task<bool> writing = dictation()->polishPausedUntil->update(value);
        co_await std::move(writing);
    };
    s.makeRemoteGate = [c] { return c->resolve(grammarPolishRemoteGateKey); };
    s.isPrefetchRemoteEnabled = [c] {
        return c->resolve(remoteFeaturesKey)->value(RemoteFeatures::grammarPolishPrefetchEnabled);
    };
    s.makeAuthGate = [c] {
        return std::make_shared<GrammarPolishAuthGate>([c] { return c->resolve(currentUserObserverKey); });
    };
    // The signed-in user decides; without one nothing is sampled.
    s.railAnalyticsSampleProvider = [c] {
        const AuthenticationModule::UserPtr user = c->resolve(currentUserObserverKey)->currentUser();
        return railAnalyticsSample(user ? user->uid() : QString());
    };
    s.reduceMotion = [appearance = container.resolve(VRLDesignKit::appearanceKey)] {
        return appearance->reduceMotion();
    };
    const std::shared_ptr<fdn::UserDefaults> defaults = container.resolve(fdn::standardDefaultsKey);
    s.getHasShownPolishBefore = [defaults] {
        return defaults->boolValue(QStringLiteral("grammarPolish.hasShownPolishBefore"));
    };
    s.setHasShownPolishBefore = [defaults] {
        defaults->set(QStringLiteral("grammarPolish.hasShownPolishBefore"), true);
    };
    // The desktop pieces live as long as the services that hold them.
    return std::make_unique<GrammarPolishController>(std::move(s));
}

std::shared_ptr<AppIntegration> makeGrammarPolishIntegration(fdn::ServiceContainer& services)
{
    return std::make_shared<GrammarPolishIntegration>([&services] { return makeGrammarPolishController(services); });
}

} // namespace vorela
