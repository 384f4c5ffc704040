#include "Tessaline/speech_provider.h"

#include "Foundation/thread_pool.h"
#include "Tessaline/framework_log.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Tessaline {

namespace {

void onBackground(std::function<void()> work)
{
    fdn::startInThreadPool(std::move(work));
}

void onMain(std::function<void()> work)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        work();
}

} // namespace

SpeechProvider::SpeechProvider(std::shared_ptr<TTS> tts)
    : m_tts(std::move(tts))
    , m_background(onBackground)
    , m_main(onMain)
{
}

void SpeechProvider::setDispatchers(Dispatch background, Dispatch main)
{
    m_background = std::move(background);
    m_main = std::move(main);
}

CancelHandle SpeechProvider::generateSpeech(const QString& text, const Voice& voice,
                                            std::optional<PhonemizerOutput> phonemes, QueuePriority priority,
                                            SpeechCompletion completion)
{
    log(LogType::notice, QStringLiteral("Generating speech for %1.").arg(characterCount(text)));
    return m_tts->synthesize(text, voice, std::move(phonemes), priority, std::move(completion));
}

CancelHandle SpeechProvider::generateSpeechWithBenchmark(const QString& text, const Voice& voice,
                                                         std::optional<PhonemizerOutput> phonemes,
                                                         QueuePriority priority, BenchmarkedSpeechCompletion completion)
{
    log(LogType::notice, QStringLiteral("Generating speech with benchmark for %1.").arg(characterCount(text)));
    return m_tts->synthesizeWithBenchmark(text, voice, std::move(phonemes), priority, std::move(completion));
}

void SpeechProvider::phonemize(const QStringList& texts, PhonemizeCompletion completion)
{
    auto phonemizer = m_tts->localPhonemizer();
    Dispatch main = m_main;
    auto work = [phonemizer, texts, completion = std::move(completion), main]() {
        std::variant<std::vector<PhonemizerOutput>, std::exception_ptr> outcome;
        try {
            outcome = phonemizer->phonemize(texts);
        } catch (...) {
            outcome = std::current_exception();
        }
        main([completion, outcome = std::move(outcome)]() { completion(outcome); });
    };
    m_background(std::move(work));
}

void SpeechProvider::cleanupQueue()
{
    m_tts->synthesisQueue().cancelAllOperations();
}

bool SpeechProvider::unloadModelsIfIdle()
{
    return m_tts->unloadModelsIfIdle();
}

} // namespace Tessaline
