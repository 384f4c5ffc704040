#include "Platform/Updates/updater.h"

#include "OnlineServiceStandIns/update_feed_fake.h"

#include "Platform/Updates/testing/update_test_support.h"

#include <QProcess>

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
    std::unique_ptr<Updater> makeUpdater()
    {
        UpdaterConfiguration configuration;
        // The configured feed is remote; the loopback override is what the test reaches.
        configuration.feedURL = QUrl(QStringLiteral("https://updates.invalid/appcast.xml"));
        configuration.publicKey = feed.publicKey();
        configuration.currentBuild = QStringLiteral("100");
        configuration.executablePath = install.executable();
        configuration.relaunch = [this](const QString& program) {
            relaunched << program;
            return true;
        };
        delegate.overrideURL = feed.feedUrl().toString();
        return std::make_unique<Updater>(configuration, driver, &delegate);
    }

    UpdateFeedFake feed;
    TemporaryInstallation install;
    RecordingDelegate delegate;
    std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
    QStringList relaunched;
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
