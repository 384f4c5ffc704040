// The cloud speech service's own short-lived token, obtained by exchanging the user's ID token
// at the sign endpoint, kept while it stays valid, with one exchange shared by every caller.
#pragma once

#include "SpeechEngines/Cloud/http_service.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stop_token>

namespace vorela::speech {

// Main thread: every operation moves there first. Make it with std::make_shared.
class AudioServerTokenProvider final : public TokenProviding,
                                       public std::enable_shared_from_this<AudioServerTokenProvider>
{
public:
    AudioServerTokenProvider(QUrl baseURL, QNetworkAccessManager* session,
                             std::shared_ptr<TokenProviding> idTokenProvider, fdn::Clock& clock = fdn::defaultClock());

    // Obtains the token in the background, dropping the value and any error; returns at once.
    void prewarm();
    // "Bearer " + the token. Joins the exchange in progress when there is one. While an exchange
    // refused by the address (nothing listening) is remembered and no valid token is kept, fails
    // at once with that refusal, without a request, and looks again in the background.
    QCoro::Task<QString> fetchToken() override;
    // The work behind fetchToken(): the cached token while valid, else a new exchange.
    QCoro::Task<QString> resolveToken(std::stop_token stop = {});

    // A whole exchange (ID token and sign request) fails with fdn::HttpError (timedOut) after
    // this long, for every caller joined to it.
    void setExchangeTimeout(fdn::Duration timeout) { m_exchangeTimeout = timeout; }
    // How long a refused connection is taken as the answer of the next calls (5 min); a
    // successful exchange forgets it at once.
    void setRefusalMemory(fdn::Duration duration) { m_refusalMemory = duration; }
    std::optional<QString> cachedToken() const { return m_cachedToken; }
    bool hasExchangeInProgress() const { return m_tokenFetchTask.has_value(); }
    HTTPService& authService() { return m_authService; }

    // A token in three "." parts whose middle one is base64url JSON with a numeric "exp" lying
    // more than 30 seconds after `now`.
    static bool isTokenValid(const QString& token, const QDateTime& now);

private:
    struct Refusal
    {
        std::exception_ptr error;
        fdn::UptimeInstant learnedAt;
    };

    fdn::TaskHandle<QString> startExchange();
    std::optional<std::exception_ptr> rememberedRefusal() const;
    QCoro::Task<QString> boundedExchange();

    HTTPService m_authService;
    std::shared_ptr<TokenProviding> m_idTokenProvider;
    fdn::Clock* m_clock;
    fdn::Duration m_exchangeTimeout = std::chrono::seconds(60);
    fdn::Duration m_refusalMemory = std::chrono::minutes(5);
    std::optional<QString> m_cachedToken;
    std::optional<Refusal> m_refusal;
    std::optional<fdn::TaskHandle<QString>> m_tokenFetchTask;
    quint64 m_exchangeNumber = 0;
};

} // namespace vorela::speech
