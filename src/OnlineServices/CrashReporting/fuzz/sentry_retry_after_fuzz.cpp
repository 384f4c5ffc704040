// A 429 answer's Retry-After, as the crash transport holds its reports: always a positive wait;
// a number of seconds that fits is waited for exactly, anything else is a minute.
#include "OnlineServices/CrashReporting/sentry_transport_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>
#include <limits>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray retryAfter(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::chrono::seconds wait = Platform::retryAfterWait(retryAfter);
    if (wait <= std::chrono::seconds::zero())
        fdn::fuzz::failWithBytes("a wait that is none", retryAfter);
    const std::optional<qint64> seconds = fdn::fuzz::plainNumber(retryAfter);
    const bool fits = seconds && *seconds > 0 && *seconds <= std::numeric_limits<int>::max();
    if (fits && wait.count() != *seconds)
        fdn::fuzz::failWithBytes("a Retry-After in seconds was not waited for", retryAfter);
    if (!fits && wait != std::chrono::minutes(1))
        fdn::fuzz::failWithBytes("a Retry-After that is no number of seconds is not a minute", retryAfter);
    return 0;
}
