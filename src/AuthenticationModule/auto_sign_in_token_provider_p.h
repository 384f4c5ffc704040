#pragma once

// How the browser sign-in reads the authentication service's custom-token answer: internal to
// the module, shared with its fuzz target.

#include <QByteArray>
#include <QString>

#include <optional>

namespace AuthenticationModule {

// The non-empty text "token" of a JSON object `body` of at most `maxBytes`; none otherwise.
std::optional<QString> customTokenOf(const QByteArray& body, qsizetype maxBytes);

} // namespace AuthenticationModule
