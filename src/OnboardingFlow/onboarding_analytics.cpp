#include "OnboardingFlow/onboarding_analytics.h"

#include "OnboardingFlow/flow_graph.h"

namespace OnboardingFlow {

QString readableEventName(QStringView rawName)
{
    QString name;
    name.reserve(rawName.size());
    bool wordStart = true;
    for (const QChar c : rawName) {
        if (c == QLatin1Char('_')) {
            name += QLatin1Char(' ');
            wordStart = true;
            continue;
        }
        if (c == QLatin1Char(' ')) {
            name += c;
            wordStart = true;
            continue;
        }
        name += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return name;
}

QString readableName(OnboardingAnalyticEvent event)
{
    return readableEventName(fdn::rawValue(event));
}

void OnboardingAnalyticsContext::track(const QString& eventName, const AnalyticsProperties& properties) const
{
    if (!service)
        return;
    AnalyticsProperties all{
        {QStringLiteral("screen_type"), screenType},
        {QStringLiteral("node_id"), nodeId},
        {QStringLiteral("screen_id"), nodeId},
    };
    if (const auto type = fdn::fromRawValue<ScreenNodeType>(screenType)) {
        if (const auto name = analyticsScreenName(*type))
            all.insert(QStringLiteral("screen_name"), *name);
    }
    if (pathProvider) {
        if (const auto path = pathProvider())
            all.insert(QStringLiteral("onboarding_path"), *path);
    }
    for (auto it = properties.begin(); it != properties.end(); ++it)
        all.insert(it.key(), it.value());
    service->track({eventName, std::move(all)});
}

} // namespace OnboardingFlow
