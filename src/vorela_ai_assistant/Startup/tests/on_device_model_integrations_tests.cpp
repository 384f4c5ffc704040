// The model plug-ins' places in the start order, and the older layout's model storage reclaimed
// inside our own data folder, never through a link.
#include "Startup/on_device_model_integrations.h"

#include "kept_messages.h"

#include "Foundation/paths.h"
#include "Foundation/raw_value.h"
#include "Foundation/testing/run.h"
#include "Foundation/thread_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <semaphore>

namespace vorela {
namespace {

using startup_testing::KeptMessages;

std::ptrdiff_t positionOf(AppIntegrationPlugin plugin)
{
    const auto all = allAppIntegrationPlugins();
    return std::find(all.begin(), all.end(), plugin) - all.begin();
}

TEST(OnDeviceModelPluginOrder, EachSitsBetweenItsNeighboursUnderItsTextForm)
{
    EXPECT_EQ(fdn::rawValue(AppIntegrationPlugin::aiModels), QStringLiteral("aiModels"));
    EXPECT_EQ(fdn::rawValue(AppIntegrationPlugin::legacyModelCleanup), QStringLiteral("legacyModelCleanup"));
    EXPECT_EQ(positionOf(AppIntegrationPlugin::aiModels), positionOf(AppIntegrationPlugin::accessibilityAttention) + 1);
    EXPECT_EQ(positionOf(AppIntegrationPlugin::dictationCleanup), positionOf(AppIntegrationPlugin::aiModels) + 1);
    EXPECT_EQ(positionOf(AppIntegrationPlugin::legacyModelCleanup),
              positionOf(AppIntegrationPlugin::dictationCleanup) + 1);
    EXPECT_EQ(positionOf(AppIntegrationPlugin::dictationReports),
              positionOf(AppIntegrationPlugin::legacyModelCleanup) + 1);
}

struct LegacyModelCleanupTest : ::testing::Test
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride rootOverride{root.path()};
    QString folder = fdn::paths::appDataDirectory();
    std::shared_ptr<QStringList> messages = std::make_shared<QStringList>();
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.LegacyModelCleanup"),
                       std::make_shared<KeptMessages>(messages)};

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder)); }

    static void write(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    static bool exists(const QString& path)
    {
        // The item itself, a dangling link included.
        return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
    }
    void reclaim() { LegacyModelCleanupIntegration::reclaimLegacyStorage(folder, logger); }
};

TEST_F(LegacyModelCleanupTest, TheModelsFolderAndManifestGoWithOneLineEach)
{
    write(folder + "/AIModels/parakeet/encoder.bin");
    write(folder + "/models-manifest.json");
    write(folder + "/logs/app.jsonl");
    write(folder + "/DictationModels/kept.bin");
    write(fdn::paths::applicationSupportDirectory() + "/DictationModels/another-program.bin");

    reclaim();

    EXPECT_FALSE(exists(folder + "/AIModels"));
    EXPECT_FALSE(exists(folder + "/models-manifest.json"));
    EXPECT_TRUE(exists(folder + "/logs/app.jsonl"));
    EXPECT_TRUE(exists(folder + "/DictationModels/kept.bin"));
    EXPECT_TRUE(exists(fdn::paths::applicationSupportDirectory() + "/DictationModels/another-program.bin"));
    EXPECT_EQ(*messages,
              QStringList({"Reclaimed legacy model storage: AIModels",
                           "Reclaimed legacy model storage: models-manifest.json"}));
}

TEST_F(LegacyModelCleanupTest, NothingThereRemovesAndLogsNothing)
{
    reclaim();
    EXPECT_TRUE(messages->isEmpty());

    // Nor when even our own folder is missing.
    QDir(folder).removeRecursively();
    reclaim();
    EXPECT_TRUE(messages->isEmpty());
}

TEST_F(LegacyModelCleanupTest, OnlyTheManifestGivesOneLine)
{
    write(folder + "/models-manifest.json");
    reclaim();
    EXPECT_EQ(*messages, QStringList({"Reclaimed legacy model storage: models-manifest.json"}));
}

TEST_F(LegacyModelCleanupTest, LinksAreRemovedAsLinksAndWhatTheyPointAtSurvives)
{
    QTemporaryDir outside;
    write(outside.path() + "/precious/notes.txt");
    write(outside.path() + "/manifest-elsewhere.json");
    write(outside.path() + "/inner/keep.txt");
    // The folder a link, the manifest a link, and a link deep inside a real folder.
    ASSERT_TRUE(QFile::link(outside.path() + "/precious", folder + "/AIModels"));
    ASSERT_TRUE(QFile::link(outside.path() + "/manifest-elsewhere.json", folder + "/models-manifest.json"));
    reclaim();
    EXPECT_FALSE(exists(folder + "/AIModels"));
    EXPECT_FALSE(exists(folder + "/models-manifest.json"));
    EXPECT_TRUE(exists(outside.path() + "/precious/notes.txt"));
    EXPECT_TRUE(exists(outside.path() + "/manifest-elsewhere.json"));

    write(folder + "/AIModels/real.bin");
    ASSERT_TRUE(QFile::link(outside.path() + "/inner", folder + "/AIModels/inner"));
    reclaim();
    EXPECT_FALSE(exists(folder + "/AIModels"));
    EXPECT_TRUE(exists(outside.path() + "/inner/keep.txt"));
}

TEST_F(LegacyModelCleanupTest, ADanglingLinkIsStillAnItemToRemove)
{
    ASSERT_TRUE(QFile::link(root.path() + "/nowhere", folder + "/models-manifest.json"));
    reclaim();
    EXPECT_FALSE(exists(folder + "/models-manifest.json"));
    EXPECT_EQ(*messages, QStringList({"Reclaimed legacy model storage: models-manifest.json"}));
}

TEST_F(LegacyModelCleanupTest, AFailedRemovalIsLoggedAndTheOthersStillGo)
{
    write(folder + "/AIModels/model.bin");
    write(folder + "/models-manifest.json");
    const auto refuseFolder = [this](const std::filesystem::path& path) -> std::error_code {
        if (QString::fromStdString(path.string()) == folder + "/AIModels")
            return std::make_error_code(std::errc::permission_denied);
        return LegacyModelCleanupIntegration::removeWithoutFollowingLinks(path);
    };
    LegacyModelCleanupIntegration::reclaimLegacyStorage(folder, logger, refuseFolder);

    EXPECT_TRUE(exists(folder + "/AIModels/model.bin"));
    EXPECT_FALSE(exists(folder + "/models-manifest.json"));
    const QString denied = QString::fromStdString(std::make_error_code(std::errc::permission_denied).message());
    EXPECT_EQ(*messages,
              QStringList({"Reclaimed legacy model storage: models-manifest.json",
                           "Failed to reclaim AIModels: " + denied + " — will retry next launch"}));

    // The next launch tries again.
    messages->clear();
    reclaim();
    EXPECT_FALSE(exists(folder + "/AIModels"));
    EXPECT_EQ(*messages, QStringList({"Reclaimed legacy model storage: AIModels"}));
}

TEST_F(LegacyModelCleanupTest, TheDelayedStartReturnsBeforeTheRemovalFinishes)
{
    write(folder + "/models-manifest.json");
    std::binary_semaphore release{0};
    std::atomic<bool> removing{false};
    LegacyModelCleanupIntegration integration(logger, [&](const std::filesystem::path& path) {
        removing = true;
        release.acquire();
        return LegacyModelCleanupIntegration::removeWithoutFollowingLinks(path);
    });

    fdn::testing::runTask(integration.onDelayedInit());
    EXPECT_TRUE(exists(folder + "/models-manifest.json"));
    release.release();
    ASSERT_TRUE(fdn::waitForThreadPoolIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(removing);
    EXPECT_FALSE(exists(folder + "/models-manifest.json"));
    EXPECT_EQ(*messages, QStringList({"Reclaimed legacy model storage: models-manifest.json"}));
}

} // namespace
} // namespace vorela
