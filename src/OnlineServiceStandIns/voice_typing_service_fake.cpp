#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "OnlineServiceStandIns/voice_typing_service_fake_p.h"

#include "Foundation/task.h"
#include "Platform/OpusCodec/ogg_packet_reader.h"
#include "Platform/OpusCodec/opus_codec.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QRandomGenerator>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <mutex>
#include <stdexcept>
#include <string>

#include <sys/socket.h>

namespace Platform::ServiceFakes {

namespace {

// What the recognizer heard in one utterance, or the "Error" message saying why not.
struct Recognized
{
    QString text;
    QString error;
};

} // namespace

struct VoiceTypingServiceFake::Utterance
{
    std::vector<std::int16_t> samples;
    std::int64_t start = 0;
    // Its end, queued on a recognizer that was fed it as it arrived; none when the recognizer
    // lost it to another recognition (then `samples` are heard whole).
    std::optional<QCoro::Task<std::optional<SpeechRecognition::RecognitionOutcome>>> finishing{};
    // Its recognition on a decoder of its own, begun when it was found.
    std::optional<QCoro::Task<Recognized>> hearing{};
};

struct VoiceTypingServiceFake::HeardUtterance
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    QString text;
};

struct VoiceTypingServiceFake::Live
{
    QPointer<QWebSocket> peer;
    QPointer<QTcpSocket> tcp;
    ConnectionPlan plan;
    qint64 bytesSeen = 0;
    std::size_t index = 0;
    // Set when the session's audio is recognised: then `pending` keeps its decoded audio since the
    // end of the last utterance found in it.
    std::shared_ptr<SpeechRecognition::SpeechRecognizing> recognizer;
    std::vector<std::int16_t> pending;
    // Of `pending`: the samples already looked at for a pause, and whether they hold sound.
    std::size_t scanned = 0;
    bool voiced = false;
    // 10 ms frames since the last sound, and the loudest frame of the session.
    int quietFrames = 0;
    double loudest = 0;
    // Samples of the session before `pending`.
    std::int64_t consumed = 0;
    // The utterance being fed to a recognizer that takes audio as it comes, and how much of
    // `pending` it was given.
    std::unique_ptr<SpeechRecognition::StreamedUtterance> streaming;
    std::size_t fed = 0;
    // Utterances found and not yet recognised, and what was heard in those that were.
    std::deque<Utterance> queued;
    // Decoders besides `recognizer` for utterances found at once, and the one to take the next.
    std::vector<std::shared_ptr<SpeechRecognition::SpeechRecognizing>> sideBySide;
    std::size_t nextSide = 0;
    std::vector<bool> sideWarm;
    std::vector<HeardUtterance> heardSoFar;
    // The first recognition that failed, as the final's "Error" message.
    QString failure;
    bool recognising = false;
    bool finalAsked = false;
};

namespace {

// SO_LINGER with zero time turns the close into a reset.
void resetConnection(QTcpSocket* socket)
{
    const struct linger now
    {
        1, 0
    };
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// The TLS variant's peers shake hands on threads of Qt's own (the network manager's), which can
// end only as the process ends. OpenSSL's own end of the process (an exit handler) takes the key
// by which such a thread frees its error state; a thread that gets there later loses that state,
// and the leak checker fails the test program. Asked for before any other use of OpenSSL in the
// process, it leaves that end to the process.
[[maybe_unused]] const bool openSslEndsWithTheProcess = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// A listener whose connections are TLS server sockets under the given certificate.
class TlsListener final : public QTcpServer
{
public:
    TlsListener(QSslCertificate certificate, QSslKey key) : m_certificate(std::move(certificate)), m_key(std::move(key))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

QByteArray pemOf(const std::function<int(BIO*)>& write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    write(bio.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

// A self-signed P-256 certificate for 127.0.0.1, valid for a day.
std::pair<QSslCertificate, QSslKey> makeLoopbackCertificate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    X509* x = certificate.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), long(QRandomGenerator::global()->bounded(1, 1 << 30)));
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(x, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(x, key.get(), EVP_sha256());
    const QByteArray certificatePem = pemOf([x](BIO* bio) { return PEM_write_bio_X509(bio, x); });
    const QByteArray keyPem = pemOf(
        [&key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return {QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString finalMessage(const QString& text)
{
    return QString::fromUtf8(compact({{QStringLiteral("FinalTranscription"), text}}));
}

QString errorMessage(const QString& text)
{
    return QString::fromUtf8(compact({{QStringLiteral("Error"), text}}));
}

void sendLater(const QPointer<QWebSocket>& peer, std::chrono::milliseconds delay, const QString& message)
{
    if (!peer)
        return;
    QTimer::singleShot(delay, peer, [peer, message] {
        if (peer)
            peer->sendTextMessage(message);
    });
}

// What the recognizer heard, joined to the field's text before the caret as a writer would: a
// word after a word or after a sentence's punctuation gets a space.
QString joinedToField(const QString& heard, const QJsonObject& context)
{
    const QString before = context.value(QStringLiteral("before_cursor")).toString();
    if (before.isEmpty() || heard.isEmpty() || !heard.front().isLetterOrNumber())
        return heard;
    const QChar last = before.back();
    if (!last.isLetterOrNumber() && !QStringLiteral(".,;:!?)]}%").contains(last))
        return heard;
    return QLatin1Char(' ') + heard;
}

Recognized recognizedFrom(const SpeechRecognition::RecognitionOutcome& outcome)
{
    using Status = SpeechRecognition::RecognitionOutcome::Status;
    switch (outcome.status) {
    case Status::recognized:
        return Recognized{outcome.text, {}};
    case Status::stopped:
        return Recognized{{}, errorMessage(QStringLiteral("speech recognition stopped"))};
    case Status::modelMissing:
    case Status::decoderFailed:
        break;
    }
    return Recognized{{}, errorMessage(QStringLiteral("speech recognition failed: ") + outcome.detail)};
}

QCoro::Task<Recognized> recognized(std::shared_ptr<SpeechRecognition::SpeechRecognizing> recognizer,
                                   std::vector<std::int16_t> samples, std::stop_token stop)
{
    SpeechRecognition::RecognitionOutcome outcome;
    try {
        outcome = co_await recognizer->recognize(std::move(samples), stop);
    } catch (const std::exception& e) {
        co_return Recognized{{},
                             errorMessage(QStringLiteral("speech recognition failed: ") + QString::fromUtf8(e.what()))};
    }
    co_return recognizedFrom(outcome);
}

// The level of one 10 ms frame.
double frameLevel(std::span<const std::int16_t> frame)
{
    double sum = 0;
    for (const std::int16_t sample : frame)
        sum += double(sample) * double(sample);
    return std::sqrt(sum / double(frame.size()));
}

} // namespace

VoiceTypingServiceFake::VoiceTypingServiceFake(std::function<bool(const QString&)> acceptsToken, Security security,
                                               quint16 port)
    : m_acceptsToken(std::move(acceptsToken))
    , m_security(security)
    , m_ws(std::make_unique<QWebSocketServer>(QStringLiteral("voice-typing stand-in"), QWebSocketServer::NonSecureMode))
    , m_recognitions(std::make_unique<fdn::TaskGroup>())
{
    if (m_security == Security::tls) {
        std::tie(m_certificate, m_key) = makeLoopbackCertificate();
        m_tcp = std::make_unique<TlsListener>(m_certificate, m_key);
    } else {
        m_tcp = std::make_unique<QTcpServer>();
    }
    m_ws->setMaxPendingConnections(1000);
    QObject::connect(m_tcp.get(), &QTcpServer::newConnection, m_tcp.get(), [this] {
        while (QTcpSocket* socket = m_tcp->nextPendingConnection())
            onTcpConnection(socket);
    });
    QObject::connect(m_ws.get(), &QWebSocketServer::newConnection, m_ws.get(), [this] {
        while (QWebSocket* peer = m_ws->nextPendingConnection())
            onSession(peer);
    });
    if (!m_tcp->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("port " + std::to_string(port) + " on 127.0.0.1 is taken");
}

VoiceTypingServiceFake::~VoiceTypingServiceFake()
{
    m_stopStreaming.request_stop();
    m_recognitions->cancelAll();
    for (const auto& live : m_live) {
        if (live->peer) {
            QObject::disconnect(live->peer, nullptr, nullptr, nullptr);
            delete live->peer;
        }
    }
}

QUrl VoiceTypingServiceFake::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/v1/voice-typing")
                    .arg(m_security == Security::tls ? QStringLiteral("wss") : QStringLiteral("ws"))
                    .arg(m_tcp->serverPort()));
}

void VoiceTypingServiceFake::planNextConnection(ConnectionPlan plan)
{
    m_plans.push_back(plan);
}

void VoiceTypingServiceFake::refuseUpgrades(Refusal refusal)
{
    m_refusal = std::move(refusal);
}

void VoiceTypingServiceFake::acceptUpgrades()
{
    m_refusal.reset();
}

void VoiceTypingServiceFake::setTraceBody(QByteArray body)
{
    m_traceBody = std::move(body);
}

void VoiceTypingServiceFake::setFinalText(QString text)
{
    m_finalText = std::move(text);
}

void VoiceTypingServiceFake::setFinalMode(FinalMode mode)
{
    m_finalMode = mode;
}

void VoiceTypingServiceFake::setFinalDelay(std::chrono::milliseconds delay)
{
    m_finalDelay = delay;
}

void VoiceTypingServiceFake::recognizeFinalWith(
    std::shared_ptr<SpeechRecognition::SpeechRecognizing> recognizer,
    std::vector<std::shared_ptr<SpeechRecognition::SpeechRecognizing>> sideBySide)
{
    m_recognizer = std::move(recognizer);
    m_sideBySide = m_recognizer ? std::move(sideBySide) : decltype(m_sideBySide){};
}

void VoiceTypingServiceFake::setPartialText(QString text)
{
    m_partialText = std::move(text);
}

void VoiceTypingServiceFake::sendAfterSessionCreated(std::vector<Frame> frames)
{
    m_afterSessionCreated = std::move(frames);
}

void VoiceTypingServiceFake::onTcpConnection(QTcpSocket* socket)
{
    socket->setParent(m_tcp.get());
    // A peer that does not finish its request in time is let go: the time runs from the
    // connection on, so bytes trickled in one by one do not hold it open.
    auto* idle = new QTimer(socket);
    idle->setObjectName(QStringLiteral("headIdle"));
    idle->setSingleShot(true);
    QObject::connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start(m_headIdleTimeout);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequestBytes(socket); });
}

void VoiceTypingServiceFake::setHeadLimits(qsizetype maxBytes, std::chrono::milliseconds idleTimeout)
{
    m_maxHeadBytes = maxBytes;
    m_headIdleTimeout = idleTimeout;
}

VoiceTypingText readVoiceTypingText(const QString& text)
{
    VoiceTypingText read;
    read.message = QJsonDocument::fromJson(text.toUtf8()).object();
    read.authToken =
        read.message.value(QStringLiteral("AuthToken")).toObject().value(QStringLiteral("token")).toString();
    read.hasClientInformation = read.message.contains(QStringLiteral("ClientInformation"));
    read.hasContext = read.message.contains(QStringLiteral("Context"));
    return read;
}

std::optional<VoiceTypingAudioFrame> splitVoiceTypingAudioFrame(const QByteArray& frame)
{
    if (frame.size() < 4)
        return std::nullopt;
    const quint32 headerLength = qFromLittleEndian<quint32>(frame.constData());
    if (headerLength > quint32(frame.size() - 4))
        return std::nullopt;
    return VoiceTypingAudioFrame{QJsonDocument::fromJson(frame.mid(4, headerLength)).object(),
                                 frame.mid(4 + qsizetype(headerLength))};
}

std::optional<VoiceTypingRequestHead> readVoiceTypingRequestHead(const QByteArray& seen)
{
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    VoiceTypingRequestHead request;
    request.head = seen.left(end);
    request.requestBytes = end + 4;
    const QList<QByteArray> lines = request.head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "upgrade" && value.toLower() == "websocket")
            request.upgrade = true;
        // The repetition of the upgrade as a plain request asks for a page, as browsers do.
        if (name == "accept" && value.contains("text/html"))
            request.plain = true;
    }
    return request;
}

void VoiceTypingServiceFake::onRequestBytes(QTcpSocket* socket)
{
    // Peeked, not read: an upgrade goes to the WebSocket server with its request unread.
    const QByteArray seen = socket->peek(std::min<qint64>(socket->bytesAvailable(), m_maxHeadBytes + 4));
    const std::optional<VoiceTypingRequestHead> request = readVoiceTypingRequestHead(seen);
    if (!request) {
        if (seen.size() > m_maxHeadBytes) {
            QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
            socket->setReadBufferSize(1);
            socket->readAll();
            socket->write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
        return;
    }
    if (!request->upgrade && request->method == "POST") {
        const QByteArray route = request->path.split('?').front();
        const auto handler = std::find_if(m_postHandlers.begin(), m_postHandlers.end(),
                                          [&](const auto& entry) { return entry.first == route; });
        if (handler != m_postHandlers.end()) {
            // Kept for the next readyRead (and the idle timer) until the body is whole.
            if (answerPost(socket, *request, handler->second)) {
                if (auto* idle = socket->findChild<QTimer*>(QStringLiteral("headIdle"), Qt::FindDirectChildrenOnly))
                    idle->stop();
            }
            return;
        }
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
    if (auto* idle = socket->findChild<QTimer*>(QStringLiteral("headIdle"), Qt::FindDirectChildrenOnly))
        idle->stop();
    const QByteArray& head = request->head;
    const QByteArray& path = request->path;
    const bool upgrade = request->upgrade;
    const bool plain = request->plain;

    auto answer = [socket](int status, const QList<QPair<QByteArray, QByteArray>>& extra, const QByteArray& body) {
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        for (const auto& [name, value] : extra)
            response += name + ": " + value + "\r\n";
        if (status != 101)
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        response += "\r\n" + body;
        socket->readAll();
        socket->write(response);
        socket->disconnectFromHost();
    };

    if (!upgrade || plain)
        m_plainRequests.push_back({path, request->headers});
    if (!upgrade) {
        if (path.startsWith("/cdn-cgi/trace"))
            answer(200, {{"Content-Type", "text/plain"}}, m_traceBody);
        else
            answer(404, {}, {});
        return;
    }
    if (m_refusal) {
        if (!plain) {
            ++m_upgradeAttempts;
            m_upgradeRequests.append(head);
        }
        answer(m_refusal->status, m_refusal->headers, m_refusal->body);
        return;
    }
    if (plain) {
        // Accepted as the upgrade would be; no session follows.
        answer(101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, {});
        return;
    }
    ConnectionPlan plan;
    {
        ++m_upgradeAttempts;
        m_upgradeRequests.append(head);
        if (!m_plans.empty()) {
            plan = m_plans.front();
            m_plans.pop_front();
        }
    }
    if (plan.kind == ConnectionPlan::Kind::stall)
        return;
    if (plan.kind == ConnectionPlan::Kind::reset && plan.resetAtByte <= request->requestBytes) {
        resetConnection(socket);
        return;
    }
    m_handedOver.push_back({plan, request->requestBytes, socket});
    socket->setParent(nullptr);
    m_ws->handleConnection(socket);
}

void VoiceTypingServiceFake::answerPosts(const QByteArray& path, PostHandler handler)
{
    m_postHandlers.emplace_back(path, std::move(handler));
}

bool VoiceTypingServiceFake::answerPost(QTcpSocket* socket, const VoiceTypingRequestHead& request,
                                        const PostHandler& handler)
{
    // Whether the socket still exists, learnt on its own thread and read by a reply from any.
    struct Client
    {
        std::mutex mutex;
        QTcpSocket* socket = nullptr;
    };
    auto client = std::make_shared<Client>();
    client->socket = socket;
    const Reply reply = [client](PlainAnswer answer) {
        std::lock_guard lock(client->mutex);
        if (!client->socket)
            return;
        QTcpSocket* peer = client->socket;
        // Posted while the socket is known to exist: its deletion drops the posted call.
        QMetaObject::invokeMethod(
            peer,
            [peer, answer = std::move(answer)] {
            QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status)
                + "\r\n";
            for (const auto& [name, value] : answer.headers)
                response += name + ": " + value + "\r\n";
            response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n"
                + answer.body;
            peer->write(response);
            peer->disconnectFromHost();
            },
            Qt::QueuedConnection);
    };
    const auto finish = [&](int status) {
        QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
        socket->readAll();
        QObject::connect(socket, &QObject::destroyed, [client] {
            std::lock_guard lock(client->mutex);
            client->socket = nullptr;
        });
        if (status != 0)
            reply({status, {}, {}});
        return true;
    };

    QByteArray lengthText;
    for (const auto& [name, value] : request.headers) {
        if (name == "content-length")
            lengthText = value;
    }
    bool isNumber = false;
    const qint64 length = lengthText.toLongLong(&isNumber);
    if (!isNumber || length < 0)
        return finish(411);
    if (length > kMaxPostBodyBytes)
        return finish(413);
    if (socket->bytesAvailable() < request.requestBytes + length)
        return false;
    socket->read(request.requestBytes);
    const QByteArray body = socket->read(length);
    m_plainRequests.push_back({request.path, request.headers});
    finish(0);
    handler(m_plainRequests.back(), body, reply);
    return true;
}

void VoiceTypingServiceFake::onSession(QWebSocket* peer)
{
    auto live = std::make_unique<Live>();
    live->peer = peer;
    if (!m_handedOver.empty()) {
        live->plan = m_handedOver.front().plan;
        live->bytesSeen = m_handedOver.front().requestBytes;
        live->tcp = m_handedOver.front().socket;
        m_handedOver.pop_front();
    }
    live->index = m_connections.size();
    live->recognizer = m_recognizer;
    live->sideBySide = m_sideBySide;
    m_connections.emplace_back();
    Live& state = *live;
    m_live.push_back(std::move(live));
    if (state.plan.kind == ConnectionPlan::Kind::deaf && state.tcp) {
        QObject::disconnect(state.tcp, &QIODevice::readyRead, nullptr, nullptr);
        return;
    }
    // A session that never sends its token is let go, as a request head that never ends is.
    QTimer::singleShot(m_headIdleTimeout, peer, [this, peer, index = state.index] {
        if (!m_connections[index].authenticated)
            peer->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no token in time"));
    });
    QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [this, &state](const QString& text) {
        countBytes(state, text.toUtf8().size());
        if (state.peer)
            onText(state, text);
    });
    QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer, [this, &state](const QByteArray& frame) {
        countBytes(state, frame.size());
        if (state.peer)
            onBinary(state, frame);
    });
    QObject::connect(peer, &QWebSocket::disconnected, peer, [this, peer, &state] {
        if (peer->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
            m_closeCodes.append(peer->closeCode());
        // A running stand-in sees a session per dictation: an ended one keeps none of its audio.
        std::vector<std::int16_t>().swap(state.pending);
        state.queued.clear();
    });
}

void VoiceTypingServiceFake::countBytes(Live& live, qint64 bytes)
{
    live.bytesSeen += bytes;
    if (live.plan.kind == ConnectionPlan::Kind::reset && live.bytesSeen >= live.plan.resetAtByte && live.tcp) {
        QObject::disconnect(live.peer, nullptr, nullptr, nullptr);
        resetConnection(live.tcp);
        live.peer->deleteLater();
        live.peer = nullptr;
    }
}

void VoiceTypingServiceFake::onText(Live& live, const QString& text)
{
    Connection& connection = m_connections[live.index];
    const VoiceTypingText read = readVoiceTypingText(text);
    const QJsonObject& message = read.message;
    if (!connection.authenticated) {
        const QString token = read.authToken;
        connection.token = token;
        if (token.isEmpty() || !m_acceptsToken(token)) {
            live.peer->sendTextMessage(QStringLiteral(R"({"Close":[4001,"authentication failed"]})"));
            live.peer->close(QWebSocketProtocol::CloseCode(4001), QStringLiteral("authentication failed"));
            return;
        }
        connection.authenticated = true;
        live.peer->sendTextMessage(QString::fromUtf8(
            compact({{QStringLiteral("SessionCreated"), QUuid::createUuid().toString(QUuid::WithoutBraces)}})));
        for (const Frame& frame : std::exchange(m_afterSessionCreated, {})) {
            if (const auto* textFrame = std::get_if<QString>(&frame))
                live.peer->sendTextMessage(*textFrame);
            else
                live.peer->sendBinaryMessage(std::get<QByteArray>(frame));
        }
        return;
    }
    if (read.hasClientInformation)
        connection.clientInformation = message.value(QStringLiteral("ClientInformation")).toObject();
    else if (read.hasContext)
        connection.context = message.value(QStringLiteral("Context")).toObject();
    else
        connection.otherTexts.append(text);
}

void VoiceTypingServiceFake::onBinary(Live& live, const QByteArray& frame)
{
    Connection& connection = m_connections[live.index];
    if (!connection.authenticated)
        return;
    std::optional<VoiceTypingAudioFrame> split = splitVoiceTypingAudioFrame(frame);
    if (!split)
        return;
    AudioMessage audio;
    audio.frameBytes = frame.size();
    audio.header = split->header;
    const QByteArray bytes = split->audio;
    if (audio.header.value(QStringLiteral("codec")).toString() == QLatin1String("opus")) {
        QString error;
        if (const auto stream = Platform::readOggStream(bytes, &error)) {
            try {
                Platform::OpusPacketDecoder decoder(16000);
                // The first two packets are the head and the tags.
                for (std::size_t i = 2; i < stream->packets.size(); ++i) {
                    const std::vector<std::int16_t> decoded = decoder.decode(stream->packets[i].data);
                    audio.samples += qint64(decoded.size());
                    if (live.recognizer)
                        live.pending.insert(live.pending.end(), decoded.begin(), decoded.end());
                }
            } catch (const std::exception& e) {
                audio.audioError = QString::fromUtf8(e.what());
            }
        } else {
            audio.audioError = error;
        }
    } else {
        audio.samples = bytes.size() / 2;
        if (live.recognizer) {
            for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
                live.pending.push_back(qFromLittleEndian<qint16>(bytes.constData() + at));
        }
    }
    const bool isFinal = audio.header.value(QStringLiteral("is_final")).toBool();
    connection.audio.push_back(audio);
    if (!isFinal) {
        if (live.recognizer)
            findUtterances(live);
        if (!m_partialText.isEmpty()) {
            const QJsonObject chunk{{QStringLiteral("start_time"), audio.header.value(QStringLiteral("start_time"))},
                                    {QStringLiteral("end_time"), audio.header.value(QStringLiteral("end_time"))},
                                    {QStringLiteral("transcript"), m_partialText}};
            live.peer->sendTextMessage(
                QString::fromUtf8(compact({{QStringLiteral("PartialTranscription"),
                                            QJsonObject{{QStringLiteral("chunks"), QJsonArray{chunk}}}}})));
        }
        return;
    }
    answerFinal(live);
}

void VoiceTypingServiceFake::answerFinal(Live& live)
{
    if (m_finalMode == FinalMode::missing)
        return;
    if (m_finalMode == FinalMode::empty || !live.recognizer) {
        sendLater(live.peer, m_finalDelay,
                  finalMessage(m_finalMode == FinalMode::empty
                                   ? QString()
                                   : joinedToField(m_finalText, m_connections[live.index].context)));
        return;
    }
    // Recognising around a hole would answer a wrong text as if it were right.
    const std::vector<AudioMessage>& audio = m_connections[live.index].audio;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (!audio[i].audioError.isEmpty()) {
            sendLater(
                live.peer, m_finalDelay,
                errorMessage(
                    QStringLiteral("audio message %1 could not be decoded: %2").arg(i + 1).arg(audio[i].audioError)));
            return;
        }
    }
    if (live.recognizer->sampleRate() != Platform::opusVoiceSampleRate) {
        sendLater(live.peer, m_finalDelay,
                  errorMessage(QStringLiteral("the recognizer takes %1 Hz audio, the session's is %2 Hz")
                                   .arg(live.recognizer->sampleRate())
                                   .arg(Platform::opusVoiceSampleRate)));
        return;
    }
    live.finalAsked = true;
    // The audio since the last utterance found; a session that found none is heard whole.
    if (!live.pending.empty() || (live.heardSoFar.empty() && live.queued.empty()))
        cutUtterance(live, live.pending.size());
    recognizeQueued(live);
}

void VoiceTypingServiceFake::findUtterances(Live& live)
{
    // Audio the recognizer cannot take is answered at the final.
    if (live.recognizer->sampleRate() != Platform::opusVoiceSampleRate)
        return;
    constexpr std::size_t frame = Platform::opusVoiceSampleRate / 100;
    while (live.scanned + frame <= live.pending.size()) {
        const double level = frameLevel(std::span(live.pending).subspan(live.scanned, frame));
        live.scanned += frame;
        live.loudest = std::max(live.loudest, level);
        // A pause is 20 dB under the loudest sound of the session, digital silence included.
        if (level > live.loudest * 0.1) {
            live.voiced = true;
            live.quietFrames = 0;
        } else if (live.voiced && ++live.quietFrames * 10 >= utterancePause.count()) {
            // The next utterance starts with the rest of the pause.
            cutUtterance(live, live.scanned);
        }
    }
    // Speech without a pause is cut at the quietest frame of its second half (at once when it was
    // fed as it came), as a service must answer long speech a stretch at a time too.
    const std::size_t longest = std::size_t(longestUtterance.count()) * Platform::opusVoiceSampleRate / 1000;
    if (live.pending.size() >= longest && live.streaming) {
        cutUtterance(live, live.scanned);
    } else if (live.pending.size() >= longest) {
        std::size_t quietest = live.pending.size();
        double quietestLevel = std::numeric_limits<double>::infinity();
        for (std::size_t at = longest / 2; at + frame <= live.pending.size(); at += frame) {
            const double level = frameLevel(std::span(live.pending).subspan(at, frame));
            if (level < quietestLevel) {
                quietestLevel = level;
                quietest = at + frame;
            }
        }
        cutUtterance(live, quietest);
    }
    feedScanned(live);
    recognizeQueued(live);
}

void VoiceTypingServiceFake::feedScanned(Live& live)
{
    if (live.scanned <= live.fed || !live.voiced)
        return;
    if (!live.streaming) {
        live.streaming = live.recognizer->openUtterance(m_stopStreaming.get_token());
        live.fed = 0;
        if (!live.streaming)
            return;
    }
    live.streaming->feed(
        {live.pending.begin() + std::ptrdiff_t(live.fed), live.pending.begin() + std::ptrdiff_t(live.scanned)});
    live.fed = live.scanned;
}

void VoiceTypingServiceFake::cutUtterance(Live& live, std::size_t end)
{
    end = std::min(end, live.pending.size());
    Utterance utterance{{live.pending.begin(), live.pending.begin() + std::ptrdiff_t(end)}, live.consumed};
    // Fed as it came: its end is queued now, before the next utterance's audio.
    if (live.streaming && live.fed <= end) {
        utterance.finishing.emplace(live.streaming->finish(
            {live.pending.begin() + std::ptrdiff_t(live.fed), live.pending.begin() + std::ptrdiff_t(end)}));
    }
    live.streaming.reset();
    live.fed = 0;
    live.pending.erase(live.pending.begin(), live.pending.begin() + std::ptrdiff_t(end));
    live.consumed += std::int64_t(end);
    live.scanned = 0;
    live.quietFrames = 0;
    // Silence alone holds no words: the final's own audio is heard whatever it holds.
    if (!live.voiced && !live.finalAsked)
        return;
    // Audio that came faster than it was spoken is heard by the other decoders in turn, side by
    // side, as the service answers faster than real time.
    if (!utterance.finishing && !live.sideBySide.empty()) {
        const std::size_t side = live.nextSide++ % live.sideBySide.size();
        const auto& decoder = live.sideBySide[side];
        // A decoder's first utterance heard from its model's mean drops much of quiet speech: it
        // starts from the level the session's own decoder has learnt.
        live.sideWarm.resize(live.sideBySide.size());
        if (!live.sideWarm[side]) {
            live.sideWarm[side] = true;
            SpeechRecognition::startFromCepstralMean(*decoder,
                                                     SpeechRecognition::decoderCepstralMean(*live.recognizer));
        }
        utterance.hearing.emplace(recognized(decoder, utterance.samples, m_stopStreaming.get_token()));
    }
    live.queued.push_back(std::move(utterance));
    live.voiced = false;
}

void VoiceTypingServiceFake::recognizeQueued(Live& live)
{
    // The final is answered by the recognitions' run, even when nothing is left to hear.
    if (live.recognising || (live.queued.empty() && !live.finalAsked))
        return;
    live.recognising = true;
    m_recognitions->removeFinished();
    m_recognitions->spawn([this, &live](std::stop_token stop) { return recognizeInOrder(live, std::move(stop)); });
}

// Runs on the stand-in's thread while the recognizer works on its own, so the stand-in keeps
// serving its other connections meanwhile. The stand-in stops it as it goes.
QCoro::Task<void> VoiceTypingServiceFake::recognizeInOrder(Live& live, std::stop_token stop)
{
    // The body is posted: a stand-in that went before it started has taken `live` with it.
    if (stop.stop_requested())
        co_return;
    while (!live.queued.empty()) {
        Utterance utterance = std::move(live.queued.front());
        live.queued.pop_front();
        const std::int64_t start = utterance.start;
        const std::int64_t end = start + std::int64_t(utterance.samples.size());
        std::optional<SpeechRecognition::RecognitionOutcome> streamed;
        if (utterance.finishing)
            streamed = co_await std::move(*utterance.finishing);
        if (stop.stop_requested())
            co_return;
        Recognized heard;
        if (streamed)
            heard = recognizedFrom(*streamed);
        else if (utterance.hearing && !utterance.finishing)
            heard = co_await std::move(*utterance.hearing);
        else
            heard = co_await recognized(live.recognizer, std::move(utterance.samples), stop);
        if (stop.stop_requested())
            co_return;
        if (!heard.error.isEmpty()) {
            if (live.failure.isEmpty())
                live.failure = heard.error;
            continue;
        }
        if (heard.text.isEmpty())
            continue;
        live.heardSoFar.push_back({start, end, heard.text});
        m_connections[live.index].heard.append(heard.text);
        if (!live.finalAsked || !live.queued.empty())
            sendHeardSoFar(live);
    }
    live.recognising = false;
    if (!live.finalAsked)
        co_return;
    QString message = live.failure;
    if (message.isEmpty()) {
        QStringList texts;
        for (const HeardUtterance& heard : live.heardSoFar)
            texts.append(heard.text);
        message = finalMessage(joinedToField(texts.join(QLatin1Char(' ')), m_connections[live.index].context));
    }
    sendLater(live.peer, m_finalDelay, message);
}

void VoiceTypingServiceFake::sendHeardSoFar(Live& live)
{
    // Scripted partials stand in for these.
    if (!m_partialText.isEmpty() || !live.peer)
        return;
    QJsonArray chunks;
    for (const HeardUtterance& heard : live.heardSoFar) {
        chunks.append(QJsonObject{{QStringLiteral("start_time"), double(heard.start) / Platform::opusVoiceSampleRate},
                                  {QStringLiteral("end_time"), double(heard.end) / Platform::opusVoiceSampleRate},
                                  {QStringLiteral("transcript"), heard.text}});
    }
    live.peer->sendTextMessage(QString::fromUtf8(
        compact({{QStringLiteral("PartialTranscription"), QJsonObject{{QStringLiteral("chunks"), chunks}}}})));
}

std::vector<std::shared_ptr<SpeechRecognition::SpeechRecognizing>> sideBySidePocketSphinxDecoders(int count)
{
    std::vector<std::shared_ptr<SpeechRecognition::SpeechRecognizing>> decoders;
    for (int i = 0; i < count; ++i) {
        decoders.push_back(SpeechRecognition::makePocketSphinxRecognizer(
            SpeechRecognition::PocketSphinxModel::installedUsEnglish(), SpeechRecognition::processDecoderIdleRelease));
    }
    return decoders;
}

} // namespace Platform::ServiceFakes
