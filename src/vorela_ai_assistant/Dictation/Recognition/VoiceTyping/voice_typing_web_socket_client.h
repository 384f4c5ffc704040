#pragma once
// The one WebSocket of a cloud dictation: the opening exchange (authentication, client
// information), text and audio sends with their statistics, a receive loop that hands server
// messages to one consumer, a ping loop, and the connect-step records of the session log.
//
// The ID token travels only in the "AuthToken" frame: it is in no URL, log line, session-log
// record or error. Only wss is used, except ws to a loopback host; certificates are verified.

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"
#include "DictationSession/dictation_session_logger.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <variant>

class QNetworkAccessManager;

namespace fdn {
class WebSocketConnection;
} // namespace fdn

namespace vorela {

class OpusOggEncoder;

// Errors the client makes itself, domain "VoiceTyping": -1 not connected or disconnected by the
// client, -3 a ping without its pong.
class VoiceTypingError : public std::runtime_error
{
public:
    VoiceTypingError(int code, const QString& text);
    int code() const { return m_code; }
    static QString domain() { return QStringLiteral("VoiceTyping"); }

private:
    int m_code;
};

enum class STTConnectStep {
    tokenFetch,
    handshakeProbe,
    sendAuth,
    receiveLoopStart,
    sendClientInfo,
    awaitSessionCreated,
    screenContext
};

constexpr std::array<std::string_view, 7> fdnRawValues(const STTConnectStep*)
{
    return {"tokenFetch",     "handshakeProbe",      "sendAuth",     "receiveLoopStart",
            "sendClientInfo", "awaitSessionCreated", "screenContext"};
}

// "STT connect step failed" with "step" and "detail".
void logConnectStepFailure(DictationSessionLogging& log, STTConnectStep step, const std::optional<QString>& detail);
// "STT WebSocket HTTP handshake failed" with "status" and "header.<name>" per header.
void logHandshakeFailure(DictationSessionLogging& log, int statusCode, const QMap<QString, QString>& headers);

// Response headers kept in handshake summaries, lower case.
const QStringList& loggedHandshakeHeaderNames();

struct HandshakeFailureSummary
{
    QString description;
    std::optional<int> statusCode;
    std::optional<QMap<QString, QString>> headers;
};

// A refused upgrade gives its status (its headers come only from the plain-request probe);
// anything else its description.
HandshakeFailureSummary describeHandshakeFailure(const std::exception_ptr& error);

// The text of an error for records and logs: what() of a std::exception, else "unknown error".
QString errorDescription(const std::exception_ptr& error);

struct AudioEncodedPayload
{
    QByteArray data;
    VoiceTypingAudioCodec codec = VoiceTypingAudioCodec::pcm;
    // Why Opus was not used.
    std::optional<QString> opusFallbackError;
};

// Opus in Ogg, or the PCM as it is when the chunk is empty, there is no encoder or encoding
// failed (the last two logged at warning). Never throws.
AudioEncodedPayload encodeAudioPayload(const QByteArray& pcmData, OpusOggEncoder* opusEncoder,
                                       const fdn::Logger& logger);

// True for wss, and for ws to a loopback host.
bool isAllowedVoiceTypingUrl(const QUrl& url);

// Used on the thread that made it; hold it in a std::shared_ptr (its loops keep it weakly).
class VoiceTypingWebSocketClient : public std::enable_shared_from_this<VoiceTypingWebSocketClient>
{
public:
    struct Settings
    {
        // The configured URL text, used as it stands.
        QString urlText;
        VoiceTypingClientInformation information;
        fdn::Duration pingInterval = std::chrono::seconds(30);
        // No pong within this is the ping failure.
        fdn::Duration pongTimeout = std::chrono::seconds(30);
        fdn::Clock* clock = nullptr;
        // For the probes after a refused upgrade; the client makes its own when null.
        QNetworkAccessManager* network = nullptr;
        // The opening request of the URL (TLS settings, say); a plain request when unset.
        std::function<QNetworkRequest(const QUrl&)> makeRequest;
    };

    static std::shared_ptr<VoiceTypingWebSocketClient> create(Settings settings);
    ~VoiceTypingWebSocketClient();
    VoiceTypingWebSocketClient(const VoiceTypingWebSocketClient&) = delete;
    VoiceTypingWebSocketClient& operator=(const VoiceTypingWebSocketClient&) = delete;

    void setSessionLogger(std::shared_ptr<DictationSessionLogging> logger) { m_sessionLogger = std::move(logger); }

    // Throws STTError. Returns at once when already connected.
    QCoro::Task<void> connect(QString token);
    // Breaks a connect under way (its opening handshake); the connect then fails.
    void abortConnect();
    QCoro::Task<void> sendText(QByteArray json);
    QCoro::Task<void> sendAudio(AudioEncodedPayload payload, bool isFinal, double startTime, double endTime);
    // The next server message other than "SessionCreated". One caller at a time: a second
    // waiting call fails at once. `stop` ends the wait with connectionFailed(CancellationError).
    QCoro::Task<VoiceTypingServerMessage> receiveMessage(std::stop_token stop = {});
    void disconnect();

    bool isConnected() const { return m_connected; }
    const std::optional<QString>& sessionUUID() const { return m_sessionUUID; }
    std::int64_t totalBytesSent() const { return m_totalBytesSent; }
    std::int64_t audioChunksSent() const { return m_audioChunksSent; }
    std::int64_t sendFailureCount() const { return m_sendFailureCount; }
    std::int64_t opusFallbackCount() const { return m_opusFallbackCount; }
    bool finalAudioChunkSent() const { return m_finalAudioChunkSent; }

private:
    explicit VoiceTypingWebSocketClient(Settings settings);
    using Outcome = std::variant<VoiceTypingServerMessage, std::exception_ptr>;

    void startReceiveLoop();
    void startPingLoop();
    void handleReceivedMessage(const fdn::WebSocketMessage& frame);
    void handleLoopError(std::exception_ptr error);
    void failSend(std::exception_ptr error);
    // Sends `frame` whole or throws connectionFailed.
    void sendFrame(const std::variant<QString, QByteArray>& frame);
    QCoro::Task<void> runProbes(QUrl url);
    void record(STTConnectStep step, const QString& detail);

    Settings m_settings;
    fdn::Clock* m_clock;
    fdn::Logger m_logger;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    std::shared_ptr<DictationSessionLogging> m_sessionLogger;

    std::optional<QString> m_sessionUUID;
    std::int64_t m_totalBytesSent = 0;
    std::int64_t m_audioChunksSent = 0;
    std::int64_t m_sendFailureCount = 0;
    std::int64_t m_opusFallbackCount = 0;
    bool m_finalAudioChunkSent = false;

    std::shared_ptr<fdn::WebSocketConnection> m_connection;
    bool m_connected = false;
    std::stop_source m_connectStop;
    std::deque<VoiceTypingServerMessage> m_pending;
    std::optional<fdn::OneShot<Outcome>> m_waiter;
    fdn::TaskHandle<void> m_receiveLoop;
    fdn::TaskHandle<void> m_pingLoop;
    std::exception_ptr m_receiveError;
};

} // namespace vorela
