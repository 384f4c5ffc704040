// Segment players on one sound-server stream, kept open across segments and chunks: each segment
// is decoded when it starts (or up to two ahead), sped up or slowed down with its pitch kept, and
// queued right behind the one before it, so consecutive segments play without a gap.
#pragma once

#include "PlayerEngine/segment_player.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Platform/AudioOutput/audio_decoder.h"
#include "Platform/AudioOutput/audio_output.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vorela::speech {

class StreamSegmentPlayer;

struct StreamSegmentOutputOptions
{
    // A segment reports its end once all of it is queued and no more than this is left to hear;
    // the next one is queued in that time.
    std::chrono::milliseconds endLead{50};
    std::chrono::milliseconds pollInterval{10};
    // Playing with no progress for this long means the sound server is gone (an idle null sink
    // can hold the time still for up to 2 s while the audio catches up with it).
    std::chrono::milliseconds stallLimit{3000};
};

class StreamSegmentOutput final : public SegmentOutput, public std::enable_shared_from_this<StreamSegmentOutput>
{
public:
    using OutputFactory = std::function<std::unique_ptr<Platform::AudioOutput>()>;
    // Runs a decoding job away from the main thread.
    using BackgroundRunner = std::function<void(fdn::Job job)>;

    StreamSegmentOutput(OutputFactory outputFactory, std::shared_ptr<const Platform::AudioDecoder> decoder,
                        StreamSegmentOutputOptions options = {}, BackgroundRunner background = {},
                        fdn::Clock& clock = fdn::defaultClock());
    ~StreamSegmentOutput() override;

    std::shared_ptr<SegmentPlayer> makePlayer(const QByteArray& audioData) override;
    void setUpcoming(const QList<QByteArray>& audioData) override;

    const StreamSegmentOutputOptions& options() const { return m_options; }
    // The open stream, if any.
    Platform::AudioStream* stream() const { return m_stream.get(); }
    // Segments decoded ahead of their turn and not yet taken.
    int decodedAheadCount() const;

private:
    friend class StreamSegmentPlayer;
    struct Ahead
    {
        QByteArray data;
        std::shared_ptr<const Platform::DecodedAudio> decoded;
    };

    std::shared_ptr<const Platform::DecodedAudio> takeDecoded(const QByteArray& audioData);
    void ensureStream(const Platform::AudioFormat& format);
    void closeStream();
    void onStreamEnded(quint64 streamId, Platform::AudioStreamState state);
    qint64 playedUs() const;
    // Queues `samples` right after what is queued (or now, when the queue ran dry); answers the
    // stream time at which they start.
    qint64 queue(const QVector<float>& samples);
    void flushQueued();
    void setPaused(bool paused);

    OutputFactory m_outputFactory;
    std::shared_ptr<const Platform::AudioDecoder> m_decoder;
    const StreamSegmentOutputOptions m_options;
    BackgroundRunner m_background;
    // Paces the watch over a playing segment.
    fdn::Clock& m_clock;
    std::unique_ptr<Platform::AudioOutput> m_output;
    std::unique_ptr<Platform::AudioStream> m_stream;
    Platform::AudioFormat m_format;
    quint64 m_streamId = 0;
    qint64 m_writtenEndUs = 0;
    bool m_paused = false;
    StreamSegmentPlayer* m_active = nullptr;
    std::vector<Ahead> m_ahead;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The sound server's output with libsndfile decoding: what engines play through by default.
std::shared_ptr<SegmentOutput> makeSoundServerSegmentOutput();

} // namespace vorela::speech
