// The playback service over scripted engines, a recording telemetry service, the fake network
// monitor and a fake clock; helpers to answer engine requests and to collect the value streams.
#pragma once

#include "Playback/audio_service.h"
#include "Playback/engine_errors.h"
#include "Playback/testing/playback_fakes.h"

#include "PlayerEngine/testing/fake_segment_output.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela::playback::testing {

using speech::testing::fakeSegmentData;
using speech::testing::FakeSegmentOutput;
using speech::testing::FakeSegmentPlayer;

template<typename T>
class Collector
{
public:
    explicit Collector(fdn::AsyncStream<T> stream)
    {
        auto collected = values;
        auto body = [collected, s = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
            while (true) {
                std::optional<T> value = co_await s.next(token);
                if (!value)
                    co_return;
                collected->push_back(*value);
            }
        };
        m_task = fdn::spawn(std::move(body));
        fdn::testing::runUntilIdle();
    }
    ~Collector() { m_task.cancel(); }
    const std::vector<T>& operator*() const { return *values; }
    std::size_t size() const { return values->size(); }

    std::shared_ptr<std::vector<T>> values = std::make_shared<std::vector<T>>();

private:
    fdn::TaskHandle<void> m_task;
};

class AudioServiceTest : public fdn::testing::FakeClockTest
{
public:
    AudioServiceTest()
    {
        for (auto* engine : {request.get(), stream.get(), local.get()}) {
            auto output = std::make_shared<FakeSegmentOutput>();
            engine->setSegmentOutput(output);
            outputs.push_back(output);
        }
    }
    ~AudioServiceTest() override
    {
        if (service)
            service->stop();
        service.reset();
        // A request nobody answered keeps the task reading it suspended past the test.
        for (auto* engine : {request.get(), stream.get(), local.get()})
            for (const auto& r : engine->requests)
                r.continuation.finish();
        fdn::testing::runUntilIdle(clock);
    }

    void makeService()
    {
        AudioServiceDependencies deps;
        deps.systemVoiceEngine = systemEngine;
        deps.requestEngine = request;
        deps.streamEngine = stream;
        deps.localEngine = local;
        deps.downloadLocalVoiceFiles = [this](const VoiceRef& voice) { downloads.append(voice->voiceID()); };
        deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
        deps.analytics = analytics;
        deps.networkMonitor = network;
        deps.latencyTracker = latency;
        if (!useSentenceChunker)
            deps.chunker = chunker;
        deps.cacheLimitBytes = cacheLimitBytes;
        deps.clock = &clock;
        if (useEngineErrorHooks) {
            deps.classifyEngineError = classifySpeechEngineError;
            deps.isEngineCancellation = isSpeechEngineCancellation;
        }
        service = AudioService::create(std::move(deps));
        fdn::testing::runUntilIdle(clock);
    }
    void makeServiceWithVoice(VoiceRef voice = nullptr)
    {
        makeService();
        service->setVoice(voice ? voice : cloudVoice);
        telemetry->events.clear();
    }

    static AudioPlayerEngine::ProducedSegment segment(double seconds, const QByteArray& tag = {},
                                                      QList<SpeechMark> marks = {})
    {
        return {AudioPlayerEngine::AudioSegment{fakeSegmentData(seconds, tag), seconds}, std::move(marks)};
    }
    // Answers a request with one segment and ends its stream.
    static void answer(const ScriptedPlayerEngine::Request& request, double seconds = 1.0, const QByteArray& tag = {})
    {
        request.continuation.yield(segment(seconds, tag));
        request.continuation.finish();
        fdn::testing::runUntilIdle();
    }
    // The requests of one engine whose text is `text`.
    static std::vector<ScriptedPlayerEngine::Request> requestsFor(const ScriptedPlayerEngine& engine,
                                                                  const QString& text)
    {
        std::vector<ScriptedPlayerEngine::Request> found;
        for (const auto& r : engine.requests)
            if (r.text == text)
                found.push_back(r);
        return found;
    }
    FakeSegmentOutput& outputOf(const ScriptedPlayerEngine& engine)
    {
        return *outputs.at(&engine == request.get() ? 0 : &engine == stream.get() ? 1 : 2);
    }
    // Plays the sounding segment of `engine` to its end.
    void endSegment(const ScriptedPlayerEngine& engine)
    {
        ASSERT_NE(outputOf(engine).last(), nullptr);
        outputOf(engine).last()->finish(true);
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<TelemetryEvent> eventsNamed(const QString& name) const
    {
        std::vector<TelemetryEvent> found;
        for (const auto& e : telemetry->events)
            if (e.name().rawValue == name)
                found.push_back(e);
        return found;
    }
    static QString text(const TelemetryEvent& event, const char* key)
    {
        const auto found = event.attributes().find(TelemetryAttributeKey(QString::fromLatin1(key)));
        return found == event.attributes().end() ? QStringLiteral("<absent>") : found->second.description();
    }

    // Four chunks of the plain chunker at size 300 with a first chunk of 100.
    static QString fourChunkText()
    {
        QString first = QString(QLatin1Char('a')).repeated(98) + QStringLiteral(". ");
        QString rest;
        for (int i = 0; i < 3; ++i)
            rest += QString(QLatin1Char('b' + i)).repeated(298) + QStringLiteral(". ");
        return first + rest;
    }

    std::shared_ptr<FakeSystemVoiceEngine> systemEngine = std::make_shared<FakeSystemVoiceEngine>();
    std::shared_ptr<ScriptedPlayerEngine> request = std::make_shared<ScriptedPlayerEngine>();
    std::shared_ptr<ScriptedPlayerEngine> stream = std::make_shared<ScriptedPlayerEngine>();
    std::shared_ptr<ScriptedPlayerEngine> local = std::make_shared<ScriptedPlayerEngine>();
    std::vector<std::shared_ptr<FakeSegmentOutput>> outputs;
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<FakeNetworkMonitor> network = std::make_shared<FakeNetworkMonitor>();
    std::shared_ptr<CountingLatencyTracker> latency = std::make_shared<CountingLatencyTracker>();
    std::shared_ptr<PlainChunker> chunker = std::make_shared<PlainChunker>();
    qint64 cacheLimitBytes = 50LL * 1024 * 1024;
    // The speech engines' own sentence chunker instead of the plain one.
    bool useSentenceChunker = false;
    // The engines' own error rules, as the composition root installs them.
    bool useEngineErrorHooks = false;
    QStringList downloads;
    VoiceRef cloudVoice = std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-1"), QStringLiteral("vorela"),
                                                                    true);
    VoiceRef otherCloudVoice = std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-2"),
                                                                         QStringLiteral("vorela"));
    VoiceRef systemVoice = std::make_shared<const PlaybackTestVoice>(QStringLiteral("sys-1"), QStringLiteral("System"));
    std::shared_ptr<AudioService> service;
};

} // namespace vorela::playback::testing
