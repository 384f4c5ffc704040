#pragma once

// The one product-analytics facade of the program. Features send named events with typed
// properties from any thread; until the analytics backend is installed at start-up the events
// wait in a bounded early-boot queue, and they reach the backend in the order they were logged.
// Every event that reaches the backend carries the eight common device properties.

#include "Analytics/analytics_service_device_values.h"
#include "Telemetry/analytics_value.h"

#include "Foundation/container.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

using AnalyticsProperties = std::map<QString, AnalyticsValue>;
using AnalyticsTraits = std::map<QString, QString>;

// Where events go once installed: the product-analytics client.
class AnalyticsBackend
{
public:
    virtual ~AnalyticsBackend() = default;
    // The client's anonymous id; empty when there is none.
    virtual QString anonymousId() const = 0;
    virtual void track(const QString& name, const AnalyticsProperties& properties) = 0;
    virtual void identify(const QString& userId, const AnalyticsTraits& traits) = 0;
    // Traits without a user id.
    virtual void setTraits(const AnalyticsTraits& traits) = 0;
    // Forgets the identified user and starts a new analytics session.
    virtual void reset() = 0;
    // Ends when the backend has handed its queued events on.
    virtual QCoro::Task<void> flush() = 0;
};

// The key of a single user property.
class AnalyticsUserProperty
{
public:
    enum class Kind {
        userId,
        userEmail,
        onboardingUseCases,
        onboardingSurveySource,
        onboardingSelectedVoice,
        onboardingSelectedSpeed,
        onboardingPath,
        grammarPolishEnabled,
        custom
    };

    AnalyticsUserProperty(Kind kind) : m_kind(kind) {} // NOLINT(google-explicit-constructor)
    static AnalyticsUserProperty custom(QString key) { return AnalyticsUserProperty(Kind::custom, std::move(key)); }

    Kind kind() const { return m_kind; }
    // The key text sent to the backend ("user_id", ... or the custom key itself).
    QString key() const;

private:
    AnalyticsUserProperty(Kind kind, QString custom) : m_kind(kind), m_custom(std::move(custom)) {}
    Kind m_kind;
    QString m_custom;
};

// Every operation may be called from any thread.
class AnalyticsService
{
public:
    static constexpr std::size_t maxPendingEvents = 100;
    using DeviceValuesReader = std::function<AnalyticsDeviceValues()>;

    AnalyticsService();
    explicit AnalyticsService(DeviceValuesReader deviceValues,
                              fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Analytics")));

    void logRawEvent(const QString& name, const AnalyticsProperties& parameters);
    // Called once at start-up: remembers the device values and delivers the early-boot queue.
    void setBackend(std::shared_ptr<AnalyticsBackend> backend, const QString& appVersion, const QString& bundleId,
                    const QString& vendorId);
    // Without a backend these calls are dropped, not queued. "vendor_id" is always set.
    void identify(const QString& userId, const std::optional<AnalyticsTraits>& traits);
    void updateTraits(const std::optional<AnalyticsTraits>& traits);
    void updateUserProperties(const AnalyticsUserProperty& property, const QString& value);

    QString anonymousId() const;
    // The eight common device properties.
    std::map<QString, QString> cachedDeviceProperties() const;
    // Delivers what is queued (only once a backend is installed) and awaits the backend's flush.
    QCoro::Task<void> flush();
    void reset();

private:
    using PendingEvent = std::pair<QString, AnalyticsProperties>;

    std::map<QString, QString> devicePropertiesLocked() const;
    static AnalyticsProperties merged(const AnalyticsProperties& common, const AnalyticsProperties& parameters);
    static void deliver(AnalyticsBackend& backend, const AnalyticsProperties& common, std::vector<PendingEvent> events);

    const fdn::Logger m_logger;
    const DeviceValuesReader m_deviceValues;

    mutable std::mutex m_lock;
    std::shared_ptr<AnalyticsBackend> m_backend;
    QString m_cachedAppVersion = QStringLiteral("unknown");
    QString m_cachedBundleId;
    QString m_cachedVendorId;
    QString m_cachedOsVersion = QStringLiteral("unknown");
    QString m_cachedLocale = QStringLiteral("unknown");
    QString m_cachedCountry = QStringLiteral("unknown");
    QString m_cachedDeviceModel = QStringLiteral("unknown");
    // Shared so an event copies a pointer under the lock, not the map.
    std::shared_ptr<const AnalyticsProperties> m_commonRichProperties = std::make_shared<const AnalyticsProperties>();
    std::vector<PendingEvent> m_pendingEvents;
};

// Given its recipe by the composition root's analytics step.
inline const fdn::Key<AnalyticsService> analyticsServiceKey{
    QStringLiteral("analyticsService"), fdn::Lifetime::shared, fdn::ThreadRule::any, {}};

} // namespace vorela
