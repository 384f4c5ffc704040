// Speaks utterances with the system voice: synthesis runs far ahead of playback, so each word is
// announced when playback reaches its first sample. A pause silences the sound at once and
// playback goes on from the start of the word it cut.
#pragma once

#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Platform/AudioOutput/audio_output.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vorela::speech {

struct Utterance
{
    QString text;
    // A SystemVoiceInfo identifier; none for the synthesizer's default voice.
    std::optional<QString> voiceIdentifier;
    // 0.5 is the synthesizer's normal speed.
    float rate = 0.5f;
    float volume = 1.0f;
    bool operator==(const Utterance&) const = default;
};
using UtteranceRef = std::shared_ptr<const Utterance>;

class SystemSpeechSynthesizer
{
public:
    // Utterance rates the synthesizer can speak: 80 to 450 words a minute.
    static constexpr float minimumUtteranceRate = 80.0f * 0.5f / 175.0f;
    static constexpr float maximumUtteranceRate = 450.0f * 0.5f / 175.0f;
    static int wordsPerMinute(float utteranceRate);

    // Reports, each on the main thread, synchronously from inside the synthesizer.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        // `start` in UTF-16 code units of the utterance's text.
        virtual void willSpeakWord(const UtteranceRef& utterance, qint64 start) = 0;
        virtual void didFinish(const UtteranceRef& utterance) = 0;
        virtual void didCancel(const UtteranceRef& utterance) = 0;
        virtual void didFail(const UtteranceRef& utterance, std::exception_ptr error) = 0;
    };

    // The output is asked for when first needed (and again after it failed).
    using OutputProvider = std::function<std::shared_ptr<Platform::AudioOutput>()>;

    SystemSpeechSynthesizer(std::shared_ptr<SpeechSynthesisSource> source, OutputProvider output,
                            fdn::Clock& clock = fdn::defaultClock());
    // Ends what is spoken without a report.
    ~SystemSpeechSynthesizer();
    SystemSpeechSynthesizer(const SystemSpeechSynthesizer&) = delete;
    SystemSpeechSynthesizer& operator=(const SystemSpeechSynthesizer&) = delete;

    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    SpeechSynthesisSource& source() const { return *m_source; }

    // Cancels what is spoken now (reported), then speaks `utterance`, from what `prepare` made
    // of the same words, voice and rate when there is one.
    void speak(UtteranceRef utterance);
    // Synthesizes `utterance` into a stream held silent, for a `speak` that may follow; replaces
    // the one prepared before. Reports nothing.
    void prepare(UtteranceRef utterance);
    // Ends what `prepare` started, unheard.
    void dropPrepared();
    // While an utterance is spoken, paused or not.
    bool isSpeaking() const { return m_run != nullptr; }
    bool isPaused() const;
    // Corks and flushes the stream (silent within one buffer) and ends it.
    void pause();
    // Plays on from the start of the word that was heard when the pause came.
    void continueSpeaking();
    // Ends at once, reporting didCancel.
    void stopImmediately();

private:
    struct Run;
    void openStream(const std::shared_ptr<Run>& run, qint64 fromSample);
    void feed(Run& run);
    void tick(const std::shared_ptr<Run>& run);
    // The sample of the utterance heard last, and whether playback has begun at all.
    std::pair<qint64, bool> heardSample(const Run& run) const;
    void onPiece(const std::shared_ptr<Run>& run, SynthesisPiece piece);
    void onSynthesisFinished(const std::shared_ptr<Run>& run);
    void onStreamEnded(const std::shared_ptr<Run>& run, Platform::AudioStreamState state);
    void fail(const std::shared_ptr<Run>& run, std::exception_ptr error);
    static SynthesisRequest request(const Utterance& utterance);
    SynthesisCallbacks callbacksFor(const std::shared_ptr<Run>& run);
    static void release(Run& run);
    bool isLive(const std::shared_ptr<Run>& run) const { return run && (run == m_run || run == m_prepared); }
    // Takes the run out and releases its synthesis, stream and timer.
    std::shared_ptr<Run> takeRun();

    std::shared_ptr<SpeechSynthesisSource> m_source;
    OutputProvider m_outputProvider;
    std::shared_ptr<Platform::AudioOutput> m_output;
    fdn::Clock& m_clock;
    Delegate* m_delegate = nullptr;
    std::shared_ptr<Run> m_run;
    std::shared_ptr<Run> m_prepared;
};

} // namespace vorela::speech
