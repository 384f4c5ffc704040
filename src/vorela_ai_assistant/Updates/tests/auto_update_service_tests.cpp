#include "Updates/auto_update_service.h"

#include "update_test_doubles.h"

#include "OnlineServiceStandIns/update_feed_fake.h"
#include "Platform/Updates/testing/update_test_support.h"

#include "Foundation/executor.h"
#include "Foundation/testing/log_capture.h"

namespace vorela::updates {
namespace {

using Platform::Updates::UpdateChoice;
using Platform::Updates::UpdateError;
using testing::item;
using Case = AutoUpdateStatus::Case;

void runMainJobs()
{
    fdn::mainExecutor().runPending();
}

struct AutoUpdateServiceTest : ::testing::Test, testing::ServiceFixture
{
    AutoUpdateService service{dependencies()};
    UpdaterDelegateHandler& handler() { return *service.delegateHandler(); }
    std::vector<AutoUpdateStatus> statuses;
    void followStatuses()
    {
        QObject::connect(&service, &AutoUpdateService::updateStatusChanged,
                         [this] { statuses.push_back(service.updateStatus()); });
    }
};

TEST_F(AutoUpdateServiceTest, WithoutAnUpdaterACheckReportsUpdaterNotStartedAndKeepsTheStatus)
{
    service.checkForUpdates();
    service.startUpdateInBackground();
    EXPECT_EQ(service.updateStatus().status, Case::unknown);
    EXPECT_EQ(analyticsNames(),
              (QStringList{QStringLiteral("Update Check Requested"), QStringLiteral("Update Check Result")}));
    EXPECT_EQ(analyticsText(1, "error"), QStringLiteral("updater_not_started"));
    EXPECT_EQ(analyticsText(1, "update_available"), QStringLiteral("false"));
    ASSERT_EQ(eventNames(),
              (QStringList{QStringLiteral("app.update.check.failed"), QStringLiteral("app.update.check.failed")}));
    const auto stage = [&](int i) {
        return *telemetry->events[size_t(i)]
                    .attributes()
                    .at(TelemetryAttributeKey(QStringLiteral("app.update.stage")))
                    .string();
    };
    EXPECT_EQ(stage(0), QStringLiteral("manual_check"));
    EXPECT_EQ(stage(1), QStringLiteral("surface_cta"));
}

TEST_F(AutoUpdateServiceTest, AFailedStartDropsUpdaterAndHandlerAndALaterStartTriesAgain)
{
    nextStartError = UpdateError{Platform::Updates::errorDomain, Platform::Updates::notUserOwnedError,
                                 QStringLiteral("installed by the package manager")};
    service.start();
    EXPECT_FALSE(service.hasUpdater());
    EXPECT_FALSE(service.hasDelegateHandler());
    ASSERT_EQ(eventNames(), QStringList{QStringLiteral("app.update.check.failed")});
    EXPECT_EQ(*telemetry->events[0].attributes().at(TelemetryAttributeKey(QStringLiteral("error.code"))).integer(),
              1003);
    nextStartError.reset();
    service.start();
    ASSERT_TRUE(service.hasUpdater());
    EXPECT_TRUE(updater->automaticChecks && updater->automaticDownloads);
    EXPECT_EQ(updater->backgroundChecks, 1); // "launch"
    service.start();
    EXPECT_EQ(updater->starts, 1);
}

// A build without a feed and a copy the package manager installed run without an updater by
// design: said once, as information, and on the screen when the user asks for a check; any other
// refusal stays an error, said once too.
TEST(AutoUpdateServiceStart, ARefusedStartIsSaidOnceAtItsLevelAndAUserCheckShowsWhy)
{
    struct Case
    {
        const char* name;
        int code;
        const char* description;
        fdn::LogLevel level;
        const char* logged;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"no feed", Platform::Updates::notConfiguredError, "this build has no update feed or key", fdn::LogLevel::info,
         "Updates are off: this build has no update feed or key",
         "This build of Vorela has no update feed, so it cannot check for updates."},
        {"installed by the package manager", Platform::Updates::notUserOwnedError,
         "the installation is not the user's own", fdn::LogLevel::info,
         "Updates are off: the installation is not the user's own",
         "This copy of Vorela cannot update itself (the installation is not the user's own): updates come with the "
         "package it was installed from."},
        {"a broken installation", Platform::Updates::installError, "the versions folder cannot be read",
         fdn::LogLevel::error, "Updater failed to start: the versions folder cannot be read",
         "Vorela could not start its updater: the versions folder cannot be read"},
    };
    const auto logs = fdn::testing::processLogLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ServiceFixture fixture;
        fixture.nextStartError = UpdateError{Platform::Updates::errorDomain, c.code, QString::fromUtf8(c.description)};
        logs->texts.clear();
        AutoUpdateService service(fixture.dependencies());
        service.start();
        service.start();
        service.startUpdateInBackground();
        service.checkForUpdates();
        runMainJobs();
        const QString logged = QString::fromUtf8(c.logged);
        EXPECT_EQ(logs->lines().filter(logged).size(), 1) << logs->lines().join(u'\n').toStdString();
        EXPECT_EQ(logs->linesFrom(c.level).filter(logged).size(), 1);
        const QStringList loud =
            logs->linesFrom(fdn::LogLevel::warning).filter(QStringLiteral("update"), Qt::CaseInsensitive);
        EXPECT_EQ(loud.size(), c.level >= fdn::LogLevel::warning ? 3 : 0) << loud.join(u'\n').toStdString();
        EXPECT_EQ(fixture.prompter->told, QStringList{QString::fromUtf8(c.shown)});
    }
}

TEST_F(AutoUpdateServiceTest, AUserCheckThatFindsAnUpdateSendsOneResultAndWalksTheStatuses)
{
    service.start();
    followStatuses();
    service.checkForUpdates();
    EXPECT_EQ(updater->userChecks, 1);
    handler().didFindValidUpdate(item(QStringLiteral("120")));
    handler().willDownloadUpdate(item(QStringLiteral("120")));
    handler().willInstallUpdateOnQuit(item(QStringLiteral("120")), [] {});
    handler().didFinishUpdateCycle(std::nullopt);
    const AutoUpdateInfo info{QStringLiteral("1.120"), QStringLiteral("120"), false};
    EXPECT_EQ(statuses,
              (std::vector<AutoUpdateStatus>{{Case::checking},
                                             AutoUpdateStatus::with(Case::available, info),
                                             AutoUpdateStatus::with(Case::downloading, info),
                                             AutoUpdateStatus::with(Case::readyToRelaunch, info)}));
    EXPECT_EQ(analyticsNames().count(QStringLiteral("Update Check Result")), 1);
    EXPECT_EQ(analyticsNames().count(QStringLiteral("Update Staged")), 1);
}

TEST_F(AutoUpdateServiceTest, ADownloadFailureStaysFailedThroughTheAbortAndTheCycleEnd)
{
    service.start();
    handler().didFindValidUpdate(item(QStringLiteral("120")));
    handler().willDownloadUpdate(item(QStringLiteral("120")));
    const UpdateError error{Platform::Updates::errorDomain, Platform::Updates::downloadError, QStringLiteral("reset")};
    handler().failedToDownloadUpdate(item(QStringLiteral("120")), error);
    handler().didAbortWithError(error);
    handler().didFinishUpdateCycle(error);
    EXPECT_EQ(service.updateStatus(),
              AutoUpdateStatus::failed({QStringLiteral("1.120"), QStringLiteral("120"), false},
                                       AutoUpdateFailureReason::download));
    EXPECT_EQ(eventNames().count(QStringLiteral("app.update.install.failed")), 1);
}

TEST_F(AutoUpdateServiceTest, AbortsAreClassifiedByDomainAndCode)
{
    struct Case_
    {
        const char* name;
        QString domain;
        int code;
        bool mandatory;
        AutoUpdateStatus::Case expected;
        std::optional<AutoUpdateFailureReason> reason;
        int failedEvents;
    } cases[] = {
        {"no update", Platform::Updates::errorDomain, 1001, false, Case::upToDate, std::nullopt, 0},
        {"cancelled", Platform::Updates::errorDomain, 4007, false, Case::available, std::nullopt, 0},
        {"cancelled mandatory", Platform::Updates::errorDomain, 4007, true, Case::failed,
         AutoUpdateFailureReason::abort, 0},
        {"signature", Platform::Updates::errorDomain, 3002, false, Case::failed, AutoUpdateFailureReason::abort, 1},
        {"another domain's 1001", QStringLiteral("elsewhere"), 1001, false, Case::failed,
         AutoUpdateFailureReason::abort, 1},
        {"stale feed", Platform::Updates::errorDomain, 2003, false, Case::feedStale, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        testing::ServiceFixture fixture;
        AutoUpdateService one(fixture.dependencies());
        one.start();
        one.delegateHandler()->didFindValidUpdate(item(QStringLiteral("120"), c.mandatory));
        one.delegateHandler()->didAbortWithError({c.domain, c.code, QStringLiteral("x")});
        EXPECT_EQ(one.updateStatus().status, c.expected) << c.name;
        EXPECT_EQ(one.updateStatus().reason, c.reason) << c.name;
        EXPECT_EQ(fixture.eventNames().count(QStringLiteral("app.update.install.failed")), c.failedEvents) << c.name;
    }
}

TEST_F(AutoUpdateServiceTest, AStaleFeedKeepsAStagedBuildReadyToInstall)
{
    service.start();
    bool installed = false;
    handler().willInstallUpdateOnQuit(item(QStringLiteral("120")), [&] { installed = true; });
    handler().didAbortWithError(
        {Platform::Updates::errorDomain, Platform::Updates::feedStaleError, QStringLiteral("x")});
    handler().didFinishUpdateCycle(
        UpdateError{Platform::Updates::errorDomain, Platform::Updates::feedStaleError, QStringLiteral("x")});
    EXPECT_EQ(service.updateStatus().status, Case::readyToRelaunch);
    service.triggerImmediateInstallation();
    EXPECT_TRUE(installed);
}

TEST_F(AutoUpdateServiceTest, TheSameBuildStagedAgainIsReportedToAnalyticsOnce)
{
    service.start();
    handler().willInstallUpdateOnQuit(item(QStringLiteral("120")), [] {});
    handler().willInstallUpdateOnQuit(item(QStringLiteral("120")), [] {});
    EXPECT_EQ(analyticsNames().count(QStringLiteral("Update Staged")), 1);
    EXPECT_EQ(eventNames().count(QStringLiteral("app.update.install.scheduled")), 2);
    EXPECT_EQ(store->value, QStringLiteral("120"));
}

TEST_F(AutoUpdateServiceTest, ImmediateInstallationRunsTheStagedBlockOnce)
{
    service.start();
    int installs = 0;
    handler().willInstallUpdateOnQuit(item(QStringLiteral("120")), [&] { ++installs; });
    service.triggerImmediateInstallation();
    service.triggerImmediateInstallation();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(eventNames().count(QStringLiteral("app.update.install.started")), 1);
}

TEST_F(AutoUpdateServiceTest, ABackgroundOfferWaitsInTheGateUntilASurfaceAnswersIt)
{
    service.start();
    std::vector<UpdateChoice> first;
    std::vector<UpdateChoice> second;
    driver->showUpdateFound(item(QStringLiteral("120")), {false}, [&](UpdateChoice c) { first.push_back(c); });
    driver->showUpdateFound(item(QStringLiteral("121")), {false}, [&](UpdateChoice c) { second.push_back(c); });
    EXPECT_EQ(prompter->installPrompts, 0);
    service.startUpdateInBackground();
    EXPECT_TRUE(first.empty()); // replaced, never answered
    EXPECT_EQ(second, std::vector<UpdateChoice>{UpdateChoice::install});
    // The gate was emptied first: the next call starts a background check instead.
    const int before = updater->backgroundChecks;
    service.startUpdateInBackground();
    EXPECT_EQ(updater->backgroundChecks, before + 1);

    // After the surface's answer the ready prompt answers install by itself, once.
    std::vector<UpdateChoice> ready;
    driver->showReadyToInstallAndRelaunch([&](UpdateChoice c) { ready.push_back(c); });
    runMainJobs();
    driver->showReadyToInstallAndRelaunch([&](UpdateChoice c) { ready.push_back(c); });
    runMainJobs();
    EXPECT_EQ(ready, (std::vector<UpdateChoice>{UpdateChoice::install, UpdateChoice::dismiss}));
    EXPECT_EQ(prompter->relaunchPrompts, 1);
}

TEST_F(AutoUpdateServiceTest, BackgroundErrorsAreAcknowledgedWithoutAWindowAndUserOnesShown)
{
    service.start();
    int acks = 0;
    driver->showUpdaterError({Platform::Updates::errorDomain, 3001, QStringLiteral("lost")}, [&] { ++acks; });
    runMainJobs();
    EXPECT_EQ(acks, 1);
    EXPECT_TRUE(prompter->told.isEmpty());
    driver->showUpdateFound(item(QStringLiteral("120")), {true}, [](UpdateChoice) {});
    driver->showUpdaterError({Platform::Updates::errorDomain, 3001, QStringLiteral("lost")}, [&] { ++acks; });
    runMainJobs();
    EXPECT_EQ(acks, 2);
    EXPECT_EQ(prompter->told, QStringList{QStringLiteral("lost")});
}

TEST(UpdaterDelegateHandlerTest, TheFeedOptionWinsOverTheVariableAndTheFirstOneCounts)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QByteArray variable;
        std::optional<QString> expected;
    } cases[] = {
        {"option",
         {QStringLiteral("--update-feed-url"), QStringLiteral("http://127.0.0.1:1/a")},
         "http://127.0.0.1:2/b",
         QStringLiteral("http://127.0.0.1:1/a")},
        {"empty value as given", {QStringLiteral("--update-feed-url"), QString()}, {}, QString()},
        {"option last",
         {QStringLiteral("--update-feed-url")},
         "http://127.0.0.1:2/b",
         QStringLiteral("http://127.0.0.1:2/b")},
        {"option last, no variable", {QStringLiteral("--update-feed-url")}, {}, std::nullopt},
        {"twice",
         {QStringLiteral("--update-feed-url"), QStringLiteral("first"), QStringLiteral("--update-feed-url"),
          QStringLiteral("second")},
         {},
         QStringLiteral("first")},
    };
    for (const Case& c : cases) {
        if (c.variable.isEmpty())
            qunsetenv(UpdaterDelegateHandler::feedURLVariable);
        else
            qputenv(UpdaterDelegateHandler::feedURLVariable, c.variable);
        UpdaterDelegateHandler handler([](AutoUpdateStatus) {}, nullptr, nullptr, nullptr,
                                       std::make_shared<OfferedUpdateReplyGate>(),
                                       QStringList{QStringLiteral("vorela")} + c.arguments);
        EXPECT_EQ(handler.feedURLString(), c.expected) << c.name;
    }
    qunsetenv(UpdaterDelegateHandler::feedURLVariable);
}

} // namespace
} // namespace vorela::updates

namespace vorela::updates {
namespace {

// The framework's configuration for a build 100 installed in `install`, its feed configured
// remote (the tests' loopback override is what it reaches).
Platform::Updates::UpdaterConfiguration configurationFor(
    const Platform::ServiceFakes::UpdateFeedFake& feed,
    const Platform::Updates::testing::TemporaryInstallation& install)
{
    Platform::Updates::UpdaterConfiguration configuration;
    configuration.feedURL = QUrl(QStringLiteral("https://updates.invalid/appcast.xml"));
    configuration.publicKey = feed.publicKey();
    configuration.currentBuild = QStringLiteral("100");
    configuration.executablePath = install.executable();
    return configuration;
}

// The service over the real framework, a loopback feed signed at test time and a temporary
// user-owned installation.
TEST(AutoUpdateServiceFrameworkTest, ABackgroundOfferPickedOnASurfaceInstallsAndRelaunchesTheNewBuild)
{
    Platform::ServiceFakes::UpdateFeedFake feed;
    feed.addBuild({QStringLiteral("120"), QStringLiteral("1.2"),
                   Platform::Updates::testing::buildArchive(QStringLiteral("120")), true});
    Platform::Updates::testing::TemporaryInstallation install;
    testing::ServiceFixture fixture;
    fixture.arguments << QStringLiteral("--update-feed-url") << feed.feedUrl().toString();
    QStringList relaunched;
    auto deps = fixture.dependencies();
    deps.makeUpdater = [&](std::shared_ptr<Platform::Updates::UserDriver> driver, UpdaterDelegateHandler* handler) {
        Platform::Updates::UpdaterConfiguration configuration = configurationFor(feed, install);
        configuration.relaunch = [&](const QString& program) {
            relaunched << program;
            return true;
        };
        return makeFrameworkUpdater(configuration, std::move(driver), handler);
    };
    AutoUpdateService service(deps);
    service.start(); // the launch check, in the background
    const AutoUpdateInfo info{QStringLiteral("1.2"), QStringLiteral("120"), true};
    ASSERT_TRUE(Platform::Updates::testing::waitUntil(
        [&] { return service.updateStatus() == AutoUpdateStatus::with(AutoUpdateStatus::Case::available, info); }));
    EXPECT_TRUE(service.replyGate()->install); // a critical update is offered, not downloaded silently
    service.startUpdateInBackground();
    ASSERT_TRUE(Platform::Updates::testing::waitUntil([&] { return !relaunched.isEmpty(); }));
    EXPECT_EQ(relaunched, QStringList{install.installation.currentProgram()});
    EXPECT_EQ(install.currentTarget(), install.installation.versionsFolder() + QStringLiteral("/120"));
    EXPECT_EQ(fixture.prompter->installPrompts + fixture.prompter->relaunchPrompts, 0); // no window
}

// This installation has received 130; the feed, an old copy, lists 120 at most.
TEST(AutoUpdateServiceFrameworkTest, AFeedOlderThanABuildReceivedIsCalledStaleNotUpToDate)
{
    Platform::ServiceFakes::UpdateFeedFake feed;
    feed.addBuild({QStringLiteral("120"), QStringLiteral("1.2"),
                   Platform::Updates::testing::buildArchive(QStringLiteral("120"))});
    Platform::Updates::testing::TemporaryInstallation install;
    testing::ServiceFixture fixture;
    fixture.arguments << QStringLiteral("--update-feed-url") << feed.feedUrl().toString();
    auto deps = fixture.dependencies();
    deps.makeUpdater = [&](std::shared_ptr<Platform::Updates::UserDriver> driver, UpdaterDelegateHandler* handler) {
        Platform::Updates::UpdaterConfiguration configuration = configurationFor(feed, install);
        configuration.readNewestCheckedBuild = [] { return QStringLiteral("130"); };
        return makeFrameworkUpdater(configuration, std::move(driver), handler);
    };
    AutoUpdateService service(deps);
    std::vector<AutoUpdateStatus::Case> statuses;
    QObject::connect(&service, &AutoUpdateService::updateStatusChanged,
                     [&] { statuses.push_back(service.updateStatus().status); });
    service.start(); // the launch check, in the background
    ASSERT_TRUE(Platform::Updates::testing::waitUntil([&] { return !statuses.empty(); }));
    service.checkForUpdates();
    ASSERT_TRUE(Platform::Updates::testing::waitUntil([&] { return statuses.size() >= 3; }));
    // What the settings page and the tray show: never "up to date", and nothing was downloaded.
    EXPECT_EQ(statuses,
              (std::vector{AutoUpdateStatus::Case::feedStale, AutoUpdateStatus::Case::checking,
                           AutoUpdateStatus::Case::feedStale}));
    for (const auto& request : feed.requests())
        EXPECT_FALSE(request.path.startsWith(QStringLiteral("/archives/")));
    EXPECT_EQ(install.currentTarget(), install.installation.versionsFolder() + QStringLiteral("/100"));
}

} // namespace
} // namespace vorela::updates
