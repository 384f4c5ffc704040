#include "AccessibilityKit/ax_failure.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Kind = AXFailure::Kind;

TEST(AXFailure, mapsEveryStatusCodeToOneFailure)
{
    const std::pair<std::int32_t, AXFailure> cases[] = {
        {-25200, AXFailure::unexpected(-25200)},
        {-25201, Kind::illegalArgument},
        {-25202, Kind::invalidElement},
        {-25203, Kind::invalidElement},
        {-25204, Kind::cannotComplete},
        {-25205, Kind::attributeUnsupported},
        {-25206, Kind::attributeUnsupported},
        {-25207, AXFailure::unexpected(-25207)},
        {-25208, Kind::notImplemented},
        {-25209, AXFailure::unexpected(-25209)},
        {-25210, AXFailure::unexpected(-25210)},
        {-25211, Kind::apiDisabled},
        {-25212, Kind::noValue},
        {-25213, Kind::attributeUnsupported},
        {-25214, AXFailure::unexpected(-25214)},
        {1, AXFailure::unexpected(1)},
    };
    EXPECT_EQ(AXFailure::fromStatus(0), std::nullopt);
    for (const auto& [code, failure] : cases)
        EXPECT_EQ(AXFailure::fromStatus(code), failure) << code;
}

TEST(AXFailure, comparesUnexpectedFailuresByCode)
{
    EXPECT_EQ(AXFailure::unexpected(-25207), AXFailure::unexpected(-25207));
    EXPECT_NE(AXFailure::unexpected(-25207), AXFailure::unexpected(-25209));
    EXPECT_NE(AXFailure::unexpected(-25204), AXFailure(Kind::cannotComplete));
    EXPECT_NE(AXFailure::unexpected(0), AXFailure(Kind::noValue));
}

TEST(AXFailure, knowsItsTransportFailures)
{
    for (const Kind kind : {Kind::notTrusted, Kind::cannotComplete, Kind::timedOut, Kind::apiDisabled})
        EXPECT_TRUE(AXFailure(kind).isTransportFailure());
    for (const Kind kind : {Kind::noValue, Kind::invalidElement, Kind::attributeUnsupported, Kind::cancelled,
                            Kind::staleReference, Kind::illegalArgument, Kind::notImplemented})
        EXPECT_FALSE(AXFailure(kind).isTransportFailure());
    EXPECT_FALSE(AXFailure::unexpected(-25204).isTransportFailure());
}

TEST(AXCallTarget, placesOwnProcessCallsOnTheMainThreadAndOthersOnTheirLane)
{
    const QString app = QStringLiteral(":1.42");
    EXPECT_EQ(AXCallTarget::forProcess(ownProcessIdentifier(), app).placement,
              AXCallTarget::Placement(AXCallTarget::MainThread{}));
    for (const qint32 pid : {0, -1, ownProcessIdentifier() + 1})
        EXPECT_EQ(AXCallTarget::forProcess(pid, app).placement, AXCallTarget::Placement(AXCallTarget::Lane{app}));
    EXPECT_NE(AXCallTarget::forProcess(7, app), AXCallTarget::forProcess(7, QStringLiteral(":1.43")));
}

} // namespace
} // namespace AccessibilityKit
