#include "Platform/SpeechRecognition/speech_recognizer.h"

#include "Foundation/heap.h"
#include "Foundation/shared_library.h"
#include "Foundation/serial_queue.h"

#include <QFileInfo>
#include <QTimer>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

namespace Platform::SpeechRecognition {
namespace {

constexpr auto installedModelFolder = "/usr/share/pocketsphinx/model/en-us";

// The decoder's library, opened with the first decoder instead of with the program: it brings
// its numeric libraries along, which a start that never decodes does not need.
struct Sphinx
{
    decltype(&cmd_ln_init) cmdLnInit = nullptr;
    decltype(&cmd_ln_free_r) cmdLnFree = nullptr;
    decltype(&err_set_logfp) errSetLogfp = nullptr;
    decltype(&ps_args) args = nullptr;
    decltype(&ps_init) init = nullptr;
    decltype(&ps_free) free = nullptr;
    decltype(&ps_start_utt) startUtt = nullptr;
    decltype(&ps_process_raw) processRaw = nullptr;
    decltype(&ps_end_utt) endUtt = nullptr;
    decltype(&ps_get_hyp) getHyp = nullptr;
    decltype(&ps_get_config) getConfig = nullptr;
    decltype(&cmd_ln_float_r) cmdLnFloat = nullptr;
    decltype(&ps_get_feat) getFeat = nullptr;
    decltype(&cmn_live_get) cmnLiveGet = nullptr;
    decltype(&cmn_live_set) cmnLiveSet = nullptr;
    // Why it did not open, when it did not.
    QString failure;
};

// Debian 12's PocketSphinx, the one the headers are of; kept open for the process.
Sphinx openSphinx()
{
    Sphinx sphinx;
    void* library = fdn::openProgramLibrary("libpocketsphinx.so.3", &sphinx.failure);
    if (!library)
        return sphinx;
    bool complete = true;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        complete = complete && function;
    };
    find(sphinx.cmdLnInit, "cmd_ln_init");
    find(sphinx.cmdLnFree, "cmd_ln_free_r");
    find(sphinx.errSetLogfp, "err_set_logfp");
    find(sphinx.args, "ps_args");
    find(sphinx.init, "ps_init");
    find(sphinx.free, "ps_free");
    find(sphinx.startUtt, "ps_start_utt");
    find(sphinx.processRaw, "ps_process_raw");
    find(sphinx.endUtt, "ps_end_utt");
    find(sphinx.getHyp, "ps_get_hyp");
    find(sphinx.getConfig, "ps_get_config");
    find(sphinx.cmdLnFloat, "cmd_ln_float_r");
    find(sphinx.getFeat, "ps_get_feat");
    find(sphinx.cmnLiveGet, "cmn_live_get");
    find(sphinx.cmnLiveSet, "cmn_live_set");
    if (!complete)
        sphinx.failure = QStringLiteral("libpocketsphinx.so.3 lacks a function this program calls");
    return sphinx;
}

const Sphinx& sphinx()
{
    static const Sphinx opened = openSphinx();
    return opened;
}

// The cepstral means freed decoders had learnt, by acoustic model and sample rate, for the process
// only. A decoder just made starts from its model's initial mean and mishears its first utterance
// more often than one that has heard speech before; one made after a release starts from the mean
// the freed one had learnt instead.
class LearntMeans
{
public:
    static LearntMeans& process()
    {
        static LearntMeans* const means = new LearntMeans;
        return *means;
    }

    std::optional<std::vector<mfcc_t>> find(const QString& key) const
    {
        const std::lock_guard lock(m_mutex);
        const auto kept = m_means.find(key);
        if (kept == m_means.end())
            return std::nullopt;
        return kept->second;
    }

    void keep(const QString& key, std::vector<mfcc_t> mean)
    {
        const std::lock_guard lock(m_mutex);
        m_means[key] = std::move(mean);
    }

private:
    mutable std::mutex m_mutex;
    std::map<QString, std::vector<mfcc_t>> m_means;
};

// The decoder's running cepstral mean; empty when it normalises none.
std::vector<mfcc_t> runningMean(ps_decoder_t* decoder)
{
    feat_t* features = sphinx().getFeat(decoder);
    if (!features || !features->cmn_struct)
        return {};
    std::vector<mfcc_t> mean(static_cast<size_t>(feat_cepsize(features)));
    sphinx().cmnLiveGet(features->cmn_struct, mean.data());
    return mean;
}

// A streamed utterance's progress; read and written on the recognizer's queue only.
struct UtteranceState
{
    std::stop_token stop;
    bool begun = false;
    // The decoder went to another recognition or was released after this utterance began.
    bool lost = false;
    // Why the decoder could not take the audio, once it could not.
    std::optional<RecognitionOutcome> failure;
    std::int64_t samplesFed = 0;
    // The decoder's running mean when the utterance began.
    std::vector<mfcc_t> meanAtStart;
};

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
            unload(false);
        });
    }

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    // On the queue.
    std::vector<float> cepstralMean() const
    {
        std::vector<float> mean;
        if (m_decoder) {
            for (const mfcc_t value : runningMean(m_decoder))
                mean.push_back(MFCC2FLOAT(value));
        }
        return mean;
    }
    fdn::SerialQueue& queue() { return m_queue; }
    // On the queue: the mean to start from, now or at the next load.
    void startFrom(std::vector<float> mean)
    {
        std::vector<mfcc_t> seed;
        for (const float value : mean)
            seed.push_back(FLOAT2MFCC(value));
        m_seed = std::move(seed);
        if (m_decoder)
            startFromLearntMean();
    }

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

    std::unique_ptr<StreamedUtterance> openUtterance(std::stop_token stop) override;

    // On the queue.
    void feedUtterance(const std::shared_ptr<UtteranceState>& state, const std::vector<std::int16_t>& samples)
    {
        if (!beginUtterance(state))
            return;
        processPieces(state, samples);
        releaseWhenIdle();
    }

    std::optional<RecognitionOutcome> finishUtterance(const std::shared_ptr<UtteranceState>& state,
                                                      const std::vector<std::int16_t>& tail)
    {
        const bool open = beginUtterance(state);
        releaseWhenIdle();
        if (state->failure)
            return state->failure;
        if (!open && state->lost)
            return std::nullopt;
        RecognitionOutcome outcome;
        if (!open || !processPieces(state, tail)) {
            if (state->failure)
                return state->failure;
            outcome.status = RecognitionOutcome::Status::stopped;
            outcome.samplesFed = state->samplesFed;
            return outcome;
        }
        m_open.reset();
        outcome.samplesFed = state->samplesFed;
        return endUtterance(std::move(outcome));
    }

    void abandonUtterance(const std::shared_ptr<UtteranceState>& state)
    {
        if (m_open != state)
            return;
        m_open.reset();
        endGivenUp(*state);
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
        if (!sphinx().failure.isEmpty()) {
            outcome.status = RecognitionOutcome::Status::decoderFailed;
            outcome.detail = QStringLiteral("PocketSphinx did not load: ") + sphinx().failure;
            return outcome;
        }
        silenceLibraryLog();
        const QByteArray hmm = QFile::encodeName(m_model.acousticModel);
        const QByteArray lm = QFile::encodeName(m_model.languageModel);
        const QByteArray dict = QFile::encodeName(m_model.dictionary);
        // No "-logfn": the library's log stream is one for the process, and a decoder that names a
        // log file closes the stream before it, which decoders on other threads may be writing to
        // or closing too.
        cmd_ln_t* config = sphinx().cmdLnInit(nullptr, sphinx().args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                              lm.constData(), "-dict", dict.constData(), nullptr);
        if (config)
            m_decoder = sphinx().init(config);
        // The decoder holds its own reference to the configuration.
        if (config)
            sphinx().cmdLnFree(config);
        if (!m_decoder) {
            outcome.status = RecognitionOutcome::Status::decoderFailed;
            outcome.detail = QStringLiteral("PocketSphinx decoder did not load");
        } else {
            startFromLearntMean();
        }
        m_loaded.store(m_decoder != nullptr, std::memory_order_release);
        return outcome;
    }

    // Whether `state`'s utterance holds the decoder, beginning it on its first audio (ending any
    // other streamed utterance); false once it is lost, stopped or failed.
    bool beginUtterance(const std::shared_ptr<UtteranceState>& state)
    {
        if (state->failure || state->lost)
            return false;
        if (state->stop.stop_requested()) {
            // As with a stopped recognition, the second pass over what was fed runs after the
            // stopped caller has its answer.
            if (m_open == state) {
                m_open.reset();
                m_queue.async([this] { sphinx().endUtt(m_decoder); });
            }
            return false;
        }
        if (state->begun) {
            if (m_open == state)
                return true;
            state->lost = true;
            return false;
        }
        endOpenUtterance();
        RecognitionOutcome outcome = load();
        if (outcome.status != RecognitionOutcome::Status::recognized) {
            state->failure = outcome;
            return false;
        }
        if (sphinx().startUtt(m_decoder) < 0) {
            state->failure = failed(outcome, QStringLiteral("PocketSphinx could not start an utterance"));
            return false;
        }
        state->begun = true;
        state->meanAtStart = runningMean(m_decoder);
        m_open = state;
        return true;
    }

    // Feeds the utterance that holds the decoder; false when a stop or a refusal ended it.
    bool processPieces(const std::shared_ptr<UtteranceState>& state, const std::vector<std::int16_t>& samples)
    {
        const auto total = static_cast<std::int64_t>(samples.size());
        for (std::int64_t done = 0; done < total;) {
            if (state->stop.stop_requested()) {
                m_open.reset();
                m_queue.async([this] { sphinx().endUtt(m_decoder); });
                return false;
            }
            const std::int64_t piece = std::min(feedPieceSamples, total - done);
            if (sphinx().processRaw(m_decoder, samples.data() + done, static_cast<size_t>(piece), FALSE, FALSE) < 0) {
                m_open.reset();
                sphinx().endUtt(m_decoder);
                state->failure = failed({}, QStringLiteral("PocketSphinx refused the audio"));
                return false;
            }
            done += piece;
            state->samplesFed += piece;
        }
        return true;
    }

    // A streamed utterance still open gives the decoder up to whatever comes next.
    void endOpenUtterance()
    {
        if (!m_open)
            return;
        m_open->lost = true;
        endGivenUp(*std::exchange(m_open, nullptr));
    }

    // An utterance given up is heard again whole, or not at all: the mean its audio moved goes
    // back, so a chunk heard again (raised, say) starts from the mean the decoder had before it.
    void endGivenUp(const UtteranceState& state)
    {
        sphinx().endUtt(m_decoder);
        if (!state.meanAtStart.empty())
            sphinx().cmnLiveSet(sphinx().getFeat(m_decoder)->cmn_struct, state.meanAtStart.data());
    }

    RecognitionOutcome decode(const std::vector<std::int16_t>& samples, const std::stop_token& stop,
                              const FeedProgress& progress)
    {
        endOpenUtterance();
        RecognitionOutcome outcome = load();
        if (outcome.status != RecognitionOutcome::Status::recognized)
            return outcome;
        if (stop.stop_requested()) {
            outcome.status = RecognitionOutcome::Status::stopped;
            return outcome;
        }
        if (sphinx().startUtt(m_decoder) < 0)
            return failed(outcome, QStringLiteral("PocketSphinx could not start an utterance"));
        const auto total = static_cast<std::int64_t>(samples.size());
        while (outcome.samplesFed < total) {
            if (stop.stop_requested()) {
                // Ending the utterance runs the decoder's second pass over everything fed so far
                // (seconds for a long chunk): the stopped caller gets its answer first, and the
                // queue ends the utterance right after, before any later recognition.
                m_queue.async([this] { sphinx().endUtt(m_decoder); });
                outcome.status = RecognitionOutcome::Status::stopped;
                return outcome;
            }
            const std::int64_t piece = std::min(feedPieceSamples, total - outcome.samplesFed);
            if (sphinx().processRaw(m_decoder, samples.data() + outcome.samplesFed, static_cast<size_t>(piece), FALSE,
                                    FALSE)
                < 0) {
                sphinx().endUtt(m_decoder);
                return failed(outcome, QStringLiteral("PocketSphinx refused the audio"));
            }
            outcome.samplesFed += piece;
            if (progress)
                progress(outcome.samplesFed);
        }
        return endUtterance(std::move(outcome));
    }

    // Ends the decoder's utterance and takes its hypothesis as the outcome's text.
    RecognitionOutcome endUtterance(RecognitionOutcome outcome)
    {
        if (sphinx().endUtt(m_decoder) < 0)
            return failed(outcome, QStringLiteral("PocketSphinx could not end the utterance"));
        std::int32_t score = 0;
        const char* hypothesis = sphinx().getHyp(m_decoder, &score);
        outcome.text = QString::fromUtf8(hypothesis ? hypothesis : "").simplified();
        return outcome;
    }

    static RecognitionOutcome failed(RecognitionOutcome outcome, QString detail)
    {
        outcome.status = RecognitionOutcome::Status::decoderFailed;
        outcome.detail = std::move(detail);
        return outcome;
    }

    // Before the first utterance: the mean a freed decoder of the same model and rate learnt.
    void startFromLearntMean()
    {
        const float rate = static_cast<float>(sphinx().cmdLnFloat(sphinx().getConfig(m_decoder), "-samprate"));
        m_meanKey = QFileInfo(m_model.acousticModel).absoluteFilePath() + QLatin1Char('@') + QString::number(rate);
        m_startMean = runningMean(m_decoder);
        if (m_startMean.empty())
            return;
        const std::optional<std::vector<mfcc_t>> learnt = m_seed ? std::exchange(m_seed, std::nullopt)
                                                                 : LearntMeans::process().find(m_meanKey);
        if (!learnt || learnt->size() != m_startMean.size())
            return;
        sphinx().cmnLiveSet(sphinx().getFeat(m_decoder)->cmn_struct, learnt->data());
        m_startMean = *learnt;
    }

    // Only a mean moved by speech is worth keeping: silence leaves it where it started.
    void keepLearntMean()
    {
        std::vector<mfcc_t> mean = runningMean(m_decoder);
        if (!mean.empty() && mean != m_startMean)
            LearntMeans::process().keep(m_meanKey, std::move(mean));
    }

    // `idle`: let go for having gone unused.
    void unload(bool idle)
    {
        if (!m_decoder)
            return;
        if (m_open) {
            m_open->lost = true;
            m_open.reset();
        }
        keepLearntMean();
        sphinx().free(m_decoder);
        m_decoder = nullptr;
        // The decoder's tables are many small blocks: without a trim the heap keeps their pages.
        if (idle)
            fdn::returnFreedHeapAfterAQuietSpell();
        else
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
                unload(true);
        });
    }

    // The library writes its progress to stderr unless told otherwise; told once, for every decoder.
    static void silenceLibraryLog()
    {
        static std::once_flag once;
        std::call_once(once, [] { sphinx().errSetLogfp(nullptr); });
    }

    PocketSphinxModel m_model;
    const std::chrono::milliseconds m_idleRelease;
    ps_decoder_t* m_decoder = nullptr;
    std::atomic<bool> m_loaded = false;
    // Queue-thread state: where the decoder's cepstral mean is kept, and what it started from.
    QString m_meanKey;
    std::vector<mfcc_t> m_startMean;
    std::optional<std::vector<mfcc_t>> m_seed;
    // Queue-thread state: the streamed utterance holding the decoder, the idle release's.
    std::shared_ptr<UtteranceState> m_open;
    std::uint64_t m_lastUse = 0;
    std::unique_ptr<QObject> m_releaseContext;
    // Last: its thread stops before the state above goes.
    fdn::SerialQueue m_queue;
};

class PocketSphinxUtterance final : public StreamedUtterance
{
public:
    PocketSphinxUtterance(std::shared_ptr<PocketSphinxRecognizer> owner, std::stop_token stop)
        : m_owner(std::move(owner))
        , m_state(std::make_shared<UtteranceState>())
    {
        m_state->stop = std::move(stop);
    }

    ~PocketSphinxUtterance() override
    {
        if (m_finishing)
            return;
        // The handle keeps the recognizer alive until the job is queued; a queued job runs before
        // the recognizer's destructor can join its queue.
        m_owner->queue().async([owner = m_owner.get(), state = m_state] { owner->abandonUtterance(state); });
    }

    void feed(std::vector<std::int16_t> samples) override
    {
        if (m_finishing || samples.empty())
            return;
        m_owner->queue().async([owner = m_owner.get(), state = m_state, samples = std::move(samples)] {
            owner->feedUtterance(state, samples);
        });
    }

    QCoro::Task<std::optional<RecognitionOutcome>> finish(std::vector<std::int16_t> tail) override
    {
        m_finishing = true;
        // The frame keeps the recognizer alive; the job, freed on the queue, must not own it.
        auto owner = m_owner;
        auto job = [recognizer = owner.get(), state = m_state, tail = std::move(tail)] {
            return recognizer->finishUtterance(state, tail);
        };
        co_return co_await owner->queue().run(std::move(job));
    }

private:
    std::shared_ptr<PocketSphinxRecognizer> m_owner;
    std::shared_ptr<UtteranceState> m_state;
    bool m_finishing = false;
};

std::unique_ptr<StreamedUtterance> PocketSphinxRecognizer::openUtterance(std::stop_token stop)
{
    return std::make_unique<PocketSphinxUtterance>(shared_from_this(), std::move(stop));
}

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

std::vector<float> decoderCepstralMean(SpeechRecognizing& recognizer)
{
    auto* own = dynamic_cast<PocketSphinxRecognizer*>(&recognizer);
    if (!own)
        return {};
    return own->queue().sync([own] { return own->cepstralMean(); });
}

void startFromCepstralMean(SpeechRecognizing& recognizer, std::vector<float> mean)
{
    auto* own = dynamic_cast<PocketSphinxRecognizer*>(&recognizer);
    if (own && !mean.empty())
        own->queue().async([own, mean = std::move(mean)]() mutable { own->startFrom(std::move(mean)); });
}

} // namespace Platform::SpeechRecognition
