#include "Composition/onboarding_permissions_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Composition/shortcut_registrations.h"

#include "PermissionAssistant/permission_assistant.h"
#include "Screenshot/screenshot_permission.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AccessibilityKit/accessibility_trust_probes.h"
#include "AudioRecordingKit/audio_device_manager.h"
#include "ShortcutsKit/event_tap_manager.h"

#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/AudioInput/audio_input.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Workspace/desktop_application_launcher.h"
#include "Platform/Workspace/workspace_notifications.h"

#include "Foundation/log.h"
#include "Foundation/serial_queue.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults_key.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace OnboardingFlow;

constexpr auto busCallTimeout = 250ms;
constexpr auto microphoneOpenTimeout = 500ms;

// The capability: the bus answers with IsEnabled on (the trust probe) and keyboard taps can be
// made where the desktop offers them; the read: the registry root lists its children. Both on the
// bus's thread.
class DesktopCapabilityProbes final : public AccessibilityCapabilityProbing
{
public:
    DesktopCapabilityProbes(std::shared_ptr<Platform::Accessibility::AccessibilityBus> bus,
                            std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard)
        : m_bus(std::move(bus))
        , m_keyboard(std::move(keyboard))
        , m_queue(std::make_shared<AccessibilityKit::TrustProbeQueue>(m_bus->executor()))
    {
    }

    QCoro::Task<bool> verifyCapability() override
    {
        auto bus = m_bus;
        auto queue = m_queue;
        auto keyboard = m_keyboard;
        const AccessibilityKit::AccessibilityCapabilityReading reading = co_await queue->probeOffMain(
            [bus] { return AccessibilityKit::readBusCapability(*bus); });
        if (reading != AccessibilityKit::AccessibilityCapabilityReading::granted || !keyboard)
            co_return false;
        // A desktop that gives applications no global shortcuts never lets taps be made, whatever
        // the user grants: its user binds the commands instead, and the bus alone is the capability.
        co_return ShortcutsKit::EventTapCapability::canCreateEventTap(*keyboard)
            || !keyboard->unavailableReason().empty();
    }

    QCoro::Task<bool> verifyReadCapability() override
    {
        auto bus = m_bus;
        const auto handle = fdn::spawn(bus->executor(), [bus]() -> QCoro::Task<bool> {
            const auto children = co_await bus->copyAttributeValue(bus->systemWideElement(),
                                                                   QStringLiteral("AXChildren"), busCallTimeout);
            co_return children.ok();
        });
        const bool readable = co_await handle.value();
        co_return readable;
    }

private:
    std::shared_ptr<Platform::Accessibility::AccessibilityBus> m_bus;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> m_keyboard;
    std::shared_ptr<AccessibilityKit::TrustProbeQueue> m_queue;
};

// An X11 session lets us read the screen without asking anybody; there is no panel for it.
class SessionScreenRecording final : public OnboardingScreenRecordingPermission
{
public:
    explicit SessionScreenRecording(std::shared_ptr<screenshot::ScreenshotPermitting> permission)
        : m_permission(std::move(permission))
    {
    }
    bool isGranted() const override { return m_permission->isScreenCaptureAllowed(); }
    bool request() override { return m_permission->isScreenCaptureAllowed(); }
    void openSystemSettings() override {}

private:
    std::shared_ptr<screenshot::ScreenshotPermitting> m_permission;
};

// The onboarding window to the front; focus changes from the desktop's notices.
class OnboardingWindowActivation final : public OnboardingApplicationActivation
{
public:
    void activate() override
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() == u"onboardingWindow" && window->isVisible()) {
                window->raise();
                window->requestActivate();
            }
        }
    }
    fdn::Subscription observeDidBecomeActive(std::function<void()> handler) override
    {
        return m_notifications->observe(Platform::WorkspaceNotification::applicationDidBecomeActive,
                                        std::move(handler));
    }
    fdn::Subscription observeDidResignActive(std::function<void()> handler) override
    {
        return m_notifications->observe(Platform::WorkspaceNotification::applicationDidResignActive,
                                        std::move(handler));
    }

private:
    std::shared_ptr<Platform::WorkspaceNotifications> m_notifications = Platform::systemWorkspaceNotifications();
};

} // namespace

// Accessibility.

GuidedAccessibilityRequest::GuidedAccessibilityRequest(std::shared_ptr<PermissionPresenting> presenter,
                                                       std::shared_ptr<AccessibilityKit::AccessibilityTrust> trust,
                                                       fdn::Clock& clock)
    : m_presenter(std::move(presenter))
    , m_trust(std::move(trust))
    , m_clock(clock)
{
}

void GuidedAccessibilityRequest::presentAccessibilityRequest(std::optional<QRectF>, const QString& source)
{
    if (m_trust->accessGranted())
        return;
    // Allow Access is the user's yes: the switch goes on now, and the guide shows only when it
    // stays off (no accessibility bus to ask, a desktop that refuses).
    m_trust->requestTrust();
    const std::weak_ptr<GuidedAccessibilityRequest> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    m_guideUnlessOn = fdn::spawn(fdn::mainExecutor(), [weak, clock, source](std::stop_token stop) -> QCoro::Task<void> {
        co_await clock->sleepContinuous(switchWait, stop);
        const auto self = weak.lock();
        if (stop.stop_requested() || !self)
            co_return;
        self->m_trust->recheck();
        if (!self->m_trust->accessGranted())
            self->m_presenter->present(vorela::PermissionType::accessibility, source);
    });
}

// Microphone.

struct SoundServerMicrophoneAccess::Core
{
    std::shared_ptr<Platform::AudioInput> listing;
    std::shared_ptr<Platform::AudioInput> checking;
    std::shared_ptr<fdn::SerialQueue> queue = std::make_shared<fdn::SerialQueue>(
        QStringLiteral("com.vorela.onboarding.microphone"));
    std::unique_ptr<Platform::AudioInputSubscription> subscription;
    std::atomic<bool> hasSource{false};
    std::atomic<bool> refreshQueued{false};
    // Main thread: the server refused a stream on a source that was there.
    bool refused = false;
    fdn::Logger logger{QStringLiteral("OnboardingPermissions")};

    // On the queue.
    std::optional<std::uint32_t> captureSource()
    {
        try {
            const std::vector<Platform::AudioSourceInfo> sources = listing->sources();
            const std::uint32_t preferred = listing->defaultSourceIndex();
            std::optional<std::uint32_t> first;
            for (const Platform::AudioSourceInfo& source : sources) {
                if (!Platform::isMicrophone(source))
                    continue;
                if (source.index == preferred)
                    return source.index;
                if (!first)
                    first = source.index;
            }
            return first;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    void refresh() { hasSource = captureSource().has_value(); }

    bool openCheck()
    {
        const std::optional<std::uint32_t> source = captureSource();
        hasSource = source.has_value();
        if (!source)
            return false;
        try {
            Platform::AudioCaptureRequest request;
            request.sourceIndex = *source;
            // Nothing is kept: the stream closes as soon as the server has started it.
            auto stream = checking->openCapture(request,
                                                {[](const std::int16_t*, std::size_t) {}, [](std::int32_t) {}});
            return stream != nullptr;
        } catch (const std::exception& error) {
            logger.notice(QStringLiteral("Microphone check: the sound server refused a record stream: %1")
                              .arg(QString::fromUtf8(error.what())));
            return false;
        }
    }
};

SoundServerMicrophoneAccess::SoundServerMicrophoneAccess(std::shared_ptr<Platform::AudioInput> listing,
                                                         std::shared_ptr<Platform::AudioInput> checking)
    : m_core(std::make_shared<Core>())
{
    m_core->listing = std::move(listing);
    m_core->checking = std::move(checking);
    std::weak_ptr<Core> weak = m_core;
    m_core->queue->async([weak] {
        const auto core = weak.lock();
        if (!core)
            return;
        core->refresh();
        const std::shared_ptr<fdn::Executor> executor(core->queue, &core->queue->executor());
        core->subscription = core->listing->subscribe(executor, [weak](const Platform::AudioInputEvent&) {
            if (const auto alive = weak.lock())
                alive->refresh();
        });
    });
}

SoundServerMicrophoneAccess::~SoundServerMicrophoneAccess()
{
    const auto core = m_core;
    core->queue->sync([core] { core->subscription.reset(); });
}

PermissionAuthorization SoundServerMicrophoneAccess::authorization() const
{
    // Each read also asks for a fresh list, so the answer is at most one read behind even when
    // the server's events are lost (a restarted server, a dropped subscription).
    if (!m_core->refreshQueued.exchange(true)) {
        std::weak_ptr<Core> weak = m_core;
        m_core->queue->async([weak] {
            if (const auto core = weak.lock()) {
                core->refreshQueued = false;
                core->refresh();
            }
        });
    }
    return m_core->hasSource && !m_core->refused ? PermissionAuthorization::authorized
                                                 : PermissionAuthorization::denied;
}

QCoro::Task<bool> SoundServerMicrophoneAccess::requestAccess()
{
    const auto core = m_core;
    const auto handle = fdn::spawn(core->queue->executor(),
                                   [core]() -> QCoro::Task<bool> { co_return core->openCheck(); });
    const bool open = co_await handle.value();
    core->refused = !open && core->hasSource;
    co_return open;
}

void SoundServerMicrophoneAccess::recheck()
{
    std::weak_ptr<Core> weak = m_core;
    fdn::spawn(m_core->queue->executor(), [weak]() -> QCoro::Task<void> {
        const auto core = weak.lock();
        if (!core)
            co_return;
        const bool open = core->openCheck();
        const bool present = core->hasSource;
        fdn::mainExecutor().post([weak, open, present] {
            if (const auto alive = weak.lock())
                alive->refused = !open && present;
        });
    });
}

void SoundServerMicrophoneAccess::sync()
{
    m_core->queue->sync([] {});
}

// Speech recognition.

InstalledSpeechModel::InstalledSpeechModel(Platform::SpeechRecognition::PocketSphinxModel model)
    : m_model(std::move(model))
{
}

PermissionAuthorization InstalledSpeechModel::authorization() const
{
    // Not something a switch can turn on: a missing model is installed, not allowed.
    return m_model.missingPart().isEmpty() ? PermissionAuthorization::authorized : PermissionAuthorization::restricted;
}

// Panels.

QStringList DesktopPrivacySettings::desktopIds(OnboardingFlow::PrivacyPane pane)
{
    switch (pane) {
    case OnboardingFlow::PrivacyPane::accessibility:
        return vorela::SystemPrivacySettings::desktopIds(vorela::PrivacyPane::accessibility);
    case OnboardingFlow::PrivacyPane::microphone:
        return vorela::SystemPrivacySettings::desktopIds(vorela::PrivacyPane::microphone);
    case OnboardingFlow::PrivacyPane::screenRecording:
        return vorela::SystemPrivacySettings::desktopIds(vorela::PrivacyPane::screenRecording);
    case OnboardingFlow::PrivacyPane::speechRecognition:
        return vorela::SystemPrivacySettings::desktopIds(vorela::PrivacyPane::speechRecognition);
    }
    return {};
}

bool DesktopPrivacySettings::canOpen(OnboardingFlow::PrivacyPane pane) const
{
    return Platform::firstInstalledDesktopApplication(desktopIds(pane)).has_value();
}

bool DesktopPrivacySettings::open(OnboardingFlow::PrivacyPane pane)
{
    return Platform::launchFirstInstalledDesktopApplication(desktopIds(pane)).has_value();
}

OnboardingPermissionsServices makeOnboardingPermissionsServices(fdn::ServiceContainer& services)
{
    OnboardingPermissionsServices out;
    fdn::UserDefaults& defaults = *services.resolve(fdn::standardDefaultsKey);
    out.verificationMarker = std::make_shared<OnboardingFlow::UserDefaultsAccessibilityVerificationMarker>(defaults);
    out.screenRecordingResultMarker = std::make_shared<OnboardingFlow::UserDefaultsScreenRecordingResultMarker>(
        defaults);
    out.screenRecording = std::make_shared<SessionScreenRecording>(
        services.resolve(screenshot::screenshotPermissionKey));
    out.capabilityProbes = std::make_shared<DesktopCapabilityProbes>(processAccessibilityAccess().sharedBus(),
                                                                     services.resolve(keyboardLayerKey));
    Platform::PulseAudioInputOptions checking;
    checking.timeout = microphoneOpenTimeout;
    checking.applicationName = QStringLiteral("com.vorela.MicrophoneCheck");
    out.microphone = std::make_shared<SoundServerMicrophoneAccess>(AudioRecordingKit::systemAudioInput(),
                                                                   Platform::makePulseAudioInput(checking));
    out.permissionPresenter = std::make_shared<GuidedAccessibilityRequest>(
        services.resolve(permissionPresenterKey), services.resolve(accessibilityMonitorKey), fdn::defaultClock());
    out.privacySettings = std::make_shared<DesktopPrivacySettings>();
    out.speechRecognition = std::make_shared<InstalledSpeechModel>(
        Platform::SpeechRecognition::PocketSphinxModel::installedUsEnglish());
    out.activation = std::make_shared<OnboardingWindowActivation>();
    return out.withDefaults();
}

} // namespace vorela
