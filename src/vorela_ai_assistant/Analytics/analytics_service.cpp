#include "Analytics/analytics_service.h"

namespace vorela {

QString AnalyticsUserProperty::key() const
{
    switch (m_kind) {
    case Kind::userId:
        return QStringLiteral("user_id");
    case Kind::userEmail:
        return QStringLiteral("user_email");
    case Kind::onboardingUseCases:
        return QStringLiteral("onboarding_use_cases");
    case Kind::onboardingSurveySource:
        return QStringLiteral("onboarding_survey_source");
    case Kind::onboardingSelectedVoice:
        return QStringLiteral("onboarding_selected_voice");
    case Kind::onboardingSelectedSpeed:
        return QStringLiteral("onboarding_selected_speed");
    case Kind::onboardingPath:
        return QStringLiteral("onboarding_path");
    case Kind::grammarPolishEnabled:
        return QStringLiteral("grammar_polish_enabled");
    case Kind::custom:
        return m_custom;
    }
    return m_custom;
}

AnalyticsService::AnalyticsService() : AnalyticsService(&currentAnalyticsDeviceValues) {}

AnalyticsService::AnalyticsService(DeviceValuesReader deviceValues, fdn::Logger logger)
    : m_logger(std::move(logger))
    , m_deviceValues(std::move(deviceValues))
{
}

AnalyticsProperties AnalyticsService::merged(const AnalyticsProperties& common, const AnalyticsProperties& parameters)
{
    // The event's own value wins on a shared key.
    AnalyticsProperties result = parameters;
    result.insert(common.begin(), common.end());
    return result;
}

void AnalyticsService::deliver(AnalyticsBackend& backend, const AnalyticsProperties& common,
                               std::vector<PendingEvent> events)
{
    for (auto& [name, parameters] : events)
        backend.track(name, merged(common, parameters));
}

void AnalyticsService::logRawEvent(const QString& name, const AnalyticsProperties& parameters)
{
    std::unique_lock lock(m_lock);
    if (m_backend) {
        const std::shared_ptr<AnalyticsBackend> backend = m_backend;
        const std::shared_ptr<const AnalyticsProperties> common = m_commonRichProperties;
        lock.unlock();
        backend->track(name, merged(*common, parameters));
        return;
    }
    if (m_pendingEvents.size() >= maxPendingEvents)
        m_pendingEvents.erase(m_pendingEvents.begin(),
                              m_pendingEvents.begin()
                                  + static_cast<std::ptrdiff_t>(m_pendingEvents.size() - maxPendingEvents + 1));
    m_pendingEvents.emplace_back(name, parameters);
    const std::size_t count = m_pendingEvents.size();
    lock.unlock();
    m_logger.notice([&]() -> QString {
        return QStringLiteral("Buffered early-boot analytics event '") + name + QStringLiteral("' (queue size: ")
            + QString::number(count) + QStringLiteral(")");
    });
}

void AnalyticsService::setBackend(std::shared_ptr<AnalyticsBackend> backend, const QString& appVersion,
                                  const QString& bundleId, const QString& vendorId)
{
    const AnalyticsDeviceValues device = m_deviceValues();
    std::vector<PendingEvent> pending;
    std::shared_ptr<const AnalyticsProperties> common;
    {
        std::lock_guard lock(m_lock);
        m_cachedAppVersion = appVersion;
        m_cachedBundleId = bundleId;
        m_cachedVendorId = vendorId;
        m_cachedOsVersion = device.osVersion;
        m_cachedLocale = device.locale;
        m_cachedCountry = device.country;
        m_cachedDeviceModel = device.deviceModel;
        AnalyticsProperties properties;
        for (const auto& [key, value] : devicePropertiesLocked())
            properties.emplace(key, AnalyticsValue(value));
        m_commonRichProperties = std::make_shared<const AnalyticsProperties>(std::move(properties));
        common = m_commonRichProperties;
        m_backend = backend;
        pending.swap(m_pendingEvents);
    }
    if (backend)
        deliver(*backend, *common, std::move(pending));
}

std::map<QString, QString> AnalyticsService::devicePropertiesLocked() const
{
    return {
        {QStringLiteral("app_version"), m_cachedAppVersion},
        {QStringLiteral("bundle_id"), m_cachedBundleId},
        // The analytics service knows the client by this value: it stays as the service expects.
        {QStringLiteral("app_platform"), QStringLiteral("mac_os")},
        {QStringLiteral("device_id"), m_cachedVendorId},
        {QStringLiteral("os_version"), m_cachedOsVersion},
        {QStringLiteral("locale"), m_cachedLocale},
        {QStringLiteral("country"), m_cachedCountry},
        {QStringLiteral("device_model"), m_cachedDeviceModel},
    };
}

std::map<QString, QString> AnalyticsService::cachedDeviceProperties() const
{
    std::lock_guard lock(m_lock);
    return devicePropertiesLocked();
}

void AnalyticsService::identify(const QString& userId, const std::optional<AnalyticsTraits>& traits)
{
    std::shared_ptr<AnalyticsBackend> backend;
    AnalyticsTraits withVendor = traits.value_or(AnalyticsTraits());
    {
        std::lock_guard lock(m_lock);
        backend = m_backend;
        withVendor[QStringLiteral("vendor_id")] = m_cachedVendorId;
    }
    if (backend)
        backend->identify(userId, withVendor);
}

void AnalyticsService::updateTraits(const std::optional<AnalyticsTraits>& traits)
{
    std::shared_ptr<AnalyticsBackend> backend;
    AnalyticsTraits withVendor = traits.value_or(AnalyticsTraits());
    {
        std::lock_guard lock(m_lock);
        backend = m_backend;
        withVendor[QStringLiteral("vendor_id")] = m_cachedVendorId;
    }
    if (backend)
        backend->setTraits(withVendor);
}

void AnalyticsService::updateUserProperties(const AnalyticsUserProperty& property, const QString& value)
{
    std::shared_ptr<AnalyticsBackend> backend;
    {
        std::lock_guard lock(m_lock);
        backend = m_backend;
    }
    if (backend)
        backend->setTraits(AnalyticsTraits{{property.key(), value}});
}

QString AnalyticsService::anonymousId() const
{
    std::lock_guard lock(m_lock);
    return m_backend ? m_backend->anonymousId() : QString();
}

QCoro::Task<void> AnalyticsService::flush()
{
    std::shared_ptr<AnalyticsBackend> backend;
    std::shared_ptr<const AnalyticsProperties> common;
    std::vector<PendingEvent> pending;
    {
        std::lock_guard lock(m_lock);
        if (m_backend) {
            backend = m_backend;
            common = m_commonRichProperties;
            pending.swap(m_pendingEvents);
        }
    }
    if (!backend)
        co_return;
    deliver(*backend, *common, std::move(pending));
    co_await backend->flush();
}

void AnalyticsService::reset()
{
    std::shared_ptr<AnalyticsBackend> backend;
    {
        std::lock_guard lock(m_lock);
        backend = m_backend;
    }
    if (backend)
        backend->reset();
}

} // namespace vorela
