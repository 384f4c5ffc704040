#include "Dictation/Recognition/VoiceTyping/handshake_diagnostics.h"

#include "Dictation/Recognition/VoiceTyping/voice_typing_web_socket_client.h"
#include "Foundation/bundle.h"
#include "Foundation/loopback_peers.h"
#include "Platform/ProcessInfo/linux_process_info_source.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <QCoro/QCoroSignal>

namespace vorela {

namespace {

struct ProbeAnswer
{
    std::optional<QString> transportError;
    int status = 0;
    bool isHttp = false;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;
};

// Reads at most handshakeProbeBodyLimit bytes of the body; a longer one is cut off there.
QCoro::Task<ProbeAnswer> fetch(QNetworkAccessManager& network, QNetworkRequest request)
{
    // The probes go through a network manager of their own: the listener check is theirs to make.
    if (!fdn::mayReachLoopbackPeer(request.url())) {
        ProbeAnswer refused;
        refused.transportError = QStringLiteral("Not sent: the listener is not this user's");
        co_return refused;
    }
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    auto body = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, cut] {
        *body += raw->read(handshakeProbeBodyLimit - body->size());
        if (body->size() >= handshakeProbeBodyLimit && raw->bytesAvailable() > 0) {
            *cut = true;
            // Not from inside its own signal: QNetworkReply reports the abort twice then.
            QObject::disconnect(raw, &QNetworkReply::readyRead, nullptr, nullptr);
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    ProbeAnswer answer;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (raw->error() != QNetworkReply::NoError && !status.isValid() && !*cut) {
        answer.transportError = raw->errorString();
        co_return answer;
    }
    if (!*cut)
        *body += raw->read(handshakeProbeBodyLimit - body->size());
    answer.isHttp = status.isValid();
    answer.status = status.toInt();
    answer.headers = raw->rawHeaderPairs();
    answer.body = *body;
    co_return answer;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() >= 0)
        ++taken;
    const qsizetype end = finder.position() < 0 ? text.size() : finder.position();
    return text.left(end);
}

QString secWebSocketKey()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

std::optional<QUrl> upgradeProbeURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    QUrl probe = url;
    if (scheme == QLatin1String("wss") || scheme == QLatin1String("https"))
        probe.setScheme(QStringLiteral("https"));
    else if (scheme == QLatin1String("ws") || scheme == QLatin1String("http"))
        probe.setScheme(QStringLiteral("http"));
    else
        return std::nullopt;
    return probe;
}

std::optional<QUrl> edgeTraceURL(const QString& urlText)
{
    QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    auto trace = upgradeProbeURL(url);
    if (!trace)
        return std::nullopt;
    trace->setPath(QStringLiteral("/cdn-cgi/trace"));
    trace->setQuery(QString());
    trace->setFragment(QString());
    return trace;
}

const QString& handshakeProbeUserAgent()
{
    static const QString agent = [] {
        Platform::LinuxProcessInfoSource process;
        const Platform::OperatingSystemVersion os = process.operatingSystemVersion();
        const QString version = fdn::Bundle::version();
        const QString build = fdn::Bundle::buildNumber();
        return QStringLiteral("Vorela/%1 (build %2; Macintosh; macOS %3.%4.%5)")
            .arg(version.isEmpty() ? QStringLiteral("unknown") : version,
                 build.isEmpty() ? QStringLiteral("unknown") : build)
            .arg(os.major)
            .arg(os.minor)
            .arg(os.patch);
    }();
    return agent;
}

QMap<QString, QString> parseEdgeTrace(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QMap<QString, QString> values;
    for (const QString& line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

QCoro::Task<void> probeWebSocketUpgrade(QUrl url, QNetworkAccessManager& network, QString userAgent,
                                        std::shared_ptr<DictationSessionLogging> sessionLogger)
{
    const std::optional<QUrl> probeUrl = upgradeProbeURL(url);
    if (!probeUrl) {
        if (sessionLogger)
            logConnectStepFailure(*sessionLogger, STTConnectStep::handshakeProbe, QStringLiteral("invalid probe URL"));
        co_return;
    }
    QNetworkRequest request(*probeUrl);
    request.setTransferTimeout(10000);
    request.setRawHeader("Upgrade", "websocket");
    request.setRawHeader("Connection", "Upgrade");
    request.setRawHeader("Sec-WebSocket-Key", secWebSocketKey().toLatin1());
    request.setRawHeader("Sec-WebSocket-Version", "13");
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
    const ProbeAnswer answer = co_await fetch(network, request);
    if (!sessionLogger)
        co_return;
    if (answer.transportError) {
        logConnectStepFailure(*sessionLogger, STTConnectStep::handshakeProbe,
                              QStringLiteral("transport: ") + *answer.transportError);
        co_return;
    }
    if (!answer.isHttp) {
        logConnectStepFailure(*sessionLogger, STTConnectStep::handshakeProbe, QStringLiteral("non-HTTP response"));
        co_return;
    }
    if (answer.status == 101)
        co_return;
    QMap<QString, QString> headers;
    for (const auto& [name, value] : answer.headers) {
        const QString lower = QString::fromLatin1(name).toLower();
        if (loggedHandshakeHeaderNames().contains(lower))
            headers.insert(lower, QString::fromUtf8(value));
    }
    logHandshakeFailure(*sessionLogger, answer.status, headers);
    const QString excerpt = strictUtf8(answer.body.left(512)).value_or(QString()).trimmed();
    QString detail = QStringLiteral("status=") + QString::number(answer.status);
    if (!excerpt.isEmpty())
        detail += QStringLiteral(" bodyExcerpt=") + excerpt;
    logConnectStepFailure(*sessionLogger, STTConnectStep::handshakeProbe, detail);
}

QCoro::Task<void> probeEdgeTrace(std::optional<QUrl> url, QNetworkAccessManager& network, QString userAgent,
                                 std::shared_ptr<DictationSessionLogging> sessionLogger)
{
    if (!url)
        co_return;
    QNetworkRequest request(*url);
    request.setTransferTimeout(5000);
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    const ProbeAnswer answer = co_await fetch(network, request);
    if (!sessionLogger)
        co_return;
    auto failed = [&](const QString& error) {
        sessionLogger->log(SessionLogCategory::network, QStringLiteral("Cloudflare trace failed"),
                           {{QStringLiteral("error"), error}});
    };
    if (answer.transportError) {
        failed(*answer.transportError);
        co_return;
    }
    const std::optional<QString> text = strictUtf8(answer.body);
    if (!text) {
        failed(QStringLiteral("non-utf8 response"));
        co_return;
    }
    const QMap<QString, QString> trace = parseEdgeTrace(*text);
    if (!trace.contains(QStringLiteral("ip")) && !trace.contains(QStringLiteral("colo"))) {
        failed(QStringLiteral("unexpected response: ") + firstGraphemes(*text, 256).trimmed());
        co_return;
    }
    sessionLogger->log(SessionLogCategory::network, QStringLiteral("Cloudflare trace"),
                       {{QStringLiteral("ip"), trace.value(QStringLiteral("ip"))},
                        {QStringLiteral("country"), trace.value(QStringLiteral("loc"))},
                        {QStringLiteral("pop"), trace.value(QStringLiteral("colo"))},
                        {QStringLiteral("userAgent"), trace.value(QStringLiteral("uag"))},
                        {QStringLiteral("tls"), trace.value(QStringLiteral("tls"))},
                        {QStringLiteral("warp"), trace.value(QStringLiteral("warp"))},
                        {QStringLiteral("gateway"), trace.value(QStringLiteral("gateway"))}});
}

} // namespace vorela
