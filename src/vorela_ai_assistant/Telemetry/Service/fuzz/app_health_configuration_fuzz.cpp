// Any bytes as the remote flag value: decodeFromRemote never fails, keeps both intervals finite and
// inside their bounds, and turns a flag on only when the value says true.
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"
#include "Telemetry/Service/app_health_configuration.h"

#include <QJsonObject>

#include <cmath>
#include <cstdint>

namespace {

using fdn::fuzz::fail;

bool within(double value, double lower, double upper)
{
    return std::isfinite(value) && value >= lower && value <= upper;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QJsonValue> value = fdn::parseJson(input);
    const QJsonObject object = value && value->isObject() ? value->toObject() : QJsonObject();
    const vorela::AppHealthConfiguration configuration = vorela::AppHealthConfiguration::decodeFromRemote(object);
    if (!within(configuration.samplerIntervalSeconds, 30, 600)
        || !within(configuration.remoteSpanIntervalSeconds, 300, 3600))
        fail("an interval out of its bounds", input);
    if (configuration.samplerEnabled && object.value(QLatin1String("samplerEnabled")) != QJsonValue(true))
        fail("the sampler is on without a true flag", input);
    if (configuration.remoteSpansEnabled && object.value(QLatin1String("remoteSpansEnabled")) != QJsonValue(true))
        fail("remote spans are on without a true flag", input);
    return 0;
}
