#pragma once
// Playing float samples on the sound server: one output, streams opened on it.
#include "Foundation/executor.h"

#include <QVector>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace Platform {

class AudioOutputError : public std::runtime_error
{
public:
    enum class Kind {
        NoServer, // no sound server answered in time
        StreamFailed, // the server refused or dropped the stream
    };
    AudioOutputError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

struct AudioFormat
{
    int channels = 1;
    int sampleRate = 22050;
};

enum class AudioStreamState {
    Drained, // everything written was heard
    Stopped, // stop() ended it early
    Failed, // the server dropped it
};

struct AudioStreamCallbacks
{
    // Jobs run on this executor's thread; none after the stream is destroyed.
    std::shared_ptr<fdn::Executor> executor;
    // Once, with the state the stream ended in.
    std::function<void(AudioStreamState)> onEnded;
};

class AudioStream
{
public:
    virtual ~AudioStream() = default;
    // Queues interleaved samples in the stream's format. Thread-safe.
    virtual void write(const QVector<float>& samples) = 0;
    // Ends the stream once what was written has played; onEnded(Drained) follows.
    virtual void drain() = 0;
    // Drops what is queued and ends now; onEnded(Stopped) follows.
    virtual void stop() = 0;
    // Holds playback (and playedTime()) where it is, keeping what is queued; false continues.
    virtual void setPaused(bool paused) = 0;
    // Drops what is queued and not yet heard; the stream stays open for further writes.
    virtual void flush() = 0;
    // How much has been heard so far, interpolated between server updates.
    virtual std::chrono::microseconds playedTime() const = 0;
};

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    // Throws AudioOutputError. Streams must not outlive their output.
    virtual std::unique_ptr<AudioStream> openStream(const AudioFormat& format, AudioStreamCallbacks callbacks) = 0;
};

struct PulseAudioOutputOptions
{
    // Bound of every wait on the server.
    std::chrono::milliseconds timeout{3000};
    std::chrono::milliseconds targetLatency{30};
    QString applicationName = QStringLiteral("Vorela");
    // The server's address; empty for the session's default.
    QString server;
    // How often a latency hold whose server went away tries to take itself again.
    std::chrono::milliseconds reconnectInterval{200};
};

// Connects to the sound server; throws AudioOutputError(NoServer) when none answers.
std::unique_ptr<AudioOutput> makePulseAudioOutput(const PulseAudioOutputOptions& options = {});

// While it lives, the default sink keeps to the options' target latency with nothing playing.
// A sink nothing asked for a low latency renders far ahead, and one that cannot take back what it
// rendered (a null sink, a network sink) plays a stream that joins it only when its next block
// comes due: up to 2 s of silence before a reading's first word. A corked stream's request holds
// the sink low; a sink left idle is still suspended by the server's own idle rule. When the server
// goes away (a restart), the hold is taken again on the default sink once a server answers.
class SinkLatencyHold
{
public:
    virtual ~SinkLatencyHold() = default;
};

// Throws AudioOutputError as makePulseAudioOutput and opening a stream do.
std::unique_ptr<SinkLatencyHold> holdSinkLatency(const PulseAudioOutputOptions& options = {});

} // namespace Platform
