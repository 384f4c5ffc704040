#include "Education/education_analytics.h"

#include "Analytics/analytics_service.h"

namespace vorela {

QString educationEventName(const QString& rawValue)
{
    QStringList words = rawValue.split(u'_', Qt::SkipEmptyParts);
    for (QString& word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

AppEducationAnalyticsTracker::AppEducationAnalyticsTracker(std::shared_ptr<AnalyticsService> analytics)
    : m_analytics(std::move(analytics))
{
}

void AppEducationAnalyticsTracker::track(const char* rawValue, const std::map<QString, QString>& properties)
{
    AnalyticsProperties values;
    for (const auto& [key, value] : properties)
        values.emplace(key, AnalyticsValue(value));
    m_analytics->logRawEvent(educationEventName(QString::fromLatin1(rawValue)), values);
}

void AppEducationAnalyticsTracker::trackStep(const char* rawValue, const char* key, EducationStep step)
{
    track(rawValue, {{QString::fromLatin1(key), educationStepAnalyticsName(step).value_or(QString())}});
}

void AppEducationAnalyticsTracker::trackStarted(EducationStep startStep)
{
    trackStep("post_onboarding_started", "start_step", startStep);
}

void AppEducationAnalyticsTracker::trackTooltipShown(EducationStep step)
{
    trackStep("post_onboarding_tooltip_shown", "step", step);
}

void AppEducationAnalyticsTracker::trackClosePressed(EducationStep step)
{
    trackStep("post_onboarding_close_pressed", "step", step);
}

void AppEducationAnalyticsTracker::trackHotkeyPressed()
{
    track("post_onboarding_hotkey_pressed");
}

void AppEducationAnalyticsTracker::trackDictationFinished()
{
    track("post_onboarding_dictation_finished");
}

void AppEducationAnalyticsTracker::trackCompleted()
{
    track("post_onboarding_completed");
}

void AppEducationAnalyticsTracker::trackCancelled(EducationStep lastStep)
{
    trackStep("post_onboarding_cancelled", "last_step", lastStep);
}

} // namespace vorela
