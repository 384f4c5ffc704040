#pragma once

// The remote feature flags of the whole program. The service owns the flag client for the life
// of the process, hands it the user's targeting attributes, asks it to refresh when they
// change, answers typed lookups at once with what the client holds (or each flag's default),
// keeps sticky flags at their first value, reports resolutions and experiment assignments to
// its telemetry reporter and sends experiment assignments to product analytics.
//
// Main thread only. The client is called on the service's own serial queue and nowhere else;
// a lookup waits for that queue (never for the network). The queue has a thread of its own or
// shares one whose jobs are all short.

#include "Telemetry/analytics_value.h"
#include "Analytics/growth_book_service_telemetry_reporter.h"
#include "Telemetry/remote_features.h"
#include "Analytics/user_attributes_provider.h"

#include "OnlineServices/FeatureFlags/feature_flag_client.h"

#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/serial_queue.h"
#include "Foundation/task.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace vorela {

// What the flags need of product analytics: one raw event. The analytics service provides
// it; the composition root hands it in.
class AnalyticsEventLogging
{
public:
    virtual ~AnalyticsEventLogging() = default;
    virtual void logRawEvent(const QString& name, const std::map<QString, AnalyticsValue>& parameters) = 0;
};

// The machine and build facts among the targeting attributes.
struct GrowthBookHostInfo
{
    // As the system lists them, most preferred first ("en-US").
    QStringList preferredLanguages;
    // The current locale's region ("US"), when it has one.
    std::optional<QString> regionId;
    std::optional<QString> appVersion;
    std::optional<QString> buildNumber;
    // "major.minor.patch".
    QString osVersion;

    static GrowthBookHostInfo current();
};

struct GrowthBookServiceEnvironment
{
    // Makes the flag client, on the service's queue, at the first use.
    Platform::FeatureFlagClientFactory clientFactory;
    std::function<GrowthBookHostInfo()> hostInfo;
    // Where the client keeps its last answer; empty for the default under the caches folder.
    QString cacheFilePath;
    std::optional<fdn::Logger> logger;
    // A thread whose other queues' jobs are short, to run the client's queue as one of them;
    // none for a thread of its own. The client's network answers arrive there too.
    std::shared_ptr<fdn::EventLoopThread> sharedThread;
};

class GrowthBookService final : public FeatureFlagValuesSource, public std::enable_shared_from_this<GrowthBookService>
{
    struct Passkey
    {
    };

public:
    using Environment = GrowthBookServiceEnvironment;
    // Resolved at the first experiment assignment and kept.
    using AnalyticsServiceResolver = std::function<std::shared_ptr<AnalyticsEventLogging>()>;

    // Computes the initial attributes with `userAttributesProvider` and subscribes to its
    // changes (startRefreshSubscription). Main thread.
    static std::shared_ptr<GrowthBookService> create(
        std::shared_ptr<UserAttributesProvider> userAttributesProvider,
        std::shared_ptr<GrowthBookServiceTelemetryReporter> telemetryReporter,
        AnalyticsServiceResolver analyticsService, Environment environment = {});

    GrowthBookService(Passkey, std::shared_ptr<UserAttributesProvider> userAttributesProvider,
                      std::shared_ptr<GrowthBookServiceTelemetryReporter> telemetryReporter,
                      AnalyticsServiceResolver analyticsService, Environment environment);
    // Blocks queued for the client and its callbacks do nothing from here on.
    ~GrowthBookService() override;
    GrowthBookService(const GrowthBookService&) = delete;
    GrowthBookService& operator=(const GrowthBookService&) = delete;

    // The targeting attributes now: language, id, loggedIn, email, regionId, app version,
    // build number, system version and platform; absent values leave their key out.
    QJsonObject defaultAttributes() const;
    // Refreshes on every change of the current provider's attributes; earlier subscriptions stay.
    void startRefreshSubscription();
    // Hands the client fresh attributes and asks it to refresh; returns at once.
    void refreshRemoteFeatures();

    bool isInSyncWithRemote() const { return m_isInSyncWithRemote; }
    // At launch: the flags count as in sync with the remote, and the synced signal goes out.
    // Main thread.
    void markSynced();
    fdn::Subject<std::monostate>& syncedPublisher() { return m_syncedSubject; }
    const std::shared_ptr<UserAttributesProvider>& userAttributesProvider() const { return m_userAttributesProvider; }
    void setUserAttributesProvider(std::shared_ptr<UserAttributesProvider> provider);
    const std::shared_ptr<GrowthBookServiceTelemetryReporter>& telemetryReporter() const { return m_telemetryReporter; }
    std::size_t subscriptionCount() const { return m_subscriptions.size(); }

    // Tests: returns once the client's queue has run what was queued before.
    void drainSdkQueueForTesting()
    {
        m_sdkQueue.sync([] {});
    }

    fdn::Subject<FeaturesRefreshEvent>& featuresRefreshPublisher() override { return m_featuresRefreshSubject; }
    bool value(const RemoteFeatureDefinition<bool>& definition) override { return lookup(definition); }
    qint64 value(const RemoteFeatureDefinition<qint64>& definition) override { return lookup(definition); }
    double value(const RemoteFeatureDefinition<double>& definition) override { return lookup(definition); }
    QString value(const RemoteFeatureDefinition<QString>& definition) override { return lookup(definition); }
    QStringList value(const RemoteFeatureDefinition<QStringList>& definition) override { return lookup(definition); }
    RemoteFeatureDictionary value(const RemoteFeatureDefinition<RemoteFeatureDictionary>& definition) override
    {
        return lookup(definition);
    }

private:
    struct Sdk;
    using StickyValue = std::variant<bool, qint64, double, QString, QStringList, RemoteFeatureDictionary>;

    template<typename T>
    T lookup(const RemoteFeatureDefinition<T>& definition);
    void handleRefreshEnd(const std::optional<Platform::FeatureFlagClientError>& error);
    void handleExperimentAssignment(const QString& experimentKey, const QString& variationKey);

    bool m_isInSyncWithRemote = false;
    fdn::Subject<std::monostate> m_syncedSubject;
    fdn::Subject<FeaturesRefreshEvent> m_featuresRefreshSubject;
    std::vector<fdn::TaskHandle<void>> m_subscriptions;
    std::shared_ptr<Sdk> m_sdk;
    std::mutex m_stickyCacheLock;
    QHash<QString, StickyValue> m_stickyCache;
    fdn::SerialQueue m_sdkQueue;
    fdn::Logger m_logger;
    std::shared_ptr<GrowthBookServiceTelemetryReporter> m_telemetryReporter;
    AnalyticsServiceResolver m_analyticsServiceResolver;
    std::shared_ptr<AnalyticsEventLogging> m_analyticsService;
    std::shared_ptr<UserAttributesProvider> m_userAttributesProvider;
    std::function<GrowthBookHostInfo()> m_hostInfo;
    QJsonObject m_initialAttributes;
};

// Registered by the composition root with an AnonymousUserAttributesProvider, a reporter
// without a sink and the analytics service; resolving it before that stops the process.
inline const fdn::Key<GrowthBookService> growthBookServiceKey{
    QStringLiteral("growthBookService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

// How every subsystem reads flags: over the "growthBookService" entry (the composition root's
// analytics step gives the recipe).
inline const fdn::Key<RemoteFeatures> remoteFeaturesKey{
    QStringLiteral("remoteFeatures"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
