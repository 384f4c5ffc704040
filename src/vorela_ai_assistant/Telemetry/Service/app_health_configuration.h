#pragma once

// Whether and how often the health monitor samples and sends resource spans, decided remotely
// through one JSON feature and bounded here; the source hands the monitor a stream of values.

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <stop_token>

namespace vorela {

class RemoteFeatures;

struct AppHealthConfiguration
{
    bool samplerEnabled = false;
    double samplerIntervalSeconds = 60;
    bool remoteSpansEnabled = false;
    double remoteSpanIntervalSeconds = 600;

    // Never fails: wrong types count as absent, intervals are bounded.
    static AppHealthConfiguration decodeFromRemote(const QJsonObject& value);

    friend bool operator==(const AppHealthConfiguration&, const AppHealthConfiguration&) = default;
};

// Waits for a duration; throws when its token is cancelled first.
using HealthSleep = std::function<QCoro::Task<void>(fdn::Duration, std::stop_token)>;
// Sleeps on `clock`.
HealthSleep defaultHealthSleep(fdn::Clock& clock = fdn::defaultClock());

class AppHealthConfigurationSourcing
{
public:
    virtual ~AppHealthConfigurationSourcing() = default;
    virtual AppHealthConfiguration initialConfiguration() const = 0;
    virtual double cacheRereadIntervalSeconds() const = 0;
    // The current remote value first, then one after every refresh and every re-read period.
    // Called on the main thread.
    virtual fdn::AsyncStream<AppHealthConfiguration> configurationUpdates() = 0;
};

class GrowthBookAppHealthConfigurationSource final
    : public AppHealthConfigurationSourcing,
      public std::enable_shared_from_this<GrowthBookAppHealthConfigurationSource>
{
    struct Passkey
    {
    };

public:
    // Reads and decodes the feature once, now.
    static std::shared_ptr<GrowthBookAppHealthConfigurationSource> create(
        std::shared_ptr<RemoteFeatures> remoteFeatures, double cacheRereadIntervalSeconds = 3600,
        HealthSleep sleep = defaultHealthSleep());

    GrowthBookAppHealthConfigurationSource(Passkey, std::shared_ptr<RemoteFeatures> remoteFeatures,
                                           double cacheRereadIntervalSeconds, HealthSleep sleep);

    AppHealthConfiguration initialConfiguration() const override { return m_initialConfiguration; }
    double cacheRereadIntervalSeconds() const override { return m_cacheRereadIntervalSeconds; }
    fdn::AsyncStream<AppHealthConfiguration> configurationUpdates() override;

private:
    AppHealthConfiguration readConfiguration() const;

    std::shared_ptr<RemoteFeatures> m_remoteFeatures;
    AppHealthConfiguration m_initialConfiguration;
    double m_cacheRereadIntervalSeconds;
    HealthSleep m_sleep;
};

} // namespace vorela
