#include "Platform/SpeechRecognition/speech_recognizer.h"

#include "Foundation/heap.h"
#include "Foundation/serial_queue.h"

#include <QFileInfo>
#include <QTimer>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Platform::SpeechRecognition {
namespace {

constexpr auto installedModelFolder = "/usr/share/pocketsphinx/model/en-us";

class PocketSphinxRecognizer final : public SpeechRecognizing,
                                     public std::enable_shared_from_this<PocketSphinxRecognizer>
{
public:
    PocketSphinxRecognizer(PocketSphinxModel model, std::chrono::milliseconds idleRelease)
        : m_model(std::move(model))
        , m_idleRelease(idleRelease)
        , m_queue(QStringLiteral("com.vorela.SpeechRecognition.PocketSphinx"))
    {
    }

    ~PocketSphinxRecognizer() override
    {
        // The decoder and the release timer's context live on the queue's thread.
        m_queue.sync([this] {
            m_releaseContext.reset();
            unload();
        });
    }

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    int sampleRate() const override { return 16000; }
    QStringList supportedLocales() const override { return {QStringLiteral("en-US")}; }

    QCoro::Task<RecognitionOutcome> prepare() override
    {
        // The frame keeps the recognizer alive; the job, freed on the queue, must not be its last owner.
        auto self = shared_from_this();
        auto job = [this] {
            RecognitionOutcome outcome = load();
            releaseWhenIdle();
            return outcome;
        };
        co_return co_await self->m_queue.run(std::move(job));
    }

    QCoro::Task<RecognitionOutcome> recognize(std::vector<std::int16_t> samples, std::stop_token stop,
                                              FeedProgress progress) override
    {
        auto self = shared_from_this();
        auto job = [this, samples = std::move(samples), stop = std::move(stop), progress = std::move(progress)] {
            RecognitionOutcome outcome = decode(samples, stop, progress);
            releaseWhenIdle();
            return outcome;
        };
        co_return co_await self->m_queue.run(std::move(job));
    }

private:
    // On the queue.
    RecognitionOutcome load()
    {
        RecognitionOutcome outcome;
        if (m_decoder)
            return outcome;
        const QString missing = m_model.missingPart();
        if (!missing.isEmpty()) {
            outcome.status = RecognitionOutcome::Status::modelMissing;
            outcome.detail = QStringLiteral("PocketSphinx model file missing: ") + missing;
            return outcome;
        }
        silenceLibraryLog();
        const QByteArray hmm = QFile::encodeName(m_model.acousticModel);
        const QByteArray lm = QFile::encodeName(m_model.languageModel);
        const QByteArray dict = QFile::encodeName(m_model.dictionary);
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
        if (config)
            m_decoder = ps_init(config);
        // The decoder holds its own reference to the configuration.
        if (config)
            cmd_ln_free_r(config);
        if (!m_decoder) {
            outcome.status = RecognitionOutcome::Status::decoderFailed;
            outcome.detail = QStringLiteral("PocketSphinx decoder did not load");
        }
        m_loaded.store(m_decoder != nullptr, std::memory_order_release);
        return outcome;
    }

    RecognitionOutcome decode(const std::vector<std::int16_t>& samples, const std::stop_token& stop,
                              const FeedProgress& progress)
    {
        RecognitionOutcome outcome = load();
        if (outcome.status != RecognitionOutcome::Status::recognized)
            return outcome;
        if (stop.stop_requested()) {
            outcome.status = RecognitionOutcome::Status::stopped;
            return outcome;
        }
        if (ps_start_utt(m_decoder) < 0)
            return failed(outcome, QStringLiteral("PocketSphinx could not start an utterance"));
        const auto total = static_cast<std::int64_t>(samples.size());
        while (outcome.samplesFed < total) {
            if (stop.stop_requested()) {
                // Ending the utterance runs the decoder's second pass over everything fed so far
                // (seconds for a long chunk): the stopped caller gets its answer first, and the
                // queue ends the utterance right after, before any later recognition.
                m_queue.async([this] { ps_end_utt(m_decoder); });
                outcome.status = RecognitionOutcome::Status::stopped;
                return outcome;
            }
            const std::int64_t piece = std::min(feedPieceSamples, total - outcome.samplesFed);
            if (ps_process_raw(m_decoder, samples.data() + outcome.samplesFed, static_cast<size_t>(piece), FALSE, FALSE)
                < 0) {
                ps_end_utt(m_decoder);
                return failed(outcome, QStringLiteral("PocketSphinx refused the audio"));
            }
            outcome.samplesFed += piece;
            if (progress)
                progress(outcome.samplesFed);
        }
        if (ps_end_utt(m_decoder) < 0)
            return failed(outcome, QStringLiteral("PocketSphinx could not end the utterance"));
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(m_decoder, &score);
        outcome.text = QString::fromUtf8(hypothesis ? hypothesis : "").simplified();
        return outcome;
    }

    static RecognitionOutcome failed(RecognitionOutcome outcome, QString detail)
    {
        outcome.status = RecognitionOutcome::Status::decoderFailed;
        outcome.detail = std::move(detail);
        return outcome;
    }

    void unload()
    {
        if (!m_decoder)
            return;
        ps_free(m_decoder);
        m_decoder = nullptr;
        // The decoder's tables are many small blocks: without a trim the heap keeps their pages.
        fdn::returnFreedHeapToSystem();
        // Told only once the pages are back, so whoever waits for the release sees its effect.
        m_loaded.store(false, std::memory_order_release);
    }

    // On the queue, after each use: frees the decoder once `m_idleRelease` passes with no later
    // use. The timer fires on the queue's own thread, between jobs, so it never meets a decode.
    void releaseWhenIdle()
    {
        if (m_idleRelease == std::chrono::milliseconds::max() || !m_decoder)
            return;
        const std::uint64_t use = ++m_lastUse;
        if (!m_releaseContext)
            m_releaseContext = std::make_unique<QObject>();
        QTimer::singleShot(m_idleRelease, m_releaseContext.get(), [this, use] {
            if (use == m_lastUse)
                unload();
        });
    }

    // The library writes its progress to stderr unless told otherwise, before any decoder names a
    // log file of its own.
    static void silenceLibraryLog()
    {
        static std::once_flag once;
        std::call_once(once, [] { err_set_logfp(nullptr); });
    }

    PocketSphinxModel m_model;
    const std::chrono::milliseconds m_idleRelease;
    ps_decoder_t* m_decoder = nullptr;
    std::atomic<bool> m_loaded = false;
    // Queue-thread state of the idle release.
    std::uint64_t m_lastUse = 0;
    std::unique_ptr<QObject> m_releaseContext;
    // Last: its thread stops before the state above goes.
    fdn::SerialQueue m_queue;
};

} // namespace

PocketSphinxModel PocketSphinxModel::installedUsEnglish()
{
    const QString folder = QString::fromLatin1(installedModelFolder);
    return {folder + QStringLiteral("/en-us"), folder + QStringLiteral("/en-us.lm.bin"),
            folder + QStringLiteral("/cmudict-en-us.dict")};
}

QString PocketSphinxModel::missingPart() const
{
    if (!QFileInfo(acousticModel).isDir())
        return acousticModel;
    for (const QString& file : {languageModel, dictionary}) {
        if (!QFileInfo(file).isFile())
            return file;
    }
    return {};
}

std::shared_ptr<SpeechRecognizing> sharedPocketSphinxRecognizer()
{
    static auto* const shared = new std::shared_ptr<SpeechRecognizing>(
        makePocketSphinxRecognizer(PocketSphinxModel::installedUsEnglish(), processDecoderIdleRelease));
    return *shared;
}

std::shared_ptr<SpeechRecognizing> makePocketSphinxRecognizer(PocketSphinxModel model,
                                                              std::chrono::milliseconds idleRelease)
{
    return std::make_shared<PocketSphinxRecognizer>(std::move(model), idleRelease);
}

bool holdsLoadedDecoder(const SpeechRecognizing& recognizer)
{
    const auto* own = dynamic_cast<const PocketSphinxRecognizer*>(&recognizer);
    return own && own->isLoaded();
}

} // namespace Platform::SpeechRecognition
