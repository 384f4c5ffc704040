#include "Platform/Updates/update_install.h"

#include "Platform/Updates/testing/update_test_support.h"

#include <QProcess>

namespace Platform::Updates {
namespace {

using testing::TemporaryInstallation;

QString runProgram(const QString& path)
{
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString writeArchive(QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("update.zip"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(UpdateInstallTest, OnlyAUserOwnedLayoutIsFound)
{
    TemporaryInstallation install;
    const InstallationLookup found = findUserOwnedInstallation(install.executable());
    ASSERT_TRUE(found.installation) << found.reason.toStdString();
    EXPECT_EQ(found.installation->prefix, install.installation.prefix);
    EXPECT_EQ(found.installation->currentBuild, QStringLiteral("100"));

    // The application the command in bin/ executes finds the same installation.
    const InstallationLookup application = findUserOwnedInstallation(
        install.installation.prefix + QStringLiteral("/versions/100/libexec/vorela/vorela"));
    ASSERT_TRUE(application.installation) << application.reason.toStdString();
    EXPECT_EQ(application.installation->currentBuild, QStringLiteral("100"));

    // Package-managed, or a link that names another build: no updates.
    EXPECT_FALSE(findUserOwnedInstallation(QStringLiteral("/usr/bin/vorela")).installation);
    EXPECT_FALSE(findUserOwnedInstallation(QStringLiteral("/usr/libexec/vorela/vorela")).installation);
    QFile::remove(install.installation.currentLink());
    QFile::link(QStringLiteral("versions/99"), install.installation.currentLink());
    const InstallationLookup stale = findUserOwnedInstallation(install.executable());
    EXPECT_FALSE(stale.installation);
    EXPECT_FALSE(stale.reason.isEmpty());
}

TEST(UpdateInstallTest, AStagedBuildRunsThroughTheSwitchedLinkAndTheOldOneStays)
{
    TemporaryInstallation install;
    QTemporaryDir work;
    const QString archive = writeArchive(work, testing::buildArchive(QStringLiteral("120")));
    ASSERT_EQ(stageBuild(install.installation, archive, QStringLiteral("120"), 1 << 20), std::nullopt);
    // Staged only: `current` still runs the old build.
    EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("100"));
    ASSERT_EQ(switchCurrentBuild(install.installation, QStringLiteral("120")), std::nullopt);
    EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("120"));
    EXPECT_EQ(install.versions(), (QStringList{QStringLiteral("100"), QStringLiteral("120")}));
}

TEST(UpdateInstallTest, RefusedArchivesLeaveNothingBehindAndCurrentUntouched)
{
    struct Case
    {
        const char* name;
        QByteArray archive;
        QString build;
    } cases[] = {
        {"no program", testing::zipBytes({{"share/readme", "x"}}), QStringLiteral("120")},
        {"program not executable", testing::zipBytes({{"bin/vorela", "x", S_IFREG | 0644}}), QStringLiteral("120")},
        {"climbing name", testing::zipBytes({{"bin/vorela", "x", S_IFREG | 0755}, {"../../evil", "x"}}),
         QStringLiteral("120")},
        {"absolute name", testing::zipBytes({{"bin/vorela", "x", S_IFREG | 0755}, {"/tmp/evil", "x"}}),
         QStringLiteral("120")},
        {"outward link", testing::zipBytes({{"bin/vorela", "x", S_IFREG | 0755}, {"lib", "../../..", S_IFLNK | 0777}}),
         QStringLiteral("120")},
        {"device", testing::zipBytes({{"bin/vorela", "x", S_IFREG | 0755}, {"dev/tty", {}, S_IFCHR | 0666}}),
         QStringLiteral("120")},
        {"too large", testing::zipBytes({{"bin/vorela", QByteArray(2 << 20, 'x'), S_IFREG | 0755}}),
         QStringLiteral("120")},
        {"build name climbing", testing::buildArchive(QStringLiteral("x")), QStringLiteral("../x")},
        {"the running build", testing::buildArchive(QStringLiteral("100")), QStringLiteral("100")},
        // The signed archive of an older build under a newer number.
        {"another build than announced", testing::buildArchive(QStringLiteral("90")), QStringLiteral("120")},
        {"no build number", testing::zipBytes({{"bin/vorela", "x", S_IFREG | 0755}}), QStringLiteral("120")},
        {"an older build under its own number", testing::buildArchive(QStringLiteral("90")), QStringLiteral("90")},
    };
    for (const Case& c : cases) {
        TemporaryInstallation install;
        QTemporaryDir work;
        const QString archive = writeArchive(work, c.archive);
        EXPECT_NE(stageBuild(install.installation, archive, c.build, 1 << 20), std::nullopt) << c.name;
        EXPECT_EQ(install.versions(), QStringList{QStringLiteral("100")}) << c.name;
        EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("100")) << c.name;
        EXPECT_FALSE(QFile::exists(install.dir.filePath(QStringLiteral("evil")))) << c.name;
    }
}

TEST(UpdateInstallTest, SetIdBitsDoNotSurviveUnpacking)
{
    TemporaryInstallation install;
    QTemporaryDir work;
    const QString archive = writeArchive(
        work, testing::zipBytes({{"bin/vorela", "#!/bin/sh\n", S_IFREG | 06755}, {"share/vorela/build.txt", "120"}}));
    ASSERT_EQ(stageBuild(install.installation, archive, QStringLiteral("120"), 1 << 20), std::nullopt);
    struct stat info
    {
    };
    ASSERT_EQ(
        ::stat(QFile::encodeName(install.installation.versionsFolder() + QStringLiteral("/120/bin/vorela")).constData(),
               &info),
        0);
    EXPECT_EQ(info.st_mode & 07000, 0u);
}

TEST(UpdateInstallTest, WhatAKilledUpdateLeftIsDiscardedAtTheNextStart)
{
    TemporaryInstallation install;
    // A partial download, a half-unpacked build and a link never renamed over `current`.
    const auto download = newDownloadPath(install.installation);
    ASSERT_TRUE(download);
    QDir().mkpath(install.installation.versionsFolder() + QStringLiteral("/.staging-1/bin"));
    QFile::link(QStringLiteral("versions/100"), install.installation.versionsFolder() + QStringLiteral("/.current-1"));
    EXPECT_EQ(install.versions().size(), 4);
    discardLeftovers(install.installation);
    EXPECT_EQ(install.versions(), QStringList{QStringLiteral("100")});
    EXPECT_EQ(runProgram(install.installation.currentProgram()), QStringLiteral("100"));
}

} // namespace
} // namespace Platform::Updates
