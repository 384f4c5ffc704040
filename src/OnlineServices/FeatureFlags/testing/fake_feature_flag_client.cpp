#include "OnlineServices/FeatureFlags/testing/fake_feature_flag_client.h"

#include <QThread>

namespace Platform {

class FakeFeatureFlagBackend::Client final : public FeatureFlagClient
{
public:
    explicit Client(std::shared_ptr<FakeFeatureFlagBackend> backend) : m_backend(std::move(backend)) {}

    QJsonValue featureValue(const QString& key, const QJsonValue& defaultValue) override
    {
        std::optional<std::pair<QString, QString>> assignment;
        QJsonValue answer = defaultValue;
        FeatureFlagExperimentCallback track;
        {
            std::lock_guard lock(m_backend->m_mutex);
            m_backend->m_threads.insert(QThread::currentThread()->objectName());
            ++m_backend->m_lookups[key];
            if (const auto found = m_backend->m_values.constFind(key); found != m_backend->m_values.constEnd())
                answer = *found;
            if (const auto found = m_backend->m_assignments.constFind(key);
                found != m_backend->m_assignments.constEnd()) {
                assignment = *found;
                m_backend->m_assignments.erase(found);
            }
            if (m_backend->m_options)
                track = m_backend->m_options->trackingCallback;
        }
        if (assignment && track) {
            FeatureFlagExperimentResult result;
            result.variationKey = assignment->second;
            result.value = answer;
            track(FeatureFlagExperiment{assignment->first}, result);
        }
        return answer;
    }

    void setAttributes(const QJsonObject& attributes) override
    {
        std::lock_guard lock(m_backend->m_mutex);
        m_backend->m_threads.insert(QThread::currentThread()->objectName());
        m_backend->m_attributeUpdates.push_back(attributes);
        m_backend->m_calls.push_back(QStringLiteral("attributes"));
    }

    void refresh() override
    {
        std::lock_guard lock(m_backend->m_mutex);
        m_backend->m_threads.insert(QThread::currentThread()->objectName());
        ++m_backend->m_refreshRequests;
        m_backend->m_calls.push_back(QStringLiteral("refresh"));
    }

private:
    std::shared_ptr<FakeFeatureFlagBackend> m_backend;
};

FeatureFlagClientFactory FakeFeatureFlagBackend::factory()
{
    return [self = shared_from_this()](FeatureFlagClientOptions options) -> std::unique_ptr<FeatureFlagClient> {
        {
            std::lock_guard lock(self->m_mutex);
            self->m_threads.insert(QThread::currentThread()->objectName());
            self->m_options = std::move(options);
            ++self->m_clientsMade;
        }
        return std::make_unique<Client>(self);
    };
}

void FakeFeatureFlagBackend::setValue(const QString& key, const QJsonValue& value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
}

void FakeFeatureFlagBackend::removeValue(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

void FakeFeatureFlagBackend::assignOnLookup(const QString& featureKey, const QString& experimentKey,
                                            const QString& variationKey)
{
    std::lock_guard lock(m_mutex);
    m_assignments.insert(featureKey, {experimentKey, variationKey});
}

void FakeFeatureFlagBackend::finishRefresh(const std::optional<FeatureFlagClientError>& error)
{
    FeatureFlagRefreshCallback callback;
    {
        std::lock_guard lock(m_mutex);
        if (m_options)
            callback = m_options->refreshCallback;
    }
    if (callback)
        callback(error);
}

int FakeFeatureFlagBackend::clientsMade() const
{
    std::lock_guard lock(m_mutex);
    return m_clientsMade;
}

std::optional<FeatureFlagClientOptions> FakeFeatureFlagBackend::lastOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

std::vector<QJsonObject> FakeFeatureFlagBackend::attributeUpdates() const
{
    std::lock_guard lock(m_mutex);
    return m_attributeUpdates;
}

int FakeFeatureFlagBackend::refreshRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_refreshRequests;
}

int FakeFeatureFlagBackend::lookups(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_lookups.value(key);
}

std::vector<QString> FakeFeatureFlagBackend::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::set<QString> FakeFeatureFlagBackend::callingThreads() const
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}

} // namespace Platform
