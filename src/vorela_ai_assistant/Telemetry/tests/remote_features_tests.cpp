#include "Telemetry/remote_features.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(RemoteFeaturesTest, CatalogueKeysDefaultsAndStickiness)
{
    EXPECT_EQ(RemoteFeatures::backendVADUIEventsEnabled.key, QStringLiteral("macos_backend_vad_ui_events_enabled"));
    EXPECT_TRUE(RemoteFeatures::backendVADUIEventsEnabled.defaultValue);
    EXPECT_EQ(RemoteFeatures::dictationCaptureV2WindowSeconds.defaultValue, 60);
    EXPECT_EQ(RemoteFeatures::sentryTracesSampleRate.defaultValue, -1.0);
    for (const QString& key : {RemoteFeatures::sentryTracesSampleRate.key, RemoteFeatures::sentryLogsEnabled.key,
                               RemoteFeatures::sentryLogsMinLevel.key, RemoteFeatures::sentryLogDropPrefixes.key})
        EXPECT_TRUE(key.startsWith(QStringLiteral("macos_sentry_"))) << qPrintable(key);
    EXPECT_TRUE(RemoteFeatures::sentryLogDropPrefixes.sticky);
    EXPECT_FALSE(RemoteFeatures::appHealthConfig.sticky);
    EXPECT_EQ(RemoteFeatures::sentryLogsEnabled.valueType, RemoteFeatureValueType::string);
    EXPECT_EQ(rawValue(RemoteFeatureValueType::bool_), QStringLiteral("bool"));
}

TEST(RemoteFeaturesTest, ReadsThroughTheValuesSource)
{
    auto source = std::make_shared<FakeFeatureFlagValuesSource>();
    const RemoteFeatures features(source);
    EXPECT_FALSE(features.value(RemoteFeatures::grammarPolishEnabled));
    source->setRemoteValue(RemoteFeatures::grammarPolishEnabled.key, true);
    EXPECT_TRUE(features.value(RemoteFeatures::grammarPolishEnabled));
    // A value of another type is not taken.
    source->setRemoteValue(RemoteFeatures::dictationCaptureV2WindowSeconds.key, QStringLiteral("90"));
    EXPECT_EQ(features.value(RemoteFeatures::dictationCaptureV2WindowSeconds), 60);
}

TEST(RemoteFeaturesTest, FakeKeepsStickyFlagsAndSignalsRefresh)
{
    auto source = std::make_shared<FakeFeatureFlagValuesSource>();
    const RemoteFeatures features(source);
    int refreshes = 0;
    auto subscription = source->featuresRefreshPublisher().subscribe([&](const FeaturesRefreshEvent&) { ++refreshes; });
    EXPECT_EQ(features.value(RemoteFeatures::sentryTracesSampleRate), -1.0);
    source->setRemoteValue(RemoteFeatures::sentryTracesSampleRate.key, 0.5);
    source->simulateRefresh();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(features.value(RemoteFeatures::sentryTracesSampleRate), -1.0);
    EXPECT_EQ(source->lookupCount(RemoteFeatures::sentryTracesSampleRate.key), 1);
}

} // namespace
} // namespace vorela
