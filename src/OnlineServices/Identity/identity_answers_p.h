#pragma once

// How the identity client reads the service's answers; internal to the module, shared with its
// fuzz targets. Every refusal is an IdentityError.

#include "OnlineServices/Identity/identity_toolkit_client.h"

#include <QJsonObject>

namespace Platform {

// The answer's JSON object when it reports success, else the mapped IdentityError.
QJsonObject readIdentityAnswer(const fdn::HttpResponse& response, qsizetype maxBytes);

IdentitySignInAnswer parseSignInAnswer(const QJsonObject& object, bool needsLocalId);
IdentityProfile parseLookupAnswer(const QJsonObject& object);
IdentityRefreshAnswer parseRefreshAnswer(const QJsonObject& object);

} // namespace Platform
