#include "Composition/onboarding_registrations.h"

#include "Analytics/analytics_service.h"

#include "OnboardingFlow/no_op_services.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/di_container.h"

#include <QLocale>

namespace vorela {
namespace {

using namespace OnboardingFlow;

class OnboardingAnalyticsAdapter final : public OnboardingAnalyticsService
{
public:
    explicit OnboardingAnalyticsAdapter(std::shared_ptr<AnalyticsService> analytics) : m_analytics(std::move(analytics))
    {
    }
    void track(const OnboardingAnalyticsEvent& event) override
    {
        AnalyticsProperties properties;
        for (auto it = event.properties.begin(); it != event.properties.end(); ++it)
            properties.emplace(it.key(), AnalyticsValue(it.value()));
        m_analytics->logRawEvent(event.name, properties);
    }

private:
    std::shared_ptr<AnalyticsService> m_analytics;
};

class ApplicationConditions final : public ConditionProvider
{
public:
    QCoro::Task<std::optional<QString>> abTestVariant(QString key) override
    {
        Q_UNUSED(key);
        co_return std::nullopt;
    }
    QString country() override { return QLocale::territoryToCode(QLocale::system().territory()); }
    QString localeIdentifier() override { return QLocale::system().name(); }
    bool isAuthenticated() override
    {
        const auto interactor = AuthenticationModule::DIContainer::currentUserInteractor();
        const AuthenticationModule::UserPtr user = interactor ? interactor->currentUser() : nullptr;
        return user && !user->isAnonymous();
    }
    // Nothing in the flow waits on the network yet: reachable unless told otherwise.
    bool hasInternetConnection() override { return true; }
    bool isMicrophoneAuthorized() override { return false; }
};

} // namespace

OnboardingFlowConfiguration::Services makeOnboardingServices(fdn::ServiceContainer& services)
{
    OnboardingFlowConfiguration::Services flow;
    // The real reading adapter is the shell's; until then the practice speaks nothing.
    flow.readingService = std::make_shared<NoOpReadingService>();
    flow.analyticsService = std::make_shared<OnboardingAnalyticsAdapter>(services.resolve(analyticsServiceKey));
    flow.conditionProvider = std::make_shared<ApplicationConditions>();
    flow.voiceService = std::make_shared<NoOpVoiceService>();
    flow.voicePreviewService = std::make_shared<NoOpVoicePreviewService>();
    flow.progressPersistence = services.resolve(onboardingProgressPersistenceKey);
    return flow;
}

} // namespace vorela
