// What the segment player engine needs of the sound output: one player per audio segment, made
// from the segment's encoded bytes, all of an engine's players sharing one output.
#pragma once

#include <QByteArray>
#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vorela::speech {

class SegmentPlayer
{
public:
    struct Callbacks
    {
        // Once the segment has played to its end (or failed on the way); any thread.
        std::function<void(bool successfully)> finished;
        // The audio could not be decoded or played further; any thread.
        std::function<void(std::exception_ptr error)> decodeError;
    };

    virtual ~SegmentPlayer() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Playback speed with the pitch kept; 1 plays as recorded.
    virtual void setRate(float rate) = 0;
    virtual void prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Ends this player. A player that already reported its end keeps its last queued samples
    // audible, so the next segment joins them without a gap.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds of the segment's own audio, whatever the rate.
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual double duration() const = 0;
};

// Raised by makePlayer() when the bytes are no playable audio or the output is unusable.
class SegmentPlayerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SegmentOutput
{
public:
    virtual ~SegmentOutput() = default;
    // Throws SegmentPlayerError (or the output's own error).
    virtual std::shared_ptr<SegmentPlayer> makePlayer(const QByteArray& audioData) = 0;
    // The segments most likely to start next, nearest first; an output may prepare at most two
    // of them ahead of their turn, and forgets what is not listed any more.
    virtual void setUpcoming(const QList<QByteArray>& audioData) { Q_UNUSED(audioData); }
};

} // namespace vorela::speech
