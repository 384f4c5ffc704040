#pragma once

// How the token provider reads the sign answer; internal to the module, shared with its fuzz
// target.

#include <QByteArray>
#include <QString>

namespace vorela::speech {

// The "token" member of the sign answer; fdn::DecodingError otherwise.
QString tokenOfAnswer(const QByteArray& body);

} // namespace vorela::speech
