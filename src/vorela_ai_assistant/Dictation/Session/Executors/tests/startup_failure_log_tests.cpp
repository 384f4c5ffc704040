#include "Dictation/Session/Executors/startup_failure_log.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

namespace vorela {
namespace {

class NoMicrophoneError : public std::runtime_error
{
public:
    NoMicrophoneError() : std::runtime_error("No input device is connected") {}
};

QString readWhenComplete(const QString& path, int lines)
{
    QString text;
    fdn::testing::detail::pumpUntil(
        [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        text = QString::fromUtf8(file.readAll());
        return text.count(QLatin1Char('\n')) >= lines;
        },
        {.realTime = std::chrono::milliseconds(5000), .autoAdvance = false});
    return text;
}

TEST(StartupFailureLogTest, WritesTheErrorAroundTheHeaderIntoAPrivateFileOfTheSignedInUser)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot(root.path());
    const auto error = std::make_exception_ptr(NoMicrophoneError());

    const QUuid failSessionId = writeStartupFailureLog(error, QStringLiteral("user-7"));
    const QString path = DictationSessionLogStorage::logFileURL(failSessionId, QStringLiteral("user-7"));
    const QStringList lines = readWhenComplete(path, 3).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    ASSERT_EQ(lines.size(), 3);
    const QString metadata = QStringLiteral(" | error=No input device is connected errorType=NoMicrophoneError");
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[ERROR] Caught startup error") + metadata)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Session logger initialized"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("[ERROR] Startup failed before recording began") + metadata))
        << lines[2].toStdString();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(StartupFailureLogTest, NobodySignedInWritesUnderAnonymousAndEachFailureGetsItsOwnId)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot(root.path());
    const auto error = std::make_exception_ptr(std::runtime_error("boom"));

    const QUuid first = writeStartupFailureLog(error, std::nullopt);
    const QUuid second = writeStartupFailureLog(error, std::nullopt);

    EXPECT_NE(first, second);
    EXPECT_FALSE(
        readWhenComplete(DictationSessionLogStorage::logFileURL(first, QStringLiteral("anonymous")), 3).isEmpty());
}

TEST(StartupFailureLogTest, AUserIdThatNamesNoFolderOfItsOwnCostsTheLogNotTheId)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot(root.path());

    QUuid id;
    EXPECT_NO_THROW(
        id = writeStartupFailureLog(std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("..")));
    EXPECT_FALSE(id.isNull());
}

} // namespace
} // namespace vorela
