#pragma once
// The onboarding's analytics vocabulary, the shared holder of the user's path and the per-screen
// context that adds the screen's base properties to every event.

#include "Foundation/raw_value.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace OnboardingFlow {

enum class OnboardingAnalyticEvent {
    onboarding_started,
    onboarding_ended,
    onboarding_completed,
    onboarding_screen_viewed,
    onboarding_screen_result,
    onboarding_screen_error,
    onboarding_screen_exited,
    onboarding_step_completed,
    onboarding_button_clicked,
    onboarding_back_navigation,
    onboarding_checkpoint_restored,
    onboarding_checkpoint_stale,
    onboarding_graph_load_failed,
    onboarding_next_node_failed,
    allow_accessibility_shown,
    allow_microphone_shown,
    allow_speech_recognition_shown,
    allow_screen_recording_shown,
    allow_accessibility_access_clicked,
    allow_microphone_access_clicked,
    allow_speech_recognition_access_clicked,
    allow_screen_recording_access_clicked,
    allow_accessibility_access_result,
    allow_microphone_access_result,
    allow_speech_recognition_access_result,
    allow_screen_recording_access_result,
    accessibility_verification_started,
    accessibility_verification_succeeded,
    accessibility_verification_relaunch_offered,
    accessibility_verification_relaunch_clicked,
    accessibility_verification_failed_after_relaunch,
    voice_sample_played,
};
constexpr std::array<std::string_view, 32> fdnRawValues(const OnboardingAnalyticEvent*)
{
    return {"onboarding_started",
            "onboarding_ended",
            "onboarding_completed",
            "onboarding_screen_viewed",
            "onboarding_screen_result",
            "onboarding_screen_error",
            "onboarding_screen_exited",
            "onboarding_step_completed",
            "onboarding_button_clicked",
            "onboarding_back_navigation",
            "onboarding_checkpoint_restored",
            "onboarding_checkpoint_stale",
            "onboarding_graph_load_failed",
            "onboarding_next_node_failed",
            "allow_accessibility_shown",
            "allow_microphone_shown",
            "allow_speech_recognition_shown",
            "allow_screen_recording_shown",
            "allow_accessibility_access_clicked",
            "allow_microphone_access_clicked",
            "allow_speech_recognition_access_clicked",
            "allow_screen_recording_access_clicked",
            "allow_accessibility_access_result",
            "allow_microphone_access_result",
            "allow_speech_recognition_access_result",
            "allow_screen_recording_access_result",
            "accessibility_verification_started",
            "accessibility_verification_succeeded",
            "accessibility_verification_relaunch_offered",
            "accessibility_verification_relaunch_clicked",
            "accessibility_verification_failed_after_relaunch",
            "voice_sample_played"};
}

// The name events are sent under: blanks for underscores, each word capitalised, the rest lower
// case ("Onboarding Button Clicked").
QString readableName(OnboardingAnalyticEvent event);
QString readableEventName(QStringView rawName);

using AnalyticsProperties = QHash<QString, QString>;

struct OnboardingAnalyticsEvent
{
    QString name;
    AnalyticsProperties properties;

    friend bool operator==(const OnboardingAnalyticsEvent&, const OnboardingAnalyticsEvent&) = default;
};

// The host's analytics. Returns at once; only delivery is attempted.
class OnboardingAnalyticsService
{
public:
    virtual ~OnboardingAnalyticsService() = default;
    virtual void track(const OnboardingAnalyticsEvent& event) = 0;
};

// The user's path, written by the coordinator on the main thread and read from any thread.
class OnboardingPathBox
{
public:
    std::optional<QString> path() const
    {
        std::lock_guard guard(lock);
        return m_path;
    }
    void setPath(std::optional<QString> path)
    {
        std::lock_guard guard(lock);
        m_path = std::move(path);
    }

    mutable std::mutex lock;

private:
    std::optional<QString> m_path;
};

using PathProvider = std::function<std::optional<QString>()>;

// One screen's analytics: "screen_type", "node_id", "screen_id", "screen_name" and
// "onboarding_path" under the caller's own properties. Callable from any thread.
struct OnboardingAnalyticsContext
{
    std::shared_ptr<OnboardingAnalyticsService> service;
    QString nodeId;
    QString screenType;
    PathProvider pathProvider;

    void track(const QString& eventName, const AnalyticsProperties& properties = {}) const;
    void track(OnboardingAnalyticEvent event, const AnalyticsProperties& properties = {}) const
    {
        track(readableName(event), properties);
    }
};

} // namespace OnboardingFlow
