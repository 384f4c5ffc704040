#pragma once

// Onboarding's events go to product analytics tagged with the flow, the user's path becomes a
// user property when it changes, and the events that matter for operations are recorded as
// telemetry too. The route conditions the flow graph compares with. track() from any thread.

#include "Analytics/analytics_service.h"

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/phantom_node_evaluator.h"

#include "Foundation/container.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorela {

class AppOnboardingAnalyticsService final : public OnboardingFlow::OnboardingAnalyticsService
{
public:
    // "appObservability" is resolved from `services` for each telemetry event.
    AppOnboardingAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService, fdn::ServiceContainer& services);

    void track(const OnboardingFlow::OnboardingAnalyticsEvent& event) override;

private:
    static QCoro::Task<void> recordTelemetry(fdn::ServiceContainer& services, QString name,
                                             OnboardingFlow::AnalyticsProperties properties);

    std::shared_ptr<AnalyticsService> m_analyticsService;
    std::mutex m_lock;
    std::optional<QString> m_lastOnboardingPath;
    fdn::ServiceContainer& m_services;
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
