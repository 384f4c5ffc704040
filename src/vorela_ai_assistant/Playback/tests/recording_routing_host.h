// A routing host that records what the routing and the reading voice ask of it, over scripted
// engines and a recording telemetry.
#pragma once

#include "Playback/playback_routing_p.h"

#include "Playback/tests/audio_service_fixture.h"

#include <algorithm>

namespace vorela::playback::testing {

class RecordingRoutingHost final : public RoutingHost
{
public:
    PlaybackEngines routedEngines() const override
    {
        return {systemEngine.get(), request.get(), stream.get(), local.get()};
    }
    SynthesisMode routedMode() const override { return mode; }
    AudioState routedState() const override { return state; }
    VoiceRef routedVoice() const override { return voice; }
    bool isReadingInFlight() const override { return state != AudioState::idle; }
    void captureOffsetFrom(AudioSynthesisEngine* engine) override { captured.push_back(engine); }
    void restartAtCurrentOffset() override { ++restarts; }
    void dropRouteAudio() override { calls.append(QStringLiteral("dropRouteAudio")); }
    void dropRouteAudioFromCurrentChunk() override { calls.append(QStringLiteral("dropFromCurrentChunk")); }
    void dropChunkAudio() override { calls.append(QStringLiteral("dropChunkAudio")); }
    PlaybackTelemetry& routingTelemetry() override { return telemetry; }

    std::shared_ptr<FakeSystemVoiceEngine> systemEngine = std::make_shared<FakeSystemVoiceEngine>();
    std::shared_ptr<ScriptedPlayerEngine> request = std::make_shared<ScriptedPlayerEngine>();
    std::shared_ptr<ScriptedPlayerEngine> stream = std::make_shared<ScriptedPlayerEngine>();
    std::shared_ptr<ScriptedPlayerEngine> local = std::make_shared<ScriptedPlayerEngine>();
    SynthesisMode mode = SynthesisMode::networkRequest;
    AudioState state = AudioState::idle;
    VoiceRef voice = std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-1"), QStringLiteral("vorela"));
    std::vector<AudioSynthesisEngine*> captured;
    int restarts = 0;
    QStringList calls;
    std::shared_ptr<vorela::testing::RecordingTelemetry> recorded =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    PlaybackTelemetry telemetry{std::make_shared<DefaultAppObservability>(recorded),
                                std::make_shared<RecordingAnalytics>(), nullptr, nullptr};

    std::size_t eventsNamed(const QString& name) const
    {
        return std::size_t(std::count_if(recorded->events.begin(), recorded->events.end(),
                                         [&name](const auto& e) { return e.name().rawValue == name; }));
    }
};

} // namespace vorela::playback::testing
