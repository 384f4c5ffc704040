#include "ProblemReports/report_ingest_client.h"

#include "Foundation/json.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorela {

namespace {

void addString(QByteArray& out, const char* key, const QString& value)
{
    if (out.size() > 1)
        out += ',';
    fdn::appendJsonString(out, QString::fromLatin1(key));
    out += ':';
    fdn::appendJsonString(out, value);
}

void addOptional(QByteArray& out, const char* key, const std::optional<QString>& value)
{
    if (value)
        addString(out, key, *value);
}

void addNumber(QByteArray& out, const char* key, const std::optional<qint64>& value)
{
    if (!value)
        return;
    if (out.size() > 1)
        out += ',';
    fdn::appendJsonString(out, QString::fromLatin1(key));
    out += ':' + QByteArray::number(*value);
}

void addObject(QByteArray& out, const char* key, const QByteArray& object)
{
    if (out.size() > 1)
        out += ',';
    fdn::appendJsonString(out, QString::fromLatin1(key));
    out += ':' + object;
}

bool isLoopback(const QUrl& url)
{
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

std::optional<QUrl> parsed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// An override of the address (environment, user default) is for tests on this machine.
bool overrideAllowed(const QUrl& url)
{
#ifdef VORELA_ALLOW_OUTSIDE_ENDPOINT_OVERRIDES
    return fdn::isSecureOrLoopback(url);
#else
    return isLoopback(url) && fdn::isSecureOrLoopback(url);
#endif
}

} // namespace

QString ReportIngestClient::acceptedDelivery(const QByteArray& body)
{
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // An accepted answer names its status and report; only then is its delivery read.
    if (answer.value(QStringLiteral("status")).isString() && answer.value(QStringLiteral("report_id")).isString()
        && answer.value(QStringLiteral("slack_delivery")).isString())
        return answer.value(QStringLiteral("slack_delivery")).toString();
    return QStringLiteral("unknown");
}

QString ReportIngestClient::refusalText(const QByteArray& body)
{
    const auto decoded = QString::fromUtf8(body);
    if (body.isEmpty() || decoded.toUtf8() != body)
        return QString();
    QString text = decoded.trimmed();
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(512);
}

QByteArray ReportIngestPayload::toJson() const
{
    QByteArray appJson("{");
    addString(appJson, "name", app.name);
    addString(appJson, "version", app.version);
    addString(appJson, "platform", app.platform);
    appJson += '}';
    QByteArray buildJson("{");
    addString(buildJson, "number", build.number);
    addString(buildJson, "channel", build.channel);
    addOptional(buildJson, "git_commit", build.gitCommit);
    buildJson += '}';
    QByteArray summaryJson("{");
    addNumber(summaryJson, "file_count", manifestSummary.fileCount);
    addNumber(summaryJson, "total_size_bytes", manifestSummary.totalSizeBytes);
    QByteArray artifacts("[");
    for (const QString& artifact : manifestSummary.artifacts) {
        if (artifacts.size() > 1)
            artifacts += ',';
        fdn::appendJsonString(artifacts, artifact);
    }
    artifacts += ']';
    addObject(summaryJson, "artifacts", artifacts);
    addOptional(summaryJson, "summary_text", manifestSummary.summaryText);
    summaryJson += '}';

    QByteArray out("{");
    addString(out, "report_id", reportId);
    addString(out, "environment", environment);
    addString(out, "source", source);
    addOptional(out, "dictation_session_id", dictationSessionId);
    addString(out, "user_id", userId);
    addOptional(out, "user_email", userEmail);
    addObject(out, "app", appJson);
    addObject(out, "build", buildJson);
    addString(out, "storage_path", storagePath);
    addOptional(out, "storage_bucket", storageBucket);
    addString(out, "user_message", userMessage);
    addObject(out, "manifest_summary", summaryJson);
    out += '}';
    return out;
}

ReportIngestError::ReportIngestError(Case errorCase, int statusCode, QString description)
    : std::runtime_error(description.toStdString())
    , m_case(errorCase)
    , m_statusCode(statusCode)
    , m_description(std::move(description))
{
}

ReportIngestError ReportIngestError::requestFailed(int statusCode)
{
    return {Case::requestFailed, statusCode,
            QStringLiteral("Report ingest failed with status code ") + QString::number(statusCode)};
}

ReportIngestError ReportIngestError::transportFailed(const QString& description)
{
    return {Case::transportFailed, 0, QStringLiteral("Report ingest transport failed: ") + description};
}

ReportIngestClient::ReportIngestClient(std::optional<QUrl> baseUrl, QString clientVersion, Send send)
    : m_baseUrl(std::move(baseUrl))
    , m_clientVersion(std::move(clientVersion))
    , m_send(std::move(send))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.ReportIngestClient"))
{
    if (!m_send) {
        m_send = [](fdn::HttpRequest request) -> QCoro::Task<fdn::HttpResponse> {
            fdn::HttpClient client;
            co_return co_await client.send(std::move(request));
        };
    }
}

std::optional<QUrl> ReportIngestClient::resolveBaseURL(const std::optional<QString>& environmentValue,
                                                       const std::optional<QString>& userDefaultValue,
                                                       const QString& voiceTypingWebSocketUrl)
{
    for (const auto& value : {environmentValue, userDefaultValue}) {
        if (const auto url = parsed(value); url && overrideAllowed(*url))
            return url;
    }
    auto url = parsed(voiceTypingWebSocketUrl);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme == QLatin1String("wss"))
        url->setScheme(QStringLiteral("https"));
    else if (scheme == QLatin1String("ws"))
        url->setScheme(QStringLiteral("http"));
    url->setPath(QString());
    url->setQuery(QString());
    url->setFragment(QString());
    if (!fdn::isSecureOrLoopback(*url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> ReportIngestClient::endpoint(const QUrl& baseUrl)
{
    QUrl url = baseUrl;
    url.setPath(QStringLiteral("/v1/reports"));
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid() || !fdn::isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

QCoro::Task<void> ReportIngestClient::recordReport(ReportIngestPayload payload, std::optional<QString> idToken)
{
    if (!m_baseUrl) {
        m_logger.info(QStringLiteral("Skipping report ingest because no base URL is configured."));
        co_return;
    }
    const auto url = endpoint(*m_baseUrl);
    if (!url) {
        m_logger.error(QStringLiteral("Support report ingest base URL is invalid. endpoint=/v1/reports"));
        throw ReportIngestError::transportFailed(QStringLiteral("Invalid report ingest base URL"));
    }
    fdn::HttpRequest request;
    request.url = *url;
    request.method = "POST";
    request.timeout = std::chrono::seconds(60);
    request.followRedirects = false;
    request.maxResponseBytes = maxAnswerBytes;
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    request.headers.append(std::pair<QByteArray, QByteArray>("x-vorela-client", "mac"));
    if (!m_clientVersion.isEmpty())
        request.headers.append(std::pair<QByteArray, QByteArray>("x-vorela-client-version", m_clientVersion.toUtf8()));
    if (idToken && !idToken->isEmpty())
        request.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + idToken->toUtf8()));
    request.body = payload.toJson();
    const QString reportId = payload.reportId;
    const bool hasSession = payload.dictationSessionId && !payload.dictationSessionId->isEmpty();
    m_logger.info(QStringLiteral("Sending support report ingest request. endpoint=/v1/reports report_id=") + reportId
                  + QStringLiteral(" environment=") + payload.environment
                  + QStringLiteral(" client=mac has_dictation_session_id=")
                  + (hasSession ? QStringLiteral("true") : QStringLiteral("false")));

    fdn::HttpResponse response;
    try {
        QCoro::Task<fdn::HttpResponse> sending = m_send(std::move(request));
        response = co_await std::move(sending);
    } catch (const std::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        m_logger.error(QStringLiteral("Support report ingest transport failed. endpoint=/v1/reports report_id=")
                       + reportId + QStringLiteral(" error=") + description);
        throw ReportIngestError::transportFailed(description);
    }
    if (response.isSuccess()) {
        const QString slack = acceptedDelivery(response.body);
        m_logger.info(QStringLiteral("Support report ingest accepted. endpoint=/v1/reports report_id=") + reportId
                      + QStringLiteral(" status_code=") + QString::number(response.status)
                      + QStringLiteral(" slack_delivery=") + slack.left(64));
        co_return;
    }
    m_logger.warning(QStringLiteral("Support report ingest rejected. endpoint=/v1/reports report_id=") + reportId
                     + QStringLiteral(" status_code=") + QString::number(response.status)
                     + QStringLiteral(" response_body=") + refusalText(response.body));
    throw ReportIngestError::requestFailed(response.status);
}

} // namespace vorela
