#pragma once

// The identity service's public REST protocol: the identity toolkit's "accounts:…" methods and
// the secure token service's refresh grant. Stateless: every call is one request. Every
// failure is an IdentityError; cancellation is fdn::CancellationError.
//
// The API key travels in the URL query, as the protocol wants it: no URL of this client is
// ever logged or put into an error. Tokens and passwords travel in request bodies only.

#include "OnlineServices/Identity/identity_error.h"
#include "OnlineServices/Identity/identity_options.h"
#include "OnlineServices/Identity/identity_types.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <stop_token>

namespace fdn {
class HttpClient;
struct HttpRequest;
struct HttpResponse;
} // namespace fdn

namespace Platform {

struct IdentityClientLimits
{
    std::chrono::milliseconds requestTimeout{30000};
    // Answers of this service are a few kilobytes; anything far larger is no answer of it.
    qsizetype maxResponseBytes = 256 * 1024;
};

struct IdentityTokens
{
    QString idToken;
    QString refreshToken;
    qint64 expiresInSeconds = 0;
};

struct IdentitySignInAnswer
{
    IdentityTokens tokens;
    QString localId; // empty when the method does not return it (custom tokens)
    std::optional<bool> isNewUser;
};

struct IdentityRefreshAnswer
{
    IdentityTokens tokens;
    QString userId;
};

class IdentityToolkitClient
{
public:
    // Use on the thread it was made on.
    explicit IdentityToolkitClient(IdentityOptions options, IdentityClientLimits limits = {});
    ~IdentityToolkitClient();
    IdentityToolkitClient(const IdentityToolkitClient&) = delete;
    IdentityToolkitClient& operator=(const IdentityToolkitClient&) = delete;

    QCoro::Task<IdentitySignInAnswer> signInWithPassword(QString email, QString password, std::stop_token stop = {});
    QCoro::Task<IdentitySignInAnswer> signUp(QString email, QString password, std::stop_token stop = {});
    QCoro::Task<IdentitySignInAnswer> signInWithCustomToken(QString token, std::stop_token stop = {});
    QCoro::Task<IdentitySignInAnswer> signInWithIdp(IdentityCredential credential, std::stop_token stop = {});
    // The account's public fields, read with one of its ID tokens.
    QCoro::Task<IdentityProfile> lookup(QString idToken, std::stop_token stop = {});
    QCoro::Task<void> sendPasswordResetEmail(QString email, std::stop_token stop = {});
    QCoro::Task<IdentityRefreshAnswer> refresh(QString refreshToken, std::stop_token stop = {});

private:
    QUrl toolkitUrl(const QString& method) const;
    QUrl tokenUrl() const;
    // The answer's JSON object when it reports success, else the mapped IdentityError.
    QCoro::Task<QJsonObject> post(QUrl url, QByteArray contentType, QByteArray body, std::stop_token stop);

    IdentityOptions m_options;
    IdentityClientLimits m_limits;
    std::unique_ptr<fdn::HttpClient> m_http;
};

} // namespace Platform
