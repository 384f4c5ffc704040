#pragma once

// The analytics backend over our product-analytics client, with the session plug-in added to it.
// Without a write key there is no client and every operation does nothing.

#include "Analytics/analytics_service.h"
#include "OnlineServices/ProductAnalytics/segment_analytics.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

using SegmentClientFactory = std::function<std::shared_ptr<Platform::SegmentAnalytics>(Platform::SegmentConfiguration)>;

class SegmentService final : public AnalyticsBackend
{
public:
    static constexpr std::size_t flushAt = 20;
    static constexpr std::chrono::seconds flushInterval{10};

    explicit SegmentService(const std::optional<QString>& writeKey);
    // Tests: `makeClient` builds the client from the configuration.
    SegmentService(const std::optional<QString>& writeKey, const SegmentClientFactory& makeClient,
                   fdn::Clock& clock = fdn::defaultClock());

    // The client's settings for this program: hosts from the build configuration, the flush
    // policy above, life-cycle messages on, identity and queue kept in the program's data folder.
    static Platform::SegmentConfiguration configuration(const QString& writeKey);

    const std::shared_ptr<Platform::SegmentAnalytics>& analytics() const { return m_analytics; }

    QString anonymousId() const override;
    void track(const QString& name, const AnalyticsProperties& properties) override;
    void identify(const QString& userId, const AnalyticsTraits& traits) override;
    void setTraits(const AnalyticsTraits& traits) override;
    void reset() override;
    QCoro::Task<void> flush() override;

private:
    std::shared_ptr<Platform::SegmentAnalytics> m_analytics;
};

} // namespace vorela
