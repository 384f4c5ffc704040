#pragma once
// What became of each microphone warning beside the pill (shown, dismissed, its action chosen,
// another microphone saved after it, cleared by itself), each reported once to product analytics
// and once to telemetry, both described by one context. Main thread.

#include "AudioRecordingKit/audio_input_device.h"
#include "DictationFlow/dictation_analytics_events.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "DictationFlow/dictation_state_types.h"
#include "Telemetry/analytics_value.h"
#include "Telemetry/telemetry_event.h"

#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;
class AppObservability;

// "clamshell_mode_built_in_microphone", "muted_input_device", ...
QString microphoneWarningEventName(DictationFlow::DictationMicrophoneWarning warning);

enum class DictationMicrophoneWarningAction { selectMicrophone, grantPermission, openSoundInputSettings };
QString rawValue(DictationMicrophoneWarningAction action);
// The one action the card of a warning offers.
DictationMicrophoneWarningAction microphoneWarningAction(DictationFlow::DictationMicrophoneWarning warning);

enum class DictationMicrophoneWarningClearReason { recovered, replaced };
QString rawValue(DictationMicrophoneWarningClearReason reason);

struct DictationMicrophoneWarningEventContext
{
    DictationFlow::DictationMicrophoneWarning warning = DictationFlow::DictationMicrophoneWarning::mutedInputDevice;
    DictationFlow::DictationActivationMode activationMode = DictationFlow::DictationActivationMode::hold;
    // The stored mode, never a temporary override.
    DictationFlow::DictationPillMode pillMode = DictationFlow::DictationPillMode::showAlways;
    std::optional<AudioRecordingKit::AudioInputDevice> selectedDevice;
    bool isInputDeviceSilenced = false;
    // No microphone configured.
    bool isAutomaticSelection = false;
    bool isClamshellActive = false;
    std::optional<QUuid> sessionId;
};

// "unavailable", "internal_built_in", "external_built_in", "external", "aggregate", "virtual",
// "unknown" or "unavailable_explicit".
QString microphoneWarningInputDeviceKind(const DictationMicrophoneWarningEventContext& context);
// The text properties every event carries, in the analytics' key set.
std::map<QString, QString> microphoneWarningAnalyticsProperties(const DictationMicrophoneWarningEventContext& context);
TelemetryAttributes microphoneWarningTelemetryAttributes(const DictationMicrophoneWarningEventContext& context);

class DictationMicrophoneWarningEventTracker
{
public:
    DictationMicrophoneWarningEventTracker(std::shared_ptr<AnalyticsService> analyticsService,
                                           std::shared_ptr<AppObservability> observability);

    void trackShown(const DictationMicrophoneWarningEventContext& context) const;
    void trackDismissed(const DictationMicrophoneWarningEventContext& context) const;
    void trackActionSelected(DictationMicrophoneWarningAction action,
                             const DictationMicrophoneWarningEventContext& context) const;
    void trackMicrophoneSelectionChanged(const DictationMicrophoneWarningEventContext& context) const;
    void trackCleared(DictationMicrophoneWarningClearReason reason,
                      const DictationMicrophoneWarningEventContext& context) const;

private:
    struct Added
    {
        std::map<QString, QString> analytics;
        TelemetryAttributes telemetry;
    };
    void send(DictationFlow::DictationAnalyticEvent event, const char* telemetryName, TelemetrySeverity severity,
              const DictationMicrophoneWarningEventContext& context, const Added& added) const;

    std::shared_ptr<AnalyticsService> m_analyticsService;
    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela
