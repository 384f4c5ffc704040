// The application's dictation sink: the start event and its sample, lifecycle samples that never
// reach the cloud stream themselves, and the warm-up event that keeps personal device names local.
#include "Dictation/Observability/app_dictation_observability_service.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;

struct Sample
{
    QString phase;
    TelemetryAttributes attributes;
    std::optional<QUuid> sessionId;
};

struct Fixture
{
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::vector<Sample> samples;
    AppDictationObservabilityService service{
        std::make_shared<DefaultAppObservability>(telemetry),
        [this](QString phase, TelemetryAttributes attributes, std::optional<QUuid> sessionId) {
        samples.push_back({std::move(phase), std::move(attributes), std::move(sessionId)});
        },
        [](const AudioInputDevice& device) {
        return TelemetryAttributes{{"dictation.audio_input_device_name", device.name},
                                   {"dictation.audio_input_device_channel_count", device.channelCount}};
    }};
};

AudioInputDevice device(AudioInputDeviceType type, QString name)
{
    AudioInputDevice made;
    made.id = 7;
    made.name = std::move(name);
    made.deviceType = type;
    made.channelCount = 2;
    return made;
}

// An operational cloud signal of the dictation area, recorded against the session.
void expectDictationSignal(const TelemetryEvent& event, const char* name, TelemetryCardinality cardinality,
                           const QUuid& sessionId)
{
    EXPECT_EQ(event.name().rawValue, QString::fromLatin1(name));
    EXPECT_EQ(event.severity(), TelemetrySeverity::info);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.cardinality(), cardinality);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
    EXPECT_EQ(event.sessionId(), std::optional<QUuid>(sessionId));
}

TEST(AppDictationObservabilityService, TheStartIsOneLowCardinalityEventFollowedByItsSample)
{
    Fixture fixture;
    const QUuid id = QUuid::createUuid();
    fixture.service.recordSessionStarted(id, QStringLiteral("hands_free"), QStringLiteral("Vorela Cloud"),
                                         device(AudioInputDeviceType::usb, QStringLiteral("Desk mic")));

    const TelemetryAttributes expected{{"dictation.mode", "hands_free"},
                                       {"dictation.engine", "Vorela Cloud"},
                                       {"dictation.audio_input_device_name", "Desk mic"},
                                       {"dictation.audio_input_device_channel_count", 2}};
    ASSERT_EQ(fixture.telemetry->events.size(), 1u);
    expectDictationSignal(fixture.telemetry->events[0], "dictation.started", TelemetryCardinality::low, id);
    EXPECT_EQ(fixture.telemetry->events[0].attributes(), expected);

    ASSERT_EQ(fixture.samples.size(), 1u);
    EXPECT_EQ(fixture.samples[0].phase, QStringLiteral("started"));
    EXPECT_EQ(fixture.samples[0].attributes, expected);
    EXPECT_EQ(fixture.samples[0].sessionId, std::optional<QUuid>(id));
}

TEST(AppDictationObservabilityService, AStartWithoutADeviceCarriesNoDeviceAttributes)
{
    Fixture fixture;
    fixture.service.recordSessionStarted(std::nullopt, QStringLiteral("hold_to_dictate"),
                                         QStringLiteral("Vorela On Device"), std::nullopt);
    ASSERT_EQ(fixture.telemetry->events.size(), 1u);
    EXPECT_EQ(fixture.telemetry->events[0].attributes(),
              (TelemetryAttributes{{"dictation.mode", "hold_to_dictate"}, {"dictation.engine", "Vorela On Device"}}));
    EXPECT_EQ(fixture.telemetry->events[0].sessionId(), std::nullopt);
}

TEST(AppDictationObservabilityService, LifecycleAndOutcomeAreSamplesOnly)
{
    Fixture fixture;
    const QUuid id = QUuid::createUuid();
    const TelemetryAttributes attributes{{"dictation.outcome", "failure"}, {"dictation.duration_ms", 1200}};
    fixture.service.recordSessionLifecycle(id, QStringLiteral("failed"), attributes);
    fixture.service.recordSessionOutcome(std::nullopt, QStringLiteral("failed"), {});

    EXPECT_TRUE(fixture.telemetry->events.empty());
    ASSERT_EQ(fixture.samples.size(), 2u);
    EXPECT_EQ(fixture.samples[0].phase, QStringLiteral("failed"));
    EXPECT_EQ(fixture.samples[0].attributes, attributes);
    EXPECT_EQ(fixture.samples[0].sessionId, std::optional<QUuid>(id));
    EXPECT_EQ(fixture.samples[1].sessionId, std::nullopt);
    EXPECT_TRUE(fixture.samples[1].attributes.empty());
}

struct WarmupCase
{
    const char* name;
    DictationDeviceWarmup warmup;
    TelemetryAttributes cloud;
    // The local record's attributes, none when no record is expected.
    std::optional<TelemetryAttributes> local;
};

std::vector<WarmupCase> warmupCases()
{
    AudioInputDevice builtIn = device(AudioInputDeviceType::builtIn, QStringLiteral("Internal Mic"));
    builtIn.isDefault = true;
    builtIn.manufacturer = QStringLiteral("Intel");
    builtIn.sampleRate = 44100.5;
    const AudioInputDevice headset = device(AudioInputDeviceType::bluetoothHFP, QStringLiteral("Ana's Headset"));
    const AudioInputDevice loopback = device(AudioInputDeviceType::virtualDevice, QStringLiteral("Monitor"));
    const AudioInputDevice unknown = device(AudioInputDeviceType::unknown, QStringLiteral("Phone"));

    return {
        {"built-in device, every figure known",
         {builtIn, 120.5, 30.25, 4.0, 1.5, QStringLiteral("live")},
         {{"mic.outcome", "live"},
          {"mic.device_name", "Internal Mic"},
          {"mic.device_kind", "builtIn"},
          {"mic.channel_count", 2},
          {"mic.is_default_device", true},
          {"mic.device_manufacturer", "Intel"},
          {"mic.sample_rate_hz", 44101},
          {"mic.warmup_total_ms", 120.5},
          {"mic.stream_start_ms", 30.25},
          {"mic.idle_gap_s", 4.0},
          {"cue.output_idle_gap_s", 1.5}},
         std::nullopt},
        {"bluetooth headset: its name stays local",
         {headset, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("aborted")},
         {{"mic.outcome", "aborted"},
          {"mic.device_kind", "bluetoothHFP"},
          {"mic.channel_count", 2},
          {"mic.is_default_device", false}},
         TelemetryAttributes{{"mic.device_name", "Ana's Headset"},
                             {"mic.device_kind", "bluetoothHFP"},
                             {"mic.outcome", "aborted"},
                             {"message", "Dictation device warmup (local detail)"}}},
        {"unknown device: its name stays local",
         {unknown, std::nullopt, 12.0, std::nullopt, std::nullopt, QStringLiteral("live")},
         {{"mic.outcome", "live"},
          {"mic.device_kind", "unknown"},
          {"mic.channel_count", 2},
          {"mic.is_default_device", false},
          {"mic.stream_start_ms", 12.0}},
         TelemetryAttributes{{"mic.device_name", "Phone"},
                             {"mic.device_kind", "unknown"},
                             {"mic.outcome", "live"},
                             {"message", "Dictation device warmup (local detail)"}}},
        {"virtual device without sample rate or maker",
         {loopback, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("live")},
         {{"mic.outcome", "live"},
          {"mic.device_name", "Monitor"},
          {"mic.device_kind", "virtual"},
          {"mic.channel_count", 2},
          {"mic.is_default_device", false}},
         std::nullopt},
        {"no device",
         {std::nullopt, std::nullopt, std::nullopt, 0.5, std::nullopt, QStringLiteral("live")},
         {{"mic.outcome", "live"}, {"mic.idle_gap_s", 0.5}},
         std::nullopt},
    };
}

TEST(AppDictationObservabilityService, TheWarmupEventCarriesWhatIsKnownAndKeepsPersonalNamesLocal)
{
    for (const WarmupCase& testCase : warmupCases()) {
        SCOPED_TRACE(testCase.name);
        Fixture fixture;
        const QUuid id = QUuid::createUuid();
        fixture.service.recordDeviceWarmup(id, testCase.warmup);

        const std::vector<TelemetryEvent>& events = fixture.telemetry->events;
        ASSERT_EQ(events.size(), testCase.local ? 2u : 1u);
        expectDictationSignal(events[0], "dictation.device_warmup", TelemetryCardinality::medium, id);
        EXPECT_EQ(events[0].attributes(), testCase.cloud);
        if (testCase.local) {
            EXPECT_EQ(events[1].name().rawValue, QStringLiteral("observability.log"));
            EXPECT_EQ(events[1].routeHint(), TelemetryRoute::localDiagnostic);
            EXPECT_EQ(events[1].severity(), TelemetrySeverity::info);
            EXPECT_EQ(events[1].sessionId(), std::optional<QUuid>(id));
            EXPECT_EQ(events[1].attributes(), *testCase.local);
        }
        EXPECT_TRUE(fixture.samples.empty());
    }
}

} // namespace
} // namespace vorela
