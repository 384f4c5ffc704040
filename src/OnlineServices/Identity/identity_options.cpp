#include "OnlineServices/Identity/identity_options.h"
#include "Foundation/http.h"

namespace Platform {

namespace {

bool isUsableBase(const QUrl& url)
{
    return !url.hasQuery() && !url.hasFragment() && fdn::isSecureOrLoopback(url);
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
