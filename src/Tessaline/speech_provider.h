// The synthesis entry point of the framework: every request goes to the voice-model holder.
#pragma once

#include "Tessaline/tts.h"

#include <QStringList>

#include <memory>
#include <variant>

namespace Tessaline {

class SpeechProvider
{
public:
    using PhonemizeCompletion = std::function<void(std::variant<std::vector<PhonemizerOutput>, std::exception_ptr>)>;
    // Runs the batch phonemizing off the caller's thread and delivers its answer where the host
    // wants it (the main thread).
    using Dispatch = std::function<void(std::function<void()>)>;

    explicit SpeechProvider(std::shared_ptr<TTS> tts);

    // A request ends once through `completion` (from the synthesis thread, or at once on the
    // caller's thread when refused before queuing), or never once cancelled.
    CancelHandle generateSpeech(const QString& text, const Voice& voice, std::optional<PhonemizerOutput> phonemes,
                                QueuePriority priority, SpeechCompletion completion);
    CancelHandle generateSpeechWithBenchmark(const QString& text, const Voice& voice,
                                             std::optional<PhonemizerOutput> phonemes, QueuePriority priority,
                                             BenchmarkedSpeechCompletion completion);
    // One output per text in order, or the first error.
    void phonemize(const QStringList& texts, PhonemizeCompletion completion);
    // Cancels every queued and running synthesis; none of their completions is called.
    void cleanupQueue();
    bool unloadModelsIfIdle();

    const std::shared_ptr<TTS>& tts() const { return m_tts; }

    // Tests: where the batch work runs and where its answer is delivered (thread pool and the
    // application's main thread by default).
    void setDispatchers(Dispatch background, Dispatch main);

private:
    std::shared_ptr<TTS> m_tts;
    Dispatch m_background;
    Dispatch m_main;
};

} // namespace Tessaline
