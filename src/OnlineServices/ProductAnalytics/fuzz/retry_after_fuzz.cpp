// A 429 answer's Retry-After, as the analytics client waits it out (the first byte picks how many
// uploads failed in a row and the client's limits). The wait is never shorter than the growing
// delay of the failures nor longer than the longest; a number of seconds is waited for exactly
// when it falls between the two, and anything else leaves the growing delay.
#include "OnlineServices/ProductAnalytics/segment_analytics_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>
#include <limits>

namespace {

using fdn::Duration;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Platform::SegmentLimits limits;
    if (data[0] & 0x80) {
        limits.firstRetryDelay = std::chrono::milliseconds(500);
        limits.maxRetryDelay = std::chrono::hours(24);
    }
    const int failures = data[0] & 0x3f;
    const QByteArray retryAfter(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const Duration delay = Platform::detail::retryDelay(limits, failures, retryAfter);
    Duration growing = limits.firstRetryDelay;
    for (int i = 1; i < failures && growing < limits.maxRetryDelay; ++i)
        growing *= 2;
    growing = std::min(growing, limits.maxRetryDelay);
    if (delay < growing || delay > limits.maxRetryDelay)
        fdn::fuzz::failWithBytes("a wait shorter than the failures' delay or longer than the longest", retryAfter);

    const std::optional<qint64> seconds = fdn::fuzz::plainNumber(retryAfter);
    if (!seconds || *seconds <= 0) {
        if (delay != growing)
            fdn::fuzz::failWithBytes("a Retry-After that is no number of seconds changed the wait", retryAfter);
        return 0;
    }
    const qint64 longest = std::chrono::duration_cast<std::chrono::seconds>(limits.maxRetryDelay).count();
    const Duration asked = *seconds > longest ? limits.maxRetryDelay : Duration(std::chrono::seconds(*seconds));
    if (delay != std::max(growing, asked))
        fdn::fuzz::failWithBytes("a Retry-After in seconds was not waited for", retryAfter);
    return 0;
}
