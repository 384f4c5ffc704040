// A 429 answer's Retry-After, as the crash transport holds its reports: always a positive wait;
// a number of seconds that fits is waited for exactly, anything else is a minute.
#include "Platform/CrashReporting/sentry_transport_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toPercentEncoding());
}

// "+12", "12": the seconds, when they fit.
std::optional<qint64> plainSeconds(const QByteArray& text)
{
    QByteArray digits = text.trimmed();
    if (digits.startsWith('+'))
        digits.remove(0, 1);
    if (digits.isEmpty() || digits.size() > 12)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray retryAfter(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::chrono::seconds wait = Platform::retryAfterWait(retryAfter);
    if (wait <= std::chrono::seconds::zero())
        fail("a wait that is none", retryAfter);
    const std::optional<qint64> seconds = plainSeconds(retryAfter);
    const bool fits = seconds && *seconds > 0 && *seconds <= std::numeric_limits<int>::max();
    if (fits && wait.count() != *seconds)
        fail("a Retry-After in seconds was not waited for", retryAfter);
    if (std::none_of(retryAfter.begin(), retryAfter.end(), [](char c) { return c >= '0' && c <= '9'; })
        && wait != std::chrono::minutes(1))
        fail("a Retry-After without digits is not a minute", retryAfter);
    return 0;
}
