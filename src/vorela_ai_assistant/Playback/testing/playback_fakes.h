// Doubles of everything the playback service is built from: scripted segment-player engines, a
// system voice engine, the network monitor, analytics, the latency tracker and a plain chunker.
#pragma once

#include "Playback/audio_service.h"
#include "Playback/playback_services.h"

#include "PlayerEngine/audio_player_engine.h"

#include "VoiceKit/testing/test_voices.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace vorela::playback::testing {

// A segment player whose producer the test (or an automatic responder) feeds.
class ScriptedPlayerEngine final : public AudioPlayerEngine
{
public:
    ScriptedPlayerEngine() : AudioPlayerEngine(300) {}

    struct Request
    {
        QString text;
        VoiceRef voice;
        SynthesisContext context;
        fdn::ThrowingStreamContinuation<ProducedSegment> continuation;
    };

    SegmentStream produceSegments(const QString& text, VoiceRef voice, const SynthesisContext& context) override;

    std::exception_ptr refusal() const override { return refusedWith; }

    // Called for every request when set: answer it now or later.
    std::function<void(const Request&)> responder;
    std::vector<Request> requests;
    // What the engine says it would fail with before trying; null: it may try.
    std::exception_ptr refusedWith;
};

// The system voice engine: records what it is told, reports what the test makes it report.
class FakeSystemVoiceEngine final : public AudioSynthesisEngine
{
public:
    std::shared_ptr<AudioSynthesisEngineDelegate> delegate() const override { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AudioSynthesisEngineDelegate> delegate) override { m_delegate = delegate; }
    EngineState engineState() const override { return state; }
    void speak(const QString& text, VoiceRef, float rate, qint64 startOffset) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 characterOffset) override { calls.append(QStringLiteral("seek %1").arg(characterOffset)); }
    bool setRate(float rate) override;
    bool setVoice(VoiceRef voice) override;
    void prepare(const QString& text, VoiceRef, float rate) override
    {
        calls.append(QStringLiteral("prepare %1 x%2").arg(text).arg(rate));
    }
    void dropPrepared() override { calls.append(QStringLiteral("drop prepared")); }

    void report(EngineState next);

    EngineState state = EngineState::idle;
    QStringList calls;

private:
    std::weak_ptr<AudioSynthesisEngineDelegate> m_delegate;
};

class FakeNetworkMonitor final : public NetworkMonitoring
{
public:
    fdn::AsyncStream<bool> connectivityUpdates() override { return paths.subscribe(); }
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> isConnectedNow() override;
    QCoro::Task<speech::NetworkStatus> currentNetworkStatus() override;
    fdn::AsyncStream<speech::NetworkStatus> networkStatusUpdates() override { return statuses.subscribe(); }
    QCoro::Task<void> start() override;
    QCoro::Task<void> checkReachabilityNow() override;
    QCoro::Task<speech::NetworkSnapshot> networkSnapshot() override;
    QCoro::Task<std::optional<speech::CaptivePortalEvent>> takeCaptivePortalEvent() override;
    void send(bool value) { paths.send(value); }

    bool connected = true;
    fdn::Broadcaster<bool> paths;
    fdn::Broadcaster<speech::NetworkStatus> statuses;
};

class RecordingAnalytics final : public AnalyticsEventLogging
{
public:
    void logRawEvent(const QString& name, const std::map<QString, QString>& properties) override
    {
        events.emplace_back(name, properties);
    }
    std::vector<std::pair<QString, std::map<QString, QString>>> events;
};

class CountingLatencyTracker final : public LatencyTracking
{
public:
    void complete() override { ++completions; }
    int completions = 0;
};

// Cuts at the last space at or before the size (UTF-16 units, never inside a surrogate pair);
// words are runs between white space, sentences end after ". ".
class PlainChunker final : public TextChunking
{
public:
    QList<TextChunk> chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                               bool uniformChunks) const override;
    QList<TextChunk> chunkBySentences(const QString& text, qint64 maxChunkSize) const override;
    std::pair<QStringList, QList<WordRange>> tokenizeWords(const QString& text) const override;
    QList<SentenceBoundary> sentenceBoundaries(const QString& text) const override;
    QList<qint64> sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries,
                                           const QList<WordRange>& wordRanges) const override;

    mutable QList<std::pair<QString, qint64>> calls;
};

} // namespace vorela::playback::testing

namespace vorela::playback::testing {

// A voice with the three members the service reads.
class PlaybackTestVoice final : public voicekit::testing::TestVoice
{
public:
    PlaybackTestVoice(QString id, QString provider, bool premium = false)
        : voicekit::testing::TestVoice({.id = std::move(id), .provider = std::move(provider), .premium = premium})
    {
    }
};

} // namespace vorela::playback::testing
