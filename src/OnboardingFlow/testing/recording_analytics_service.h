#pragma once
// An analytics sink that keeps every event it is handed, in order.

#include "OnboardingFlow/onboarding_analytics.h"

#include <vector>

namespace OnboardingFlow::testing {

class RecordingAnalyticsService final : public OnboardingAnalyticsService
{
public:
    void track(const OnboardingAnalyticsEvent& event) override { events.push_back(event); }

    // The names in order, for comparing whole sequences.
    QStringList names() const
    {
        QStringList out;
        for (const auto& event : events)
            out.append(event.name);
        return out;
    }

    std::vector<OnboardingAnalyticsEvent> events;
};

} // namespace OnboardingFlow::testing
