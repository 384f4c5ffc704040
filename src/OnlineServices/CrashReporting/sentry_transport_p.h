#pragma once

// How long a 429 answer tells the crash transport to hold its reports. Internal to the module,
// shared with its fuzz target.

#include <QByteArray>

#include <chrono>

namespace Platform {

// The answer's Retry-After in seconds; a minute when it is missing or no positive number.
std::chrono::seconds retryAfterWait(const QByteArray& retryAfter);

} // namespace Platform
