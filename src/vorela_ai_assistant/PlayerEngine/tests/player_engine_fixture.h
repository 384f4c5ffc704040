// A segment player engine whose producer the test feeds by hand, a delegate that records every
// event in order, and the fake output.
#pragma once

#include "PlayerEngine/audio_player_engine.h"
#include "PlayerEngine/testing/fake_segment_output.h"

#include "Foundation/testing/run.h"
#include "VoiceKit/testing/test_voices.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace vorela::speech::testing {

class ScriptedEngine final : public AudioPlayerEngine
{
public:
    explicit ScriptedEngine(fdn::Clock& clock) : AudioPlayerEngine(300, clock) {}

    struct Request
    {
        QString text;
        VoiceRef voice;
        SynthesisContext context;
        fdn::ThrowingStreamContinuation<ProducedSegment> continuation;
    };

    SegmentStream produceSegments(const QString& text, VoiceRef voice, const SynthesisContext& context) override
    {
        auto [stream, continuation] = fdn::makeThrowingStream<ProducedSegment>();
        requests.push_back(Request{text, std::move(voice), context, continuation});
        return std::move(stream);
    }

    std::vector<Request> requests;
};

class RecordingDelegate final : public AudioSynthesisEngineDelegate
{
public:
    void engineDidUpdateCharacterOffset(AudioSynthesisEngine&, qint64 offset) override
    {
        events.append(QStringLiteral("offset %1").arg(offset));
    }
    void engineDidChangeState(AudioSynthesisEngine&, EngineState state) override
    {
        static const char* const names[] = {"idle", "playing", "paused", "buffering"};
        events.append(QString::fromLatin1(names[int(state)]));
    }
    void engineDidFinishPlayback(AudioSynthesisEngine&) override { events.append(QStringLiteral("finished")); }
    void engineDidCancel(AudioSynthesisEngine&) override { events.append(QStringLiteral("cancelled")); }
    void engineDidFailWithError(AudioSynthesisEngine&, std::exception_ptr error) override
    {
        errors.push_back(error);
        events.append(QStringLiteral("failed"));
    }

    QStringList take() { return std::exchange(events, {}); }

    QStringList events;
    std::vector<std::exception_ptr> errors;
};

class PlayerEngineTest : public fdn::testing::FakeClockTest
{
public:
    PlayerEngineTest()
    {
        engine.setSegmentOutput(output);
        engine.setDelegate(delegate);
    }

    static AudioPlayerEngine::ProducedSegment segment(double seconds, QList<SpeechMark> marks = {},
                                                      const QByteArray& tag = {})
    {
        return {AudioPlayerEngine::AudioSegment{fakeSegmentData(seconds, tag), seconds}, std::move(marks)};
    }
    static SpeechMark mark(double startTime, int from, int to)
    {
        SpeechMark m;
        m.type = QStringLiteral("word");
        m.startTime = startTime;
        m.rangeStart = from;
        m.rangeEnd = to;
        return m;
    }

    // speak() and let the load task start its stream.
    void speak(const QString& text = QStringLiteral("Hello there."), qint64 startOffset = 0)
    {
        engine.speak(text, voice, 1.0f, startOffset);
        fdn::testing::runUntilIdle(clock);
    }
    const fdn::ThrowingStreamContinuation<AudioPlayerEngine::ProducedSegment>& producer()
    {
        return engine.requests.back().continuation;
    }
    void yield(AudioPlayerEngine::ProducedSegment value)
    {
        producer().yield(std::move(value));
        fdn::testing::runUntilIdle(clock);
    }
    void finishStream()
    {
        producer().finish();
        fdn::testing::runUntilIdle(clock);
    }
    void endCurrentSegment(bool successfully = true)
    {
        ASSERT_NE(output->last(), nullptr);
        output->last()->finish(successfully);
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<FakeSegmentOutput> output = std::make_shared<FakeSegmentOutput>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    VoiceRef voice = std::make_shared<const voicekit::testing::HashedVoice>(QStringLiteral("voice"), 1);
    ScriptedEngine engine{clock};
};

} // namespace vorela::speech::testing
