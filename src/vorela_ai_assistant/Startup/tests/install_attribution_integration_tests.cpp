#include "Startup/install_attribution_integration.h"

#include "Analytics/install_attribution_coordinator.h"
#include "Analytics/testing/install_attribution_coordinator_fakes.h"

#include "Foundation/testing/run.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace vorela;
namespace outcome = vorela::install_attribution_outcome;

namespace {

class InstallAttributionIntegrationTest : public ::testing::Test
{
protected:
    InstallAttributionIntegrationTest() { defaults.remove(installAttributionStatusKey); }

    InstallAttributionIntegration integration(bool vendorIdCreatedThisLaunch)
    {
        auto resolve = [this] {
            ++resolutions;
            return coordinator;
        };
        return InstallAttributionIntegration(VendorIdentity{QStringLiteral("VENDOR-1"), vendorIdCreatedThisLaunch},
                                             resolve, defaults, shutdown);
    }
    void store(const QString& status) { defaults.set(installAttributionStatusKey, status); }
    QString stored() const { return defaults.string(installAttributionStatusKey).value_or(QStringLiteral("<none>")); }

    fdn::UserDefaults defaults{QStringLiteral("install-attribution-integration-test")};
    fdn::ShutdownSequence shutdown;
    std::shared_ptr<vorela::testing::FakeInstallAttributionSender> sender =
        std::make_shared<vorela::testing::FakeInstallAttributionSender>(defaults);
    std::shared_ptr<vorela::testing::FakeDNSResolutionProbe> probe =
        std::make_shared<vorela::testing::FakeDNSResolutionProbe>();
    std::shared_ptr<vorela::testing::RecordingInstallAttributionObservability> observability =
        std::make_shared<vorela::testing::RecordingInstallAttributionObservability>();
    std::shared_ptr<vorela::testing::FakeInstallAttributionContextProvider> provider =
        std::make_shared<vorela::testing::FakeInstallAttributionContextProvider>();
    std::shared_ptr<InstallAttributionCoordinator> coordinator = std::make_shared<InstallAttributionCoordinator>(
        defaults, sender, probe, observability, provider,
        [] { return QDateTime::fromSecsSinceEpoch(1740821400, Qt::UTC); });
    int resolutions = 0;
};

} // namespace

TEST_F(InstallAttributionIntegrationTest, LaunchDecisionOnlyWhileTheStatusIsNotFinal)
{
    struct Case
    {
        std::optional<const char*> before;
        bool vendorIdCreatedThisLaunch;
        const char* after;
        bool resolves;
    };
    const std::vector<Case> cases{
        {std::nullopt, true, "pending", true},
        {std::nullopt, false, "grandfathered", true},
        {"pending", true, "pending", true},
        {"pending", false, "interrupted", true},
        {"garbage", false, "grandfathered", true},
        {"sent", false, "sent", false},
        {"grandfathered", true, "grandfathered", false},
        {"interrupted", false, "interrupted", false},
        {"transport_failed", true, "transport_failed", false},
    };
    for (const Case& c : cases) {
        defaults.remove(installAttributionStatusKey);
        if (c.before)
            store(QString::fromLatin1(*c.before));
        resolutions = 0;
        EXPECT_EQ(integration(c.vendorIdCreatedThisLaunch).onInit().kind, AppIntegrationInitResult::Kind::proceed);
        EXPECT_EQ(stored(), QLatin1String(c.after))
            << c.before.value_or("<none>") << " " << c.vendorIdCreatedThisLaunch;
        EXPECT_EQ(resolutions, c.resolves ? 1 : 0) << c.before.value_or("<none>");
    }
    EXPECT_TRUE(sender->payloads.empty());
}

TEST_F(InstallAttributionIntegrationTest, AFreshInstallationSendsOnceOffTheMainThreadAndTheShutdownJoinsIt)
{
    auto plugin = integration(true);
    plugin.onInit();
    ASSERT_EQ(stored(), QStringLiteral("pending"));

    fdn::testing::runTask(plugin.onDelayedInit());
    EXPECT_EQ(shutdown.pendingSteps(), QStringList{QStringLiteral("InstallAttribution")});

    fdn::testing::runTask(shutdown.run());
    ASSERT_EQ(sender->payloads.size(), 1u);
    EXPECT_NE(sender->sendThread, nullptr);
    EXPECT_NE(sender->sendThread, QThread::currentThread());
    EXPECT_EQ(provider->calls, 1);
    EXPECT_EQ(stored(), QStringLiteral("sent"));
    EXPECT_EQ(observability->outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<outcome::Sent>(observability->outcomes.at(0)));
    EXPECT_TRUE(shutdown.pendingSteps().isEmpty());
}

TEST_F(InstallAttributionIntegrationTest, OnlyAnExactlyPendingStatusStartsTheSend)
{
    for (const char* status : {"sent", "grandfathered", "interrupted", "transport_failed", "Pending", "garbage"}) {
        store(QString::fromLatin1(status));
        fdn::testing::runTask(integration(false).onDelayedInit());
        EXPECT_EQ(stored(), QLatin1String(status));
    }
    defaults.remove(installAttributionStatusKey);
    fdn::testing::runTask(integration(true).onDelayedInit());
    EXPECT_EQ(resolutions, 0);
    EXPECT_TRUE(shutdown.pendingSteps().isEmpty());
    EXPECT_TRUE(sender->payloads.empty());
}
