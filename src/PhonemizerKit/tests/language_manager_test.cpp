#include "PhonemizerKit/language_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace PhonemizerKit {
namespace {

class LanguageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_documents.isValid()); }

    LanguageManager manager() const
    {
        return LanguageManager(QStringLiteral("https://example.invalid"), m_documents.path());
    }

    void write(const LanguageManager& m, const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(m.cacheDirectory()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_documents;
};

TEST_F(LanguageManagerTest, ManifestListsNineLanguagesByName)
{
    const LanguageManager m = manager();
    EXPECT_EQ(m.cacheDirectory(), QDir(m_documents.path()).filePath(QStringLiteral("PhonemizerKit/espeak-data")));
    EXPECT_TRUE(QFileInfo(m.cacheDirectory()).isDir());
    QStringList names;
    for (const LanguageManager::LanguageData& data : m.availableLanguages())
        names.append(data.name);
    EXPECT_EQ(names,
              (QStringList{"English", "English (US)", "French", "German", "Italian", "Portuguese", "Russian", "Spanish",
                           "Ukrainian"}));
    const LanguageManager::LanguageData uk = *m.languageData(QStringLiteral("uk"));
    EXPECT_EQ(uk.totalSize(), 1207000);
    EXPECT_TRUE(uk.shouldDownload());
    EXPECT_FALSE(m.languageData(QStringLiteral("en"))->shouldDownload());
    EXPECT_FALSE(m.languageData(QStringLiteral("xx")).has_value());
    // The threshold is strictly above 500000.
    EXPECT_FALSE((LanguageManager::LanguageData{{}, {}, 500000, 0, false, {}}).shouldDownload());
    EXPECT_TRUE((LanguageManager::LanguageData{{}, {}, 500000, 1, false, {}}).shouldDownload());
}

TEST_F(LanguageManagerTest, AvailabilityComesFromTheManifestOrTheCacheFiles)
{
    LanguageManager m = manager();
    const struct
    {
        const char* code;
        bool available;
    } fresh[] = {{"en", true}, {"en-us", true}, {"uk", true}, {"fr", false}, {"de", false}, {"xx", false}};
    for (const auto& c : fresh)
        EXPECT_EQ(m.isLanguageAvailable(QString::fromLatin1(c.code)), c.available) << c.code;

    write(m, QStringLiteral("lang/fr"), "rules");
    write(m, QStringLiteral("de_dict"), "dictionary");
    write(m, QStringLiteral("xx_dict"), "not in the manifest");
    EXPECT_TRUE(m.isLanguageAvailable(QStringLiteral("fr")));
    EXPECT_TRUE(m.isLanguageAvailable(QStringLiteral("de")));
    EXPECT_FALSE(m.isLanguageAvailable(QStringLiteral("xx")));
    EXPECT_EQ(m.getCacheSize(), 5 + 10 + 19);

    m.deleteLanguage(QStringLiteral("fr"));
    m.deleteLanguage(QStringLiteral("de"));
    m.deleteLanguage(QStringLiteral("it")); // nothing to remove
    EXPECT_FALSE(m.isLanguageAvailable(QStringLiteral("fr")));
    EXPECT_FALSE(m.isLanguageAvailable(QStringLiteral("de")));
    EXPECT_EQ(m.getCacheSize(), 19);

    m.clearCache();
    EXPECT_EQ(m.getCacheSize(), 0);
    EXPECT_TRUE(QFileInfo(m.cacheDirectory()).isDir());
    // A missing cache folder is made again, empty.
    ASSERT_TRUE(QDir(m.cacheDirectory()).removeRecursively());
    m.clearCache();
    EXPECT_TRUE(QFileInfo(m.cacheDirectory()).isDir());
}

TEST_F(LanguageManagerTest, DeleteFailurePassesTheFileSystemErrorOn)
{
    LanguageManager m = manager();
    // A non-empty folder where the rules file should be cannot be removed as a file.
    write(m, QStringLiteral("lang/fr/inside"), "x");
    EXPECT_THROW(m.deleteLanguage(QStringLiteral("fr")), std::filesystem::filesystem_error);
}

TEST_F(LanguageManagerTest, DownloadStepsProgressOnTheMainThreadThenWritesRules)
{
    LanguageManager m = manager();
    m.setDownloadStepDelay(std::chrono::milliseconds(0));

    // Known or unknown at once, without progress.
    int immediate = 0;
    std::optional<PhonemizerError> unknownError;
    m.downloadLanguage(
        QStringLiteral("en"), [&](double) { ADD_FAILURE() << "progress for en"; },
        [&](const std::optional<PhonemizerError>& error) {
        EXPECT_FALSE(error.has_value());
        ++immediate;
        });
    m.downloadLanguage(
        QStringLiteral("xx"), [&](double) { ADD_FAILURE() << "progress for xx"; },
        [&](const std::optional<PhonemizerError>& error) {
        unknownError = error;
        ++immediate;
        });
    EXPECT_EQ(immediate, 2);
    ASSERT_TRUE(unknownError.has_value());
    EXPECT_EQ(unknownError->kind(), PhonemizerError::Kind::invalidLanguage);
    EXPECT_EQ(unknownError->payload(), QStringLiteral("xx"));

    QList<double> steps;
    bool done = false;
    bool progressOnMain = true;
    m.downloadLanguage(
        QStringLiteral("fr"),
        [&](double fraction) {
        progressOnMain = progressOnMain && QThread::currentThread() == qApp->thread();
        steps.append(fraction);
        },
        [&](const std::optional<PhonemizerError>& error) {
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(steps.size(), 11); // progress strictly before completion
        done = true;
    });
    EXPECT_TRUE(steps.isEmpty()); // nothing before the event loop runs
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(progressOnMain);
    for (qsizetype i = 0; i < steps.size(); ++i)
        EXPECT_DOUBLE_EQ(steps[i], double(i) / 10.0);
    QFile rules(QDir(m.cacheDirectory()).filePath(QStringLiteral("lang/fr")));
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    EXPECT_EQ(rules.readAll(), QByteArray("# Language rules for fr"));
    EXPECT_TRUE(m.isLanguageAvailable(QStringLiteral("fr")));
}

TEST_F(LanguageManagerTest, WithoutABundleTheDataPathIsTheCacheFolder)
{
    const LanguageManager m = manager();
    EXPECT_EQ(m.getEspeakDataPath(), m.cacheDirectory());
}

} // namespace
} // namespace PhonemizerKit
