#include "Platform/Identity/identity_options.h"

#include <QHostAddress>

namespace Platform {

namespace {

bool isUsableBase(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

} // namespace

std::optional<QString> IdentityOptions::problem() const
{
    if (!isUsableBase(identityToolkitUrl))
        return QStringLiteral("the identity toolkit URL is not an https URL (or http to the loopback host)");
    if (!isUsableBase(secureTokenUrl))
        return QStringLiteral("the secure token URL is not an https URL (or http to the loopback host)");
    if (projectId.trimmed().isEmpty())
        return QStringLiteral("no project id");
    return std::nullopt;
}

} // namespace Platform
