#pragma once
// The welcome screen's choice of uses (listening, dictation): the selection and the answer it
// reports as the user's use cases. Main thread.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/flow_session_state.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace OnboardingFlow {

enum class WelcomeFeature { dictate, listen };

QString rawValue(WelcomeFeature feature);
std::optional<WelcomeFeature> welcomeFeatureFromRawValue(const QString& raw);

class OnboardingWelcomeNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dictateSelected READ dictateSelected NOTIFY selectedFeaturesChanged)
    Q_PROPERTY(bool listenSelected READ listenSelected NOTIFY selectedFeaturesChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectedFeaturesChanged)

public:
    OnboardingWelcomeNodeViewModel(OnboardingAnalyticsContext analytics, const QSet<QString>& useCases,
                                   std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);

    const QSet<WelcomeFeature>& selectedFeatures() const { return m_selectedFeatures; }
    bool dictateSelected() const { return m_selectedFeatures.contains(WelcomeFeature::dictate); }
    bool listenSelected() const { return m_selectedFeatures.contains(WelcomeFeature::listen); }
    bool hasSelection() const { return !m_selectedFeatures.isEmpty(); }

    void toggle(WelcomeFeature feature);
    // From the rows: "dictate" or "listen"; other names do nothing.
    Q_INVOKABLE void toggleFeature(const QString& raw);
    Q_INVOKABLE void continueToNextStep();

Q_SIGNALS:
    void selectedFeaturesChanged();

private:
    QSet<WelcomeFeature> m_selectedFeatures;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
};

} // namespace OnboardingFlow
