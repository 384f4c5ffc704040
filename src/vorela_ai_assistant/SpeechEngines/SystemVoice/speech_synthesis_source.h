// Where the system voice's audio comes from: text in, pieces of mono audio with the words that
// start in them out, as fast as the synthesizer makes them.
#pragma once

#include "SpeechEngines/SystemVoice/simple_voice.h"

#include <QList>
#include <QString>
#include <QVector>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vorela::speech {

class SystemVoiceError : public std::runtime_error
{
public:
    enum class Kind {
        synthesisFailed, // the synthesizer did not start or gave up
        outputFailed, // the sound server refused or dropped the audio
    };
    SystemVoiceError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

struct SynthesisRequest
{
    QString text;
    // A SystemVoiceInfo identifier; empty for the synthesizer's default voice.
    QString voiceIdentifier;
    int wordsPerMinute = 175;
};

struct SpokenWord
{
    // The word's first sample in the utterance's audio.
    qint64 sample = 0;
    // Its start in the request's text, in UTF-16 code units.
    qint64 offset = 0;
};

struct SynthesisPiece
{
    // Mono samples in [-1, 1] that follow the previous piece's.
    QVector<float> samples;
    QList<SpokenWord> words;
};

struct SynthesisCallbacks
{
    std::function<void(SynthesisPiece)> onPiece;
    // Once, after the last piece.
    std::function<void()> onFinished;
    // Once, in place of onFinished; the error is a SystemVoiceError.
    std::function<void(std::exception_ptr)> onFailed;
};

class SynthesisJob
{
public:
    virtual ~SynthesisJob() = default;
    // Called on the thread of the callbacks: none runs once this has returned.
    virtual void cancel() = 0;
};

class SpeechSynthesisSource
{
public:
    virtual ~SpeechSynthesisSource() = default;
    virtual int sampleRate() const = 0;
    // Every installed voice, in the synthesizer's order.
    virtual QList<SystemVoiceInfo> voices() = 0;
    // Starts at once; the callbacks run on the calling thread's executor.
    virtual std::shared_ptr<SynthesisJob> synthesize(const SynthesisRequest& request, SynthesisCallbacks callbacks) = 0;
};

// The system synthesizer (espeak-ng) on a thread of its own.
std::shared_ptr<SpeechSynthesisSource> makeEspeakSynthesisSource();

// Where each code point of `text` starts in UTF-16 code units, plus the text's length at the end
// (the synthesizer counts code points; a lone surrogate counts as one).
std::vector<qint64> codePointStarts(const QString& text);

} // namespace vorela::speech
