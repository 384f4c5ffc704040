#pragma once

// Shared by the clean-up tests: recorded log lines and files laid out in a user's folders.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/log.h"
#include "Foundation/testing/run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vorela::testing {

struct LogLine
{
    QString label;
    fdn::LogLevel level;
    QString message;
};

class LogSink
{
public:
    void add(LogLine line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<LogLine> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<QString> messages(fdn::LogLevel level) const
    {
        std::vector<QString> out;
        for (const LogLine& line : lines()) {
            if (line.level == level)
                out.push_back(line.message);
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

class RecordingLogHandler : public fdn::LogHandler
{
public:
    RecordingLogHandler(QString label, std::shared_ptr<LogSink> sink)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_label(std::move(label))
        , m_sink(std::move(sink))
    {
    }
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        m_sink->add({m_label, level, message});
    }

private:
    QString m_label;
    std::shared_ptr<LogSink> m_sink;
};

// Loggers made while the fixture lives write into `logs`.
class LoggingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fdn::LoggingSystem::resetForTesting();
        ASSERT_TRUE(fdn::LoggingSystem::bootstrap(
            [sink = logs](const QString& label) { return std::make_unique<RecordingLogHandler>(label, sink); }));
    }
    void TearDown() override { fdn::LoggingSystem::resetForTesting(); }

    std::shared_ptr<LogSink> logs = std::make_shared<LogSink>();
};

// The error a storage task throws; fails the test when it throws none.
template<typename Error, typename R>
Error failureOf(QCoro::Task<R> task)
{
    try {
        fdn::testing::runTask(std::move(task));
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "the storage task did not fail";
    return Error(DictationFileError::Kind::fileNotFound, QString());
}

inline void writeFile(const QString& path, const QByteArray& contents = "x")
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Sets the modification time (the birth time of a file cannot be set: tests move "now" forward
// instead of moving files back).
inline void setModified(const QString& path, const QDateTime& when)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when.toSecsSinceEpoch());
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// A file of a user's folder that no clean-up may remove, and a stored result path leading to it.
struct HostilePath
{
    const char* name;
    QString stored;
    QString victim;
};

// Lays out the user's files beside the dictation folders (keeping any that exist, like a live
// database's) and the links that lead to them, and returns every way a stored result path can
// point there: the database and its journal files, the defaults file, a sibling folder, "..",
// links to a file or back to the user's folder, and a link out of the storage altogether.
inline std::vector<HostilePath> layOutHostilePaths(const DictationFolders& folders, const QString& defaultsFile,
                                                   const QString& outsideFolder)
{
    const QDir user(folders.user);
    const QString results = folders.audio + QStringLiteral("/results");
    const QString outside = QDir(outsideFolder).filePath(QStringLiteral("victim.wav"));
    const std::vector<HostilePath> paths{
        {"database", user.filePath(QStringLiteral("app.db")), user.filePath(QStringLiteral("app.db"))},
        {"write-ahead log", user.filePath(QStringLiteral("app.db-wal")), user.filePath(QStringLiteral("app.db-wal"))},
        {"shared memory", user.filePath(QStringLiteral("app.db-shm")), user.filePath(QStringLiteral("app.db-shm"))},
        {"defaults file", defaultsFile, defaultsFile},
        {"sibling folder", user.filePath(QStringLiteral("Exports/take.wav")),
         user.filePath(QStringLiteral("Exports/take.wav"))},
        {"parent steps", results + QStringLiteral("/../../notes.txt"), user.filePath(QStringLiteral("notes.txt"))},
        {"link to a file", results + QStringLiteral("/linked.wav"), user.filePath(QStringLiteral("settings.json"))},
        {"link to the user folder", results + QStringLiteral("/up/profile.png"),
         user.filePath(QStringLiteral("profile.png"))},
        {"link out of the storage", results + QStringLiteral("/outside.wav"), outside},
    };
    for (const HostilePath& path : paths) {
        if (!QFileInfo::exists(path.victim))
            writeFile(path.victim);
    }
    EXPECT_TRUE(QDir().mkpath(results));
    EXPECT_TRUE(QFile::link(user.filePath(QStringLiteral("settings.json")), results + QStringLiteral("/linked.wav")));
    EXPECT_TRUE(QFile::link(folders.user, results + QStringLiteral("/up")));
    EXPECT_TRUE(QFile::link(outside, results + QStringLiteral("/outside.wav")));
    return paths;
}

} // namespace vorela::testing
