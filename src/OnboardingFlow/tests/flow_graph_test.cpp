#include "OnboardingFlow/flow_graph.h"

#include <gtest/gtest.h>

namespace OnboardingFlow {
namespace {

TEST(FlowGraph, NodeIdsCompareByText)
{
    EXPECT_EQ(NodeId(QStringLiteral("welcome")), QStringLiteral("welcome"));
}

} // namespace
} // namespace OnboardingFlow
