#include "Startup/accessibility_integration.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

class CountingTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return false; }
    fdn::AsyncStream<bool> trustUpdates() override { return fdn::makeStream<bool>().stream; }
    void requestTrust() override { ++prompts; }
    void recheck() override { ++rechecks; }
    void openTrustSettings() override { ++prompts; }
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    int rechecks = 0;
    int prompts = 0;
};

TEST(AccessibilityIntegration, StartUpRechecksTrustOnceWithoutPromptingAndProceeds)
{
    auto trust = std::make_shared<CountingTrust>();
    AccessibilityIntegration integration(trust);

    EXPECT_EQ(integration.onInit().kind, AppIntegrationInitResult::Kind::proceed);
    EXPECT_EQ(trust->rechecks, 1);
    EXPECT_EQ(trust->prompts, 0);
}

} // namespace
} // namespace vorela
