#include "Dictation/PillPeriphery/microphone_warning_events.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationMicrophoneWarning;

AudioInputDevice device(AudioInputDeviceType type, std::optional<QString> dataSource = std::nullopt)
{
    AudioInputDevice d;
    d.id = 7;
    d.name = QStringLiteral("Desk Mic");
    d.deviceType = type;
    d.channelCount = 1;
    d.uid = QStringLiteral("alsa_input.desk");
    d.activeDataSourceName = std::move(dataSource);
    return d;
}

class MicrophoneWarningEventsTest : public ::testing::Test
{
protected:
    void SetUp() override { analytics->setBackend(backend, "1.0", "com.vorela.test", "vendor"); }

    QString analyticsText(const QString& key, std::size_t index = 0) const { return backend->text(index, key); }
    const TelemetryValue* attribute(const char* key, std::size_t index = 0) const
    {
        const auto& attributes = telemetry->events.at(index).attributes();
        const auto found = attributes.find(TelemetryAttributeKey(key));
        return found == attributes.end() ? nullptr : &found->second;
    }

    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    DictationMicrophoneWarningEventTracker tracker{analytics, std::make_shared<DefaultAppObservability>(telemetry)};
};

TEST(MicrophoneWarningInputDeviceKind, FollowsTheWarningTheDeviceAndTheSelection)
{
    struct Case
    {
        const char* name;
        DictationMicrophoneWarning warning;
        std::optional<AudioInputDevice> device;
        bool automatic;
        const char* expected;
    };
    const Case cases[] = {
        {"no device, automatic", DictationMicrophoneWarning::mutedInputDevice, std::nullopt, true, "unknown"},
        {"no device, configured", DictationMicrophoneWarning::mutedInputDevice, std::nullopt, false,
         "unavailable_explicit"},
        {"no input device wins", DictationMicrophoneWarning::noInputDeviceAvailable, device(AudioInputDeviceType::usb),
         false, "unavailable"},
        {"internal", DictationMicrophoneWarning::clamshellModeBuiltInMicrophone, device(AudioInputDeviceType::builtIn),
         false, "internal_built_in"},
        {"built-in line in", DictationMicrophoneWarning::mutedInputDevice,
         device(AudioInputDeviceType::builtIn, QStringLiteral("Line In")), false, "external_built_in"},
        {"bluetooth", DictationMicrophoneWarning::mutedInputDevice, device(AudioInputDeviceType::bluetoothHFP), false,
         "external"},
        {"usb", DictationMicrophoneWarning::mutedInputDevice, device(AudioInputDeviceType::usb), true, "external"},
        {"aggregate", DictationMicrophoneWarning::mutedInputDevice, device(AudioInputDeviceType::aggregate), false,
         "aggregate"},
        {"virtual", DictationMicrophoneWarning::mutedInputDevice, device(AudioInputDeviceType::virtualDevice), false,
         "virtual"},
        {"unknown type", DictationMicrophoneWarning::mutedInputDevice, device(AudioInputDeviceType::unknown), false,
         "unknown"},
    };
    for (const Case& c : cases) {
        DictationMicrophoneWarningEventContext context;
        context.warning = c.warning;
        context.selectedDevice = c.device;
        context.isAutomaticSelection = c.automatic;
        EXPECT_EQ(microphoneWarningInputDeviceKind(context), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST_F(MicrophoneWarningEventsTest, ShownCarriesTheContextAndTheDeviceToBothSinks)
{
    DictationMicrophoneWarningEventContext context;
    context.warning = DictationMicrophoneWarning::clamshellModeBuiltInMicrophone;
    context.activationMode = DictationFlow::DictationActivationMode::handsFree;
    context.pillMode = DictationFlow::DictationPillMode::showDuringDictation;
    context.selectedDevice = device(AudioInputDeviceType::builtIn);
    context.isClamshellActive = true;
    context.sessionId = QUuid::fromString(QStringLiteral("{0b4f5c1e-7d2a-4c39-9a55-3f6e2d1c8b70}"));

    tracker.trackShown(context);

    ASSERT_EQ(backend->names(), QStringList{QStringLiteral("Dictation Microphone Warning Shown")});
    EXPECT_EQ(analyticsText("warning_type"), "clamshell_mode_built_in_microphone");
    EXPECT_EQ(analyticsText("surface"), "pill_adjacent");
    EXPECT_EQ(analyticsText("visual_version"), "banner_card_v1");
    EXPECT_EQ(analyticsText("capture_mode"), "hands_free");
    EXPECT_EQ(analyticsText("pill_mode"), "showDuringDictation");
    EXPECT_EQ(analyticsText("microphone_selection_mode"), "explicit");
    EXPECT_EQ(analyticsText("input_device_kind"), "internal_built_in");
    EXPECT_EQ(analyticsText("clamshell_active"), "true");
    EXPECT_EQ(analyticsText("clamshell_internal_mic_active"), "true");
    EXPECT_EQ(analyticsText("input_device_silenced"), "false");
    EXPECT_EQ(analyticsText("dictation_session_id"), "0B4F5C1E-7D2A-4C39-9A55-3F6E2D1C8B70");
    const auto& properties = backend->events.at(0).properties;
    ASSERT_TRUE(properties.count(QStringLiteral("audio_input_device")));
    const AnalyticsValue::Object* object = properties.at(QStringLiteral("audio_input_device")).object();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(*object->at(QStringLiteral("name")).string(), "Desk Mic");

    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryEvent& event = telemetry->events.front();
    EXPECT_EQ(event.name().rawValue, "dictation.microphone_warning.shown");
    EXPECT_EQ(event.severity(), TelemetrySeverity::warning);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
    EXPECT_EQ(event.sessionId(), context.sessionId);
    EXPECT_EQ(*attribute("dictation.mode"), TelemetryValue("hands_free"));
    EXPECT_EQ(*attribute("dictation.microphone_warning.clamshell_internal_mic_active"), TelemetryValue(true));
    EXPECT_EQ(*attribute("dictation.clamshell_active"), TelemetryValue(true));
    EXPECT_EQ(*attribute("dictation.audio_input_device_name"), TelemetryValue("Desk Mic"));
}

TEST_F(MicrophoneWarningEventsTest, EachEventAddsItsOwnPropertyAndOnlyShownIsAWarning)
{
    DictationMicrophoneWarningEventContext context;
    context.isAutomaticSelection = true;
    context.isInputDeviceSilenced = true;
    context.isClamshellActive = true;

    tracker.trackDismissed(context);
    tracker.trackActionSelected(DictationMicrophoneWarningAction::selectMicrophone, context);
    tracker.trackMicrophoneSelectionChanged(context);
    tracker.trackCleared(DictationMicrophoneWarningClearReason::replaced, context);

    EXPECT_EQ(backend->names(),
              (QStringList{"Dictation Microphone Warning Dismissed", "Dictation Microphone Warning Action Selected",
                           "Dictation Microphone Warning Microphone Selection Changed",
                           "Dictation Microphone Warning Cleared"}));
    EXPECT_EQ(analyticsText("action", 0), "dismiss");
    EXPECT_EQ(analyticsText("action", 1), "select_microphone");
    EXPECT_EQ(analyticsText("change_source", 2), "warning_select_microphone");
    EXPECT_EQ(analyticsText("clear_reason", 3), "replaced");
    EXPECT_EQ(analyticsText("clear_scope", 3), "underlying_warning");
    EXPECT_EQ(analyticsText("microphone_selection_mode", 3), "automatic");
    EXPECT_EQ(analyticsText("input_device_silenced", 3), "true");
    EXPECT_EQ(analyticsText("clamshell_internal_mic_active", 3), "false");
    for (std::size_t i = 0; i < backend->events.size(); ++i) {
        EXPECT_EQ(backend->events[i].properties.count(QStringLiteral("audio_input_device")), 0u) << i;
        EXPECT_EQ(backend->events[i].properties.count(QStringLiteral("dictation_session_id")), 0u) << i;
    }

    ASSERT_EQ(telemetry->events.size(), 4u);
    EXPECT_EQ(telemetry->events[0].name().rawValue, "dictation.microphone_warning.dismissed");
    EXPECT_EQ(*attribute("dictation.microphone_warning.action", 0), TelemetryValue("dismiss"));
    EXPECT_EQ(*attribute("dictation.microphone_warning.action", 1), TelemetryValue("select_microphone"));
    EXPECT_EQ(*attribute("dictation.microphone_warning.change_source", 2), TelemetryValue("warning_select_microphone"));
    EXPECT_EQ(*attribute("dictation.microphone_warning.clear_reason", 3), TelemetryValue("replaced"));
    EXPECT_EQ(*attribute("dictation.microphone_warning.clear_scope", 3), TelemetryValue("underlying_warning"));
    for (const TelemetryEvent& event : telemetry->events) {
        EXPECT_EQ(event.severity(), TelemetrySeverity::info);
        EXPECT_EQ(event.sessionId(), std::nullopt);
        EXPECT_EQ(event.attributes().count(TelemetryAttributeKey("dictation.audio_input_device_name")), 0u);
    }
}

TEST(MicrophoneWarningAction, EachWarningOffersItsAction)
{
    EXPECT_EQ(rawValue(microphoneWarningAction(DictationMicrophoneWarning::microphonePermissionDenied)),
              "grant_permission");
    EXPECT_EQ(rawValue(microphoneWarningAction(DictationMicrophoneWarning::noInputDeviceAvailable)),
              "open_sound_input_settings");
    for (const auto warning :
         {DictationMicrophoneWarning::clamshellModeBuiltInMicrophone, DictationMicrophoneWarning::mutedInputDevice,
          DictationMicrophoneWarning::savedMicrophoneUnavailable})
        EXPECT_EQ(rawValue(microphoneWarningAction(warning)), "select_microphone");
}

} // namespace
} // namespace vorela
