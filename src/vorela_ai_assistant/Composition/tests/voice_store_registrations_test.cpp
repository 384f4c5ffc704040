#include "Composition/voice_store_registrations.h"

#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"
#include "VoiceStore/voice_catalog_observability.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(VoiceStoreRegistrations, CatalogueRefreshTelemetryGoesThroughTheSharedObservability)
{
    fdn::ServiceContainer container;
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    container.replaceInstance<AppObservability>(appObservabilityKey,
                                                std::make_shared<DefaultAppObservability>(telemetry));

    auto observability = container.resolve(voiceCatalogObservabilityKey);
    EXPECT_EQ(observability, container.resolve(voiceCatalogObservabilityKey));
    observability->recordRefreshRequested();
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events.front().name().rawValue, QStringLiteral("voice_catalog.refresh.requested"));
}

} // namespace
} // namespace vorela
