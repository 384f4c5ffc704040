#pragma once

// An analytics backend that keeps every call, for tests of what reaches the backend.

#include "Analytics/analytics_service.h"

#include <mutex>
#include <vector>

namespace vorela::testing {

class RecordingAnalyticsBackend final : public AnalyticsBackend
{
public:
    struct Event
    {
        QString name;
        AnalyticsProperties properties;
    };

    QString anonymousId() const override { return anonymous; }
    void track(const QString& name, const AnalyticsProperties& properties) override
    {
        const std::lock_guard lock(m_eventsLock);
        events.push_back({name, properties});
    }
    // For waiting while another thread may still track.
    bool hasEventStartingWith(const QString& prefix) const
    {
        const std::lock_guard lock(m_eventsLock);
        for (const Event& event : events)
            if (event.name.startsWith(prefix))
                return true;
        return false;
    }
    void identify(const QString& userId, const AnalyticsTraits& traits) override
    {
        identified.emplace_back(userId, traits);
    }
    void setTraits(const AnalyticsTraits& traits) override { traitUpdates.push_back(traits); }
    void reset() override { ++resets; }
    QCoro::Task<void> flush() override
    {
        ++flushes;
        co_return;
    }

    QStringList names() const
    {
        QStringList list;
        for (const Event& event : events)
            list << event.name;
        return list;
    }
    QString text(std::size_t index, const QString& key) const
    {
        const auto found = events.at(index).properties.find(key);
        if (found == events.at(index).properties.end() || !std::holds_alternative<QString>(found->second.storage()))
            return QStringLiteral("<missing>");
        return std::get<QString>(found->second.storage());
    }

    QString anonymous;
    std::vector<Event> events;
    std::vector<std::pair<QString, AnalyticsTraits>> identified;
    std::vector<AnalyticsTraits> traitUpdates;
    int resets = 0;
    int flushes = 0;

private:
    mutable std::mutex m_eventsLock;
};

} // namespace vorela::testing
