#include "VMS/store_files.h"

#include "Foundation/json.h"
#include "Foundation/paths.h"
#include "VMS/tests/store_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vms::VMSScope;
using vms::VMSStoreFiles;
using vms::VMSVoice;
using vms::testing::invalidLocaleList;
using vms::testing::readFile;
using vms::testing::writeFile;

namespace {

class RecordingLogger final : public vms::VMSStoreLogging
{
public:
    struct Entry
    {
        bool isError;
        QString message;
        QStringList keys;
    };
    std::vector<Entry> entries;

    void info(const QString& message, const QVariantMap& metadata, const std::optional<QString>&,
              const QString& source) override
    {
        EXPECT_EQ(source, QStringLiteral("VMS"));
        entries.push_back({false, message, metadata.keys()});
    }
    void error(const QString& message, const QVariantMap& metadata, const std::optional<QString>&,
               const QString& source) override
    {
        EXPECT_EQ(source, QStringLiteral("VMS"));
        entries.push_back({true, message, metadata.keys()});
    }
};

class StoreFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    QString bundle = root.path() + QStringLiteral("/VMS_VMS.bundle");
    RecordingLogger logger;
    VMSStoreFiles files{bundle, {}, {}, &logger};
    QList<VMSVoice> sample{VMSVoice::sample()};
};

TEST(StoreFileNamesTest, PunctuationAndSymbolsBecomeDashes)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"reader-app", "reader-app"},
        {"reader-app:recommended", "reader-app-recommended"},
        {"reader-app:personal", "reader-app-personal"},
        {"a/b c", "a-b c"},
        {"x+y$z", "x-y-z"},
    };
    for (const auto& [raw, component] : cases)
        EXPECT_EQ(VMSStoreFiles::fileNameComponent(VMSScope::fromRawValue(raw)), component) << raw.toStdString();
}

TEST_F(StoreFilesTest, CacheRoundTripsUnderTheDataFolder)
{
    const QString path = files.diskFilePath(VMSScope::recommended());
    EXPECT_EQ(path, root.path() + QStringLiteral("/data/Vorela/VMSStore/voices--reader-app-recommended"));
    files.saveToDisk(sample, VMSScope::recommended());
    EXPECT_EQ(files.loadFromDisk(VMSScope::recommended(), false), sample);
    files.saveToDisk({}, VMSScope::recommended());
    const auto emptied = files.loadFromDisk(VMSScope::recommended(), false);
    ASSERT_TRUE(emptied.has_value());
    EXPECT_TRUE(emptied->isEmpty());
    EXPECT_TRUE(logger.entries.empty());
}

TEST_F(StoreFilesTest, CacheThatDoesNotDecodeIsReportedAndLeftInPlace)
{
    const std::vector<std::pair<const char*, QByteArray>> hostile = {
        {"not JSON", "{{{"},
        {"object", R"({"slug":"a"})"},
        {"voice lacking keys", R"([{"slug":"a"}])"},
        {"not UTF-8", QByteArray("[\"\xff\xfe\"]")},
        {"invalid locale", invalidLocaleList()},
    };
    for (const auto& [what, bytes] : hostile) {
        SCOPED_TRACE(what);
        logger.entries.clear();
        const QString path = files.diskFilePath(VMSScope::defaultScope());
        writeFile(path, bytes);
        EXPECT_FALSE(files.loadFromDisk(VMSScope::defaultScope(), false).has_value());
        EXPECT_EQ(readFile(path), bytes);
        ASSERT_EQ(logger.entries.size(), 1u);
        EXPECT_TRUE(logger.entries[0].isError);
        EXPECT_EQ(logger.entries[0].message, QStringLiteral("Failed to decode data from disk"));
    }
}

TEST_F(StoreFilesTest, MissingCacheIsANoteAndPersonalNeedsAUser)
{
    EXPECT_FALSE(files.loadFromDisk(VMSScope::onboarding(), false).has_value());
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_FALSE(logger.entries[0].isError);
    EXPECT_EQ(logger.entries[0].message, QStringLiteral("Failed to find data on disk"));
    EXPECT_EQ(logger.entries[0].keys, QStringList{QStringLiteral("scopeID")});

    files.saveToDisk(sample, vms::personalScope());
    logger.entries.clear();
    EXPECT_FALSE(files.loadFromDisk(vms::personalScope(), false).has_value());
    EXPECT_TRUE(logger.entries.empty());
    EXPECT_EQ(files.loadFromDisk(vms::personalScope(), true), sample);
}

TEST_F(StoreFilesTest, DefaultListsComeFromTheBundle)
{
    writeFile(bundle + QStringLiteral("/voices--reader-app.json"), fdn::JsonEncoder().encode(sample));
    writeFile(bundle + QStringLiteral("/voices--reader-app-recommended.json"), "[oops");
    writeFile(bundle + QStringLiteral("/voices--reader-app-personal.json"), fdn::JsonEncoder().encode(sample));
    EXPECT_EQ(files.loadFromBundle(VMSScope::defaultScope()), sample);
    EXPECT_TRUE(logger.entries.empty());

    struct Case
    {
        VMSScope scope;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {vms::personalScope(), std::nullopt},
        {VMSScope::custom(QStringLiteral("reader-app:kids")), std::nullopt},
        {VMSScope::onboarding(), QStringLiteral("Failed to find data in bundle")},
        {VMSScope::recommended(), QStringLiteral("Failed to decode data from bundle")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.rawValue().toStdString());
        logger.entries.clear();
        EXPECT_FALSE(files.loadFromBundle(c.scope).has_value());
        if (!c.message) {
            EXPECT_TRUE(logger.entries.empty());
            continue;
        }
        ASSERT_EQ(logger.entries.size(), 1u);
        EXPECT_TRUE(logger.entries[0].isError);
        EXPECT_EQ(logger.entries[0].message, *c.message);
    }
}

TEST_F(StoreFilesTest, ShippedDefaultListsDecode)
{
    const VMSStoreFiles shipped(vms::defaultBundleFolder(), {}, {}, &logger);
    for (const auto& scope : {VMSScope::defaultScope(), VMSScope::onboarding(), VMSScope::recommended()})
        EXPECT_TRUE(shipped.loadFromBundle(scope).has_value()) << scope.rawValue().toStdString();
    EXPECT_TRUE(logger.entries.empty());
}

TEST_F(StoreFilesTest, WithoutALoggerNothingIsReported)
{
    const VMSStoreFiles silent(bundle, {}, {}, nullptr);
    writeFile(silent.diskFilePath(VMSScope::defaultScope()), "garbage");
    EXPECT_FALSE(silent.loadFromDisk(VMSScope::defaultScope(), false).has_value());
    EXPECT_FALSE(silent.loadFromBundle(VMSScope::onboarding()).has_value());
}

} // namespace
