#pragma once
// The read-aloud interactor and the playback service as the shortcut handlers see them: calls
// are counted, the playback state is set by the test.

#include "Playback/testing/stub_audio_service.h"
#include "ReadAloud/headless_interactor.h"

#include "Foundation/stream.h"

#include <QStringList>

#include <vector>

namespace vorela::shortcuts_testing {

class FakeInteractor final : public readaloud::HeadlessInteracting
{
public:
    bool isPlaybackSuspended() const override { return false; }
    void setPlaybackSuspended(bool) override {}
    void playSelection() override { calls.push_back(QStringLiteral("playSelection")); }
    void prepareSelection() override { preparations.push_back(QStringLiteral("prepare")); }
    void dropPreparedSelection() override { preparations.push_back(QStringLiteral("drop")); }
    void playScreenshot() override { calls.push_back(QStringLiteral("playScreenshot")); }
    void prepareScreenshot() override { preparations.push_back(QStringLiteral("prepare screenshot")); }
    void dropPreparedScreenshot() override { preparations.push_back(QStringLiteral("drop screenshot")); }
    void togglePlayback() override { calls.push_back(QStringLiteral("togglePlayback")); }
    void onMenuBarPlayPauseCommand(bool, bool) override {}
    void stopPlayback() override {}
    void changeSpeed(float) override {}
    void increaseSpeed() override { calls.push_back(QStringLiteral("increaseSpeed")); }
    void decreaseSpeed() override { calls.push_back(QStringLiteral("decreaseSpeed")); }
    void changeVoice(playback::VoiceRef) override {}

    QStringList calls;
    // Preparations made at the read and screenshot keys' presses and dropped, apart from the calls.
    QStringList preparations;
};

class FakeAudioService final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<playback::AudioState> statePublisher() override { return states.subscribe(stateValue); }
    playback::AudioState state() const override { return stateValue; }
    void skipToNextSentence() override { calls.push_back(QStringLiteral("skipForward")); }
    void skipToPreviousSentence() override { calls.push_back(QStringLiteral("skipBackward")); }

    // Repeats are dropped, as the service's stream does.
    void changeState(playback::AudioState next)
    {
        if (next == stateValue)
            return;
        stateValue = next;
        states.send(next);
    }

    playback::AudioState stateValue = playback::AudioState::idle;
    fdn::Broadcaster<playback::AudioState> states;
    QStringList calls;
};

} // namespace vorela::shortcuts_testing
