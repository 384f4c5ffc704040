#pragma once
// The on-device session on the system recognizer (PocketSphinx): each chunk file is recognised
// on the process's one decoder and the chunk texts are joined in chunk order at finish. Audio heard
// live is decoded while the key is held, so a chunk made of it leaves only its tail and the final
// search; a chunk that does not match what was heard is read from its file. Its locale is the
// installed model best matching the requested language. Quiet speech in a chunk is raised to an
// ordinary level first, by the whole chunk's gain; live audio is fed at the gain of the chunk
// before, and a chunk whose own gain is not within a few dB of it is recognised again whole.
// cancel() stops the recognitions in flight within one 100 ms piece of audio. Main thread.

#include "Dictation/Recognition/SpeechToText/stt_session.h"

#include "Foundation/log.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace vorela {

// The supported locale to recognise `requested` ("sv", "en-GB") in: the exact identifier, else the
// first of the same language in `currentRegion`, else the first of the same language, else
// "en-US", else the first supported, else "en-US".
QString bestLocale(const QString& requested, const QStringList& supported, const QString& currentRegion);

class PocketSphinxSTTSession final : public STTSession
{
public:
    // Without a language code the system locale's language is asked for, "en" when it has none.
    explicit PocketSphinxSTTSession(std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer,
                                    std::optional<QString> languageCode = std::nullopt);

    QString providerName() const override { return QStringLiteral("pocketsphinx"); }
    QString displayName() const override { return QStringLiteral("PocketSphinx"); }

    QCoro::Task<void> start() override;
    // The process's decoder loaded; a start then finds it ready. What cannot load is told by start.
    QCoro::Task<void> prepare() override;
    // The pieces of audio the recognizer has been fed by this session's whole-chunk recognitions.
    std::int64_t recognitionProgress() const override { return m_piecesFed->load(std::memory_order_relaxed); }
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;
    void hearLiveAudio(const DictationChunkInfo& piece) override;
    bool heardLive(const DictationChunkInfo& chunk) const override;

    // Seconds of silence before and after each chunk recognised from live audio, as the padded
    // chunk files have.
    void setLiveSilence(double seconds)
    {
        m_liveSilenceSamples = std::max<std::int64_t>(0, std::llround(seconds * m_recognizer->sampleRate()));
    }

    // The gain live audio is fed at, kept with whoever shares it: the last chunk's, 1 at first.
    void shareLiveGain(std::shared_ptr<double> gain) { m_liveGain = std::move(gain); }

    const QString& requestedLanguageCode() const { return m_requestedLanguageCode; }
    // Set by the first start, kept across cancel.
    const std::optional<QString>& resolvedLocale() const { return m_resolvedLocale; }

private:
    // The audio heard since the first sample no chunk has taken yet, and the utterance it feeds.
    struct Live
    {
        std::vector<std::int16_t> samples;
        std::unique_ptr<Platform::SpeechRecognition::StreamedUtterance> utterance;
        // Of the leading silence and `samples` together, what the utterance has been given.
        std::int64_t fed = 0;
        // Of the first sample, on the recording's time line.
        double startTime = 0;
        // What the utterance is fed at.
        double gain = 1.0;
    };
    // How far a chunk's own gain may be from the one its live audio was fed at for the utterance
    // to stand for it.
    static constexpr double liveGainToleranceDB = 3.0;

    QCoro::Task<QString> recognizedText(std::vector<std::int16_t> samples, std::int64_t index, std::uint64_t run,
                                        std::stop_token stop);
    // The outcome's text, kept as the chunk's unless the session started over since `run`.
    QString chunkText(const Platform::SpeechRecognition::RecognitionOutcome& outcome, std::int64_t index,
                      std::uint64_t run);
    void feedLive();
    // Samples from the live audio's start to `time`.
    std::int64_t liveOffset(double time) const;
    void dropLiveBefore(double time);
    void stopFollowingLive();
    // The samples of `chunk` when they are what was heard live at its time.
    std::optional<std::vector<std::int16_t>> liveSamplesOf(const DictationChunkInfo& chunk) const;
    QCoro::Task<QString> processLiveChunk(DictationChunkInfo chunk, std::vector<std::int16_t> samples);

    std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> m_recognizer;
    QString m_requestedLanguageCode;
    std::optional<QString> m_resolvedLocale;
    std::vector<std::pair<std::int64_t, QString>> m_chunkTexts;
    bool m_isStarted = false;
    bool m_isStarting = false;
    bool m_isFinished = false;
    // Each cancel stops the recognitions of the run before it and starts a new run.
    std::stop_source m_stop;
    std::uint64_t m_run = 0;
    Live m_live;
    std::int64_t m_liveSilenceSamples = 0;
    // The last chunk's gain, which live audio is fed at until the next chunk is known.
    std::shared_ptr<double> m_liveGain = std::make_shared<double>(1.0);
    // Live audio is no longer followed this run: it did not fit the recognizer or grew too long.
    bool m_liveOff = false;
    // Counted on the recognizer's queue.
    const std::shared_ptr<std::atomic<std::int64_t>> m_piecesFed = std::make_shared<std::atomic<std::int64_t>>(0);
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.PocketSphinxSTTSession")};
};

} // namespace vorela
