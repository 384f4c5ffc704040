// The one contract through which the playback service drives every speech engine, and the one
// through which engines report back.
#pragma once

#include "VoiceKit/voice_representable.h"

#include <QString>

#include <exception>
#include <memory>

namespace vorela::speech {

using VoiceRef = std::shared_ptr<const voicekit::VoiceRepresentable>;

enum class EngineState { idle, playing, paused, buffering };

class AudioSynthesisEngine;

// Every event is sent synchronously on the main thread, and only while the delegate exists; the
// receiver compares the sending engine by identity with the one it expects.
class AudioSynthesisEngineDelegate
{
public:
    virtual ~AudioSynthesisEngineDelegate() = default;

    // An absolute offset, in UTF-16 code units of the whole text.
    virtual void engineDidUpdateCharacterOffset(AudioSynthesisEngine& engine, qint64 offset) = 0;
    virtual void engineDidChangeState(AudioSynthesisEngine& engine, EngineState state) = 0;
    virtual void engineDidFinishPlayback(AudioSynthesisEngine& engine) = 0;
    virtual void engineDidCancel(AudioSynthesisEngine& engine) = 0;
    virtual void engineDidFailWithError(AudioSynthesisEngine& engine, std::exception_ptr error) = 0;
};

class AudioSynthesisEngine
{
public:
    virtual ~AudioSynthesisEngine() = default;

    // Held weakly: the engine never keeps its receiver alive.
    virtual std::shared_ptr<AudioSynthesisEngineDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<AudioSynthesisEngineDelegate> delegate) = 0;
    virtual EngineState engineState() const = 0;

    // Plays `text` as one chunk; `startOffset` is the offset of its first character in the whole
    // text, added to every offset the engine reports.
    virtual void speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 characterOffset) = 0;
    // True when the engine took the rate for what it is playing.
    virtual bool setRate(float rate) = 0;
    // True when the engine took the voice for the text it is speaking; false means the caller
    // has to load the text again with the new voice.
    virtual bool setVoice(VoiceRef voice) = 0;
    // A `speak` of `text` from its start may follow: an engine that makes its audio on this
    // machine may make it ready now, unheard and unreported. Nothing by default.
    virtual void prepare(const QString& text, VoiceRef voice, float rate)
    {
        Q_UNUSED(text);
        Q_UNUSED(voice);
        Q_UNUSED(rate);
    }
    // What `prepare` made will not be spoken.
    virtual void dropPrepared() {}
    // The error a `speak` given now would end with before anything is sent or made, found on this
    // machine alone (no network round trip); null when it may go ahead.
    virtual std::exception_ptr refusal() const { return nullptr; }
};

} // namespace vorela::speech
