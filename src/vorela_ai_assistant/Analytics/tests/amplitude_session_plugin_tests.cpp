#include "Analytics/amplitude_session_plugin.h"

#include "Foundation/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Platform::SegmentEvent;
using Platform::SegmentEventType;
using vorela::AmplitudeSessionPlugin;

namespace {

const QJsonObject kAmplitudeSettings{
    {"integrations",
     QJsonObject{{"Segment.io", QJsonObject()},
                 {"Actions Amplitude", QJsonObject{{"versionSettings", QJsonObject()}}}}}};

SegmentEvent event(SegmentEventType type = SegmentEventType::track,
                   QJsonValue integrations = QJsonValue(QJsonValue::Undefined))
{
    SegmentEvent e;
    e.type = type;
    e.event = QStringLiteral("App Opened");
    e.integrations = std::move(integrations);
    return e;
}

qint64 sessionIdOf(const SegmentEvent& e)
{
    return qint64(e.integrations.toObject()
                      .value(QStringLiteral("Actions Amplitude"))
                      .toObject()
                      .value(QStringLiteral("session_id"))
                      .toDouble());
}

class AmplitudeSessionPluginTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock{QDateTime::fromMSecsSinceEpoch(1700000000750, Qt::UTC)};
    AmplitudeSessionPlugin plugin{clock};
};

TEST_F(AmplitudeSessionPluginTest, WithoutTheDestinationInTheSettingsEventsPassUntouched)
{
    EXPECT_EQ(plugin.key(), QStringLiteral("Actions Amplitude"));
    EXPECT_EQ(plugin.type(), Platform::SegmentPluginType::enrichment);
    plugin.update(QJsonObject{{"integrations", QJsonObject{{"Segment.io", QJsonObject()}}}});
    const auto out = plugin.execute(event());
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->integrations.isUndefined());
    EXPECT_EQ(plugin.sessionID(), std::nullopt);
    EXPECT_EQ(plugin.execute(std::nullopt), std::nullopt);
}

TEST_F(AmplitudeSessionPluginTest, OnlyAnIntegrationsObjectNamingTheDestinationSwitchesItOn)
{
    const std::vector<std::pair<QJsonObject, bool>> cases{
        {QJsonObject(), false},
        {QJsonObject{{"integrations", "Actions Amplitude"}}, false},
        {QJsonObject{{"integrations", QJsonArray{"Actions Amplitude"}}}, false},
        {QJsonObject{{"Actions Amplitude", QJsonObject()}}, false},
        {QJsonObject{{"integrations", QJsonObject{{"actions amplitude", QJsonObject()}}}}, false},
        {kAmplitudeSettings, true},
        {QJsonObject{{"integrations", QJsonObject{{"Actions Amplitude", false}}}}, true},
    };
    for (const auto& [settings, active] : cases) {
        plugin.update(settings);
        EXPECT_EQ(plugin.isActive(), active) << QJsonDocument(settings).toJson().toStdString();
    }
    // Switched off again by later settings.
    plugin.update(QJsonObject());
    EXPECT_TRUE(plugin.execute(event())->integrations.isUndefined());
}

TEST_F(AmplitudeSessionPluginTest, EveryKindOfMessageGetsTheSessionInWholeSecondsAsMilliseconds)
{
    plugin.update(kAmplitudeSettings);
    for (const auto type : {SegmentEventType::track, SegmentEventType::identify, SegmentEventType::screen,
                            SegmentEventType::alias, SegmentEventType::group}) {
        const auto out = plugin.execute(event(type));
        ASSERT_TRUE(out);
        EXPECT_EQ(sessionIdOf(*out), 1700000000000) << int(type);
    }
    // The session does not time out.
    clock.advance(std::chrono::hours(5));
    EXPECT_EQ(sessionIdOf(*plugin.execute(event())), 1700000000000);
}

TEST_F(AmplitudeSessionPluginTest, OtherDestinationsStayAndAnOldSessionEntryIsReplaced)
{
    plugin.update(kAmplitudeSettings);
    const QJsonObject existing{{"Mixpanel", false},
                               {"Actions Amplitude", QJsonObject{{"session_id", 5}, {"extra", 1}}}};
    const auto out = plugin.execute(event(SegmentEventType::track, existing));
    const QJsonObject integrations = out->integrations.toObject();
    EXPECT_EQ(integrations.value(QStringLiteral("Mixpanel")), QJsonValue(false));
    EXPECT_EQ(integrations.value(QStringLiteral("Actions Amplitude")).toObject(),
              (QJsonObject{{"session_id", qint64(1700000000000)}}));

    // Integrations that are not an object are replaced by a fresh map.
    const auto fromText = plugin.execute(event(SegmentEventType::track, QJsonValue(QStringLiteral("all"))));
    EXPECT_EQ(fromText->integrations.toObject().keys(), QStringList{"Actions Amplitude"});
}

TEST_F(AmplitudeSessionPluginTest, ANewSessionStartsWhenAsked)
{
    plugin.update(kAmplitudeSettings);
    plugin.execute(event());
    clock.advance(90s);
    plugin.startNewSession();
    EXPECT_EQ(sessionIdOf(*plugin.execute(event())), 1700000090000);
}

} // namespace
