#include "SpeechEngines/OnDevice/local_inference_engine.h"

#include "Foundation/attempt.h"
#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"
#include "Foundation/thread_pool.h"
#include "Platform/AudioOutput/audio_decoder.h"

namespace vorela::speech {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger log(QStringLiteral("AudioService.LocalInferenceEngine"));
    return log;
}

LocalInferenceSpeech speechOf(LocalInferenceSynthesis synthesis)
{
    return LocalInferenceSpeech{std::move(synthesis.audioData), std::move(synthesis.speechMarks)};
}

AudioPlayerEngine::ProducedSegment segmentOf(LocalInferenceSpeech speech, double duration)
{
    AudioPlayerEngine::AudioSegment segment;
    segment.audioData = std::move(speech.audioData);
    segment.duration = duration;
    return {std::move(segment), std::move(speech.speechMarks)};
}

std::exception_ptr missingVoice()
{
    return std::make_exception_ptr(LocalInferenceError::voiceNotResolvable(QString()));
}

void logUnload(const QString& reason, bool released)
{
    const QString outcome = released ? QStringLiteral("released") : QStringLiteral("nothing to release");
    logger().info(QString(QStringLiteral("On-device models unload (") + reason + QStringLiteral("): ") + outcome));
}

// The events of a failure that carries them, and the error the stream ends with.
std::pair<std::vector<LocalInferenceBackendEvent>, std::exception_ptr> unpack(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocalInferenceSynthesisFailure& withEvents) {
        return {withEvents.events, withEvents.underlying};
    } catch (...) {
        return {{}, failure};
    }
}

} // namespace

// --- LocalInferenceSynthesisGate ---------------------------------------------------------------

QCoro::Task<void> LocalInferenceSynthesisGate::acquire()
{
    std::shared_ptr<fdn::detail::ResultState<void>> turn;
    {
        std::lock_guard lock(m_lock);
        if (!m_isLocked) {
            m_isLocked = true;
        } else {
            turn = std::make_shared<fdn::detail::ResultState<void>>();
            m_waiters.push_back(turn);
        }
    }
    if (turn)
        co_await fdn::detail::ResultAwaiter<void>(turn);
}

void LocalInferenceSynthesisGate::release()
{
    std::shared_ptr<fdn::detail::ResultState<void>> next;
    {
        std::lock_guard lock(m_lock);
        if (m_waiters.empty()) {
            m_isLocked = false;
            return;
        }
        next = m_waiters.front();
        m_waiters.pop_front();
    }
    next->setValue({});
}

bool LocalInferenceSynthesisGate::isLocked() const
{
    std::lock_guard lock(m_lock);
    return m_isLocked;
}

std::size_t LocalInferenceSynthesisGate::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_waiters.size();
}

// --- LocalInferenceEngine ----------------------------------------------------------------------

LocalInferenceEngine::Dependencies LocalInferenceEngine::applicationDependencies(
    std::shared_ptr<AppObservability> observability, std::shared_ptr<const fdn::UserDefaults> defaults)
{
    auto reporter = std::make_shared<TessalineTelemetryReporterImpl>(std::move(observability));
    LocalInferenceSynthesisBackend::Options options;
    options.makeFramework = [defaults = std::move(defaults)](
                                const QString& key, std::shared_ptr<Tessaline::TessalineTelemetryReporter> telemetry) {
        return makeTessalineFramework(key, std::move(telemetry), *defaults);
    };
    auto backend = std::make_shared<LocalInferenceSynthesisBackend>(reporter, std::move(options));
    LocalInferenceEngine::Dependencies dependencies;
    dependencies.synthesisBackend = backend;
    dependencies.modelUnloader = backend;
    dependencies.telemetryReporter = std::move(reporter);
    dependencies.workspace = Platform::systemWorkspaceNotifications();
    return dependencies;
}

LocalInferenceEngine::LocalInferenceEngine(Dependencies dependencies)
    : AudioPlayerEngine(300)
    , m_synthesisBackend(std::move(dependencies.synthesisBackend))
    , m_modelUnloader(std::move(dependencies.modelUnloader))
    , m_telemetryReporter(std::move(dependencies.telemetryReporter))
    , m_idleUnloadDelay(dependencies.idleUnloadDelay)
    , m_unloadRetryDelay(dependencies.unloadRetryDelay)
    , m_workspace(std::move(dependencies.workspace))
    , m_audioDuration(dependencies.audioDuration ? std::move(dependencies.audioDuration) : decodedDuration)
    , m_clock(dependencies.clock)
{
    if (m_workspace) {
        QPointer<LocalInferenceEngine> weak(this);
        m_sleepObserver = m_workspace->observe(Platform::WorkspaceNotification::willSleep, [weak] {
            auto work = [weak](std::stop_token token) {
                return unloadModels(weak, UnloadTrigger::systemSleep, false, std::move(token));
            };
            fdn::spawn(fdn::mainExecutor(), std::move(work));
        });
    }
}

LocalInferenceEngine::~LocalInferenceEngine()
{
    m_idleUnloadTask.cancel();
    m_unloadRetryTask.cancel();
    m_sleepObserver = fdn::Subscription();
}

double LocalInferenceEngine::decodedDuration(const QByteArray& audio)
{
    return Platform::makeSndfileAudioDecoder()->decode(audio).durationSeconds();
}

AudioPlayerEngine::SegmentStream LocalInferenceEngine::produceSegments(const QString& text, VoiceRef voice,
                                                                       const SynthesisContext&)
{
    if (m_modelUnloader) {
        m_didSynthesize = true;
        m_unloadRetryTask.cancel();
        m_unloadRetryTask = {};
        scheduleIdleUnload();
    }
    auto [stream, continuation] = fdn::makeThrowingStream<ProducedSegment>();
    QPointer<LocalInferenceEngine> weak(this);
    auto work = [weak, text, voice = std::move(voice), sink = continuation](std::stop_token token) {
        return runChunk(weak, text, voice, sink, std::move(token));
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(work));
    continuation.onTermination([task](fdn::Termination) { task.cancel(); });
    return std::move(stream);
}

QCoro::Task<void> LocalInferenceEngine::runChunk(QPointer<LocalInferenceEngine> weak, QString text, VoiceRef voice,
                                                 fdn::ThrowingStreamContinuation<ProducedSegment> output,
                                                 std::stop_token token)
{
    if (!weak) {
        output.finish();
        co_return;
    }
    if (!voice) {
        output.finish(missingVoice());
        co_return;
    }
    std::function<double(const QByteArray&)> duration = weak->m_audioDuration;
    std::exception_ptr failure;
    try {
        LocalInferenceVoiceDescriptor descriptor(*voice);
        LocalInferenceSpeech speech = co_await synthesize(weak, text, std::move(descriptor), token);
        if (token.stop_requested()) {
            output.finish();
            co_return;
        }
        auto measured = std::make_shared<fdn::detail::ResultState<double>>();
        QByteArray audio = speech.audioData;
        fdn::startInThreadPool([measured, audio, duration] {
            auto measure = [&] { return duration(audio); };
            fdn::detail::fulfil<double>(*measured, measure);
        });
        const double seconds = co_await fdn::detail::ResultAwaiter<double>(measured);
        output.yield(segmentOf(std::move(speech), seconds));
        output.finish();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        output.finish(failure);
}

QCoro::Task<LocalInferenceSpeech> LocalInferenceEngine::synthesize(QPointer<LocalInferenceEngine> weak, QString text,
                                                                   LocalInferenceVoiceDescriptor descriptor,
                                                                   std::stop_token token)
{
    const std::shared_ptr<LocalInferenceSynthesisGate> gate = weak->m_synthesisGate;
    const std::shared_ptr<LocalInferenceSynthesizing> backend = weak->m_synthesisBackend;
    co_await gate->acquire();
    if (token.stop_requested()) {
        gate->release();
        throw fdn::CancellationError();
    }
    std::exception_ptr failure;
    LocalInferenceSynthesis synthesis;
    auto synthesizeCall = [&] { return backend->synthesize(text, descriptor, token); };
    auto synthesizeAttempt = co_await fdn::attempt(synthesizeCall);
    failure = std::move(synthesizeAttempt).into(synthesis);
    gate->release();
    if (!failure) {
        if (weak)
            weak->emitEvents(synthesis.events);
        co_return speechOf(std::move(synthesis));
    }
    const std::pair<std::vector<LocalInferenceBackendEvent>, std::exception_ptr> unpacked = unpack(failure);
    if (weak)
        weak->emitEvents(unpacked.first);
    std::rethrow_exception(unpacked.second);
}

void LocalInferenceEngine::emitEvents(const std::vector<LocalInferenceBackendEvent>& events)
{
    for (const LocalInferenceBackendEvent& event : events) {
        if (const auto* language = std::get_if<LocalInferenceLanguageUnsupportedEvent>(&event)) {
            logger().error(QString(
                QStringLiteral("Local inference language unsupported requested=") + language->requestedVoiceID
                + QStringLiteral(" ml_voice=") + language->resolvedMLVoiceID + QStringLiteral(" detected_language=")
                + language->detectedLanguage + QStringLiteral(" chars=") + language->textCharacterCountBucket));
            if (onLanguageUnsupported)
                onLanguageUnsupported(*language);
        } else if (const auto* fallback = std::get_if<LocalInferenceVoiceFallbackEvent>(&event)) {
            logger().warning(QString(QStringLiteral("Local voice fallback requested=") + fallback->requestedVoiceID
                                     + QStringLiteral(" fallback=") + fallback->fallbackVoiceID
                                     + QStringLiteral(" reason=") + fallback->fallbackReason
                                     + QStringLiteral(" status=") + fallback->requestedFileStatus));
            if (onVoiceFallback)
                onVoiceFallback(*fallback);
        }
    }
}

fdn::TaskHandle<void> LocalInferenceEngine::prewarm(VoiceRef voice)
{
    if (!voice)
        return {};
    auto work = [gate = m_synthesisGate, backend = m_synthesisBackend,
                 descriptor = LocalInferenceVoiceDescriptor(*voice)](std::stop_token token) -> QCoro::Task<void> {
        co_await gate->acquire();
        if (token.stop_requested()) {
            gate->release();
            co_return;
        }
        co_await backend->prewarm(descriptor);
        gate->release();
    };
    return fdn::spawn(fdn::mainExecutor(), std::move(work));
}

void LocalInferenceEngine::scheduleIdleUnload()
{
    m_idleUnloadTask.cancel();
    QPointer<LocalInferenceEngine> weak(this);
    fdn::Clock* clock = m_clock ? m_clock : &fdn::defaultClock();
    auto work = [weak, clock, delay = m_idleUnloadDelay](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(delay, token);
        if (weak && !token.stop_requested())
            co_await unloadModels(weak, UnloadTrigger::idleTimeout, false, token);
    };
    m_idleUnloadTask = fdn::spawn(fdn::mainExecutor(), std::move(work));
}

void LocalInferenceEngine::scheduleUnloadRetry(UnloadTrigger trigger)
{
    m_unloadRetryTask.cancel();
    QPointer<LocalInferenceEngine> weak(this);
    fdn::Clock* clock = m_clock ? m_clock : &fdn::defaultClock();
    auto work = [weak, clock, trigger, delay = m_unloadRetryDelay](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(delay, token);
        if (weak && !token.stop_requested())
            co_await unloadModels(weak, trigger, true, token);
    };
    m_unloadRetryTask = fdn::spawn(fdn::mainExecutor(), std::move(work));
}

QString LocalInferenceEngine::reasonText(UnloadTrigger trigger, bool isRetry)
{
    QString reason = trigger == UnloadTrigger::idleTimeout ? QStringLiteral("idle_timeout")
                                                           : QStringLiteral("system_sleep");
    if (isRetry)
        reason += QStringLiteral("_retry");
    return reason;
}

QCoro::Task<void> LocalInferenceEngine::unloadModels(QPointer<LocalInferenceEngine> weak, UnloadTrigger trigger,
                                                     bool isRetry, std::stop_token token)
{
    if (!weak || !weak->m_modelUnloader || !weak->m_didSynthesize)
        co_return;
    const std::shared_ptr<LocalInferenceSynthesisGate> gate = weak->m_synthesisGate;
    const std::shared_ptr<LocalInferenceModelUnloading> unloader = weak->m_modelUnloader;
    const std::shared_ptr<TessalineTelemetryReporterImpl> reporter = weak->m_telemetryReporter;

    co_await gate->acquire();
    bool released = false;
    if (token.stop_requested()) {
        gate->release();
    } else {
        released = co_await unloader->unloadModelsIfIdle();
        gate->release();
    }

    const QString reason = reasonText(trigger, isRetry);
    if (reporter)
        reporter->reportUnloadRequested(reason, released);
    logUnload(reason, released);
    if (!weak)
        co_return;
    if (released) {
        weak->m_idleUnloadTask.cancel();
        weak->m_idleUnloadTask = {};
    } else if (!isRetry) {
        weak->scheduleUnloadRetry(trigger);
    }
}

} // namespace vorela::speech
