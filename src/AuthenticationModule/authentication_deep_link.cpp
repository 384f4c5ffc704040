#include "AuthenticationModule/authentication_deep_link.h"

#include "Foundation/log.h"

#include <QMap>

namespace AuthenticationModule {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.AuthenticationDeepLink"));
    return instance;
}

} // namespace

QMap<QString, QString> deepLinkParameters(const QUrl& url)
{
    QMap<QString, QString> parameters;
    if (!url.isValid() || !url.hasQuery())
        return parameters;
    for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        parameters.insert(QUrl::fromPercentEncoding(item.left(equals).toUtf8()),
                          QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    return parameters;
}

std::optional<AuthenticationDeepLinkAction> AuthenticationDeepLinkAction::fromUrl(const QUrl& url)
{
    const QMap<QString, QString> parameters = deepLinkParameters(url);
    if (parameters.value(QStringLiteral("type")) != QLatin1String("authentication")
        || !parameters.contains(QStringLiteral("idToken")) || !parameters.contains(QStringLiteral("userId")))
        return std::nullopt;
    return AuthenticationDeepLinkAction{parameters.value(QStringLiteral("idToken")),
                                        parameters.value(QStringLiteral("userId")),
                                        parameters.value(QStringLiteral("state"))};
}

bool handleAuthenticationDeepLink(const QString& link, AuthorisationTokenSubject& subject)
{
    const std::optional<AuthenticationDeepLinkAction> action = AuthenticationDeepLinkAction::fromUrl(
        QUrl(link, QUrl::StrictMode));
    if (!action) {
        logger().warning("Sign-in link dropped: not an authentication link, or one without a token");
        return false;
    }
    return handleAuthenticationDeepLink(*action, subject);
}

bool handleAuthenticationDeepLink(const AuthenticationDeepLinkAction& action, AuthorisationTokenSubject& subject)
{
    if (action.token.isEmpty()) {
        logger().warning("Sign-in link dropped: not an authentication link, or one without a token");
        return false;
    }
    return subject.send(AutoSignInTokenSignal::token(action.token, action.state));
}

} // namespace AuthenticationModule
