#pragma once
// Records one problem report with the report-ingest service: a compact JSON POST to
// "/v1/reports" with snake-case keys in field order (absent optionals left out), the ID token as
// a bearer token, answers read up to 64 KiB.

#include "Foundation/http.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vorela {

struct ReportIngestPayload
{
    struct App
    {
        QString name;
        QString version;
        QString platform;
    };
    struct Build
    {
        QString number;
        QString channel;
        std::optional<QString> gitCommit;
    };
    struct ManifestSummary
    {
        std::optional<qint64> fileCount;
        std::optional<qint64> totalSizeBytes;
        QStringList artifacts;
        std::optional<QString> summaryText;
    };

    QString reportId;
    QString environment;
    QString source;
    std::optional<QString> dictationSessionId;
    QString userId;
    std::optional<QString> userEmail;
    App app;
    Build build;
    QString storagePath;
    std::optional<QString> storageBucket;
    QString userMessage;
    ManifestSummary manifestSummary;

    QByteArray toJson() const;
};

class ReportIngestError : public std::runtime_error
{
public:
    enum class Case { requestFailed, transportFailed };

    static ReportIngestError requestFailed(int statusCode);
    static ReportIngestError transportFailed(const QString& description);

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    const QString& description() const { return m_description; }

private:
    ReportIngestError(Case errorCase, int statusCode, QString description);

    Case m_case;
    int m_statusCode;
    QString m_description;
};

class ReportIngestRecording
{
public:
    virtual ~ReportIngestRecording() = default;
    // Returns when the service accepted the report, or at once when no service is configured.
    // Throws ReportIngestError only.
    virtual QCoro::Task<void> recordReport(ReportIngestPayload payload, std::optional<QString> idToken) = 0;
};

class ReportIngestClient final : public ReportIngestRecording
{
public:
    using Send = std::function<QCoro::Task<fdn::HttpResponse>(fdn::HttpRequest)>;
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    // `send` defaults to a new fdn::HttpClient per request.
    ReportIngestClient(std::optional<QUrl> baseUrl, QString clientVersion, Send send = {});

    QCoro::Task<void> recordReport(ReportIngestPayload payload, std::optional<QString> idToken) override;

    // First hit wins: the environment's value, the user default, then the voice-typing address
    // with "wss" made "https" and "ws" "http" and no path. The first two count only for an
    // address on this machine (unless the build allows outside overrides); whatever is chosen
    // must be https or on this machine, so no token crosses a network in the clear.
    static std::optional<QUrl> resolveBaseURL(const std::optional<QString>& environmentValue,
                                              const std::optional<QString>& userDefaultValue,
                                              const QString& voiceTypingWebSocketUrl);
    // The base's scheme, host and port with the path "/v1/reports".
    static std::optional<QUrl> endpoint(const QUrl& baseUrl);
    // What an accepted answer says of its delivery: its "slack_delivery" when the answer names
    // its status, its report and the delivery as texts, else "unknown".
    static QString acceptedDelivery(const QByteArray& body);
    // A refused answer's body as one line of at most 512 characters; empty when it is not UTF-8.
    static QString refusalText(const QByteArray& body);

    const std::optional<QUrl>& baseUrl() const { return m_baseUrl; }

private:
    std::optional<QUrl> m_baseUrl;
    QString m_clientVersion;
    Send m_send;
    fdn::Logger m_logger;
};

} // namespace vorela
