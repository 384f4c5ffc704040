#pragma once

// Test double of the remote flag service: answers the values a test set, else each flag's
// default, keeps sticky flags at their first answer, and counts lookups per key.

#include "Telemetry/remote_features.h"

#include <QHash>

#include <map>
#include <variant>

namespace vorela {

class FakeFeatureFlagValuesSource final : public FeatureFlagValuesSource
{
public:
    using Value = std::variant<bool, qint64, double, QString, QStringList, RemoteFeatureDictionary>;

    // A value of another type than the flag's is ignored, as a type mismatch would be.
    void setRemoteValue(const QString& key, Value value) { m_remote[key] = std::move(value); }
    void removeRemoteValue(const QString& key) { m_remote.erase(key); }
    // Emits one refresh event, as a finished remote refresh does.
    void simulateRefresh() { m_refresh.send(FeaturesRefreshEvent{}); }
    int lookupCount(const QString& key) const { return m_lookups.value(key); }

    fdn::Subject<FeaturesRefreshEvent>& featuresRefreshPublisher() override { return m_refresh; }
    bool value(const RemoteFeatureDefinition<bool>& d) override { return resolve(d); }
    qint64 value(const RemoteFeatureDefinition<qint64>& d) override { return resolve(d); }
    double value(const RemoteFeatureDefinition<double>& d) override { return resolve(d); }
    QString value(const RemoteFeatureDefinition<QString>& d) override { return resolve(d); }
    QStringList value(const RemoteFeatureDefinition<QStringList>& d) override { return resolve(d); }
    RemoteFeatureDictionary value(const RemoteFeatureDefinition<RemoteFeatureDictionary>& d) override
    {
        return resolve(d);
    }

private:
    template<typename T>
    T resolve(const RemoteFeatureDefinition<T>& definition)
    {
        if (definition.sticky) {
            if (const auto kept = m_sticky.find(definition.key); kept != m_sticky.end())
                return std::get<T>(kept->second);
        }
        ++m_lookups[definition.key];
        T result = definition.defaultValue;
        if (const auto found = m_remote.find(definition.key); found != m_remote.end()) {
            if (const T* typed = std::get_if<T>(&found->second))
                result = *typed;
        }
        if (definition.sticky)
            m_sticky[definition.key] = result;
        return result;
    }

    fdn::Subject<FeaturesRefreshEvent> m_refresh;
    std::map<QString, Value> m_remote;
    std::map<QString, Value> m_sticky;
    QHash<QString, int> m_lookups;
};

} // namespace vorela
