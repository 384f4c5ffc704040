#include "Dictation/PillPeriphery/microphone_warning_events.h"

#include "Analytics/analytics_service.h"
#include "Dictation/Session/Orchestrator/dictation_input_devices.h"
#include "Telemetry/Service/observability.h"

namespace vorela {

using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationAnalyticEvent;
using DictationFlow::DictationMicrophoneWarning;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString captureModeText(DictationFlow::DictationActivationMode mode)
{
    return mode == DictationFlow::DictationActivationMode::handsFree ? QStringLiteral("hands_free")
                                                                     : QStringLiteral("hold_to_dictate");
}

bool isClamshellInternalMicActive(const DictationMicrophoneWarningEventContext& context)
{
    return context.isClamshellActive && context.selectedDevice && context.selectedDevice->isInternalMicrophone();
}

} // namespace

QString microphoneWarningEventName(DictationMicrophoneWarning warning)
{
    switch (warning) {
    case DictationMicrophoneWarning::clamshellModeBuiltInMicrophone:
        return QStringLiteral("clamshell_mode_built_in_microphone");
    case DictationMicrophoneWarning::mutedInputDevice:
        return QStringLiteral("muted_input_device");
    case DictationMicrophoneWarning::savedMicrophoneUnavailable:
        return QStringLiteral("saved_microphone_unavailable");
    case DictationMicrophoneWarning::microphonePermissionDenied:
        return QStringLiteral("microphone_permission_denied");
    case DictationMicrophoneWarning::noInputDeviceAvailable:
        break;
    }
    return QStringLiteral("no_input_device_available");
}

QString rawValue(DictationMicrophoneWarningAction action)
{
    switch (action) {
    case DictationMicrophoneWarningAction::selectMicrophone:
        return QStringLiteral("select_microphone");
    case DictationMicrophoneWarningAction::grantPermission:
        return QStringLiteral("grant_permission");
    case DictationMicrophoneWarningAction::openSoundInputSettings:
        break;
    }
    return QStringLiteral("open_sound_input_settings");
}

DictationMicrophoneWarningAction microphoneWarningAction(DictationMicrophoneWarning warning)
{
    switch (warning) {
    case DictationMicrophoneWarning::microphonePermissionDenied:
        return DictationMicrophoneWarningAction::grantPermission;
    case DictationMicrophoneWarning::noInputDeviceAvailable:
        return DictationMicrophoneWarningAction::openSoundInputSettings;
    case DictationMicrophoneWarning::clamshellModeBuiltInMicrophone:
    case DictationMicrophoneWarning::mutedInputDevice:
    case DictationMicrophoneWarning::savedMicrophoneUnavailable:
        break;
    }
    return DictationMicrophoneWarningAction::selectMicrophone;
}

QString rawValue(DictationMicrophoneWarningClearReason reason)
{
    return reason == DictationMicrophoneWarningClearReason::recovered ? QStringLiteral("recovered")
                                                                      : QStringLiteral("replaced");
}

QString microphoneWarningInputDeviceKind(const DictationMicrophoneWarningEventContext& context)
{
    if (context.warning == DictationMicrophoneWarning::noInputDeviceAvailable)
        return QStringLiteral("unavailable");
    if (!context.selectedDevice)
        return context.isAutomaticSelection ? QStringLiteral("unknown") : QStringLiteral("unavailable_explicit");
    const AudioRecordingKit::AudioInputDevice& device = *context.selectedDevice;
    switch (device.deviceType) {
    case AudioInputDeviceType::builtIn:
        return device.isInternalMicrophone() ? QStringLiteral("internal_built_in")
                                             : QStringLiteral("external_built_in");
    case AudioInputDeviceType::bluetoothHFP:
    case AudioInputDeviceType::bluetoothA2DP:
    case AudioInputDeviceType::usb:
    case AudioInputDeviceType::wired:
    case AudioInputDeviceType::continuityCapture:
        return QStringLiteral("external");
    case AudioInputDeviceType::aggregate:
        return QStringLiteral("aggregate");
    case AudioInputDeviceType::virtualDevice:
        return QStringLiteral("virtual");
    case AudioInputDeviceType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::map<QString, QString> microphoneWarningAnalyticsProperties(const DictationMicrophoneWarningEventContext& context)
{
    std::map<QString, QString> properties{
        {QStringLiteral("warning_type"), microphoneWarningEventName(context.warning)},
        {QStringLiteral("surface"), QStringLiteral("pill_adjacent")},
        {QStringLiteral("visual_version"), QStringLiteral("banner_card_v1")},
        {QStringLiteral("capture_mode"), captureModeText(context.activationMode)},
        {QStringLiteral("pill_mode"), DictationFlow::rawValue(context.pillMode)},
        {QStringLiteral("microphone_selection_mode"),
         context.isAutomaticSelection ? QStringLiteral("automatic") : QStringLiteral("explicit")},
        {QStringLiteral("input_device_kind"), microphoneWarningInputDeviceKind(context)},
        {QStringLiteral("clamshell_active"), boolText(context.isClamshellActive)},
        {QStringLiteral("clamshell_internal_mic_active"), boolText(isClamshellInternalMicActive(context))},
        {QStringLiteral("input_device_silenced"), boolText(context.isInputDeviceSilenced)},
    };
    if (context.sessionId)
        properties.emplace(QStringLiteral("dictation_session_id"),
                           context.sessionId->toString(QUuid::WithoutBraces).toUpper());
    return properties;
}

TelemetryAttributes microphoneWarningTelemetryAttributes(const DictationMicrophoneWarningEventContext& context)
{
    TelemetryAttributes attributes{
        {"dictation.mode", captureModeText(context.activationMode)},
        {"dictation.microphone_warning.type", microphoneWarningEventName(context.warning)},
        {"dictation.microphone_warning.surface", "pill_adjacent"},
        {"dictation.microphone_warning.visual_version", "banner_card_v1"},
        {"dictation.pill_mode", DictationFlow::rawValue(context.pillMode)},
        {"dictation.microphone_selection_mode", context.isAutomaticSelection ? "automatic" : "explicit"},
        {"dictation.input_device_kind", microphoneWarningInputDeviceKind(context)},
        {"dictation.clamshell_active", context.isClamshellActive},
        {"dictation.microphone_warning.clamshell_internal_mic_active", isClamshellInternalMicActive(context)},
        {"dictation.microphone_warning.input_device_silenced", context.isInputDeviceSilenced},
    };
    if (context.selectedDevice)
        for (auto& [key, value] : inputDeviceTelemetryAttributes(*context.selectedDevice))
            attributes.insert_or_assign(key, value);
    return attributes;
}

DictationMicrophoneWarningEventTracker::DictationMicrophoneWarningEventTracker(
    std::shared_ptr<AnalyticsService> analyticsService, std::shared_ptr<AppObservability> observability)
    : m_analyticsService(std::move(analyticsService))
    , m_observability(std::move(observability))
{
}

void DictationMicrophoneWarningEventTracker::trackShown(const DictationMicrophoneWarningEventContext& context) const
{
    send(DictationAnalyticEvent::dictation_microphone_warning_shown, "dictation.microphone_warning.shown",
         TelemetrySeverity::warning, context, {});
}

void DictationMicrophoneWarningEventTracker::trackDismissed(const DictationMicrophoneWarningEventContext& context) const
{
    send(DictationAnalyticEvent::dictation_microphone_warning_dismissed, "dictation.microphone_warning.dismissed",
         TelemetrySeverity::info, context,
         {{{QStringLiteral("action"), QStringLiteral("dismiss")}},
          {{"dictation.microphone_warning.action", "dismiss"}}});
}

void DictationMicrophoneWarningEventTracker::trackActionSelected(
    DictationMicrophoneWarningAction action, const DictationMicrophoneWarningEventContext& context) const
{
    const QString value = rawValue(action);
    send(DictationAnalyticEvent::dictation_microphone_warning_action_selected,
         "dictation.microphone_warning.action_selected", TelemetrySeverity::info, context,
         {{{QStringLiteral("action"), value}}, {{"dictation.microphone_warning.action", value}}});
}

void DictationMicrophoneWarningEventTracker::trackMicrophoneSelectionChanged(
    const DictationMicrophoneWarningEventContext& context) const
{
    send(DictationAnalyticEvent::dictation_microphone_warning_microphone_selection_changed,
         "dictation.microphone_warning.microphone_selection_changed", TelemetrySeverity::info, context,
         {{{QStringLiteral("change_source"), QStringLiteral("warning_select_microphone")}},
          {{"dictation.microphone_warning.change_source", "warning_select_microphone"}}});
}

void DictationMicrophoneWarningEventTracker::trackCleared(DictationMicrophoneWarningClearReason reason,
                                                          const DictationMicrophoneWarningEventContext& context) const
{
    const QString value = rawValue(reason);
    send(DictationAnalyticEvent::dictation_microphone_warning_cleared, "dictation.microphone_warning.cleared",
         TelemetrySeverity::info, context,
         {{{QStringLiteral("clear_reason"), value},
           {QStringLiteral("clear_scope"), QStringLiteral("underlying_warning")}},
          {{"dictation.microphone_warning.clear_reason", value},
           {"dictation.microphone_warning.clear_scope", "underlying_warning"}}});
}

void DictationMicrophoneWarningEventTracker::send(DictationAnalyticEvent event, const char* telemetryName,
                                                  TelemetrySeverity severity,
                                                  const DictationMicrophoneWarningEventContext& context,
                                                  const Added& added) const
{
    if (m_analyticsService) {
        std::map<QString, QString> properties = microphoneWarningAnalyticsProperties(context);
        for (const auto& [key, value] : added.analytics)
            properties.insert_or_assign(key, value);
        m_analyticsService->logRawEvent(DictationFlow::eventName(event),
                                        addInputDeviceAnalyticsProperties(properties, context.selectedDevice));
    }
    if (m_observability) {
        TelemetryAttributes attributes = microphoneWarningTelemetryAttributes(context);
        for (const auto& [key, value] : added.telemetry)
            attributes.insert_or_assign(key, value);
        m_observability->makeScope(TelemetryFeatureArea::dictation, context.sessionId)
            .emit({TelemetryEventName(QString::fromUtf8(telemetryName)), severity, TelemetryRoute::cloudSignal,
                   TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                  attributes);
    }
}

} // namespace vorela
