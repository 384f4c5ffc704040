// Any bytes as a stored health summary: fromJson refuses with fdn::DecodingError only, and what it
// accepts is written as a file that reads back unchanged (to the same value when its dates hold
// whole seconds, the only ones the file form keeps).
#include "Foundation/fuzz/fuzz_support.h"
#include "Telemetry/Service/app_health_measurement_store.h"

#include <cstdint>

using vorela::AppHealthResourceSummary;

namespace {

using fdn::fuzz::fail;

bool wholeSeconds(const std::optional<QDateTime>& date)
{
    return !date || date->toMSecsSinceEpoch() % 1000 == 0;
}

bool exactInFile(const AppHealthResourceSummary& summary)
{
    if (!wholeSeconds(summary.generatedAt))
        return false;
    if (summary.monitor
        && (!wholeSeconds(summary.monitor->startedAt) || !wholeSeconds(summary.monitor->lastSampleAttemptAt)))
        return false;
    if (summary.latest
        && (!wholeSeconds(summary.latest->capturedAt)
            || (summary.latest->cpuSemantics && !summary.latest->cpuSemantics->isValidUtf16())))
        return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    AppHealthResourceSummary summary;
    try {
        summary = AppHealthResourceSummary::fromJson(input);
    } catch (const fdn::DecodingError&) {
        return 0;
    }
    QByteArray written;
    try {
        written = summary.toJson();
    } catch (const fdn::EncodingError&) {
        fail("an accepted summary cannot be written", input);
    }
    AppHealthResourceSummary again;
    try {
        again = AppHealthResourceSummary::fromJson(written);
    } catch (const fdn::DecodingError& error) {
        fail("a written summary is refused", written + " " + error.what());
    }
    if (exactInFile(summary) && !(again == summary))
        fail("a written summary reads back as another", written);
    if (again.toJson() != written)
        fail("a written summary does not read back unchanged", written);
    return 0;
}
