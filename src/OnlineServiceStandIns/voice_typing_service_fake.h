#pragma once

// Loopback stand-in of the cloud voice-typing service on one port: a TCP listener peeks at each
// request, hands WebSocket upgrades to a WebSocket server and answers the plain GETs a client
// sends to explain a refused upgrade (the upgrade repeated as a plain request, and the edge
// trace page "/cdn-cgi/trace"); POSTs to a path given a handler are read whole and handed to it.
//
// The session: the first message must be {"AuthToken":{"token":…}} with a token the given check
// accepts, answered by "SessionCreated"; then "ClientInformation", an optional "Context" and
// binary audio messages (32-bit little-endian header length, JSON header, audio). Opus audio is
// taken apart as one Ogg stream and decoded. The final audio message is answered with the
// scripted final text, or with what a given recognizer hears in the session's audio: as the
// service does, it recognises the audio as it arrives, an utterance at each pause, so that after
// the final message only the speech since the last pause is left to hear.
//
// Failures on demand: refused upgrades (any status, headers, body), a stalled handshake, a reset
// once a number of bytes arrived, a connection that stops reading (no pongs), a slow, empty or
// missing final, and any frames sent right after the session was created (malformed, "Error",
// "Close", oversize).

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace fdn {
class TaskGroup;
}

namespace Platform::SpeechRecognition {
class SpeechRecognizing;
}

namespace Platform::ServiceFakes {

struct VoiceTypingRequestHead;

class VoiceTypingServiceFake
{
public:
    // What one upgrade attempt meets; attempts without a plan are accepted.
    struct ConnectionPlan
    {
        enum class Kind {
            accept,
            // Never answers the upgrade request.
            stall,
            // Resets the connection (RST) once `resetAtByte` bytes arrived: the upgrade request's
            // bytes first, then the payloads of the messages.
            reset,
            // Completes the opening and then reads nothing more: no pongs, no messages.
            deaf,
        };
        Kind kind = Kind::accept;
        qint64 resetAtByte = 0;
    };

    struct Refusal
    {
        int status = 401;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    enum class FinalMode { answer, empty, missing };

    struct AudioMessage
    {
        QJsonObject header;
        qint64 frameBytes = 0;
        // Decoded 16 kHz samples of an Opus message; the PCM samples of a PCM one.
        qint64 samples = 0;
        // Set when the Opus audio could not be read as an Ogg stream or decoded.
        QString audioError;
    };

    struct Connection
    {
        QString token;
        bool authenticated = false;
        QJsonObject clientInformation;
        QJsonObject context;
        std::vector<AudioMessage> audio;
        // Text messages whose first key is none of the session's.
        QStringList otherTexts;
        // What the recognizer heard so far, an utterance each, in order.
        QStringList heard;
    };

    using Frame = std::variant<QString, QByteArray>;

    // tls: wss under a fresh self-signed certificate for 127.0.0.1, which clients must be told to
    // trust (certificate()).
    enum class Security { plain, tls };

    // `port` 0: a free one. Throws std::runtime_error naming the port when it is taken.
    explicit VoiceTypingServiceFake(std::function<bool(const QString& token)> acceptsToken,
                                    Security security = Security::plain, quint16 port = 0);
    ~VoiceTypingServiceFake();
    VoiceTypingServiceFake(const VoiceTypingServiceFake&) = delete;
    VoiceTypingServiceFake& operator=(const VoiceTypingServiceFake&) = delete;

    // "ws://127.0.0.1:<port>/v1/voice-typing", wss with tls.
    QUrl url() const;
    // The certificate of the tls variant; null for plain.
    QSslCertificate certificate() const { return m_certificate; }

    void planNextConnection(ConnectionPlan plan);
    // Every upgrade (the plain repetition too) is refused this way until cleared.
    void refuseUpgrades(Refusal refusal);
    void acceptUpgrades();
    // The body of "/cdn-cgi/trace".
    void setTraceBody(QByteArray body);
    // A request head longer than `maxBytes` gets 431; a peer whose request is not whole within
    // `idleTimeout` of its connection is cut off, however it trickles its bytes, and so is a
    // session without its token by then (16 KiB and 10 s unless set).
    void setHeadLimits(qsizetype maxBytes, std::chrono::milliseconds idleTimeout);

    // The final's text, after a space when the session's context has a word right before the caret,
    // as the service joins its transcript to the field.
    void setFinalText(QString text);
    void setFinalMode(FinalMode mode);
    void setFinalDelay(std::chrono::milliseconds delay);
    // Sessions opened from now on hear their decoded audio (every Opus and PCM message, 16 kHz):
    // each utterance (audio up to a pause of utterancePause, 20 dB under the session's loudest
    // sound, or cut at its quietest point once it runs to longestUtterance) goes to `recognizer`
    // when it is found, one at a time in order (a recognizer that takes audio as it comes is fed
    // each utterance while it arrives, so only its end is left at the pause, and a long one is cut
    // where it has got to), and what it heard comes back as a partial whose
    // chunks are every utterance heard so far (scripted partials, when set, instead). The final
    // audio message is answered, once the utterances before it are heard, with all of them and what
    // was left after the last one, joined by spaces, after a space when the session's context has a
    // word right before the caret; the final's mode and delay still apply. A recognition that
    // fails, or audio that could not be decoded, is answered with an "Error" message. Null brings
    // back the scripted final. Recognitions still running when the stand-in goes are stopped.
    // Utterances that are found whole (audio sent faster than it was spoken, as a retry sends a
    // recording) go to the `sideBySide` decoders in turn as they are found and are heard side by
    // side, still answered in order.
    void recognizeFinalWith(
        std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer,
        std::vector<std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing>> sideBySide = {});
    static constexpr std::chrono::milliseconds utterancePause{300};
    static constexpr std::chrono::milliseconds longestUtterance{15000};
    // A "PartialTranscription" with this text after every audio message that is not final.
    void setPartialText(QString text);
    // Sent once, right after the next session's "SessionCreated".
    void sendAfterSessionCreated(std::vector<Frame> frames);

    // Upgrade attempts seen, the refused, stalled and reset ones too.
    int upgradeAttempts() const { return m_upgradeAttempts; }
    // Plain requests: "GET /path" and their headers, lower-case names.
    struct PlainRequest
    {
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    const std::vector<PlainRequest>& plainRequests() const { return m_plainRequests; }

    struct PlainAnswer
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    using Reply = std::function<void(PlainAnswer answer)>;
    // Called on the stand-in's thread; `reply` is called once, from any thread, and dropped when
    // the client has gone.
    using PostHandler = std::function<void(const PlainRequest& request, const QByteArray& body, Reply reply)>;
    // POSTs to `path` go to `handler`, their body read by its Content-Length: none gets 411, one
    // over kMaxPostBodyBytes 413.
    void answerPosts(const QByteArray& path, PostHandler handler);
    static constexpr qint64 kMaxPostBodyBytes = 1024 * 1024;
    // The raw upgrade requests as they arrived.
    const QList<QByteArray>& upgradeRequests() const { return m_upgradeRequests; }
    // One per opened session, in opening order.
    const std::vector<Connection>& connections() const { return m_connections; }
    // Close codes the clients sent, in order.
    const QList<int>& closeCodes() const { return m_closeCodes; }

private:
    struct Utterance;
    struct HeardUtterance;
    struct Live;
    void onTcpConnection(QTcpSocket* socket);
    void onRequestBytes(QTcpSocket* socket);
    // False while the POST's body has not all arrived.
    bool answerPost(QTcpSocket* socket, const VoiceTypingRequestHead& request, const PostHandler& handler);
    void onSession(QWebSocket* peer);
    void onText(Live& live, const QString& text);
    void onBinary(Live& live, const QByteArray& frame);
    void countBytes(Live& live, qint64 bytes);
    void answerFinal(Live& live);
    // Cuts the utterances found in the audio that arrived and has them recognised.
    void findUtterances(Live& live);
    // The first `end` samples of the pending audio as an utterance.
    void cutUtterance(Live& live, std::size_t end);
    // Hands a recognizer that takes audio as it comes what was looked at for a pause.
    void feedScanned(Live& live);
    void recognizeQueued(Live& live);
    QCoro::Task<void> recognizeInOrder(Live& live, std::stop_token stop);
    void sendHeardSoFar(Live& live);

    std::function<bool(const QString&)> m_acceptsToken;
    Security m_security;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::unique_ptr<QTcpServer> m_tcp;
    std::unique_ptr<QWebSocketServer> m_ws;
    std::deque<ConnectionPlan> m_plans;
    struct HandedOver
    {
        ConnectionPlan plan;
        qint64 requestBytes = 0;
        QTcpSocket* socket = nullptr;
    };
    std::deque<HandedOver> m_handedOver;
    std::optional<Refusal> m_refusal;
    qsizetype m_maxHeadBytes = 16 * 1024;
    std::chrono::milliseconds m_headIdleTimeout{10000};
    QByteArray m_traceBody = "fl=1\nh=127.0.0.1\nip=127.0.0.1\nts=0\nvisit_scheme=http\nuag=test\ncolo=LHR\n"
                             "http=http/1.1\nloc=GB\ntls=off\nsni=off\nwarp=off\ngateway=off\n";
    QString m_finalText;
    FinalMode m_finalMode = FinalMode::answer;
    std::chrono::milliseconds m_finalDelay{0};
    QString m_partialText;
    std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> m_recognizer;
    std::vector<std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing>> m_sideBySide;
    std::unique_ptr<fdn::TaskGroup> m_recognitions;
    std::stop_source m_stopStreaming;
    std::vector<Frame> m_afterSessionCreated;
    int m_upgradeAttempts = 0;
    std::vector<PlainRequest> m_plainRequests;
    std::vector<std::pair<QByteArray, PostHandler>> m_postHandlers;
    QList<QByteArray> m_upgradeRequests;
    std::vector<Connection> m_connections;
    std::vector<std::unique_ptr<Live>> m_live;
    QList<int> m_closeCodes;
};

// Decoders of their own on the installed US English model, for recognizeFinalWith's
// `sideBySide`: each loads on its first utterance and is freed after the process decoder's idle time.
std::vector<std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing>> sideBySidePocketSphinxDecoders(
    int count = 5);

} // namespace Platform::ServiceFakes
