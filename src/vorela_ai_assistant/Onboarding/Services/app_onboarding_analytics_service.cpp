#include "Onboarding/Services/app_onboarding_analytics_service.h"

#include "Telemetry/Service/observability.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QLocale>

#include <array>

namespace vorela {
namespace {

using FlowProperties = OnboardingFlow::AnalyticsProperties;

// "onboarding_started" → "Onboarding Started", as the module sends its events.
QString displayForm(const QString& raw)
{
    QStringList words = raw.split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

struct TelemetryPlan
{
    QString name;
    TelemetrySeverity severity = TelemetrySeverity::info;
    TelemetryCardinality cardinality = TelemetryCardinality::medium;
    TelemetryAttributes attributes;
};

TelemetryAttributes prefixed(const FlowProperties& properties)
{
    TelemetryAttributes attributes;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        attributes.emplace(TelemetryAttributeKey(QStringLiteral("onboarding.") + it.key()), TelemetryValue(it.value()));
    return attributes;
}

TelemetryAttributes texts(std::initializer_list<std::pair<QString, QString>> values)
{
    TelemetryAttributes attributes;
    for (const auto& [key, value] : values)
        attributes.emplace(TelemetryAttributeKey(key), TelemetryValue(value));
    return attributes;
}

TelemetryPlan permissionResult(const QString& permission, bool granted)
{
    const QString status = granted ? QStringLiteral("granted") : QStringLiteral("denied");
    return {granted ? QStringLiteral("onboarding.permission.granted") : QStringLiteral("onboarding.permission.denied"),
            granted ? TelemetrySeverity::info : TelemetrySeverity::warning, TelemetryCardinality::medium,
            texts({{QStringLiteral("onboarding.permission_type"), permission},
                   {QStringLiteral("onboarding.permission_status"), status}})};
}

std::optional<TelemetryPlan> planFor(const QString& name, const FlowProperties& properties)
{
    struct Lifecycle
    {
        const char* raw;
        const char* telemetry;
        TelemetrySeverity severity;
        TelemetryCardinality cardinality;
    };
    static const std::array<Lifecycle, 5> lifecycle{{
        {"onboarding_started", "onboarding.started", TelemetrySeverity::info, TelemetryCardinality::low},
        {"onboarding_screen_viewed", "onboarding.step.viewed", TelemetrySeverity::info, TelemetryCardinality::medium},
        {"onboarding_step_completed", "onboarding.step.completed", TelemetrySeverity::info,
         TelemetryCardinality::medium},
        {"onboarding_completed", "onboarding.completed", TelemetrySeverity::info, TelemetryCardinality::low},
        {"onboarding_ended", "onboarding.abandoned", TelemetrySeverity::warning, TelemetryCardinality::low},
    }};
    for (const Lifecycle& row : lifecycle) {
        if (name == displayForm(QLatin1String(row.raw)))
            return TelemetryPlan{QLatin1String(row.telemetry), row.severity, row.cardinality, prefixed(properties)};
    }
    static const std::array<const char*, 4> permissions{"accessibility", "microphone", "speech_recognition",
                                                        "screen_recording"};
    for (const char* permission : permissions) {
        const QString type = QLatin1String(permission);
        if (name == displayForm(QStringLiteral("allow_%1_access_clicked").arg(type))) {
            return TelemetryPlan{QStringLiteral("permission.prompt.shown"), TelemetrySeverity::info,
                                 TelemetryCardinality::medium,
                                 texts({{QStringLiteral("permission.type"), type},
                                        {QStringLiteral("onboarding.source"), QStringLiteral("onboarding_button")}})};
        }
        if (name != displayForm(QStringLiteral("allow_%1_access_result").arg(type)))
            continue;
        if (type == QLatin1String("screen_recording"))
            return permissionResult(type, properties.value(QStringLiteral("granted")) == QLatin1String("true"));
        const QString status = properties.value(QStringLiteral("permission_status"));
        if (status != QLatin1String("granted") && status != QLatin1String("denied"))
            return std::nullopt;
        return permissionResult(type, status == QLatin1String("granted"));
    }
    static const std::array<const char*, 5> phases{"started", "succeeded", "relaunch_offered", "relaunch_clicked",
                                                   "failed_after_relaunch"};
    for (const char* phase : phases) {
        if (name != displayForm(QStringLiteral("accessibility_verification_") + QLatin1String(phase)))
            continue;
        TelemetryAttributes attributes = texts({{QStringLiteral("permission.type"), QStringLiteral("accessibility")},
                                                {QStringLiteral("verification.phase"), QLatin1String(phase)}});
        for (const char* key :
             {"attempts", "after_relaunch", "recovered_after_offer", "bundle_location", "ax_read_ok"}) {
            const QString property = QLatin1String(key);
            attributes.emplace(TelemetryAttributeKey(QStringLiteral("verification.") + property),
                               TelemetryValue(properties.value(property, QStringLiteral("undefined"))));
        }
        return TelemetryPlan{QStringLiteral("onboarding.permission.verification"), TelemetrySeverity::info,
                             TelemetryCardinality::medium, std::move(attributes)};
    }
    return std::nullopt;
}

} // namespace

AppOnboardingAnalyticsService::AppOnboardingAnalyticsService(std::shared_ptr<AnalyticsService> analyticsService,
                                                             fdn::Provider<AppObservability> observability)
    : m_analyticsService(std::move(analyticsService))
    , m_observability(std::move(observability))
{
}

void AppOnboardingAnalyticsService::track(const OnboardingFlow::OnboardingAnalyticsEvent& event)
{
    FlowProperties sent = event.properties;
    sent.insert(QStringLiteral("onboarding_flow"), QStringLiteral("mac-onboarding"));
    vorela::AnalyticsProperties values;
    for (auto it = sent.begin(); it != sent.end(); ++it)
        values.emplace(it.key(), AnalyticsValue(it.value()));
    m_analyticsService->logRawEvent(event.name, values);

    if (const auto path = event.properties.find(QStringLiteral("onboarding_path")); path != event.properties.end()) {
        bool changed = false;
        {
            const std::lock_guard guard(m_lock);
            if (m_lastOnboardingPath != path.value()) {
                m_lastOnboardingPath = path.value();
                changed = true;
            }
        }
        if (changed)
            m_analyticsService->updateUserProperties(AnalyticsUserProperty::custom(QStringLiteral("onboarding_path")),
                                                     path.value());
    }

    // The adapter may be gone when the task runs: it keeps a copy of the provider.
    fdn::spawn(fdn::mainExecutor(),
               [observability = m_observability, name = event.name, properties = event.properties]() {
        return recordTelemetry(observability, name, properties);
    });
}

QCoro::Task<void> AppOnboardingAnalyticsService::recordTelemetry(fdn::Provider<AppObservability> observability,
                                                                 QString name, FlowProperties properties)
{
    const std::optional<TelemetryPlan> plan = planFor(name, properties);
    if (!plan)
        co_return;
    const ObservabilityScope scope = observability()->makeScope(TelemetryFeatureArea::onboarding);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(plan->name), plan->severity, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, plan->cardinality},
               plan->attributes);
}

AppConditionProvider::AppConditionProvider(std::function<bool()> microphoneAuthorized)
    : m_microphoneAuthorized(std::move(microphoneAuthorized))
{
}

QCoro::Task<std::optional<QString>> AppConditionProvider::abTestVariant(QString key)
{
    Q_UNUSED(key);
    co_return std::nullopt;
}

QString AppConditionProvider::country()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory)
        return QStringLiteral("US");
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.isEmpty() ? QStringLiteral("US") : code;
}

QString AppConditionProvider::localeIdentifier()
{
    return QLocale().name();
}

bool AppConditionProvider::isMicrophoneAuthorized()
{
    return m_microphoneAuthorized && m_microphoneAuthorized();
}

} // namespace vorela
