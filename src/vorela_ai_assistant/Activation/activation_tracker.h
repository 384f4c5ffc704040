#pragma once

// Records, once per installation, the moment a user first gets real value out of the program:
// the first dictation inserted into another application after onboarding. At launch the
// installation is either still waiting for that moment ("pending") or predates the measurement
// ("grandfathered"); the milestone goes to product analytics and telemetry exactly once. What
// the tracker knows lives in user defaults.

#include "Analytics/analytics_service.h"

#include "Foundation/log.h"
#include "Foundation/raw_value.h"
#include "Foundation/user_defaults.h"
#include "Telemetry/Service/observability.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace vorela {

enum class ActivationStatus { pending, activated, grandfathered };
constexpr std::array<std::string_view, 3> fdnRawValues(const ActivationStatus*)
{
    return {"pending", "activated", "grandfathered"};
}

namespace activation_defaults {
inline const QString statusKey = QStringLiteral("com.vorela.activation.status");
inline const QString activatedAtKey = QStringLiteral("com.vorela.activation.activatedAt");
inline const QString definitionKey = QStringLiteral("com.vorela.activation.definition");
} // namespace activation_defaults

// The stored decision; none when missing or any other text.
std::optional<ActivationStatus> readActivationStatus(const fdn::UserDefaults& defaults);

namespace activation_signal {
struct DictationCompleted
{
    qint64 wordCount = 0;
    bool isOnboardingDemo = false;
    QString sessionId;
    QString captureMode; // "hands_free" or "hold_to_dictate"
    friend bool operator==(const DictationCompleted&, const DictationCompleted&) = default;
};
} // namespace activation_signal

using ActivationSignal = std::variant<activation_signal::DictationCompleted>;

// What counts as activation.
class ActivationRule
{
public:
    virtual ~ActivationRule() = default;
    // Names the rule; stored and reported on activation.
    virtual QString definition() const = 0;
    virtual bool qualifies(const ActivationSignal& signal, bool onboardingCompleted) const = 0;
};

// A real dictation (not the onboarding demo) that inserted words once onboarding is done.
class FirstDictationActivationRule final : public ActivationRule
{
public:
    explicit FirstDictationActivationRule(QString definition = QStringLiteral("first_dictation"))
        : m_definition(std::move(definition))
    {
    }
    QString definition() const override { return m_definition; }
    bool qualifies(const ActivationSignal& signal, bool onboardingCompleted) const override;

private:
    QString m_definition;
};

class ActivationObservability
{
public:
    virtual ~ActivationObservability() = default;
    // No definition for a grandfathered installation.
    virtual void activationCompleted(const std::optional<QString>& definition) = 0;
};

// Records "app.activation.completed" through a scope of the application's telemetry.
class AppActivationObservability final : public ActivationObservability
{
public:
    static const ObservabilityEventSpec completedEvent;

    explicit AppActivationObservability(std::shared_ptr<AppObservability> observability);
    void activationCompleted(const std::optional<QString>& definition) override;

private:
    std::shared_ptr<AppObservability> m_observability;
};

// What consumers hold.
class ActivationTracking
{
public:
    virtual ~ActivationTracking() = default;
    virtual void record(const ActivationSignal& signal) = 0;
};

// Main thread only; holds no lock, its only state is in `defaults`.
class ActivationTracker final : public ActivationTracking
{
public:
    ActivationTracker(fdn::UserDefaults& defaults, std::shared_ptr<const ActivationRule> rule,
                      std::shared_ptr<AnalyticsService> analytics,
                      std::shared_ptr<ActivationObservability> observability, std::function<bool()> onboardingCompleted,
                      std::function<QDateTime()> now,
                      fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Activation")));

    // Once per launch, before any signal. A re-arm starts the measurement over whatever is stored.
    void recordLaunchDecision(bool onboardingAlreadyCompleted, bool rearmRequested);
    void record(const ActivationSignal& signal) override;

private:
    fdn::UserDefaults& m_defaults;
    const std::shared_ptr<const ActivationRule> m_rule;
    const std::shared_ptr<AnalyticsService> m_analytics;
    const std::shared_ptr<ActivationObservability> m_observability;
    const std::function<bool()> m_onboardingCompleted;
    const std::function<QDateTime()> m_now;
    const fdn::Logger m_logger;
};

} // namespace vorela
