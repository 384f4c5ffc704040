// The cloud engine that asks for a whole chunk at once: one request, one segment with the
// chunk's word marks placed in its text.
#pragma once

#include "SpeechEngines/Cloud/audio_api.h"

#include "PlayerEngine/audio_player_engine.h"

#include "Foundation/log.h"

#include <memory>

namespace vorela::speech {

// Main thread.
class NetworkRequestEngine final : public AudioPlayerEngine
{
    Q_OBJECT

public:
    explicit NetworkRequestEngine(std::shared_ptr<AudioAPI> api, QObject* parent = nullptr);

    // Yields at most one segment, then finishes; the request's, the decoder's error ends it.
    // Ending the stream early cancels the request.
    SegmentStream produceSegments(const QString& text, VoiceRef voice, const SynthesisContext& context) override;
    std::exception_ptr refusal() const override { return m_api->refusal(); }

    // The answer's marks in `text`: word marks (type empty or "word") found in speaking order,
    // times in seconds. When none is found, every received mark that lies inside the text,
    // times in seconds.
    static QList<SpeechMark> placeMarks(const QList<SpeechMark>& received, const QString& text);

private:
    std::shared_ptr<AudioAPI> m_api;
    fdn::Logger m_log;
};

} // namespace vorela::speech
