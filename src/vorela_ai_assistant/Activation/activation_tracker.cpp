#include "Activation/activation_tracker.h"

#include "Analytics/analytics_session_values.h"

#include "Foundation/actor.h"
#include "Foundation/json.h"

namespace vorela {

namespace {

const TelemetryAttributeKey kOutcome("activation.outcome");
const TelemetryAttributeKey kDefinition("activation.definition");

void writeStatus(fdn::UserDefaults& defaults, ActivationStatus status)
{
    defaults.set(activation_defaults::statusKey, fdn::rawValue(status));
}

} // namespace

std::optional<ActivationStatus> readActivationStatus(const fdn::UserDefaults& defaults)
{
    const std::optional<QJsonValue> stored = defaults.object(activation_defaults::statusKey);
    if (!stored || !stored->isString())
        return std::nullopt;
    return fdn::fromRawValue<ActivationStatus>(stored->toString());
}

bool FirstDictationActivationRule::qualifies(const ActivationSignal& signal, bool onboardingCompleted) const
{
    const auto& dictation = std::get<activation_signal::DictationCompleted>(signal);
    return onboardingCompleted && !dictation.isOnboardingDemo && dictation.wordCount > 0;
}

const ObservabilityEventSpec AppActivationObservability::completedEvent{
    TelemetryEventName("app.activation.completed"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
    TelemetryPrivacyClass::none, TelemetryCardinality::low};

AppActivationObservability::AppActivationObservability(std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

void AppActivationObservability::activationCompleted(const std::optional<QString>& definition)
{
    TelemetryAttributes attributes;
    if (definition) {
        attributes[kOutcome] = TelemetryValue("activated");
        attributes[kDefinition] = TelemetryValue(*definition);
    } else {
        attributes[kOutcome] = TelemetryValue("grandfathered");
    }
    m_observability->makeScope(TelemetryFeatureArea::app).emit(completedEvent, attributes);
}

ActivationTracker::ActivationTracker(fdn::UserDefaults& defaults, std::shared_ptr<const ActivationRule> rule,
                                     std::shared_ptr<AnalyticsService> analytics,
                                     std::shared_ptr<ActivationObservability> observability,
                                     std::function<bool()> onboardingCompleted, std::function<QDateTime()> now,
                                     fdn::Logger logger)
    : m_defaults(defaults)
    , m_rule(std::move(rule))
    , m_analytics(std::move(analytics))
    , m_observability(std::move(observability))
    , m_onboardingCompleted(std::move(onboardingCompleted))
    , m_now(std::move(now))
    , m_logger(std::move(logger))
{
}

void ActivationTracker::recordLaunchDecision(bool onboardingAlreadyCompleted, bool rearmRequested)
{
    fdn::MainActor::assertIsolated();
    if (rearmRequested) {
        m_logger.info("Activation re-armed via launch argument.");
        writeStatus(m_defaults, ActivationStatus::pending);
        m_defaults.remove(activation_defaults::activatedAtKey);
        m_defaults.remove(activation_defaults::definitionKey);
        return;
    }
    if (readActivationStatus(m_defaults))
        return;
    if (onboardingAlreadyCompleted) {
        writeStatus(m_defaults, ActivationStatus::grandfathered);
        m_logger.info("Activation grandfathered: onboarding was already complete at first launch.");
        m_observability->activationCompleted(std::nullopt);
        return;
    }
    writeStatus(m_defaults, ActivationStatus::pending);
    m_logger.info("Activation pending: waiting for the first qualifying signal.");
}

void ActivationTracker::record(const ActivationSignal& signal)
{
    fdn::MainActor::assertIsolated();
    const std::optional<ActivationStatus> status = readActivationStatus(m_defaults);
    if (status == ActivationStatus::activated || status == ActivationStatus::grandfathered)
        return;
    if (!m_rule->qualifies(signal, m_onboardingCompleted()))
        return;

    const QString definition = m_rule->definition();
    writeStatus(m_defaults, ActivationStatus::activated);
    m_defaults.set(activation_defaults::activatedAtKey, fdn::JsonEncoder().encodeDate(m_now()));
    m_defaults.set(activation_defaults::definitionKey, definition);

    const auto& dictation = std::get<activation_signal::DictationCompleted>(signal);
    const AnalyticsProperties properties{
        {QStringLiteral("activation_definition"), AnalyticsValue(definition)},
        {QStringLiteral("trigger_event"), AnalyticsValue(QStringLiteral("Text Inserted"))},
        {QStringLiteral("dictation_session_id"), AnalyticsValue(dictation.sessionId)},
        {QStringLiteral("capture_mode"), AnalyticsValue(dictation.captureMode)},
        {QStringLiteral("words_inserted"), AnalyticsValue(QString::number(dictation.wordCount))},
    };
    m_analytics->logRawEvent(analyticsEventName(QStringLiteral("activation")), properties);

    m_logger.info(QString(QStringLiteral("Activation reached. definition=") + definition));
    m_observability->activationCompleted(definition);
}

} // namespace vorela
