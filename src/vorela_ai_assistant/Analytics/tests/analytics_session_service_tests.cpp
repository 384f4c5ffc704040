#include "Analytics/analytics_session_service.h"

#include "Foundation/fake_clock.h"
#include "Platform/Workspace/fake_workspace_notifications.h"
#include "Analytics/testing/analytics_service_recording_backend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela;
using Platform::WorkspaceNotification;
using vorela::testing::RecordingAnalyticsBackend;

namespace {

class AnalyticsSessionServiceTest : public ::testing::Test
{
protected:
    AnalyticsSessionServiceTest()
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("V"));
        session->startObservingWorkspace();
    }

    QString sessionOf(std::size_t index) const { return backend->text(index, QStringLiteral("app_session_id")); }
    QString entryOf(std::size_t index) const { return backend->text(index, QStringLiteral("entry_point")); }

    fdn::FakeClock clock;
    std::shared_ptr<RecordingAnalyticsBackend> backend = std::make_shared<RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(
        [] { return AnalyticsDeviceValues{}; });
    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    std::shared_ptr<AnalyticsSessionService> session = std::make_shared<AnalyticsSessionService>(
        analytics, workspace, clock, QVariantMap{{QStringLiteral("CFBundleVersion"), QStringLiteral("871")}});
};

TEST_F(AnalyticsSessionServiceTest, ColdLaunchKeepsTheFirstSessionIdAndReopenStartsANewOne)
{
    const QString initial = session->appSessionID();
    EXPECT_TRUE(session->hasWorkspaceObservers());
    session->trackAppLaunch(QStringLiteral("cold_launch"));
    clock.advance(3s);
    session->trackAppLaunch(QStringLiteral("reopen"));

    ASSERT_EQ(backend->names(), (QStringList{"App Opened", "App Opened"}));
    EXPECT_EQ(sessionOf(0), initial);
    EXPECT_EQ(entryOf(0), QStringLiteral("cold_launch"));
    EXPECT_EQ(backend->text(0, QStringLiteral("app_platform")), QStringLiteral("mac_os"));
    EXPECT_EQ(backend->text(0, QStringLiteral("build_number")), QStringLiteral("871"));
    EXPECT_NE(sessionOf(1), initial);
    EXPECT_EQ(sessionOf(1), session->appSessionID());
    EXPECT_EQ(QUuid::fromString(sessionOf(1)).toString(QUuid::WithoutBraces).toUpper(), sessionOf(1));
}

TEST_F(AnalyticsSessionServiceTest, SystemAndScreensWakeWithinTwoSecondsMakeOneLaunch)
{
    session->trackAppLaunch(QStringLiteral("cold_launch"));
    clock.advance(10s);
    workspace->post(WorkspaceNotification::didWake);
    clock.advance(1500ms);
    workspace->post(WorkspaceNotification::screensDidWake);
    ASSERT_EQ(backend->events.size(), 2u);
    EXPECT_EQ(entryOf(1), QStringLiteral("wake"));
    EXPECT_NE(sessionOf(1), sessionOf(0));
    const QString wakeSession = session->appSessionID();

    // A different entry point is not a repeat.
    workspace->post(WorkspaceNotification::didWake);
    session->trackAppLaunch(QStringLiteral("reopen"));
    ASSERT_EQ(backend->events.size(), 3u);
    EXPECT_EQ(entryOf(2), QStringLiteral("reopen"));
    EXPECT_NE(sessionOf(2), wakeSession);

    // Past the window the same entry point counts again.
    clock.advance(2s);
    session->trackAppLaunch(QStringLiteral("reopen"));
    EXPECT_EQ(backend->events.size(), 4u);
}

TEST_F(AnalyticsSessionServiceTest, SleepAndScreensSleepMakeOneBackgrounding)
{
    session->trackAppLaunch(QStringLiteral("cold_launch"));
    workspace->post(WorkspaceNotification::willSleep);
    clock.advance(1s);
    workspace->post(WorkspaceNotification::screensDidSleep);
    EXPECT_EQ(backend->names(), (QStringList{"App Opened", "App Backgrounded"}));
    EXPECT_EQ(sessionOf(1), sessionOf(0));
    clock.advance(1s);
    workspace->post(WorkspaceNotification::screensDidSleep);
    EXPECT_EQ(backend->events.size(), 3u);
}

TEST_F(AnalyticsSessionServiceTest, FocusChangesReportTheCurrentSession)
{
    workspace->post(WorkspaceNotification::applicationDidBecomeActive);
    workspace->post(WorkspaceNotification::applicationDidResignActive);
    clock.advance(500ms);
    workspace->post(WorkspaceNotification::applicationDidResignActive);
    session->trackAppEvent(AppAnalyticsEvent::appTerminated);
    EXPECT_EQ(backend->names(),
              (QStringList{"App Focused", "App Unfocused", "App Backgrounded", "App Unfocused", "App Terminated"}));
    for (std::size_t i = 0; i < backend->events.size(); ++i) {
        EXPECT_EQ(sessionOf(i), session->appSessionID());
        // "app_platform" is one of the eight common properties as well.
        EXPECT_EQ(backend->events[i].properties.size(), 1u + 8u);
    }
}

TEST_F(AnalyticsSessionServiceTest, AReleasedServiceNoLongerReports)
{
    session.reset();
    workspace->post(WorkspaceNotification::applicationDidBecomeActive);
    workspace->post(WorkspaceNotification::didWake);
    EXPECT_TRUE(backend->events.empty());
}

TEST(AnalyticsSessionServiceBuildNumberTest, MissingBuildNumberIsUndefined)
{
    auto backend = std::make_shared<RecordingAnalyticsBackend>();
    auto analytics = std::make_shared<AnalyticsService>([] { return AnalyticsDeviceValues{}; });
    analytics->setBackend(backend, {}, {}, {});
    fdn::FakeClock clock;
    for (const std::optional<QVariantMap>& info :
         {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap{{"CFBundleVersion", 12}})}) {
        AnalyticsSessionService session(analytics, std::make_shared<Platform::FakeWorkspaceNotifications>(), clock,
                                        info);
        session.trackAppLaunch(QStringLiteral("cold_launch"));
    }
    EXPECT_EQ(backend->text(0, QStringLiteral("build_number")), QStringLiteral("undefined"));
    EXPECT_EQ(backend->text(1, QStringLiteral("build_number")), QStringLiteral("undefined"));
}

TEST(AnalyticsEventNameTest, SnakeCaseBecomesCapitalisedWords)
{
    const std::vector<std::pair<const char*, const char*>> cases{{"app_opened", "App Opened"},
                                                                 {"status_bar_action", "Status Bar Action"},
                                                                 {"dictation_pill_moved", "Dictation Pill Moved"},
                                                                 {"activation", "Activation"},
                                                                 {"experiment_assigned", "Experiment Assigned"},
                                                                 {"HELLO_wORLD", "Hello World"},
                                                                 {"", ""}};
    for (const auto& [snake, name] : cases)
        EXPECT_EQ(analyticsEventName(QString::fromLatin1(snake)), QLatin1String(name)) << snake;
    EXPECT_EQ(analyticsEventName(AppAnalyticsEvent::appBackgrounded), QStringLiteral("App Backgrounded"));
    EXPECT_EQ(fdn::rawValue(StatusBarAnalyticsAction::openApp), QStringLiteral("open_vorela"));
}

TEST(VendorIdentityTest, CreatedOnceThenLoadedAsStored)
{
    fdn::UserDefaults defaults(QStringLiteral("vendor-identity-test"));
    defaults.remove(VendorIdentity::defaultsKey);
    const VendorIdentity created = VendorIdentity::loadOrCreate(defaults);
    EXPECT_TRUE(created.wasCreatedThisLaunch);
    EXPECT_EQ(created.id.size(), 36);
    EXPECT_EQ(defaults.string(QStringLiteral("com.vorela.analytics.vendorId")), created.id);
    EXPECT_EQ(VendorIdentity::loadOrCreate(defaults), (VendorIdentity{created.id, false}));

    defaults.set(VendorIdentity::defaultsKey, QString());
    EXPECT_EQ(VendorIdentity::loadOrCreate(defaults), (VendorIdentity{QString(), false}));
    EXPECT_EQ(defaults.string(VendorIdentity::defaultsKey), QString());
}

} // namespace
