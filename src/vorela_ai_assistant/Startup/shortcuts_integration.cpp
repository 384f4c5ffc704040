#include "Startup/shortcuts_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Shortcuts/shortcuts_processor.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AudioRecordingKit/audio_recorder.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/actor.h"
#include "Foundation/executor.h"

namespace vorela {

namespace {

fdn::Logger makeLogger(std::shared_ptr<fdn::LogHandler> handler)
{
    const QString label = LoggingSupport::LogLabel::qualified(QStringLiteral("ShortcutsIntegration"));
    return handler ? fdn::Logger(label, std::move(handler)) : fdn::Logger(label);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ShortcutsIntegration::ShortcutsIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                                           std::shared_ptr<ShortcutsProcessorType> processor,
                                           std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibilityMonitor,
                                           std::shared_ptr<fdn::LogHandler> logHandler,
                                           std::shared_ptr<AudioRecordingKit::AudioRecorder> microphone,
                                           std::function<void(bool)> setPunctuationNudgeObserving)
    : m_logger(makeLogger(std::move(logHandler)))
    , m_gateStream(std::move(gateStream))
    , m_processor(std::move(processor))
    , m_accessibilityMonitor(std::move(accessibilityMonitor))
    , m_microphone(std::move(microphone))
    , m_setPunctuationNudgeObserving(std::move(setPunctuationNudgeObserving))
{
}

ShortcutsIntegration::~ShortcutsIntegration()
{
    m_gateSubscriptionTask.cancel();
    m_accessibilityPermissionObserverTask.cancel();
    m_microphonePermissionObserverTask.cancel();
}

QCoro::Task<void> ShortcutsIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<ShortcutsIntegration> weak = weak_from_this();
    auto onChange = [weak](bool isOpen) {
        if (auto self = weak.lock())
            self->onGateChange(isOpen);
    };
    auto follow = [stream = m_gateStream(), onChange](std::stop_token token) mutable -> QCoro::Task<void> {
        co_await observeLifecycleGate(std::move(stream), onChange, std::move(token));
    };
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = fdn::spawn(fdn::mainExecutor(), std::move(follow));
    co_return;
}

QCoro::Task<void> ShortcutsIntegration::untilLaunchReady()
{
    co_await m_launchReady.wait();
}

void ShortcutsIntegration::willTerminate()
{
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = {};
    stopServices();
    m_launchReady.resolve(false);
}

void ShortcutsIntegration::onGateChange(bool isOpen)
{
    if (isOpen && !m_isRunning)
        startServices();
    else if (!isOpen && m_isRunning)
        stopServices();
    // Signed out or not onboarded: no shortcut is to work yet.
    if (!isOpen)
        m_launchReady.resolve(false);
}

void ShortcutsIntegration::startServices()
{
    m_logger.info("startServices()");
    m_isRunning = true;
    std::weak_ptr<ShortcutsIntegration> weak = weak_from_this();
    m_processor->setOnArmed([weak] {
        if (auto self = weak.lock())
            self->m_launchReady.resolve(true);
    });
    m_processor->start();
    if (m_setPunctuationNudgeObserving)
        m_setPunctuationNudgeObserving(true);
    startAccessibilityPermissionObserver();
    startMicrophonePermissionObserver();
    m_processor->setOnSuspectedTrustLoss([weak] {
        if (auto self = weak.lock())
            self->m_accessibilityMonitor->noteSuspectedRevocation();
    });
}

void ShortcutsIntegration::stopServices()
{
    m_logger.info("stopServices()");
    m_isRunning = false;
    m_processor->stop();
    if (m_setPunctuationNudgeObserving)
        m_setPunctuationNudgeObserving(false);
    m_accessibilityPermissionObserverTask.cancel();
    m_accessibilityPermissionObserverTask = {};
    m_microphonePermissionObserverTask.cancel();
    m_microphonePermissionObserverTask = {};
    m_processor->setOnSuspectedTrustLoss({});
    m_processor->setOnArmed({});
}

void ShortcutsIntegration::startAccessibilityPermissionObserver()
{
    m_accessibilityPermissionObserverTask.cancel();
    std::weak_ptr<ShortcutsIntegration> weak = weak_from_this();
    auto observe = [weak](std::stop_token token) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        bool wasGranted = self->m_accessibilityMonitor->accessGranted();
        self->m_logger.info(
            QString(QStringLiteral("accessibilityObserver: initial wasGranted=") + boolText(wasGranted)));
        fdn::AsyncStream<bool> updates = self->m_accessibilityMonitor->trustUpdates();
        while (auto granted = co_await updates.next(token)) {
            if (token.stop_requested())
                co_return;
            self->m_logger.info(QString(QStringLiteral("accessibilityObserver: granted=") + boolText(*granted)
                                        + QStringLiteral(" wasGranted=") + boolText(wasGranted)));
            if (*granted && !wasGranted) {
                self->m_logger.info("accessibilityObserver: permission granted - restarting processor");
                self->m_processor->stop();
                self->m_processor->start();
            } else if (!*granted && wasGranted) {
                self->m_logger.info("accessibilityObserver: permission revoked - stopping processor");
                self->m_processor->stop();
            }
            wasGranted = *granted;
        }
    };
    m_accessibilityPermissionObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(observe));
}

// A microphone taken away only logs: shortcuts other than dictation's still work.
void ShortcutsIntegration::startMicrophonePermissionObserver()
{
    m_microphonePermissionObserverTask.cancel();
    if (!m_microphone)
        return;
    std::weak_ptr<ShortcutsIntegration> weak = weak_from_this();
    auto observe = [weak](std::stop_token token) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        using AudioRecordingKit::MicrophonePermissionStatus;
        const MicrophonePermissionStatus initial = co_await self->m_microphone->permissionStatus();
        if (token.stop_requested())
            co_return;
        bool wasGranted = initial == MicrophonePermissionStatus::granted;
        self->m_logger.info(QString(QStringLiteral("microphoneObserver: initial wasGranted=") + boolText(wasGranted)));
        fdn::AsyncStream<MicrophonePermissionStatus> updates = self->m_microphone->permissionStream();
        while (auto status = co_await updates.next(token)) {
            if (token.stop_requested())
                co_return;
            const bool granted = *status == MicrophonePermissionStatus::granted;
            self->m_logger.info(QString(QStringLiteral("microphoneObserver: granted=") + boolText(granted)
                                        + QStringLiteral(" wasGranted=") + boolText(wasGranted)));
            if (granted && !wasGranted) {
                self->m_logger.info("microphoneObserver: permission granted - restarting processor");
                self->m_processor->stop();
                self->m_processor->start();
            }
            wasGranted = granted;
        }
    };
    m_microphonePermissionObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(observe));
}

} // namespace vorela
