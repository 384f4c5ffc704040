#include "OnboardingFlow/Screens/welcome_step.h"

#include <QStringList>

#include <utility>

namespace OnboardingFlow {

QString rawValue(WelcomeFeature feature)
{
    return feature == WelcomeFeature::dictate ? QStringLiteral("dictate") : QStringLiteral("listen");
}

std::optional<WelcomeFeature> welcomeFeatureFromRawValue(const QString& raw)
{
    if (raw == u"dictate")
        return WelcomeFeature::dictate;
    if (raw == u"listen")
        return WelcomeFeature::listen;
    return std::nullopt;
}

OnboardingWelcomeNodeViewModel::OnboardingWelcomeNodeViewModel(OnboardingAnalyticsContext analytics,
                                                               const QSet<QString>& useCases,
                                                               std::function<void(NodeFinishResult)> onFinish,
                                                               QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
{
    for (const QString& useCase : useCases) {
        if (const auto feature = welcomeFeatureFromRawValue(useCase))
            m_selectedFeatures.insert(*feature);
    }
}

void OnboardingWelcomeNodeViewModel::toggle(WelcomeFeature feature)
{
    const bool inserted = !m_selectedFeatures.contains(feature);
    if (inserted)
        m_selectedFeatures.insert(feature);
    else
        m_selectedFeatures.remove(feature);
    Q_EMIT selectedFeaturesChanged();
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("feature_toggle")},
                       {QStringLiteral("feature"), rawValue(feature)},
                       {QStringLiteral("selected"), inserted ? QStringLiteral("true") : QStringLiteral("false")}});
}

void OnboardingWelcomeNodeViewModel::toggleFeature(const QString& raw)
{
    if (const auto feature = welcomeFeatureFromRawValue(raw))
        toggle(*feature);
}

void OnboardingWelcomeNodeViewModel::continueToNextStep()
{
    if (m_selectedFeatures.isEmpty())
        return;
    QStringList raws;
    for (const WelcomeFeature feature : m_selectedFeatures)
        raws << rawValue(feature);
    raws.sort();
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), raws.join(QLatin1Char(','))}});
    UserPersonalizationModel answers;
    answers.selectedUseCases = QSet<QString>(raws.begin(), raws.end());
    NodeFinishResult result;
    result.updatedPersonalization = answers;
    if (m_onFinish)
        m_onFinish(result);
}

} // namespace OnboardingFlow
