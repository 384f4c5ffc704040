// What reaches the analytics backend from the dictation pages: the event as it was named, its
// properties as text, and the dictation tab's settings reset after the module's own reset event.
#include "Dictation/Adapters/app_dictation_analytics_service.h"

#include "Analytics/testing/analytics_service_recording_backend.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

using DictationFlow::DictationAnalyticEvent;
using DictationFlow::DictationAnalyticsEvent;

struct Sent
{
    QString name;
    std::map<QString, QString> properties;
    bool operator==(const Sent&) const = default;
};

// The events the backend got, without the device properties every event carries.
std::vector<Sent> sentEvents(const AnalyticsService& service, const testing::RecordingAnalyticsBackend& backend)
{
    const std::map<QString, QString> common = service.cachedDeviceProperties();
    std::vector<Sent> sent;
    for (const auto& event : backend.events) {
        Sent one{event.name, {}};
        for (const auto& [key, value] : event.properties) {
            if (common.count(key))
                continue;
            const QString* text = std::get_if<QString>(&value.storage());
            one.properties[key] = text ? *text : QStringLiteral("<not text>");
        }
        sent.push_back(std::move(one));
    }
    return sent;
}

TEST(AppDictationAnalyticsService, ForwardsEachEventWithTextPropertiesAndAddsTheDictationTabReset)
{
    const QString resetName = DictationFlow::eventName(DictationAnalyticEvent::dictation_settings_reset_to_default);
    struct Case
    {
        const char* name;
        DictationAnalyticsEvent event;
        std::vector<Sent> expected;
    };
    const std::vector<Case> cases{
        {"no properties", {QStringLiteral("Dictionary Page Opened"), {}}, {{"Dictionary Page Opened", {}}}},
        {"properties kept as text",
         {QStringLiteral("Dictionary Word Added"),
          {{QStringLiteral("source_word"), QStringLiteral("Vorela")}, {QStringLiteral("is_replacement"), "false"}}},
         {{"Dictionary Word Added", {{"source_word", "Vorela"}, {"is_replacement", "false"}}}}},
        {"settings reset",
         {resetName, {{QStringLiteral("page"), QStringLiteral("settings")}}},
         {{resetName, {{"page", "settings"}}}, {"Settings Reset", {{"tab_name", "dictation"}}}}},
        {"a name that only resembles the reset", {resetName.toLower(), {}}, {{resetName.toLower(), {}}}},
    };
    for (const Case& c : cases) {
        auto analytics = std::make_shared<AnalyticsService>();
        auto backend = std::make_shared<testing::RecordingAnalyticsBackend>();
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("VENDOR"));
        AppDictationAnalyticsService(analytics).track(c.event);
        EXPECT_EQ(sentEvents(*analytics, *backend), c.expected) << c.name;
    }
}

} // namespace
} // namespace vorela
