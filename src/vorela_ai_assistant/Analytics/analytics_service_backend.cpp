#include "Analytics/analytics_service_backend.h"

#include "Analytics/amplitude_session_plugin.h"
#include "Analytics/environment_constants.h"

#include "Foundation/bundle.h"
#include "Foundation/oneshot.h"
#include "Foundation/paths.h"
#include "Platform/ProcessInfo/process_info_source.h"

namespace vorela {
namespace {

Platform::SegmentValue toClientValue(const AnalyticsValue::Scalar& scalar)
{
    return std::visit([](const auto& payload) { return Platform::SegmentValue(payload); }, scalar.storage());
}

Platform::SegmentValue toClientValue(const AnalyticsValue& value)
{
    return std::visit(
        [](const auto& payload) -> Platform::SegmentValue {
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, AnalyticsValue::Object>) {
                Platform::SegmentValue::Object nested;
                nested.reserve(payload.size());
                for (const auto& [key, scalar] : payload)
                    nested.emplace_back(key, toClientValue(scalar));
                return nested;
            } else {
                return Platform::SegmentValue(payload);
            }
        },
        value.storage());
}

QJsonObject toClientTraits(const AnalyticsTraits& traits)
{
    QJsonObject object;
    for (const auto& [key, value] : traits)
        object.insert(key, value);
    return object;
}

} // namespace

SegmentService::SegmentService(const std::optional<QString>& writeKey)
    : SegmentService(writeKey,
                     [](Platform::SegmentConfiguration c) { return Platform::SegmentAnalytics::create(std::move(c)); })
{
}

SegmentService::SegmentService(const std::optional<QString>& writeKey, const SegmentClientFactory& makeClient,
                               fdn::Clock& clock)
{
    if (!writeKey || writeKey->isEmpty())
        return;
    m_analytics = makeClient(configuration(*writeKey));
    m_analytics->add(std::make_shared<AmplitudeSessionPlugin>(clock));
}

Platform::SegmentConfiguration SegmentService::configuration(const QString& writeKey)
{
    Platform::SegmentConfiguration c;
    c.writeKey = writeKey;
    c.apiHost = EnvironmentConstants::segmentAPIHost();
    c.cdnHost = EnvironmentConstants::segmentCDNHost();
    c.flushAt = flushAt;
    c.flushInterval = flushInterval;
    c.trackApplicationLifecycleEvents = true;
    const Platform::OperatingSystemVersion os = Platform::systemProcessInfo().operatingSystemVersion();
    c.application = {QStringLiteral("Vorela"),   fdn::Bundle::version(),
                     fdn::Bundle::buildNumber(), fdn::Bundle::identifier(),
                     QStringLiteral("Linux"),    QStringLiteral("%1.%2.%3").arg(os.major).arg(os.minor).arg(os.patch)};
    c.storageDirectory = fdn::paths::appDataDirectory() + QStringLiteral("/ProductAnalytics");
    return c;
}

QString SegmentService::anonymousId() const
{
    return m_analytics ? m_analytics->anonymousId() : QString();
}

void SegmentService::track(const QString& name, const AnalyticsProperties& properties)
{
    if (!m_analytics)
        return;
    // Only the hand-over happens here; the client writes the JSON on its own thread.
    Platform::SegmentProperties converted;
    converted.reserve(properties.size());
    for (const auto& [key, value] : properties)
        converted.emplace_back(key, toClientValue(value));
    m_analytics->track(name, std::move(converted));
}

void SegmentService::identify(const QString& userId, const AnalyticsTraits& traits)
{
    if (m_analytics)
        m_analytics->identify(userId, toClientTraits(traits));
}

void SegmentService::setTraits(const AnalyticsTraits& traits)
{
    if (m_analytics)
        m_analytics->identify(toClientTraits(traits));
}

void SegmentService::reset()
{
    if (!m_analytics)
        return;
    m_analytics->reset();
    if (const auto plugin = m_analytics->find<AmplitudeSessionPlugin>())
        plugin->startNewSession();
}

QCoro::Task<void> SegmentService::flush()
{
    if (!m_analytics)
        co_return;
    fdn::OneShot<bool> flushed;
    m_analytics->flush([flushed] { flushed.resolve(true); });
    co_await flushed.wait();
}

} // namespace vorela
