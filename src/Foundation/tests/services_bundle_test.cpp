#include "Foundation/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fdn {
namespace {

TEST(Bundle, IdentityAndBuildKeys)
{
    EXPECT_EQ(Bundle::identifier(), QStringLiteral("com.vorela.ai-assistant"));
    EXPECT_FALSE(Bundle::version().isEmpty());
    for (const char* key :
         {"AUDIO_API_BASE_URL", "VOICE_TYPING_WS_URL", "VOICE_TYPING_HTTP_URL", "GROWTHBOOK_CLIENT_CDN",
          "GROWTHBOOK_CLIENT_ID", "GROWTHBOOK_ENCRYPTION_KEY", "SEGMENT_WRITE_KEY", "ML_DECRYPTION_KEY",
          "ML_STORAGE_HOST", "ML_STORAGE_BUCKET", "SUPPORT_HELP_CENTER_URL"})
        EXPECT_TRUE(Bundle::optionalConfigValue(QLatin1String(key))) << key;
}

TEST(Bundle, TestOverridesAreUndone)
{
    Bundle::setConfigValueForTesting(QStringLiteral("AUDIO_API_BASE_URL"), QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(Bundle::configValue(QStringLiteral("AUDIO_API_BASE_URL")), QStringLiteral("http://127.0.0.1:1/"));
    Bundle::resetConfigForTesting();
    EXPECT_NE(Bundle::configValue(QStringLiteral("AUDIO_API_BASE_URL")), QStringLiteral("http://127.0.0.1:1/"));
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const QString& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(Bundle, ResourceFolderIsLookedUpInTheDataFoldersInOrder)
{
    QTemporaryDir home;
    QTemporaryDir shared;
    const ScopedEnvironment dataHome("XDG_DATA_HOME", home.path());
    const ScopedEnvironment dataDirs("XDG_DATA_DIRS", shared.path());
    const QString name = QStringLiteral("BundleTest_Resources.bundle");

    EXPECT_EQ(Bundle::findResourceFolder(name), std::nullopt);

    const QString inShared = shared.path() + QStringLiteral("/vorela/") + name;
    ASSERT_TRUE(QDir().mkpath(inShared));
    EXPECT_EQ(Bundle::findResourceFolder(name), inShared);

    const QString inHome = home.path() + QStringLiteral("/vorela/") + name;
    ASSERT_TRUE(QDir().mkpath(inHome));
    EXPECT_EQ(Bundle::findResourceFolder(name), inHome);

    // An installed program: <prefix>/bin/vorela reads <prefix>/share/vorela before the data folders.
    const QString shareFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"));
    const bool hadShareFolder = QFileInfo::exists(shareFolder);
    const QString inPrefix = shareFolder + QStringLiteral("/vorela/") + name;
    ASSERT_TRUE(QDir().mkpath(inPrefix));
    EXPECT_EQ(Bundle::findResourceFolder(name), inPrefix);
    if (hadShareFolder)
        QDir(inPrefix).removeRecursively();
    else
        QDir(shareFolder).removeRecursively();
}

TEST(BundleDeathTest, MissingKeyStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Bundle::configValue(QStringLiteral("NOT_A_KEY")), "NO VALUE KEY NOT_A_KEY");
}

} // namespace
} // namespace fdn
