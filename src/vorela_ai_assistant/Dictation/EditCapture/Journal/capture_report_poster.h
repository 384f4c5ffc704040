#pragma once
// Uploads one queued capture row to "/capture-report" of the report service, as the signed-in
// account read from its ID token, and tells the outbox whether to remove, keep or defer the row.
// The token goes only to an address fdn::isSecureOrLoopback allows; any other base counts as
// no base at all, and rows stay queued.
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "Foundation/http.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// The ID token of the signed-in user; throws when there is none.
using IdTokenProvider = std::function<QCoro::Task<QString>()>;

// The "sub" claim of a JSON Web Token, read without checking its signature or expiry.
std::optional<QString> jwtSubject(const QString& token);

struct DurableOutboxAuthenticatedOwner
{
    enum class Kind { resolved, tokenFetchFailed, tokenEmpty, subjectUnavailable };
    Kind kind = Kind::subjectUnavailable;
    QString token;
    QString ownerHash;
    QString error; // the provider's failure

    static QCoro::Task<DurableOutboxAuthenticatedOwner> resolve(IdTokenProvider provider);
};

// The base of the report service: "VORELA_CAPTURE_REPORT_BASE_URL" when set (none when it is no
// URL), else the configured voice-typing base. Either only when secure or on this machine.
std::optional<QUrl> captureReportBaseUrl(const std::optional<QString>& environmentOverride,
                                         const QString& voiceTypingHttpUrl);

class CaptureReportPoster final : public CaptureRowPosting
{
public:
    using Send = std::function<QCoro::Task<fdn::HttpResponse>(fdn::HttpRequest)>;

    CaptureReportPoster(Send send, std::optional<QUrl> baseUrl,
                        std::shared_ptr<CaptureOutboxObservability> observability, IdTokenProvider idTokenProvider);

    // "/capture-report" on the base's scheme, host and port; none without a usable base.
    static std::optional<QUrl> endpoint(const std::optional<QUrl>& baseUrl);

    QCoro::Task<CapturePostOutcome> post(oracle_core::CaptureRow row, std::optional<QString> ownerHash) override;

private:
    Send m_send;
    std::optional<QUrl> m_baseUrl;
    std::shared_ptr<CaptureOutboxObservability> m_observability;
    IdTokenProvider m_idTokenProvider;
    fdn::Logger m_log;
};

} // namespace vorela
