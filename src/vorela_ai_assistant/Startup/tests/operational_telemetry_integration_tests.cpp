// The operational telemetry plug-in: one snapshot of every permission and of the network at the
// delayed start, then only changes; a sign-out is reported once; nothing after termination.
#include "Startup/operational_telemetry_integration.h"

#include "Playback/testing/playback_fakes.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AudioRecordingKit::MicrophonePermissionStatus;
using readaloud::BrowserPermissionState;

struct Sent
{
    QString name;
    QString first;
    QString second;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << sent.name.toStdString() << "(" << sent.first.toStdString() << ", " << sent.second.toStdString()
               << ")";
}

QString attribute(const TelemetryEvent& event, const char* key)
{
    const auto found = event.attributes().find(TelemetryAttributeKey(key));
    if (found == event.attributes().end() || !found->second.string())
        return {};
    return *found->second.string();
}

struct OperationalTelemetryIntegrationTest : ::testing::Test
{
    OperationalTelemetryIntegrationTest()
    {
        OperationalTelemetryIntegration::Services s;
        s.observability = std::make_shared<DefaultAppObservability>(telemetry);
        s.accessibilityGranted = [this] { return accessibilityGranted; };
        s.accessibilityUpdates = [this] { return trust.subscribe(); };
        s.microphoneStatus = [this]() -> QCoro::Task<MicrophonePermissionStatus> { co_return microphone; };
        s.microphoneUpdates = [this] { return microphoneUpdates.subscribe(); };
        s.screenCaptureAllowed = [] { return true; };
        s.refreshBrowserPermissions = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        s.browserPermissions = [this] { return browsers; };
        s.networkMonitor = network;
        s.currentUserId = [this] { return userAtStart; };
        s.currentUserStream = [this] { return users.subscribe(); };
        s.center = center;
        integration = std::make_shared<OperationalTelemetryIntegration>(std::move(s));
    }

    void start()
    {
        fdn::testing::runTask(integration->onDelayedInit());
        fdn::testing::runUntilIdle();
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const TelemetryEvent& event : telemetry->events) {
            const QString name = event.name().rawValue;
            if (name.startsWith(QStringLiteral("permission.")))
                out.push_back({name, attribute(event, "permission.type"), attribute(event, "permission.status")});
            else if (name == QStringLiteral("network.status.changed"))
                out.push_back({name, attribute(event, "network.status"), attribute(event, "network.source")});
            else
                out.push_back({name, {}, {}});
        }
        return out;
    }
    std::vector<Sent> sentSince(std::size_t count) const
    {
        const std::vector<Sent> all = sent();
        return {all.begin() + qsizetype(count), all.end()};
    }

    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<playback::testing::FakeNetworkMonitor> network =
        std::make_shared<playback::testing::FakeNetworkMonitor>();
    bool accessibilityGranted = true;
    fdn::Broadcaster<bool> trust;
    MicrophonePermissionStatus microphone = MicrophonePermissionStatus::notDetermined;
    fdn::Broadcaster<MicrophonePermissionStatus> microphoneUpdates;
    std::array<BrowserPermissionState, 3> browsers{
        BrowserPermissionState::needsSetup, BrowserPermissionState::notInstalled, BrowserPermissionState::notInstalled};
    int refreshes = 0;
    std::optional<QString> userAtStart = QStringLiteral("user-a");
    fdn::Broadcaster<AuthenticationModule::UserPtr> users;
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    std::shared_ptr<OperationalTelemetryIntegration> integration;
};

AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<const AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, false,
                                                              false, nullptr);
}

TEST_F(OperationalTelemetryIntegrationTest, TheDelayedStartSendsOneSnapshotOfEveryKind)
{
    start();
    EXPECT_EQ(refreshes, 1);
    const std::vector<Sent> expected{{"permission.resolved", "accessibility", "granted"},
                                     {"permission.resolved", "screen_recording", "granted"},
                                     {"permission.resolved", "browser.chrome", "needs_setup"},
                                     {"permission.resolved", "browser.edge", "not_installed"},
                                     {"permission.resolved", "browser.safari", "not_installed"},
                                     {"permission.resolved", "microphone", "not_determined"},
                                     {"network.status.changed", "stable", "snapshot"}};
    EXPECT_EQ(sent(), expected);
    for (const TelemetryEvent& event : telemetry->events) {
        EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
        EXPECT_EQ(event.sessionId(), std::nullopt);
    }
}

TEST_F(OperationalTelemetryIntegrationTest, OnlyChangesFollowTheSnapshot)
{
    start();
    const std::size_t afterSnapshot = telemetry->events.size();

    trust.send(true);
    trust.send(false);
    microphoneUpdates.send(MicrophonePermissionStatus::notDetermined);
    microphoneUpdates.send(MicrophonePermissionStatus::granted);
    network->statuses.send(speech::NetworkStatus::stable);
    network->statuses.send(speech::NetworkStatus::offline);
    network->statuses.send(speech::NetworkStatus::stable);
    // A notice without a change sends nothing; Safari alone changing sends one event.
    center->post(readaloud::BrowserPermissionService::stateDidChangeNotification);
    fdn::testing::runUntilIdle();
    browsers[2] = BrowserPermissionState::enabled;
    center->post(readaloud::BrowserPermissionService::stateDidChangeNotification);
    fdn::testing::runUntilIdle();

    const std::vector<Sent> expected{{"permission.denied", "accessibility", "denied"},
                                     {"permission.resolved", "microphone", "granted"},
                                     {"network.status.changed", "offline", "stream"},
                                     {"network.status.changed", "stable", "stream"},
                                     {"permission.resolved", "browser.safari", "enabled"}};
    EXPECT_EQ(sentSince(afterSnapshot), expected);
    const TelemetryEvent& denied = telemetry->events[afterSnapshot];
    EXPECT_EQ(denied.severity(), TelemetrySeverity::warning);
    EXPECT_EQ(denied.featureArea(), TelemetryFeatureArea::permissions);
}

TEST_F(OperationalTelemetryIntegrationTest, ASignOutIsSentOnceAndSignInsAndSwitchesSendNothing)
{
    start();
    const std::size_t afterSnapshot = telemetry->events.size();
    users.send(user("user-b"));
    users.send(nullptr);
    users.send(nullptr);
    users.send(user("user-a"));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentSince(afterSnapshot), (std::vector<Sent>{{"auth.signed_out", {}, {}}}));
    const TelemetryEvent& signedOut = telemetry->events.back();
    EXPECT_EQ(signedOut.featureArea(), TelemetryFeatureArea::auth);
    EXPECT_EQ(signedOut.cardinality(), TelemetryCardinality::low);
}

TEST_F(OperationalTelemetryIntegrationTest, NobodyAtStartAndNoUserFirstSendsNothing)
{
    userAtStart.reset();
    start();
    const std::size_t afterSnapshot = telemetry->events.size();
    users.send(nullptr);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(sentSince(afterSnapshot).empty());
}

TEST_F(OperationalTelemetryIntegrationTest, NothingComesFromTheObserversAfterTermination)
{
    start();
    const std::size_t afterSnapshot = telemetry->events.size();
    integration->willTerminate();
    fdn::testing::runUntilIdle();
    trust.send(false);
    microphoneUpdates.send(MicrophonePermissionStatus::denied);
    network->statuses.send(speech::NetworkStatus::offline);
    users.send(nullptr);
    browsers[0] = BrowserPermissionState::enabled;
    center->post(readaloud::BrowserPermissionService::stateDidChangeNotification);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(sentSince(afterSnapshot).empty());
}

} // namespace
} // namespace vorela
