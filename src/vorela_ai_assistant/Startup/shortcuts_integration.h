#pragma once

// Keeps the shortcut processor (and the punctuation nudge) running exactly while the sign-in and
// onboarding gate is open, restarts it when accessibility trust or the microphone is granted,
// stops it when trust is revoked, and lets the processor's suspicion of lost trust ask the trust
// monitor to probe again.

#include "Startup/app_integration.h"

#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace AccessibilityKit {
class AccessibilityTrust;
}
namespace AudioRecordingKit {
class AudioRecorder;
}

namespace vorela {

class ShortcutsProcessorType;

// Main thread.
class ShortcutsIntegration final : public AppIntegration, public std::enable_shared_from_this<ShortcutsIntegration>
{
public:
    // `gateStream` makes a new stream of the gate's state, the current state first.
    ShortcutsIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                         std::shared_ptr<ShortcutsProcessorType> processor,
                         std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibilityMonitor,
                         std::shared_ptr<fdn::LogHandler> logHandler = nullptr,
                         std::shared_ptr<AudioRecordingKit::AudioRecorder> microphone = nullptr,
                         std::function<void(bool observing)> setPunctuationNudgeObserving = {});
    ~ShortcutsIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    // Ends once the gate's first opening has armed the shortcuts, or its first state is closed
    // (nothing to arm), or at termination.
    QCoro::Task<void> untilLaunchReady() override;
    void willTerminate() override;

    bool isRunning() const { return m_isRunning; }

private:
    void onGateChange(bool isOpen);
    void startServices();
    void stopServices();
    void startAccessibilityPermissionObserver();
    void startMicrophonePermissionObserver();

    fdn::Logger m_logger;
    std::function<fdn::AsyncStream<bool>()> m_gateStream;
    std::shared_ptr<ShortcutsProcessorType> m_processor;
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> m_accessibilityMonitor;
    fdn::TaskHandle<void> m_gateSubscriptionTask;
    std::shared_ptr<AudioRecordingKit::AudioRecorder> m_microphone;
    std::function<void(bool)> m_setPunctuationNudgeObserving;
    fdn::TaskHandle<void> m_accessibilityPermissionObserverTask;
    fdn::TaskHandle<void> m_microphonePermissionObserverTask;
    bool m_isRunning = false;
    fdn::OneShot<bool> m_launchReady;
};

} // namespace vorela
