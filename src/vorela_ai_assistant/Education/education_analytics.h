#pragma once

// The guided first dictation's product analytics: one event per call, named from its raw value
// ("post_onboarding_started" is sent as "Post Onboarding Started"), with text properties.

#include "Education/education_steps.h"

#include <map>
#include <memory>

namespace vorela {

class AnalyticsService;

// Main thread.
class EducationAnalyticsTracking
{
public:
    virtual ~EducationAnalyticsTracking() = default;
    virtual void trackStarted(EducationStep startStep) = 0;
    virtual void trackTooltipShown(EducationStep step) = 0;
    virtual void trackClosePressed(EducationStep step) = 0;
    virtual void trackHotkeyPressed() = 0;
    virtual void trackDictationFinished() = 0;
    virtual void trackCompleted() = 0;
    virtual void trackCancelled(EducationStep lastStep) = 0;
};

// "post_onboarding_tooltip_shown" → "Post Onboarding Tooltip Shown".
QString educationEventName(const QString& rawValue);

class AppEducationAnalyticsTracker final : public EducationAnalyticsTracking
{
public:
    explicit AppEducationAnalyticsTracker(std::shared_ptr<AnalyticsService> analytics);

    void trackStarted(EducationStep startStep) override;
    void trackTooltipShown(EducationStep step) override;
    void trackClosePressed(EducationStep step) override;
    void trackHotkeyPressed() override;
    void trackDictationFinished() override;
    void trackCompleted() override;
    void trackCancelled(EducationStep lastStep) override;

private:
    void track(const char* rawValue, const std::map<QString, QString>& properties = {});
    void trackStep(const char* rawValue, const char* key, EducationStep step);

    std::shared_ptr<AnalyticsService> m_analytics;
};

} // namespace vorela
