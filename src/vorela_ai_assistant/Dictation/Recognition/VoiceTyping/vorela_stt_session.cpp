#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"

#include "Dictation/Recognition/CaptureContext/engine_context_reader.h"

#include "Dictation/Recognition/VoiceTyping/connect_timeout.h"
#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/serial_queue.h"
#include "Foundation/user_perceived_characters.h"

#include <QFile>

#include <algorithm>

namespace vorela {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::int64_t millisecondsSince(fdn::ContinuousInstant start, const fdn::Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.continuousNow() - start).count();
}

// User-perceived characters.
qsizetype characterCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

STTError asSTTError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const STTError& sttError) {
        return sttError;
    } catch (...) {
        return STTError::connectionFailed(SessionErrorValue(error));
    }
}

SessionErrorValue wrapped(const STTError& error)
{
    return SessionErrorValue(std::make_exception_ptr(error));
}

bool isTimeout(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const STTError& sttError) {
        return sttError.errorCase() == STTError::Case::timeout;
    } catch (const fdn::TimeoutError&) {
        return true;
    } catch (...) {
        return false;
    }
}

fdn::SerialQueue& encodingQueue()
{
    // Never destroyed: a function-static queue would join its thread after Qt is gone.
    static auto* const queue = new fdn::SerialQueue(
        QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession.encoding"));
    return *queue;
}

std::unique_ptr<OpusOggEncoder> makeLibopusEncoder()
{
    try {
        return std::make_unique<OpusOggEncoder>();
    } catch (...) {
        return nullptr;
    }
}

// The chunk's audio as it goes out, or why it cannot be read; on the encoding queue.
struct PreparedChunk
{
    std::optional<AudioEncodedPayload> audio;
    qsizetype pcmBytes = 0;
    std::optional<STTError> failure;
};

PreparedChunk readFailure(const QString& path, const QString& text)
{
    return {.audio = std::nullopt, .failure = STTError::audioReadFailed(path, SessionErrorValue(text))};
}

PreparedChunk prepareChunk(const DictationChunkInfo& chunk, const VorelaSTTSession::OpusEncoderFactory& makeEncoder,
                           const fdn::Logger& logger)
{
    QByteArray pcm = chunk.pcmData;
    if (pcm.isEmpty()) {
        if (!chunk.audioFilePath)
            return readFailure(QString(), QStringLiteral("In-memory PCM audio is empty"));
        QFile file(*chunk.audioFilePath);
        if (!file.open(QIODevice::ReadOnly))
            return readFailure(*chunk.audioFilePath, file.errorString());
        const QByteArray wav = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return readFailure(*chunk.audioFilePath, file.errorString());
        if (wav.size() < 45)
            return readFailure(*chunk.audioFilePath,
                               QStringLiteral("WAV file too small: ") + QString::number(wav.size())
                                   + QStringLiteral(" bytes"));
        // The 44-byte header is the recorder's own; nothing in it is read.
        pcm = wav.mid(44);
    }
    std::unique_ptr<OpusOggEncoder> encoder = makeEncoder();
    return {.audio = encodeAudioPayload(pcm, encoder.get(), logger), .pcmBytes = pcm.size(), .failure = std::nullopt};
}

QString rejectedLine(bool isStarted, bool isFinished, std::int64_t index, bool isFinal)
{
    return QStringLiteral("[diag] sendChunk rejected - isStarted=") + flag(isStarted) + QStringLiteral(", isFinished=")
        + flag(isFinished) + QStringLiteral(", index=") + QString::number(index) + QStringLiteral(", isFinal=")
        + flag(isFinal);
}

QString rejectedByReceiverLine(const STTError& error, std::int64_t index)
{
    return QStringLiteral("[diag] sendChunk rejected - receiverError=") + error.errorDescription()
        + QStringLiteral(", index=") + QString::number(index);
}

QString sendingLine(qsizetype pcmBytes, const DictationChunkInfo& chunk, bool isFinal)
{
    const auto ms = [](double seconds) { return QString::number(static_cast<std::int64_t>(seconds * 1000)); };
    return QStringLiteral("[diag] sendChunk \u2192 WebSocket: pcmBytes=") + QString::number(pcmBytes)
        + QStringLiteral(", durationMs=") + ms(chunk.endTime - chunk.startTime) + QStringLiteral(", sentDurationMs=")
        + ms(chunk.endTime - chunk.startTime) + QStringLiteral(", isFinal=") + flag(isFinal)
        + QStringLiteral(", index=") + QString::number(chunk.index);
}

QString sentLine(std::int64_t chunkCount, bool isFinal)
{
    return QStringLiteral("[diag] sendChunk WebSocket send succeeded, chunkCount=") + QString::number(chunkCount)
        + QStringLiteral(", isFinal=") + flag(isFinal);
}

QString partialLine(std::size_t chunks, const QString& text)
{
    return QStringLiteral("Partial transcription: ") + QString::number(chunks) + QStringLiteral(" chunks, ")
        + QString::number(characterCount(text)) + QStringLiteral(" chars");
}

QString finalLine(const QString& text)
{
    return QStringLiteral("Final transcription: ") + QString::number(characterCount(text)) + QStringLiteral(" chars");
}

QString finishedLine(std::int64_t chunkCount, const QString& text)
{
    return QStringLiteral("Vorela STT session finished. ") + QString::number(chunkCount)
        + QStringLiteral(" chunks sent, text length: ") + QString::number(characterCount(text));
}

QString dictionaryLine(const DictionaryContextSnapshot& dictionary)
{
    return QStringLiteral("Vorela STT session dictionary context: ") + QString::number(dictionary.dictionary.size())
        + QStringLiteral(" vocabulary words, ") + QString::number(dictionary.mappings.size())
        + QStringLiteral(" replacement rules");
}

QString closeText(std::int64_t code, const QString& reason)
{
    return QStringLiteral("[") + QString::number(code) + QStringLiteral("]: ") + reason;
}

QString joinedPartial(std::vector<TranscriptionChunk> chunks)
{
    std::stable_sort(chunks.begin(), chunks.end(), [](const TranscriptionChunk& a, const TranscriptionChunk& b) {
        return a.startTime < b.startTime;
    });
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(chunks.size()));
    for (const TranscriptionChunk& chunk : chunks)
        parts.append(chunk.transcript);
    return parts.join(QLatin1Char(' '));
}

// A session made without a capture of its own reads nothing: every read fails as unavailable.
VorelaSTTSession::CaptureProvider systemScreenCapture()
{
    return [reader = std::shared_ptr<capture::ContextReading>(std::make_shared<capture::UnavailableContextReader>()),
            slots = std::make_shared<ScreenContextReadSlots>()](
               DictionaryContextSnapshot dictionary) -> QCoro::Task<EncodedScreenContext> {
        ScreenContextCapture capture(ScreenContextCapture::Dependencies{.reader = reader, .readSlots = slots});
        co_return co_await capture.encodeCapturedContext(std::move(dictionary));
    };
}

} // namespace

std::shared_ptr<VorelaSTTSession> VorelaSTTSession::create(Settings settings)
{
    return std::shared_ptr<VorelaSTTSession>(new VorelaSTTSession(std::move(settings)));
}

VorelaSTTSession::VorelaSTTSession(Settings settings)
    : m_settings(std::move(settings))
    , m_clock(m_settings.clock ? m_settings.clock : &fdn::defaultClock())
    , m_logger(m_settings.logger
                   ? m_settings.logger
                   : std::make_shared<const fdn::Logger>(QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession")))
{
    if (!m_settings.captureProvider)
        m_settings.captureProvider = systemScreenCapture();
    if (!m_settings.makeOpusEncoder)
        m_settings.makeOpusEncoder = makeLibopusEncoder;
    auto [stream, continuation] = fdn::makeStream<VadActivityEvent>();
    m_vadActivity = std::move(stream);
    m_vadActivityContinuation = std::move(continuation);
}

VorelaSTTSession::~VorelaSTTSession()
{
    m_contextSendTask.cancel();
    m_receiverTask.cancel();
    resumeFinalWait(STTError::connectionFailed(SessionErrorValue(std::make_exception_ptr(fdn::CancellationError()))));
}

fdn::AsyncStream<VadActivityEvent> VorelaSTTSession::vadActivityStream()
{
    if (m_vadActivity.isValid())
        return std::move(m_vadActivity);
    auto [ended, continuation] = fdn::makeStream<VadActivityEvent>();
    continuation.finish();
    return std::move(ended);
}

void VorelaSTTSession::setSessionLogger(std::shared_ptr<DictationSessionLogging> logger)
{
    m_settings.channel->setSessionLogger(logger);
    m_sessionLogger = std::move(logger);
}

void VorelaSTTSession::log(const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_sessionLogger)
        m_sessionLogger->log(SessionLogCategory::stt, message, metadata);
}

void VorelaSTTSession::logConnectStepFailure(STTConnectStep step, const QString& detail) const
{
    if (m_sessionLogger)
        vorela::logConnectStepFailure(*m_sessionLogger, step, detail);
}

// --- start -----------------------------------------------------------------------------------

QCoro::Task<void> VorelaSTTSession::start()
{
    if (m_sessionLogger)
        log(QStringLiteral("Vorela session start entered"),
            {{QStringLiteral("isStarted"), flag(m_isStarted)},
             {QStringLiteral("isFinished"), flag(m_isFinished)},
             {QStringLiteral("hasLogger"), flag(true)}});
    if (m_isStarted)
        throw STTError::sessionAlreadyStarted();
    m_isStarted = true;
    const fdn::ContinuousInstant startedAt = m_clock->continuousNow();

    QString token;
    auto fetchTokenCall = [&] { return fetchToken(); };
    auto fetchTokenAttempt = co_await fdn::attempt(fetchTokenCall);
    std::exception_ptr tokenFailure = std::move(fetchTokenAttempt).into(token);
    if (tokenFailure) {
        const SessionErrorValue failure(tokenFailure);
        logConnectStepFailure(STTConnectStep::tokenFetch,
                              failure.text() + QStringLiteral(" elapsedMs=")
                                  + QString::number(millisecondsSince(startedAt, *m_clock)));
        if (isTimeout(tokenFailure))
            throw STTError::timeout();
        throw STTError::authenticationFailed(failure);
    }

    co_await connectWithRetry(std::move(token));
    startReceiveLoop();
    m_logger->debug(dictionaryLine(m_settings.userDictionaryContext));
    startScreenContextTask();
    m_logger->info(QStringLiteral("Vorela STT session started"));
}

QCoro::Task<QString> VorelaSTTSession::fetchToken()
{
    struct Fetched
    {
        QString token;
        std::exception_ptr error;
    };
    // Nothing: the time-out came first. The provider is not awaited past its bound.
    fdn::OneShot<std::optional<Fetched>> settled;
    auto fetch = [provider = m_settings.tokenProvider, settled]() -> QCoro::Task<void> {
        Fetched fetched;
        try {
            fetched.token = co_await provider();
        } catch (...) {
            fetched.error = std::current_exception();
        }
        settled.resolve(std::move(fetched));
    };
    auto expire = [clock = m_clock, bound = m_settings.tokenFetchTimeout,
                   settled](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(bound, std::move(token));
        settled.resolve(std::nullopt);
    };
    const fdn::TaskHandle<void> fetchTask = fdn::spawn(std::move(fetch));
    const fdn::TaskHandle<void> timer = fdn::spawn(std::move(expire));
    const std::optional<std::optional<Fetched>> outcome = co_await settled.wait();
    timer.cancel();
    if (!outcome || !*outcome) {
        fetchTask.cancel();
        throw STTError::timeout();
    }
    if ((*outcome)->error)
        std::rethrow_exception((*outcome)->error);
    QString token = (*outcome)->token;
    co_return token;
}

QCoro::Task<void> VorelaSTTSession::connectWithRetry(QString token)
{
    const fdn::ContinuousInstant startedAt = m_clock->continuousNow();
    STTError lastError = STTError::timeout();
    for (int attempt = 1; attempt <= connectAttempts; ++attempt) {
        const std::optional<STTError> failure = co_await connectAttempt(token, attempt);
        if (!failure)
            co_return;
        lastError = *failure;
        m_settings.channel->disconnect();
    }
    logConnectStepFailure(STTConnectStep::awaitSessionCreated,
                          QStringLiteral("connect failed after ") + QString::number(connectAttempts)
                              + QStringLiteral(" attempts \u00d7 3.0 seconds elapsedMs=")
                              + QString::number(millisecondsSince(startedAt, *m_clock)));
    throw lastError;
}

QCoro::Task<std::optional<STTError>> VorelaSTTSession::connectAttempt(QString token, int attempt)
{
    if (m_isFinished || m_recordingStopped)
        co_return STTError::timeout();
    auto open = [channel = m_settings.channel, token](std::stop_token stop) -> QCoro::Task<void> {
        co_await channel->connect(token, std::move(stop));
    };
    auto breakOff = [channel = m_settings.channel]() -> QCoro::Task<void> {
        channel->disconnect();
        co_return;
    };
    auto boundedCall = [&] {
        return ConnectTimeout::run(connectAttemptTimeout, std::move(open), std::move(breakOff), *m_clock);
    };
    std::exception_ptr failure = co_await fdn::attempt(boundedCall);
    if (!failure) {
        if (attempt > 1)
            log(QStringLiteral("Cloud STT connect recovered on retry"),
                {{QStringLiteral("attempt"), QString::number(attempt)}});
        co_return std::nullopt;
    }
    const STTError error = isTimeout(failure) ? STTError::timeout() : asSTTError(failure);
    log(QStringLiteral("Cloud STT connect attempt failed"),
        {{QStringLiteral("attempt"), QString::number(attempt) + QLatin1Char('/') + QString::number(connectAttempts)},
         {QStringLiteral("error"), error.errorDescription()}});
    co_return error;
}

// --- receiving -------------------------------------------------------------------------------

void VorelaSTTSession::startReceiveLoop()
{
    auto loop = [weak = weak_from_this(), channel = m_settings.channel](std::stop_token stop) -> QCoro::Task<void> {
        while (!stop.stop_requested()) {
            std::optional<VoiceTypingServerMessage> message;
            auto receiveMessageCall = [&] { return channel->receiveMessage(stop); };
            auto receiveMessageAttempt = co_await fdn::attempt(receiveMessageCall);
            std::exception_ptr failure = std::move(receiveMessageAttempt).into(message);
            if (stop.stop_requested())
                co_return;
            const std::shared_ptr<VorelaSTTSession> self = weak.lock();
            if (!self)
                co_return;
            if (failure) {
                self->handleReceiveFailure(asSTTError(failure));
                co_return;
            }
            if (!self->handleServerMessage(*message))
                co_return;
        }
    };
    m_receiverTask = fdn::spawn(std::move(loop));
}

bool VorelaSTTSession::handleServerMessage(const VoiceTypingServerMessage& message)
{
    if (const auto* partial = std::get_if<voice_typing::PartialTranscription>(&message)) {
        m_accumulatedText = joinedPartial(partial->chunks);
        m_logger->info(partialLine(partial->chunks.size(), m_accumulatedText));
        return true;
    }
    if (const auto* final = std::get_if<voice_typing::FinalTranscription>(&message)) {
        m_accumulatedText = final->text;
        m_receivedFinalTranscription = true;
        m_logger->info(finalLine(m_accumulatedText));
        resumeFinalWait(m_accumulatedText);
        return false;
    }
    if (const auto* activity = std::get_if<voice_typing::VadActivity>(&message)) {
        const bool started = activity->event == VadActivityEvent::speechStarted;
        log(QStringLiteral("Backend VAD activity"),
            {{QStringLiteral("event"), started ? QStringLiteral("SpeechStarted") : QStringLiteral("SpeechEnded")}});
        m_vadActivityContinuation.yield(activity->event);
        return true;
    }
    if (const auto* error = std::get_if<voice_typing::Error>(&message)) {
        log(QStringLiteral("Server Error envelope received"), {{QStringLiteral("serverMessage"), error->message}});
        if (!m_settings.channel->sessionUUID())
            logConnectStepFailure(STTConnectStep::awaitSessionCreated,
                                  QStringLiteral("serverError: ") + error->message);
        endReceiveLoopWith(STTError::serverError(error->message));
        return false;
    }
    if (const auto* close = std::get_if<voice_typing::Close>(&message)) {
        if (!m_settings.channel->sessionUUID())
            logConnectStepFailure(STTConnectStep::awaitSessionCreated,
                                  QStringLiteral("close ") + closeText(close->code, close->reason));
        endReceiveLoopWith(
            STTError::serverError(QStringLiteral("Connection closed ") + closeText(close->code, close->reason)));
        return false;
    }
    // SessionCreated stays with the channel; messages of unknown type are skipped.
    return true;
}

void VorelaSTTSession::handleReceiveFailure(const STTError& error)
{
    if (!m_settings.channel->sessionUUID())
        logConnectStepFailure(STTConnectStep::awaitSessionCreated, error.errorDescription());
    m_receiverError = error;
    resumeFinalWait(STTError::connectionFailed(wrapped(error)));
}

void VorelaSTTSession::endReceiveLoopWith(const STTError& error)
{
    m_receiverError = error;
    resumeFinalWait(error);
}

void VorelaSTTSession::resumeFinalWait(FinalOutcome outcome)
{
    if (!m_finalWaiter)
        return;
    const fdn::OneShot<FinalOutcome> waiter = *m_finalWaiter;
    m_finalWaiter.reset();
    waiter.resolve(std::move(outcome));
}

void VorelaSTTSession::expireFinalWait()
{
    resumeFinalWait(STTError::timeout());
}

QCoro::Task<QString> VorelaSTTSession::awaitFinalTranscriptionWithTimeout()
{
    if (m_receiverError)
        throw STTError::connectionFailed(wrapped(*m_receiverError));
    if (m_receivedFinalTranscription) {
        QString text = m_accumulatedText;
        co_return text;
    }
    // One caller per session; an earlier waiter is never left suspended.
    expireFinalWait();
    const fdn::OneShot<FinalOutcome> waiter;
    m_finalWaiter = waiter;
    auto expire = [weak = weak_from_this(), clock = m_clock,
                   bound = m_settings.finalTranscriptionTimeout](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleepContinuous(bound, std::move(token));
        if (const std::shared_ptr<VorelaSTTSession> self = weak.lock())
            self->expireFinalWait();
    };
    const fdn::TaskHandle<void> timer = fdn::spawn(std::move(expire));
    const std::optional<FinalOutcome> outcome = co_await waiter.wait();
    timer.cancel();
    if (const auto* text = std::get_if<QString>(&*outcome)) {
        QString copy = *text;
        co_return copy;
    }
    const STTError error = std::get<STTError>(*outcome);
    if (error.errorCase() == STTError::Case::timeout)
        expireFinalWait();
    throw error;
}

// --- screen context --------------------------------------------------------------------------

void VorelaSTTSession::startScreenContextTask()
{
    auto deliver = [weak = weak_from_this(), provider = m_settings.captureProvider,
                    dictionary = m_settings.userDictionaryContext]() -> QCoro::Task<void> {
        EncodedScreenContext encoded = co_await provider(dictionary);
        const std::shared_ptr<VorelaSTTSession> self = weak.lock();
        if (!self)
            co_return;
        self->m_screenContextCaptureDuration = static_cast<double>(encoded.metrics.durationMs) / 1000.0;
        co_await self->deliverScreenContext(std::move(encoded));
    };
    m_contextSendTask = fdn::spawn(std::move(deliver));
}

QCoro::Task<void> VorelaSTTSession::deliverScreenContext(EncodedScreenContext encoded)
{
    using State = ScreenContextCaptureReport::SessionState;
    ScreenContextCaptureReport report{.metrics = encoded.metrics};
    report.sessionStateAtCapture = m_receivedFinalTranscription ? State::finalReceived
        : (m_isFinished || m_recordingStopped)                  ? State::finalizing
                                                                : State::active;
    if (encoded.payload) {
        report.payloadBytes = encoded.payload->size();
        report.delivery = co_await sendScreenContext(*encoded.payload);
    } else {
        logConnectStepFailure(STTConnectStep::screenContext,
                              QStringLiteral("encode returned nil durationMs=")
                                  + QString::number(encoded.metrics.durationMs));
        report.delivery = ScreenContextCaptureReport::Delivery::noPayload;
    }
    log(QStringLiteral("Screen context capture finished"),
        {{QStringLiteral("outcome"), fdn::rawValue(report.metrics.outcome)},
         {QStringLiteral("durationMs"), QString::number(report.metrics.durationMs)},
         {QStringLiteral("app"), report.metrics.appBundleId.value_or(QStringLiteral("unknown"))},
         {QStringLiteral("visibleElements"), QString::number(report.metrics.visibleElements)},
         {QStringLiteral("delivery"), fdn::rawValue(report.delivery)},
         {QStringLiteral("sessionState"), fdn::rawValue(report.sessionStateAtCapture)}});
    if (m_screenContextReporter)
        m_screenContextReporter(report);
}

QCoro::Task<ScreenContextCaptureReport::Delivery> VorelaSTTSession::sendScreenContext(QByteArray payload)
{
    if (!m_settings.channel->isConnected()) {
        logConnectStepFailure(STTConnectStep::screenContext,
                              QStringLiteral("skipped: WebSocket already disconnected bytes=")
                                  + QString::number(payload.size()));
        m_logger->info(QStringLiteral("Screen context skipped \u2014 WebSocket already disconnected"));
        co_return ScreenContextCaptureReport::Delivery::skippedNotConnected;
    }
    auto sendCall = [&] { return m_settings.channel->sendText(std::move(payload)); };
    std::exception_ptr failure = co_await fdn::attempt(sendCall);
    if (!failure) {
        m_logger->info(QStringLiteral("Screen context sent to backend"));
        co_return ScreenContextCaptureReport::Delivery::sent;
    }
    const QString description = SessionErrorValue(failure).text();
    logConnectStepFailure(STTConnectStep::screenContext, QStringLiteral("send error=") + description);
    m_logger->warning(QStringLiteral("Failed to send screen context, session continues without it: ") + description);
    co_return ScreenContextCaptureReport::Delivery::sendFailed;
}

// --- audio -----------------------------------------------------------------------------------

QCoro::Task<QString> VorelaSTTSession::processChunk(DictationChunkInfo chunk)
{
    co_await sendChunk(std::move(chunk), false);
    co_return QString();
}

QCoro::Task<QString> VorelaSTTSession::processFinalChunk(DictationChunkInfo chunk)
{
    co_await sendChunk(std::move(chunk), true);
    m_sentInlineFinalChunk = true;
    co_return QString();
}

QCoro::Task<void> VorelaSTTSession::recordingDidStop()
{
    m_recordingStopped = true;
    co_return;
}

QCoro::Task<void> VorelaSTTSession::sendChunk(DictationChunkInfo chunk, bool isFinal)
{
    if (!m_isStarted || m_isFinished) {
        m_logger->warning(rejectedLine(m_isStarted, m_isFinished, chunk.index, isFinal));
        throw STTError::sessionNotStarted();
    }
    if (m_receiverError) {
        m_logger->warning(rejectedByReceiverLine(*m_receiverError, chunk.index));
        throw STTError::connectionFailed(wrapped(*m_receiverError));
    }
    auto prepare = [chunk, makeEncoder = m_settings.makeOpusEncoder, logger = m_logger] {
        return prepareChunk(chunk, makeEncoder, *logger);
    };
    const PreparedChunk prepared = co_await encodingQueue().run(std::move(prepare));
    if (prepared.failure)
        throw *prepared.failure;

    m_logger->debug(sendingLine(prepared.pcmBytes, chunk, isFinal));
    QCoro::Task<void> send = m_settings.channel->sendAudio(*prepared.audio, isFinal, chunk.startTime, chunk.endTime);
    co_await std::move(send);
    ++m_chunkCount;
    m_lastSentEndTime = std::max(m_lastSentEndTime, chunk.endTime);
    m_logger->debug(sentLine(m_chunkCount, isFinal));
}

// --- the end ---------------------------------------------------------------------------------

QCoro::Task<QString> VorelaSTTSession::finish()
{
    if (!m_isStarted)
        throw STTError::sessionNotStarted();
    if (m_isFinished)
        throw STTError::sessionAlreadyFinished();
    m_isFinished = true;

    std::exception_ptr failure;
    if (!m_sentInlineFinalChunk) {
        try {
            AudioEncodedPayload closing;
            QCoro::Task<void> send = m_settings.channel->sendAudio(std::move(closing), true, m_lastSentEndTime,
                                                                   m_lastSentEndTime);
            co_await std::move(send);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    QString text;
    if (!failure) {
        if (m_receivedFinalTranscription) {
            text = m_accumulatedText;
        } else {
            auto awaitFinalTranscriptionWithTimeoutCall = [&] { return awaitFinalTranscriptionWithTimeout(); };
            auto awaitFinalTranscriptionWithTimeoutAttempt = co_await fdn::attempt(
                awaitFinalTranscriptionWithTimeoutCall);
            failure = std::move(awaitFinalTranscriptionWithTimeoutAttempt).into(text);
        }
    }
    if (failure) {
        const STTError error = asSTTError(failure);
        const std::optional<QString> partial = degradeToPartials(error);
        tearDown();
        if (!partial)
            throw error;
        QString degraded = *partial;
        co_return degraded;
    }
    tearDown();
    m_logger->info(finishedLine(m_chunkCount, text));
    co_return text;
}

std::optional<QString> VorelaSTTSession::degradeToPartials(const STTError& error)
{
    if (m_accumulatedText.isEmpty())
        return std::nullopt;
    m_finishDegradedToPartials = true;
    const QString reason = error.errorCase() == STTError::Case::timeout ? QStringLiteral("final_transcription_timeout")
                                                                        : error.errorDescription();
    const QString length = QString::number(characterCount(m_accumulatedText));
    log(QStringLiteral("Final transcription missing - degrading to accumulated partials"),
        {{QStringLiteral("reason"), reason}, {QStringLiteral("textLength"), length}});
    m_logger->warning(QStringLiteral("Final transcription missing (") + reason
                      + QStringLiteral(") - returning accumulated partials, length: ") + length);
    return m_accumulatedText;
}

QCoro::Task<void> VorelaSTTSession::cancel()
{
    m_isFinished = true;
    tearDown();
    resumeFinalWait(STTError::connectionFailed(SessionErrorValue(std::make_exception_ptr(fdn::CancellationError()))));
    m_logger->info(QStringLiteral("Vorela STT session cancelled"));
    co_return;
}

void VorelaSTTSession::tearDown()
{
    m_contextSendTask.cancel();
    m_contextSendTask = {};
    m_receiverTask.cancel();
    m_receiverTask = {};
    if (!m_vadActivityFinished) {
        m_vadActivityFinished = true;
        m_vadActivityContinuation.finish();
    }
    m_settings.channel->disconnect();
}

QCoro::Task<STTWebSocketStats> VorelaSTTSession::webSocketStats()
{
    const STTWebSocketStats stats = m_settings.channel->stats();
    co_return stats;
}

} // namespace vorela
