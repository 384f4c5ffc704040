#include "Telemetry/Service/app_health_configuration.h"

#include "Telemetry/remote_features.h"
#include "Foundation/actor.h"
#include "Foundation/attempt.h"
#include "Foundation/sync.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QJsonValue>

#include <cmath>
#include <optional>

namespace vorela {
namespace {

std::optional<bool> boolMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

double boundedInterval(const QJsonObject& object, const char* key, double fallback, double lower, double upper)
{
    const QJsonValue value = object.value(QLatin1String(key));
    const double seconds = value.isDouble() ? value.toDouble() : std::nan("");
    if (!std::isfinite(seconds) || !(seconds > 0))
        return fallback;
    if (seconds <= lower)
        return lower;
    return seconds > upper ? upper : seconds;
}

// Ends a stream's refresh listener and re-read task, once, wherever the stream ends.
class UpdateCancellation
{
public:
    void setListener(fdn::Subscription listener)
    {
        m_state.with([&](State& s) { s.listener = std::move(listener); });
    }
    void setTask(fdn::AnyTask task)
    {
        m_state.with([&](State& s) { s.task = std::move(task); });
    }
    void cancel()
    {
        State taken = m_state.with([](State& s) { return State{std::move(s.listener), std::exchange(s.task, {})}; });
        taken.listener.cancel();
        taken.task.cancel();
    }

private:
    struct State
    {
        fdn::Subscription listener;
        fdn::AnyTask task;
    };
    fdn::Mutexed<State> m_state;
};

} // namespace

AppHealthConfiguration AppHealthConfiguration::decodeFromRemote(const QJsonObject& value)
{
    AppHealthConfiguration configuration;
    configuration.samplerEnabled = boolMember(value, "samplerEnabled").value_or(false);
    configuration.samplerIntervalSeconds = boundedInterval(value, "samplerIntervalSeconds", 60, 30, 600);
    configuration.remoteSpansEnabled = boolMember(value, "remoteSpansEnabled").value_or(false);
    configuration.remoteSpanIntervalSeconds = boundedInterval(value, "remoteSpanIntervalSeconds", 600, 300, 3600);
    return configuration;
}

HealthSleep defaultHealthSleep(fdn::Clock& clock)
{
    return [&clock](fdn::Duration duration, std::stop_token token) { return clock.sleep(duration, std::move(token)); };
}

std::shared_ptr<GrowthBookAppHealthConfigurationSource> GrowthBookAppHealthConfigurationSource::create(
    std::shared_ptr<RemoteFeatures> remoteFeatures, double cacheRereadIntervalSeconds, HealthSleep sleep)
{
    return std::make_shared<GrowthBookAppHealthConfigurationSource>(Passkey{}, std::move(remoteFeatures),
                                                                    cacheRereadIntervalSeconds, std::move(sleep));
}

GrowthBookAppHealthConfigurationSource::GrowthBookAppHealthConfigurationSource(
    Passkey, std::shared_ptr<RemoteFeatures> remoteFeatures, double cacheRereadIntervalSeconds, HealthSleep sleep)
    : m_remoteFeatures(std::move(remoteFeatures))
    , m_cacheRereadIntervalSeconds(cacheRereadIntervalSeconds)
    , m_sleep(std::move(sleep))
{
    m_initialConfiguration = readConfiguration();
}

AppHealthConfiguration GrowthBookAppHealthConfigurationSource::readConfiguration() const
{
    return AppHealthConfiguration::decodeFromRemote(m_remoteFeatures->value(RemoteFeatures::appHealthConfig));
}

fdn::AsyncStream<AppHealthConfiguration> GrowthBookAppHealthConfigurationSource::configurationUpdates()
{
    fdn::MainActor::assertIsolated();
    auto [stream, continuation] = fdn::makeStream<AppHealthConfiguration>(fdn::Buffering::newest(1));
    auto cancellation = std::make_shared<UpdateCancellation>();
    const std::weak_ptr<GrowthBookAppHealthConfigurationSource> weakSelf = weak_from_this();

    cancellation->setListener(m_remoteFeatures->valuesSource()->featuresRefreshPublisher().subscribe(
        [weakSelf, sink = continuation](const FeaturesRefreshEvent&) {
        if (const auto self = weakSelf.lock())
            sink.yield(self->readConfiguration());
        else
            sink.finish();
    }));

    continuation.yield(readConfiguration());

    cancellation->setTask(
        fdn::spawn(fdn::mainExecutor(), [weakSelf, sink = continuation](std::stop_token token) -> QCoro::Task<void> {
            const auto self = weakSelf.lock();
            if (!self)
                co_return;
            const auto period = std::chrono::duration_cast<fdn::Duration>(
                std::chrono::duration<double>(self->m_cacheRereadIntervalSeconds));
            while (!token.stop_requested()) {
                auto m_sleepCall = [&] { return self->m_sleep(period, token); };
                co_await fdn::attempt(m_sleepCall);
                if (token.stop_requested())
                    break;
                sink.yield(self->readConfiguration());
            }
        }));

    continuation.onTermination([cancellation](fdn::Termination) { cancellation->cancel(); });
    return std::move(stream);
}

} // namespace vorela
