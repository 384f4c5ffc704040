#include "Platform/Updates/updater.h"

#include "OnlineServiceStandIns/update_feed_fake.h"

#include "Platform/Updates/testing/update_test_support.h"

#include "Foundation/testing/process_budget.h"

#include <QProcess>

#include <algorithm>

#include <vector>

#include <unistd.h>

namespace Platform::Updates {
namespace {

using Platform::ServiceFakes::UpdateFeedFake;
using testing::TemporaryInstallation;
using testing::waitUntil;

struct RecordingDelegate final : UpdaterDelegate
{
    std::optional<QString> feedURLString() override { return overrideURL; }
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> now) override
    {
        calls << QStringLiteral("installOnQuit ") + item.version;
        installNow = std::move(now);
        if (onInstallOnQuit)
            onInstallOnQuit();
        return true;
    }
    void didFindValidUpdate(const UpdateItem& item) override { calls << QStringLiteral("found ") + item.version; }
    void didNotFindUpdate() override { calls << QStringLiteral("notFound"); }
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override
    {
        calls << (error ? QStringLiteral("finished %1").arg(error->code) : QStringLiteral("finished"));
    }
    void didAbortWithError(const UpdateError& error) override { calls << QStringLiteral("abort %1").arg(error.code); }
    void willDownloadUpdate(const UpdateItem&) override { calls << QStringLiteral("download"); }
    void failedToDownloadUpdate(const UpdateItem&, const UpdateError&) override
    {
        calls << QStringLiteral("downloadFailed");
    }
    void didDownloadUpdate(const UpdateItem&) override { calls << QStringLiteral("downloaded"); }
    void didExtractUpdate(const UpdateItem&) override { calls << QStringLiteral("extracted"); }
    void willInstallUpdate(const UpdateItem&) override { calls << QStringLiteral("install"); }
    void willRelaunchApplication() override { calls << QStringLiteral("relaunch"); }
    bool ended() const { return !calls.filter(QStringLiteral("finished")).isEmpty(); }

    std::optional<QString> overrideURL;
    std::function<void()> installNow;
    std::function<void()> onInstallOnQuit;
    QStringList calls;
};

struct ScriptedDriver final : UserDriver
{
    void showUpdateFound(const UpdateItem&, UpdateSessionState state, std::function<void(UpdateChoice)> reply) override
    {
        userInitiated = state.userInitiated;
        reply(offerChoice);
    }
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override { reply(readyChoice); }
    void showUpdaterError(const UpdateError& error, std::function<void()> ack) override
    {
        errors << error.code;
        ack();
    }
    void showUpdateInstalledAndRelaunched(bool, std::function<void()> ack) override { ack(); }

    UpdateChoice offerChoice = UpdateChoice::install;
    UpdateChoice readyChoice = UpdateChoice::install;
    std::optional<bool> userInitiated;
    QList<int> errors;
};

QString runProgram(const QString& path)
{
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

struct UpdaterTest : ::testing::Test
{
    UpdaterTest()
    {
        feed.addBuild({QStringLiteral("120"), QStringLiteral("1.2"), testing::buildArchive(QStringLiteral("120"))});
    }
    std::unique_ptr<Updater> makeUpdater() { return makeUpdater(install, feed); }
    // `running`: the build `current` names, when an update switched it.
    std::unique_ptr<Updater> makeUpdater(const TemporaryInstallation& at, const UpdateFeedFake& from,
                                         const QString& running = {})
    {
        UpdaterConfiguration configuration;
        // The configured feed is remote; the loopback override is what the test reaches.
        configuration.feedURL = QUrl(QStringLiteral("https://updates.invalid/appcast.xml"));
        configuration.publicKey = from.publicKey();
        configuration.currentBuild = running.isEmpty() ? at.installation.currentBuild : running;
        configuration.executablePath = running.isEmpty()
            ? at.executable()
            : at.installation.versionsFolder() + QLatin1Char('/') + running + QStringLiteral("/bin/vorela");
        if (rememberChecked) {
            configuration.readNewestCheckedBuild = [this] { return checkedStore; };
            configuration.writeNewestCheckedBuild = [this](const QString& build) { checkedStore = build; };
        }
        configuration.relaunch = [this](const QString& program) {
            relaunched << program;
            return true;
        };
        delegate.overrideURL = from.feedUrl().toString();
        return std::make_unique<Updater>(configuration, driver, &delegate);
    }

    UpdateFeedFake feed;
    TemporaryInstallation install;
    RecordingDelegate delegate;
    std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
    QStringList relaunched;
    // The newest checked build kept as the application keeps it, across updaters.
    bool rememberChecked = false;
    QString checkedStore;
};

TEST_F(UpdaterTest, AnOfferedUpdateIsCheckedUnpackedSwitchedToAndRelaunched)
{
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(), std::nullopt);
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(driver->userInitiated, true);
    EXPECT_EQ(delegate.calls,
              (QStringList{QStringLiteral("found 120"), QStringLiteral("download"), QStringLiteral("downloaded"),
                           QStringLiteral("extracted"), QStringLiteral("installOnQuit 120"), QStringLiteral("install"),
                           QStringLiteral("relaunch"), QStringLiteral("finished")}));
    EXPECT_EQ(relaunched, QStringList{install.installation.currentProgram()});
    EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("120"));
    // The old build stays; no download is left.
    EXPECT_EQ(install.versions(), (QStringList{QStringLiteral("100"), QStringLiteral("120")}));
    // Nothing of the user's went to the feed host.
    for (const auto& request : feed.requests()) {
        EXPECT_FALSE(request.headers.contains("authorization"));
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
}

TEST_F(UpdaterTest, ArchivesThatAreNotTheSignedOneAreNeverUnpacked)
{
    struct Case
    {
        const char* name;
        QByteArray served;
        QStringList tail;
    } cases[] =
        {
            // Same length, other bytes: the signature check fails before unpacking.
            {"tampered",
             [] {
        QByteArray bytes = testing::buildArchive(QStringLiteral("120"));
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
        return bytes;
             }(),
             {QStringLiteral("downloaded"), QStringLiteral("abort 3002"), QStringLiteral("finished 3002")}},
            // More bytes than the feed announced: the download stops and is thrown away.
            {"longer",
             testing::buildArchive(QStringLiteral("120")) + QByteArray(4096, 'x'),
             {QStringLiteral("downloadFailed"), QStringLiteral("abort 3001"), QStringLiteral("finished 3001")}},
            {"shorter",
             testing::buildArchive(QStringLiteral("120")).left(100),
             {QStringLiteral("downloadFailed"), QStringLiteral("abort 3001"), QStringLiteral("finished 3001")}},
    };
    for (const Case& c : cases) {
        delegate.calls.clear();
        feed.setServedArchive(QStringLiteral("120"), c.served);
        auto updater = makeUpdater();
        ASSERT_EQ(updater->start(), std::nullopt);
        updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); })) << c.name;
        EXPECT_EQ(delegate.calls.mid(delegate.calls.size() - c.tail.size()), c.tail) << c.name;
        EXPECT_EQ(install.versions(), QStringList{QStringLiteral("100")}) << c.name;
        EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("100")) << c.name;
    }
}

// The feed's number for a build is believed only when the signed archive says the same, and only
// a build newer than the running one (100) is installed.
TEST_F(UpdaterTest, OnlyANewerBuildThatTheSignedArchiveNamesIsInstalled)
{
    struct Offered
    {
        const char* build; // the feed's number
        const char* archived; // the number inside the signed archive; none: the archive names none
    };
    struct Case
    {
        const char* name;
        std::vector<Offered> feed;
        int error; // 0: none
        const char* runs; // what `current` runs afterwards
    } cases[] = {
        {"older archive replayed under a newer number", {{"130", "90"}}, buildRefusedError, "100"},
        {"the running build's archive under a newer number", {{"130", "100"}}, buildRefusedError, "100"},
        {"a newer archive under another number", {{"130", "140"}}, buildRefusedError, "100"},
        {"an archive naming no build", {{"130", nullptr}}, buildRefusedError, "100"},
        {"the running build", {{"100", "100"}}, noUpdateError, "100"},
        {"dotted build below the running one", {{"1.2.3", "1.2.3"}}, noUpdateError, "100"},
        {"empty parts beside a newer build", {{"..", ".."}, {"120", "120"}}, 0, "120"},
        {"a word beside a newer build", {{"beta", "beta"}, {"120", "120"}}, 0, "120"},
        {"a newer build under its own number", {{"130", "130"}}, 0, "130"},
        {"a newer dotted build", {{"100.0.1", "100.0.1"}}, 0, "100.0.1"},
    };
    for (const Case& c : cases) {
        UpdateFeedFake offered;
        for (const Offered& build : c.feed) {
            const QString number = QString::fromLatin1(build.build);
            offered.addBuild({number, number,
                              build.archived ? testing::buildArchive(QString::fromLatin1(build.archived))
                                             : testing::zipBytes({{"bin/vorela", "#!/bin/sh\n", S_IFREG | 0755}})});
        }
        TemporaryInstallation at;
        delegate.calls.clear();
        driver->errors.clear();
        auto updater = makeUpdater(at, offered);
        ASSERT_EQ(updater->start(), std::nullopt) << c.name;
        updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); })) << c.name;
        // As a vector: comparing an emptied QList hands memcmp a null pointer, which the
        // sanitizers' checker stops on.
        EXPECT_EQ(std::vector<int>(driver->errors.cbegin(), driver->errors.cend()),
                  c.error ? std::vector<int>{c.error} : std::vector<int>{})
            << c.name;
        const QString runs = QString::fromLatin1(c.runs);
        EXPECT_EQ(runProgram(at.installation.currentProgram()), runs) << c.name;
        // A build not installed leaves nothing beside the running one.
        const QStringList versions = runs == QStringLiteral("100") ? QStringList{runs}
                                                                   : QStringList{QStringLiteral("100"), runs};
        EXPECT_EQ(at.versions(), versions) << c.name;
    }
}

// The delegate may install at once from inside its install-on-quit answer, or let the updater go
// there (the application quitting); the updater touches neither its session nor itself after.
TEST_F(UpdaterTest, TheDelegateMayEndTheSessionOrTheUpdaterFromItsInstallOnQuitAnswer)
{
    const QStringList staged = {QStringLiteral("found 120"), QStringLiteral("download"), QStringLiteral("downloaded"),
                                QStringLiteral("extracted"), QStringLiteral("installOnQuit 120")};
    struct Case
    {
        const char* name;
        bool dropUpdater;
        QStringList calls;
        QString runs;
    } cases[] = {
        {"installs at once", false,
         staged + QStringList{QStringLiteral("install"), QStringLiteral("relaunch"), QStringLiteral("finished")},
         QStringLiteral("120")},
        {"lets the updater go", true, staged, QStringLiteral("100")},
    };
    for (const Case& c : cases) {
        TemporaryInstallation at;
        delegate.calls.clear();
        relaunched.clear();
        auto updater = makeUpdater(at, feed);
        ASSERT_EQ(updater->start(), std::nullopt) << c.name;
        delegate.onInstallOnQuit = [&] {
            if (c.dropUpdater)
                updater.reset();
            else
                delegate.installNow();
        };
        updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return delegate.calls.contains(QStringLiteral("installOnQuit 120")); })) << c.name;
        // Whatever was left to come has come.
        waitUntil([] { return false; }, 300);
        delegate.onInstallOnQuit = nullptr;
        EXPECT_EQ(delegate.calls, c.calls) << c.name;
        EXPECT_EQ(relaunched.size(), c.dropUpdater ? 0 : 1) << c.name;
        EXPECT_EQ(runProgram(at.installation.currentProgram()), c.runs) << c.name;
        EXPECT_EQ(updater == nullptr, c.dropUpdater) << c.name;
    }
}

// A first check stages or installs 120 (or is refused its archive); a later one is served an
// older copy of the feed, the same or a newer one. Nothing older than a staged, running or checked
// build is ever staged, and a feed without any as new as the checked one is called stale.
TEST_F(UpdaterTest, NoBuildOlderThanOneStagedRunningOrCheckedIsTakenAndAnOlderFeedIsStale)
{
    enum class First { staged, installed, refused };
    enum Served { upTo100, upTo110, upTo120, upTo130 };
    struct Case
    {
        const char* name;
        First first;
        Served later;
        int error; // what the later check shows; 0: nothing
        const char* runs; // after the install on quit
        int downloads;
    } cases[] = {
        {"an older build after a staged one", First::staged, upTo110, feedStaleError, "120", 1},
        {"the staged build listed again", First::staged, upTo120, 0, "120", 1},
        {"a newer build after a staged one", First::staged, upTo130, 0, "130", 2},
        {"the feed from before the running build", First::installed, upTo100, feedStaleError, "120", 1},
        {"the running build listed again", First::installed, upTo120, noUpdateError, "120", 1},
        {"a newer build after the running one", First::installed, upTo130, 0, "130", 2},
        // An archive that failed its check sets no mark: an older build is still taken.
        {"an older build after a refused archive", First::refused, upTo110, 0, "110", 2},
    };
    for (const Case& c : cases) {
        UpdateFeedFake served;
        std::vector<QByteArray> documents;
        for (const char* build : {"100", "110", "120", "130"}) {
            const QString number = QString::fromLatin1(build);
            served.addBuild({number, number, testing::buildArchive(number)});
            documents.push_back(served.feedDocument());
        }
        TemporaryInstallation at;
        rememberChecked = true;
        checkedStore.clear();
        delegate.calls.clear();
        relaunched.clear();
        driver->offerChoice = UpdateChoice::install;
        driver->readyChoice = c.first == First::installed ? UpdateChoice::install : UpdateChoice::dismiss;
        served.setFeedBody(documents[upTo120]);
        if (c.first == First::refused) {
            QByteArray bytes = testing::buildArchive(QStringLiteral("120"));
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
            served.setServedArchive(QStringLiteral("120"), bytes);
        }
        auto updater = makeUpdater(at, served);
        updater->automaticallyDownloadsUpdates = true;
        ASSERT_EQ(updater->start(), std::nullopt) << c.name;
        if (c.first == First::installed)
            updater->checkForUpdates();
        else
            updater->checkForUpdatesInBackground();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); })) << c.name;
        if (c.first == First::installed) {
            ASSERT_EQ(relaunched.size(), 1) << c.name;
            // The relaunched build's updater: only the remembered build carries over.
            updater = makeUpdater(at, served, QStringLiteral("120"));
            ASSERT_EQ(updater->start(), std::nullopt) << c.name;
        }
        served.setFeedBody(documents[c.later]);
        delegate.calls.clear();
        driver->errors.clear();
        driver->readyChoice = UpdateChoice::dismiss;
        updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); })) << c.name;
        EXPECT_EQ(std::vector<int>(driver->errors.cbegin(), driver->errors.cend()),
                  c.error ? std::vector<int>{c.error} : std::vector<int>{})
            << c.name;
        updater->installStagedUpdateOnQuit();
        EXPECT_EQ(runProgram(at.installation.currentProgram()), QString::fromLatin1(c.runs)) << c.name;
        const auto requests = served.requests();
        EXPECT_EQ(
            std::count_if(requests.cbegin(), requests.cend(),
                          [](const auto& request) { return request.path.startsWith(QStringLiteral("/archives/")); }),
            c.downloads)
            << c.name;
    }
}

TEST_F(UpdaterTest, AFeedWithNothingNewerFindsNoUpdate)
{
    feed.setFeedBody(QByteArray());
    UpdateFeedFake older;
    older.addBuild({QStringLiteral("90"), QStringLiteral("0.9"), testing::buildArchive(QStringLiteral("90"))});
    auto updater = makeUpdater();
    delegate.overrideURL = older.feedUrl().toString();
    ASSERT_EQ(updater->start(), std::nullopt);
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("notFound"), QStringLiteral("finished")}));
    EXPECT_EQ(driver->errors, QList<int>{noUpdateError});
}

// Out of processes the check is not sent: the network thread it would start never would, nor would
// any later check be answered. It fails as a feed not loaded; once threads start the next finds
// the update.
TEST_F(UpdaterTest, ACheckWithNoThreadToSpareFailsAndTheNextFindsTheUpdate)
{
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(), std::nullopt);
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        updater->checkForUpdates();
        EXPECT_TRUE(waitUntil([&] { return delegate.ended(); }, 5000));
    }
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("abort 2001"), QStringLiteral("finished 2001")}));
    delegate.calls.clear();
    driver->offerChoice = UpdateChoice::dismiss;
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_TRUE(delegate.calls.contains(QStringLiteral("found 120"))) << delegate.calls.join(u' ').toStdString();
}

TEST_F(UpdaterTest, AFeedOverrideOffLoopbackIsRefusedWithoutARequest)
{
    auto updater = makeUpdater();
    delegate.overrideURL = QStringLiteral("https://elsewhere.example/appcast.xml");
    ASSERT_EQ(updater->start(), std::nullopt);
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("abort 2002"), QStringLiteral("finished 2002")}));
}

TEST_F(UpdaterTest, ABackgroundDownloadIsStagedQuietlyAndInstalledOnQuit)
{
    auto updater = makeUpdater();
    updater->automaticallyDownloadsUpdates = true;
    ASSERT_EQ(updater->start(), std::nullopt);
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(driver->userInitiated, std::nullopt); // never offered
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("finished"));
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("100"));
    updater->installStagedUpdateOnQuit();
    EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("120"));
    EXPECT_TRUE(relaunched.isEmpty());
}

TEST_F(UpdaterTest, StartFailsWithoutAKeyOrOutsideAUserOwnedInstallation)
{
    UpdaterConfiguration configuration;
    configuration.feedURL = QUrl(QStringLiteral("https://updates.invalid/appcast.xml"));
    configuration.currentBuild = QStringLiteral("100");
    configuration.executablePath = install.executable();
    Updater keyless(configuration, driver, &delegate);
    EXPECT_EQ(keyless.start()->code, notConfiguredError);
    configuration.publicKey = feed.publicKey();
    configuration.executablePath = QStringLiteral("/usr/bin/vorela");
    Updater packaged(configuration, driver, &delegate);
    EXPECT_EQ(packaged.start()->code, notUserOwnedError);
    EXPECT_FALSE(packaged.canCheckForUpdates());
}

} // namespace
} // namespace Platform::Updates
