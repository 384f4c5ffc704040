#include "Telemetry/Service/app_health_configuration.h"

#include "Telemetry/testing/fake_feature_flag_values_source.h"
#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(AppHealthConfiguration, DecodingBoundsIntervalsAndIgnoresWrongTypes)
{
    struct Case
    {
        const char* json;
        AppHealthConfiguration expected;
    };
    const Case cases[] = {
        {"{}", {false, 60, false, 600}},
        {R"({"samplerEnabled": 1, "remoteSpansEnabled": "true"})", {false, 60, false, 600}},
        {R"({"samplerEnabled": true, "remoteSpansEnabled": true})", {true, 60, true, 600}},
        {R"({"samplerIntervalSeconds": 0})", {false, 60, false, 600}},
        {R"({"samplerIntervalSeconds": -5})", {false, 60, false, 600}},
        {R"({"samplerIntervalSeconds": 0.5})", {false, 30, false, 600}},
        {R"({"samplerIntervalSeconds": 30})", {false, 30, false, 600}},
        {R"({"samplerIntervalSeconds": 45})", {false, 45, false, 600}},
        {R"({"samplerIntervalSeconds": 600})", {false, 600, false, 600}},
        {R"({"samplerIntervalSeconds": 601})", {false, 600, false, 600}},
        {R"({"samplerIntervalSeconds": true})", {false, 60, false, 600}},
        {R"({"samplerIntervalSeconds": "90"})", {false, 60, false, 600}},
        {R"({"samplerIntervalSeconds": null})", {false, 60, false, 600}},
        {R"({"remoteSpanIntervalSeconds": 100})", {false, 60, false, 300}},
        {R"({"remoteSpanIntervalSeconds": 300})", {false, 60, false, 300}},
        {R"({"remoteSpanIntervalSeconds": 5000})", {false, 60, false, 3600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppHealthConfiguration::decodeFromRemote(object(c.json)), c.expected) << c.json;
}

QCoro::Task<std::optional<AppHealthConfiguration>> nextValue(fdn::AsyncStream<AppHealthConfiguration>& stream)
{
    std::optional<AppHealthConfiguration> value = co_await stream.next();
    co_return value;
}

class ConfigurationSourceTest : public ::testing::Test
{
protected:
    void setRemote(const char* json)
    {
        flags->setRemoteValue(QStringLiteral("macos_app_health_config"), RemoteFeatureDictionary(object(json)));
    }
    std::optional<AppHealthConfiguration> next(fdn::AsyncStream<AppHealthConfiguration>& stream)
    {
        return fdn::testing::runTask(nextValue(stream), clock);
    }

    fdn::FakeClock clock;
    std::shared_ptr<FakeFeatureFlagValuesSource> flags = std::make_shared<FakeFeatureFlagValuesSource>();
    std::shared_ptr<RemoteFeatures> features = std::make_shared<RemoteFeatures>(flags);
};

TEST_F(ConfigurationSourceTest, NoRemoteValueGivesTheDefaultsFirst)
{
    auto source = GrowthBookAppHealthConfigurationSource::create(features, 3600, defaultHealthSleep(clock));
    EXPECT_EQ(source->initialConfiguration(), AppHealthConfiguration{});
    EXPECT_EQ(source->cacheRereadIntervalSeconds(), 3600);
    auto stream = source->configurationUpdates();
    EXPECT_EQ(next(stream), AppHealthConfiguration{});
}

TEST_F(ConfigurationSourceTest, RefreshesCoalesceToTheNewestValue)
{
    auto source = GrowthBookAppHealthConfigurationSource::create(features, 3600, defaultHealthSleep(clock));
    auto stream = source->configurationUpdates();
    EXPECT_EQ(next(stream), AppHealthConfiguration{});

    setRemote(R"({"samplerIntervalSeconds": 45})");
    flags->simulateRefresh();
    setRemote(R"({"samplerIntervalSeconds": 90})");
    flags->simulateRefresh();
    setRemote(R"({"samplerEnabled": true, "samplerIntervalSeconds": 120})");
    flags->simulateRefresh();
    EXPECT_EQ(next(stream), (AppHealthConfiguration{true, 120, false, 600}));
}

TEST_F(ConfigurationSourceTest, RereadsEveryPeriodWithoutARefresh)
{
    auto source = GrowthBookAppHealthConfigurationSource::create(features, 3600, defaultHealthSleep(clock));
    auto stream = source->configurationUpdates();
    EXPECT_EQ(next(stream), AppHealthConfiguration{});
    fdn::testing::runUntilIdle(clock);

    setRemote(R"({"remoteSpansEnabled": true})");
    clock.advance(3599s);
    fdn::testing::runUntilIdle(clock);
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(next(stream), (AppHealthConfiguration{false, 60, true, 600}));
}

TEST_F(ConfigurationSourceTest, EndingTheStreamStopsListenerAndRereadTask)
{
    auto source = GrowthBookAppHealthConfigurationSource::create(features, 3600, defaultHealthSleep(clock));
    {
        auto stream = source->configurationUpdates();
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(clock.sleeperCount(), 1u);
    }
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    const int reads = flags->lookupCount(QStringLiteral("macos_app_health_config"));
    flags->simulateRefresh();
    clock.advance(7200s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(flags->lookupCount(QStringLiteral("macos_app_health_config")), reads);
}

TEST_F(ConfigurationSourceTest, RefreshAfterTheSourceIsGoneFinishesTheStream)
{
    auto source = GrowthBookAppHealthConfigurationSource::create(features, 3600, defaultHealthSleep(clock));
    auto stream = source->configurationUpdates();
    // The re-read task has not started yet, so nothing but `source` holds the source.
    std::weak_ptr<GrowthBookAppHealthConfigurationSource> weak = source;
    source.reset();
    ASSERT_TRUE(weak.expired());

    flags->simulateRefresh();
    EXPECT_EQ(next(stream), AppHealthConfiguration{});
    EXPECT_EQ(next(stream), std::nullopt);
}

} // namespace
