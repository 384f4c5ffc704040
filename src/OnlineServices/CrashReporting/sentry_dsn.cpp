#include "OnlineServices/CrashReporting/sentry_dsn.h"

namespace Platform {

std::optional<SentryDsn> SentryDsn::parse(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || url.userName().isEmpty())
        return std::nullopt;
    QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    SentryDsn dsn;
    dsn.m_text = text.trimmed();
    dsn.m_scheme = url.scheme();
    dsn.m_publicKey = url.userName();
    dsn.m_host = url.host();
    dsn.m_port = url.port();
    dsn.m_projectId = components.takeLast();
    dsn.m_pathPrefix = components.join(QLatin1Char('/'));
    return dsn;
}

QUrl SentryDsn::envelopeUrl() const
{
    QUrl url;
    url.setScheme(m_scheme);
    url.setHost(m_host);
    url.setPort(m_port);
    const QString prefix = m_pathPrefix.isEmpty() ? QString() : QLatin1Char('/') + m_pathPrefix;
    url.setPath(prefix + QStringLiteral("/api/") + m_projectId + QStringLiteral("/envelope/"));
    return url;
}

QByteArray SentryDsn::authHeader(const QString& clientName) const
{
    return QStringLiteral("Sentry sentry_version=7, sentry_client=%1, sentry_key=%2")
        .arg(clientName, m_publicKey)
        .toUtf8();
}

} // namespace Platform
