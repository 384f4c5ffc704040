#include "Dictation/EditCapture/Journal/capture_report_poster.h"

#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Foundation/attempt.h"
#include "Foundation/json.h"

#include <QJsonObject>
#include <QStringList>

namespace vorela {

namespace {

using Owner = DurableOutboxAuthenticatedOwner;

// Log lines are built here, outside the coroutine bodies (see the g++ 12 notes).
QString rowLine(const char* lead, const oracle_core::CaptureRow& row)
{
    return QString::fromLatin1(lead) + QStringLiteral(" capture_id=") + QString::fromStdString(row.header.captureId)
        + QStringLiteral(" lifecycle_state=") + lifecycleStateName(row.outcome.lifecycleState);
}

QString failedLine(const oracle_core::CaptureRow& row, const QString& error)
{
    return QStringLiteral("Capture report post failed. capture_id=") + QString::fromStdString(row.header.captureId)
        + QStringLiteral(" error=") + error;
}

QString statusLine(const char* lead, const oracle_core::CaptureRow& row, std::optional<int> status)
{
    QString line = QString::fromLatin1(lead) + QStringLiteral(" capture_id=")
        + QString::fromStdString(row.header.captureId);
    if (status)
        line += QStringLiteral(" status=") + QString::number(*status);
    return line;
}

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool keepsOnStatus(int status)
{
    return status < 400 || status > 499 || status == 401 || status == 408 || status == 425 || status == 429;
}

fdn::HttpRequest reportRequest(const QUrl& url, const QString& token, const oracle_core::CaptureRow& row)
{
    fdn::HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
    request.body = encodeCaptureRow(row);
    request.timeout = std::chrono::seconds(60);
    return request;
}

} // namespace

std::optional<QString> jwtSubject(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload += '=';
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto json = fdn::parseJson(*decoded);
    if (!json || !json->isObject())
        return std::nullopt;
    const QJsonValue sub = json->toObject().value(QStringLiteral("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        return std::nullopt;
    return sub.toString();
}

QCoro::Task<Owner> Owner::resolve(IdTokenProvider provider)
{
    Owner owner;
    std::exception_ptr failure;
    QString token;
    auto providerCall = [&] { return provider(); };
    auto providerAttempt = co_await fdn::attempt(providerCall);
    failure = std::move(providerAttempt).into(token);
    if (failure) {
        owner.kind = Kind::tokenFetchFailed;
        owner.error = describe(failure);
        co_return owner;
    }
    if (token.isEmpty()) {
        owner.kind = Kind::tokenEmpty;
        co_return owner;
    }
    const auto subject = jwtSubject(token);
    const auto hash = subject ? sha256HexDigest(*subject) : std::nullopt;
    if (!hash) {
        owner.kind = Kind::subjectUnavailable;
        co_return owner;
    }
    owner.kind = Kind::resolved;
    owner.token = token;
    owner.ownerHash = *hash;
    co_return owner;
}

std::optional<QUrl> captureReportBaseUrl(const std::optional<QString>& environmentOverride,
                                         const QString& voiceTypingHttpUrl)
{
    const QUrl url(environmentOverride ? *environmentOverride : voiceTypingHttpUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !fdn::isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

CaptureReportPoster::CaptureReportPoster(Send send, std::optional<QUrl> baseUrl,
                                         std::shared_ptr<CaptureOutboxObservability> observability,
                                         IdTokenProvider idTokenProvider)
    : m_send(std::move(send))
    , m_baseUrl(std::move(baseUrl))
    , m_observability(std::move(observability))
    , m_idTokenProvider(std::move(idTokenProvider))
    , m_log(CaptureRowOutbox::logLabel())
{
}

std::optional<QUrl> CaptureReportPoster::endpoint(const std::optional<QUrl>& baseUrl)
{
    if (!baseUrl || !baseUrl->isValid() || baseUrl->host().isEmpty() || !fdn::isSecureOrLoopback(*baseUrl))
        return std::nullopt;
    const QUrl resolved = baseUrl->resolved(QUrl(QStringLiteral("/capture-report")));
    if (!resolved.isValid())
        return std::nullopt;
    return resolved;
}

QCoro::Task<CapturePostOutcome> CaptureReportPoster::post(oracle_core::CaptureRow row, std::optional<QString> ownerHash)
{
    const QString session = QString::fromStdString(row.header.clientSessionId);
    const auto url = endpoint(m_baseUrl);
    if (!url) {
        m_log.debug(rowLine("Capture row kept queued (invalid base URL).", row));
        m_observability->recordFailedOrRetry(session);
        co_return CapturePostOutcome::keepQueued();
    }
    const Owner owner = co_await Owner::resolve(m_idTokenProvider);
    switch (owner.kind) {
    case Owner::Kind::tokenFetchFailed:
        m_log.debug(rowLine("Capture row kept queued (no Firebase token; signed out?).", row)
                    + QStringLiteral(" error=") + owner.error);
        m_observability->recordFailedOrRetry(session);
        co_return CapturePostOutcome::keepQueued();
    case Owner::Kind::tokenEmpty:
        m_log.debug(rowLine("Capture row kept queued (empty Firebase token).", row));
        m_observability->recordFailedOrRetry(session);
        co_return CapturePostOutcome::keepQueued();
    case Owner::Kind::subjectUnavailable:
        m_log.debug(rowLine("Capture row kept queued (Firebase token has no subject).", row));
        m_observability->recordFailedOrRetry(session);
        co_return CapturePostOutcome::keepQueued();
    case Owner::Kind::resolved:
        break;
    }
    if (!ownerHash || *ownerHash != owner.ownerHash) {
        m_log.info(rowLine("Capture row deferred for its owning account.", row));
        m_observability->recordDeferredUserMismatch(session);
        co_return CapturePostOutcome::deferredForOwner();
    }
    fdn::HttpRequest request = reportRequest(*url, owner.token, row);
    std::optional<fdn::HttpResponse> response;
    auto m_sendCall = [&] { return m_send(std::move(request)); };
    auto m_sendAttempt = co_await fdn::attempt(m_sendCall);
    std::exception_ptr failure = std::move(m_sendAttempt).into(response);
    if (failure) {
        m_log.warning(failedLine(row, describe(failure)));
        m_observability->recordFailedOrRetry(session);
        co_return CapturePostOutcome::keepQueued();
    }
    if (response->isSuccess()) {
        m_log.info(statusLine("Capture report post accepted.", row, std::nullopt));
        m_observability->recordDelivered(session);
        co_return CapturePostOutcome::accepted();
    }
    const int status = response->status > 0 ? response->status : -1;
    m_log.warning(statusLine("Capture report post rejected.", row, status));
    if (keepsOnStatus(status)) {
        m_observability->recordFailedOrRetry(session);
        co_return CapturePostOutcome::keepQueued();
    }
    m_observability->recordTerminalFailure(session, status);
    co_return CapturePostOutcome::permanentlyRejected(status);
}

} // namespace vorela
