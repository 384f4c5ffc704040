#pragma once

// Where the identity service is and which project and key to use.

#include <QString>
#include <QUrl>

#include <optional>

namespace Platform {

struct IdentityOptions
{
    QUrl identityToolkitUrl; // base of "v1/accounts:…"
    QUrl secureTokenUrl; // base of "v1/token"
    QString apiKey; // may be empty (then no key is sent)
    QString projectId;

    // Why these options cannot be used, nullopt when they can. Both URLs must be https, or http
    // to the loopback host (the local stand-in): the service's wire format puts the API key in
    // their query.
    std::optional<QString> problem() const;
};

} // namespace Platform
