// The cloud engine that streams a chunk: one segment per message of the service's stream that
// carries audio, so playback starts before the whole chunk is made.
#pragma once

#include "SpeechEngines/Cloud/audio_api.h"

#include "PlayerEngine/audio_player_engine.h"

#include <memory>
#include <stdexcept>

namespace vorela::speech {

// An error the service reported inside the stream.
class NetworkStreamEngineError : public std::runtime_error
{
public:
    explicit NetworkStreamEngineError(const QString& message);
    static QString domain() { return QStringLiteral("NetworkStreamEngine"); }
    static constexpr int code = -1;
    const QString& localizedDescription() const { return m_message; }

private:
    QString m_message;
};

// Main thread.
class NetworkStreamEngine final : public AudioPlayerEngine
{
    Q_OBJECT

public:
    explicit NetworkStreamEngine(std::shared_ptr<AudioAPI> api, QObject* parent = nullptr);

    // The context is not used: a streamed request carries none. Ending the stream early ends
    // the transfer; after that no error is delivered.
    SegmentStream produceSegments(const QString& text, VoiceRef voice, const SynthesisContext& context) override;
    std::exception_ptr refusal() const override { return m_api->refusal(); }

    // One message's marks as "word" marks, times in seconds, searched in `text` from `cursor`
    // on (moved past each word found). A word not found keeps the service's range when that
    // lies inside the text; otherwise (reversed, or past the text) it is dropped.
    static QList<SpeechMark> makeMarks(const QList<StreamChunk::Mark>& received, const QString& text, qint64& cursor);

private:
    std::shared_ptr<AudioAPI> m_api;
};

} // namespace vorela::speech
