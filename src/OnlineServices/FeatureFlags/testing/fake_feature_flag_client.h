#pragma once

// Test double of the feature-flag client: tests set the values it answers, see the attributes
// and refresh requests it was given, and end refreshes or assign experiments when they choose.
// The clients it makes may run on another thread (the flag service's queue): every member is
// thread-safe.

#include "OnlineServices/FeatureFlags/feature_flag_client.h"

#include <QHash>

#include <mutex>
#include <set>
#include <vector>

namespace Platform {

class FakeFeatureFlagBackend : public std::enable_shared_from_this<FakeFeatureFlagBackend>
{
public:
    // Makes clients that answer from this backend.
    FeatureFlagClientFactory factory();

    void setValue(const QString& key, const QJsonValue& value);
    void removeValue(const QString& key);
    // The next lookup of `featureKey` reports this assignment before it answers.
    void assignOnLookup(const QString& featureKey, const QString& experimentKey, const QString& variationKey);

    // Calls the refresh callback of the client made last, as the client's fetch would.
    void finishRefresh(const std::optional<FeatureFlagClientError>& error = std::nullopt);

    int clientsMade() const;
    std::optional<FeatureFlagClientOptions> lastOptions() const;
    std::vector<QJsonObject> attributeUpdates() const;
    int refreshRequests() const;
    int lookups(const QString& key) const;
    // "attributes" and "refresh" in the order the client was called.
    std::vector<QString> calls() const;
    // The names of the threads the clients were made and called on.
    std::set<QString> callingThreads() const;

private:
    class Client;

    mutable std::mutex m_mutex;
    QHash<QString, QJsonValue> m_values;
    QHash<QString, std::pair<QString, QString>> m_assignments;
    std::optional<FeatureFlagClientOptions> m_options;
    int m_clientsMade = 0;
    std::vector<QJsonObject> m_attributeUpdates;
    int m_refreshRequests = 0;
    QHash<QString, int> m_lookups;
    std::vector<QString> m_calls;
    std::set<QString> m_threads;
};

} // namespace Platform
