#pragma once

// The program's own plug-in of the product-analytics client: once the client's settings name the
// "Actions Amplitude" destination, every message carries that destination's session id (a
// millisecond time, whole seconds) in its integrations entry. One session lasts from the first
// enriched message, or the last reset of the analytics backend, for the rest of the process.

#include "Foundation/clock.h"
#include "OnlineServices/ProductAnalytics/segment_plugin.h"

#include <mutex>
#include <optional>

namespace vorela {

class AmplitudeSessionPlugin final : public Platform::SegmentEventPlugin
{
public:
    static constexpr const char* version = "1.0.0";
    static constexpr const char* destinationKey = "Actions Amplitude";

    explicit AmplitudeSessionPlugin(fdn::Clock& clock = fdn::defaultClock());

    const QString& key() const { return m_key; }
    Platform::SegmentPluginType type() const override { return Platform::SegmentPluginType::enrichment; }
    void configure(std::weak_ptr<Platform::SegmentAnalytics> analytics) override;
    std::weak_ptr<Platform::SegmentAnalytics> analytics() const;
    void update(const QJsonObject& settings) override;
    std::optional<Platform::SegmentEvent> execute(std::optional<Platform::SegmentEvent> event) override;

    bool isActive() const;
    // Seconds since 1970 at which the current session began.
    std::optional<double> sessionID() const;
    // A new session begins now.
    void startNewSession();

private:
    double nowSeconds() const;

    const QString m_key;
    fdn::Clock& m_clock;
    mutable std::mutex m_lock;
    std::weak_ptr<Platform::SegmentAnalytics> m_analytics;
    bool m_active = false;
    std::optional<double> m_sessionID;
};

} // namespace vorela
