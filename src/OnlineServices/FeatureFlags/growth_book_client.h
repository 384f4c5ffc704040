#pragma once

// The feature-flag client over the flag service's public features endpoint:
//     GET <apiHost>/api/features/<clientKey>
// answered with the features document (plain or encrypted, see feature_payload.h). Nothing
// else is sent: no attributes, no cookies, no headers of ours. The last good answer is kept
// in a file and used from the start of the next launch until a fetch brings a newer one.

#include "OnlineServices/FeatureFlags/feature_flag_client.h"

#include <QUrl>

#include <memory>

namespace Platform {

class GrowthBookClient final : public FeatureFlagClient
{
public:
    // Loads the kept answer, then starts a fetch when background synchronisation is on and
    // what it holds is missing or older than the cache time-to-live.
    explicit GrowthBookClient(FeatureFlagClientOptions options);
    // Abandons a fetch in flight without calling back.
    ~GrowthBookClient() override;
    GrowthBookClient(const GrowthBookClient&) = delete;
    GrowthBookClient& operator=(const GrowthBookClient&) = delete;

    QJsonValue featureValue(const QString& key, const QJsonValue& defaultValue) override;
    void setAttributes(const QJsonObject& attributes) override;
    void refresh() override;

    // "<caches>/<bundle identifier>/GrowthBook/features.json".
    static QString defaultCacheFilePath();
    // The features endpoint, or an empty URL when the host or the client key is unusable.
    static QUrl featuresUrl(const QString& apiHost, const QString& clientKey);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

FeatureFlagClientFactory growthBookClientFactory();

} // namespace Platform
