#include "Dictation/Recognition/VoiceTyping/voice_typing_web_socket_client.h"

#include "Dictation/Recognition/VoiceTyping/connect_timeout.h"
#include "Dictation/Recognition/VoiceTyping/handshake_diagnostics.h"
#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"
#include "Foundation/errors.h"
#include "Foundation/websocket.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QStringDecoder>

#include <algorithm>

namespace vorela {

namespace {

// The client sets no time limit of its own: the cloud session's connect race bounds it.
constexpr std::chrono::hours unboundedConnect{1};

std::int64_t elapsedMs(fdn::Clock& clock, fdn::ContinuousInstant since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.continuousNow() - since).count();
}

std::exception_ptr voiceTypingError(int code, const QString& text)
{
    return std::make_exception_ptr(VoiceTypingError(code, text));
}

} // namespace

VoiceTypingError::VoiceTypingError(int code, const QString& text) : std::runtime_error(text.toStdString()), m_code(code)
{
}

void logConnectStepFailure(DictationSessionLogging& log, STTConnectStep step, const std::optional<QString>& detail)
{
    log.log(SessionLogCategory::stt, QStringLiteral("STT connect step failed"),
            {{QStringLiteral("step"), fdn::rawValue(step)}, {QStringLiteral("detail"), detail.value_or(QString())}});
}

void logHandshakeFailure(DictationSessionLogging& log, int statusCode, const QMap<QString, QString>& headers)
{
    SessionLogMetadata metadata{{QStringLiteral("status"), QString::number(statusCode)}};
    for (auto it = headers.begin(); it != headers.end(); ++it)
        metadata.insert(QStringLiteral("header.") + it.key(), it.value());
    log.log(SessionLogCategory::stt, QStringLiteral("STT WebSocket HTTP handshake failed"), metadata);
}

const QStringList& loggedHandshakeHeaderNames()
{
    static const QStringList names{
        QStringLiteral("x-request-id"),    QStringLiteral("cf-ray"),       QStringLiteral("cf-mitigated"),
        QStringLiteral("cf-cache-status"), QStringLiteral("cf-ipcountry"), QStringLiteral("retry-after"),
        QStringLiteral("x-trace-id"),      QStringLiteral("content-type"), QStringLiteral("server")};
    return names;
}

QString errorDescription(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const STTError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

HandshakeFailureSummary describeHandshakeFailure(const std::exception_ptr& error)
{
    HandshakeFailureSummary summary;
    try {
        std::rethrow_exception(error);
    } catch (const fdn::WebSocketError& e) {
        if (e.httpStatus()) {
            summary.statusCode = e.httpStatus();
            summary.description = QStringLiteral("status=") + QString::number(*e.httpStatus());
            return summary;
        }
    } catch (...) {
    }
    summary.description = errorDescription(error);
    return summary;
}

AudioEncodedPayload encodeAudioPayload(const QByteArray& pcmData, OpusOggEncoder* opusEncoder,
                                       const fdn::Logger& logger)
{
    if (pcmData.isEmpty())
        return {pcmData, VoiceTypingAudioCodec::pcm, std::nullopt};
    if (!opusEncoder) {
        logger.warning("Opus encoder unavailable, falling back to PCM");
        return {pcmData, VoiceTypingAudioCodec::pcm, QStringLiteral("opus encoder unavailable")};
    }
    try {
        const auto packets = opusEncoder->encodePackets(pcmData);
        return {OpusOggEncoder::makeOggStream(packets, 16000), VoiceTypingAudioCodec::opus, std::nullopt};
    } catch (...) {
        const QString description = errorDescription(std::current_exception());
        logger.warning(QStringLiteral("Opus encoding failed, falling back to PCM: ") + description);
        return {pcmData, VoiceTypingAudioCodec::pcm, description};
    }
}

bool isAllowedVoiceTypingUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("ws"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

std::shared_ptr<VoiceTypingWebSocketClient> VoiceTypingWebSocketClient::create(Settings settings)
{
    return std::shared_ptr<VoiceTypingWebSocketClient>(new VoiceTypingWebSocketClient(std::move(settings)));
}

VoiceTypingWebSocketClient::VoiceTypingWebSocketClient(Settings settings)
    : m_settings(std::move(settings))
    , m_clock(m_settings.clock ? m_settings.clock : &fdn::defaultClock())
    , m_logger(QStringLiteral("com.vorela.ai-assistant.VoiceTypingWebSocketClient"))
{
    if (!m_settings.network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_settings.network = m_ownNetwork.get();
    }
}

VoiceTypingWebSocketClient::~VoiceTypingWebSocketClient()
{
    m_pingLoop.cancel();
    m_receiveLoop.cancel();
    m_connectStop.request_stop();
}

void VoiceTypingWebSocketClient::record(STTConnectStep step, const QString& detail)
{
    if (m_sessionLogger)
        logConnectStepFailure(*m_sessionLogger, step, detail);
}

QCoro::Task<void> VoiceTypingWebSocketClient::connect(QString token)
{
    if (m_connected)
        co_return;
    const QUrl url(m_settings.urlText, QUrl::StrictMode);
    if (!isAllowedVoiceTypingUrl(url))
        throw STTError::connectionFailed(SessionErrorValue(std::make_exception_ptr(fdn::WebSocketError(
            fdn::WebSocketError::Kind::invalidRequest, QStringLiteral("bad URL: wss, or ws to a loopback host")))));

    const fdn::ContinuousInstant authStart = m_clock->continuousNow();
    QByteArray auth;
    try {
        auth = encodeAuthMessage(token);
    } catch (const STTError& e) {
        record(STTConnectStep::sendAuth, QStringLiteral("encodeAuthToken: ") + e.errorDescription());
        throw;
    }

    // The opening handshake and the authentication send are one step: a frame cannot go out
    // before the upgrade was accepted, so a refused upgrade is the failed authentication send.
    m_connectStop = std::stop_source();
    QNetworkRequest request = m_settings.makeRequest ? m_settings.makeRequest(url) : QNetworkRequest(url);
    std::exception_ptr failure;
    try {
        auto opened = co_await fdn::WebSocketConnection::connect(request, unboundedConnect, m_connectStop.get_token());
        m_connection = std::move(opened);
        m_connected = true;
        sendFrame(QString::fromUtf8(auth));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        record(STTConnectStep::sendAuth,
               QStringLiteral("send: ") + errorDescription(failure) + QStringLiteral(" elapsedMs=")
                   + QString::number(elapsedMs(*m_clock, authStart)));
        // A broken attempt (the connect race ran out) asks for no explanation.
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const fdn::CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled)
            co_await runProbes(url);
        rethrowAsSTTError(failure);
    }

    startReceiveLoop();
    startPingLoop();

    const fdn::ContinuousInstant informationStart = m_clock->continuousNow();
    QByteArray information;
    try {
        information = encodeClientInformationMessage(m_settings.information);
    } catch (const STTError& e) {
        record(STTConnectStep::sendClientInfo, QStringLiteral("encodeClientInformation: ") + e.errorDescription());
        throw;
    }
    try {
        sendFrame(QString::fromUtf8(information));
    } catch (const STTError& e) {
        record(STTConnectStep::sendClientInfo,
               QStringLiteral("send: ") + e.errorDescription() + QStringLiteral(" elapsedMs=")
                   + QString::number(elapsedMs(*m_clock, informationStart)));
        throw;
    }
    m_logger.info("WebSocket connected");
}

QCoro::Task<void> VoiceTypingWebSocketClient::runProbes(QUrl url)
{
    // Both at once; each ends within its own request time-out.
    auto upgrade = probeWebSocketUpgrade(url, *m_settings.network, handshakeProbeUserAgent(), m_sessionLogger);
    auto trace = probeEdgeTrace(edgeTraceURL(m_settings.urlText), *m_settings.network, handshakeProbeUserAgent(),
                                m_sessionLogger);
    co_await std::move(upgrade);
    co_await std::move(trace);
}

void VoiceTypingWebSocketClient::abortConnect()
{
    m_connectStop.request_stop();
}

void VoiceTypingWebSocketClient::sendFrame(const std::variant<QString, QByteArray>& frame)
{
    if (!m_connection)
        throw STTError::sessionNotStarted();
    qint64 expected = 0;
    qint64 taken = 0;
    if (const auto* text = std::get_if<QString>(&frame)) {
        expected = text->toUtf8().size();
        taken = m_connection->sendText(*text);
    } else {
        const QByteArray& data = std::get<QByteArray>(frame);
        expected = data.size();
        taken = m_connection->sendBinary(data);
    }
    // A frame the socket did not take whole never reaches the server as sent.
    if (taken != expected || !m_connection->isOpen()) {
        const auto error = std::make_exception_ptr(fdn::WebSocketError(
            fdn::WebSocketError::Kind::connectFailed,
            QStringLiteral("WebSocket send failed: %1 of %2 bytes taken").arg(taken).arg(expected)));
        failSend(error);
        throw STTError::connectionFailed(SessionErrorValue(error));
    }
}

void VoiceTypingWebSocketClient::failSend(std::exception_ptr error)
{
    m_connected = false;
    m_receiveError = std::move(error);
}

QCoro::Task<void> VoiceTypingWebSocketClient::sendText(QByteArray json)
{
    if (!m_connection)
        throw STTError::sessionNotStarted();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(json);
    if (decoder.hasError())
        throw STTError::serverError(QStringLiteral("Failed to encode message as UTF-8"));
    sendFrame(text);
    co_return;
}

QCoro::Task<void> VoiceTypingWebSocketClient::sendAudio(AudioEncodedPayload payload, bool isFinal, double startTime,
                                                        double endTime)
{
    if (!m_connected) {
        const QString reason = m_receiveError ? errorDescription(m_receiveError) : QStringLiteral("not connected");
        throw STTError::connectionFailed(
            SessionErrorValue(voiceTypingError(-1, QStringLiteral("WebSocket not connected: ") + reason)));
    }
    if (payload.opusFallbackError) {
        ++m_opusFallbackCount;
        if (m_sessionLogger)
            m_sessionLogger->log(SessionLogCategory::stt, QStringLiteral("opus_encoder_fallback"),
                                 {{QStringLiteral("error"), *payload.opusFallbackError},
                                  {QStringLiteral("chunkIndex"), QString::number(m_audioChunksSent)}});
    }
    const QByteArray message = encodeAudioMessage(payload.data, isFinal, payload.codec, startTime, endTime);
    try {
        sendFrame(message);
    } catch (...) {
        ++m_sendFailureCount;
        throw;
    }
    m_totalBytesSent += message.size();
    ++m_audioChunksSent;
    if (isFinal)
        m_finalAudioChunkSent = true;
    co_return;
}

QCoro::Task<VoiceTypingServerMessage> VoiceTypingWebSocketClient::receiveMessage(std::stop_token stop)
{
    if (!m_pending.empty()) {
        VoiceTypingServerMessage message = std::move(m_pending.front());
        m_pending.pop_front();
        co_return message;
    }
    if (m_receiveError)
        throw STTError::connectionFailed(SessionErrorValue(m_receiveError));
    if (m_waiter)
        throw STTError::connectionFailed(
            SessionErrorValue(voiceTypingError(-1, QStringLiteral("A receive is already waiting"))));
    fdn::OneShot<Outcome> waiter;
    m_waiter = waiter;
    const std::optional<Outcome> outcome = co_await waiter.wait(stop);
    if (!outcome) {
        m_waiter.reset();
        throw STTError::connectionFailed(SessionErrorValue(std::make_exception_ptr(fdn::CancellationError())));
    }
    if (const auto* error = std::get_if<std::exception_ptr>(&*outcome)) {
        rethrowAsSTTError(*error);
    }
    co_return std::get<VoiceTypingServerMessage>(*outcome);
}

void VoiceTypingWebSocketClient::startReceiveLoop()
{
    m_receiveLoop.cancel();
    std::weak_ptr<VoiceTypingWebSocketClient> weak = weak_from_this();
    std::shared_ptr<fdn::WebSocketConnection> connection = m_connection;
    m_receiveLoop = fdn::spawn([weak, connection](std::stop_token token) -> QCoro::Task<void> {
        while (true) {
            const std::optional<fdn::WebSocketMessage> frame = co_await connection->messages().next(token);
            if (token.stop_requested())
                co_return;
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (!frame) {
                self->handleLoopError(std::make_exception_ptr(
                    fdn::WebSocketError(fdn::WebSocketError::Kind::connectFailed,
                                        QStringLiteral("WebSocket closed by the server: code=%1")
                                            .arg(static_cast<int>(connection->closeCode())))));
                co_return;
            }
            self->handleReceivedMessage(*frame);
        }
    });
}

void VoiceTypingWebSocketClient::startPingLoop()
{
    m_pingLoop.cancel();
    std::weak_ptr<VoiceTypingWebSocketClient> weak = weak_from_this();
    std::shared_ptr<fdn::WebSocketConnection> connection = m_connection;
    fdn::Clock* clock = m_clock;
    const fdn::Duration interval = m_settings.pingInterval;
    const fdn::Duration pongTimeout = m_settings.pongTimeout;
    m_pingLoop = fdn::spawn(
        [weak, connection, clock, interval, pongTimeout](std::stop_token token) -> QCoro::Task<void> {
            while (!token.stop_requested()) {
                co_await clock->sleepContinuous(interval, token);
                const bool answered = co_await connection->ping(pongTimeout, *clock, token);
                if (answered)
                    continue;
                if (token.stop_requested())
                    co_return;
                const auto self = weak.lock();
                if (!self)
                    co_return;
                self->handleLoopError(
                    voiceTypingError(-3, QStringLiteral("WebSocket ping failed - server not responding")));
                co_return;
            }
        });
}

void VoiceTypingWebSocketClient::handleReceivedMessage(const fdn::WebSocketMessage& frame)
{
    DecodedFrame decoded = decodeFrame(frame, m_logger);
    switch (decoded.kind) {
    case DecodedFrame::Kind::message:
        if (m_waiter) {
            const fdn::OneShot<Outcome> waiter = *std::exchange(m_waiter, std::nullopt);
            waiter.resolve(Outcome(std::move(*decoded.message)));
        } else {
            m_pending.push_back(std::move(*decoded.message));
        }
        break;
    case DecodedFrame::Kind::sessionCreated:
        m_sessionUUID = decoded.sessionUUID;
        m_logger.info(QStringLiteral("Voice typing session created - sessionId: ") + decoded.sessionUUID
                      + QStringLiteral(", url: ") + m_settings.urlText);
        if (m_sessionLogger)
            m_sessionLogger->log(SessionLogCategory::stt, QStringLiteral("STT connection established"),
                                 {{QStringLiteral("cloudSessionId"), decoded.sessionUUID}});
        break;
    case DecodedFrame::Kind::skip:
        break;
    }
}

void VoiceTypingWebSocketClient::handleLoopError(std::exception_ptr error)
{
    m_logger.error(QStringLiteral("WebSocket receive loop error: ") + errorDescription(error)
                   + QStringLiteral(" - totalBytesSent=") + QString::number(m_totalBytesSent)
                   + QStringLiteral(" audioChunks=") + QString::number(m_audioChunksSent));
    const HandshakeFailureSummary summary = describeHandshakeFailure(error);
    if (m_sessionLogger && summary.statusCode && summary.headers)
        logHandshakeFailure(*m_sessionLogger, *summary.statusCode, *summary.headers);
    record(STTConnectStep::receiveLoopStart, summary.description);
    m_receiveError = error;
    m_connected = false;
    if (m_waiter) {
        const fdn::OneShot<Outcome> waiter = *std::exchange(m_waiter, std::nullopt);
        waiter.resolve(Outcome(error));
    }
}

void VoiceTypingWebSocketClient::disconnect()
{
    m_logger.info(QStringLiteral("WebSocket disconnecting - totalBytesSent=") + QString::number(m_totalBytesSent)
                  + QStringLiteral(" audioChunks=") + QString::number(m_audioChunksSent)
                  + QStringLiteral(" sendFailures=") + QString::number(m_sendFailureCount));
    m_pingLoop.cancel();
    m_pingLoop = {};
    m_receiveLoop.cancel();
    m_receiveLoop = {};
    m_connectStop.request_stop();
    if (m_connection && m_connection->isOpen())
        m_connection->close(QWebSocketProtocol::CloseCodeGoingAway);
    m_connection.reset();
    m_connected = false;
    if (m_waiter) {
        const fdn::OneShot<Outcome> waiter = *std::exchange(m_waiter, std::nullopt);
        waiter.resolve(Outcome(voiceTypingError(-1, QStringLiteral("WebSocket disconnected by client"))));
    }
    m_pending.clear();
    m_receiveError = nullptr;
    m_logger.info("WebSocket disconnected");
}

} // namespace vorela
