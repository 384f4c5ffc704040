#pragma once

// Onboarding's events go to product analytics tagged with the flow, the user's path becomes a
// user property when it changes, and the events that matter for operations are recorded as
// telemetry too. The route conditions the flow graph compares with. track() from any thread.

#include "Analytics/analytics_service.h"

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/phantom_node_evaluator.h"

#include "Foundation/lazy_value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorela {

class AppObservability;

class AppOnboardingAnalyticsService final : public OnboardingFlow::OnboardingAnalyticsService
{
public:
    // The observability facade is asked for at each telemetry event.
    AppOnboardingAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService,
                                  fdn::Provider<AppObservability> observability);

    void track(const OnboardingFlow::OnboardingAnalyticsEvent& event) override;

private:
    static QCoro::Task<void> recordTelemetry(fdn::Provider<AppObservability> observability, QString name,
                                             OnboardingFlow::AnalyticsProperties properties);

    std::shared_ptr<AnalyticsService> m_analyticsService;
    std::mutex m_lock;
    std::optional<QString> m_lastOnboardingPath;
    const fdn::Provider<AppObservability> m_observability;
};

class AppConditionProvider final : public OnboardingFlow::ConditionProvider
{
public:
    // Whether capture from the microphone is allowed now; none counts as not allowed.
    explicit AppConditionProvider(std::function<bool()> microphoneAuthorized = {});

    QCoro::Task<std::optional<QString>> abTestVariant(QString key) override;
    QString country() override;
    QString localeIdentifier() override;
    bool isAuthenticated() override { return false; }
    bool hasInternetConnection() override { return true; }
    bool isMicrophoneAuthorized() override;

private:
    std::function<bool()> m_microphoneAuthorized;
};

} // namespace vorela
