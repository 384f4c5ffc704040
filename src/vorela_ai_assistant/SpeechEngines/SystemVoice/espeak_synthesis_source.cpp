#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"

#include "Foundation/executor.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/serial_queue.h"
#include "Foundation/thread_pool.h"
#include "Platform/Espeak/espeak_engine.h"
#include "Platform/Espeak/espeak_language_switch.h"

#include <QHash>

#include <atomic>
#include <mutex>
#include <optional>

namespace vorela::speech {

std::vector<qint64> codePointStarts(const QString& text)
{
    std::vector<qint64> starts;
    starts.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    starts.push_back(text.size());
    return starts;
}

namespace {

// What espeak-ng 1.51 makes; the stream is opened before the engine is asked.
constexpr int kSampleRate = 22050;

// The engine's one thread: synthesis holds the espeak-ng lock for its whole length, which must
// not be the main thread's time.
struct EspeakWorker
{
    // The engine keeps its state in globals, behind its own lock, and a synthesis hands its
    // pieces home: nothing stays on the thread, which goes between readings.
    EspeakWorker() { fdn::endThreadWhenIdle(queue); }

    // Touched on the queue only.
    std::unique_ptr<Platform::EspeakEngine> engine;
    bool triedToStart = false;
    // Each installed voice's first language by the name the engine selects it with.
    std::optional<QHash<QByteArray, QString>> voiceLanguages;

    std::mutex voicesMutex;
    std::optional<QList<SystemVoiceInfo>> voices;

    // Last, so that it is joined before the rest goes.
    fdn::SerialQueue queue{QStringLiteral("com.vorela.SystemVoice.synthesis")};

    Platform::EspeakEngine* started()
    {
        if (!engine && !triedToStart) {
            engine = Platform::EspeakEngine::acquire();
            // One that could not start for want of a thread is tried again at the next use.
            triedToStart = engine || fdn::threadCanStart();
        }
        return engine.get();
    }
};

class EspeakJob final : public SynthesisJob
{
public:
    void cancel() override { cancelled->store(true); }
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
};

QList<SystemVoiceInfo> listVoices(Platform::EspeakEngine* engine)
{
    QList<SystemVoiceInfo> out;
    if (!engine)
        return out;
    auto session = engine->lock();
    for (const Platform::EspeakEngine::Voice& voice : session.voices()) {
        SystemVoiceInfo info;
        info.identifier = systemVoicePrefix() + voice.identifier;
        info.name = QString(voice.name).replace(u'_', u' ');
        info.languages = voice.languages;
        info.languagePriorities = voice.languagePriorities;
        out.append(std::move(info));
    }
    return out;
}

class EspeakSynthesisSource final : public SpeechSynthesisSource
{
public:
    int sampleRate() const override { return kSampleRate; }

    QList<SystemVoiceInfo> voices() override
    {
        {
            std::lock_guard lock(m_worker->voicesMutex);
            if (m_worker->voices)
                return *m_worker->voices;
        }
        EspeakWorker* worker = m_worker.get();
        QList<SystemVoiceInfo> list = m_worker->queue.sync([worker] { return listVoices(worker->started()); });
        std::lock_guard lock(m_worker->voicesMutex);
        if (!list.isEmpty())
            m_worker->voices = list;
        return list;
    }

    std::shared_ptr<SynthesisJob> synthesize(const SynthesisRequest& request, SynthesisCallbacks callbacks) override
    {
        auto job = std::make_shared<EspeakJob>();
        auto executor = fdn::Executor::currentShared();
        if (!executor)
            executor = fdn::mainExecutor().shared_from_this();
        EspeakWorker* worker = m_worker.get();
        auto cancelled = job->cancelled;
        auto shared = std::make_shared<SynthesisCallbacks>(std::move(callbacks));
        // Every hand-over checks the flag on the receiving thread, where cancel() is called.
        auto deliver = [executor, cancelled](std::function<void()> f) {
            executor->post([cancelled, f = std::move(f)] {
                if (!cancelled->load())
                    f();
            });
        };
        auto work = [worker, request, cancelled, shared, deliver] {
            if (cancelled->load())
                return;
            auto fail = [&](const char* message) {
                auto error = std::make_exception_ptr(
                    SystemVoiceError(SystemVoiceError::Kind::synthesisFailed, message));
                deliver([shared, error] { shared->onFailed(error); });
            };
            Platform::EspeakEngine* engine = worker->started();
            if (!engine)
                return fail("the system voice's synthesizer did not start");
            if (engine->sampleRate() != kSampleRate)
                return fail("the system voice's synthesizer runs at another sample rate");
            auto session = engine->lock();
            QByteArray voice = request.voiceIdentifier.startsWith(systemVoicePrefix())
                ? request.voiceIdentifier.mid(systemVoicePrefix().size()).toUtf8()
                : QByteArray("en");
            if (!session.setVoice(voice))
                return fail("the system voice's synthesizer has no such voice");
            if (!worker->voiceLanguages) {
                worker->voiceLanguages.emplace();
                for (const Platform::EspeakEngine::Voice& installed : session.voices())
                    worker->voiceLanguages->insert(installed.identifier.toUtf8(), installed.languages.value(0));
            }
            // A name that is no voice's file ("en") is a language itself.
            const QString language = worker->voiceLanguages->value(voice, QString::fromUtf8(voice));
            const std::vector<qint64> starts = codePointStarts(request.text);
            auto sink = [&](const std::int16_t* samples, size_t count,
                            const std::vector<Platform::EspeakEngine::WordEvent>& words) {
                if (cancelled->load())
                    return false;
                SynthesisPiece piece;
                piece.samples.resize(qsizetype(count));
                for (size_t i = 0; i < count; ++i)
                    piece.samples[qsizetype(i)] = float(samples[i]) / 32768.0f;
                for (const Platform::EspeakEngine::WordEvent& word : words) {
                    const size_t index = std::min(size_t(word.textPosition), starts.size() - 1);
                    piece.words.append(SpokenWord{word.sampleOffset, starts[index]});
                }
                deliver([shared, piece = std::move(piece)]() mutable { shared->onPiece(std::move(piece)); });
                return true;
            };
            // Positions stay the caller's: the safe text has the same length.
            const auto result = session.synthesize(Platform::espeakSafeText(request.text, language),
                                                   request.wordsPerMinute, sink);
            if (result == Platform::EspeakEngine::PiecewiseResult::Completed)
                deliver([shared] { shared->onFinished(); });
            else if (result == Platform::EspeakEngine::PiecewiseResult::Failed)
                fail("the system voice's synthesizer failed");
        };
        m_worker->queue.async(std::move(work));
        return job;
    }

private:
    // Its queue runs what is still queued and is joined before the worker goes.
    std::unique_ptr<EspeakWorker> m_worker = std::make_unique<EspeakWorker>();
};

} // namespace

std::shared_ptr<SpeechSynthesisSource> makeEspeakSynthesisSource()
{
    return std::make_shared<EspeakSynthesisSource>();
}

} // namespace vorela::speech
