#include "Database/DictationSessions/home_session_conversion.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/paths.h"
#include "HomeFlow/home_stats_calculator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using HomeFlow::HomeTranscriptionState;
using Chunk = DictationSession::Chunk;
using Status = DictationSession::Status;

class HomeSessionConversionTest : public ::testing::Test
{
protected:
    QString touch(const QString& name)
    {
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("files/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }
    QString missing(const QString& name) const { return QDir(m_dir.path()).filePath(QStringLiteral("gone/") + name); }

    static DictationSession session(Status status, std::optional<QString> text)
    {
        DictationSession s;
        s.id = QUuid::createUuid();
        s.startedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        s.completedAt = s.startedAt.addSecs(4);
        s.status = status;
        s.transcriptionText = std::move(text);
        s.targetAppName = QStringLiteral("Text Editor");
        s.insertionAppBundleId = QStringLiteral("org.gnome.TextEditor");
        s.duration = 4.5;
        s.usedSTTEngine = QStringLiteral("cloud");
        return s;
    }

    QTemporaryDir m_dir;
    fdn::paths::ScopedRootOverride m_root{m_dir.path()};
};

TEST_F(HomeSessionConversionTest, StateFollowsTextStatusAndChunkErrors)
{
    struct Case
    {
        const char* name;
        Status status;
        std::optional<QString> text;
        QList<std::optional<QString>> chunkErrors;
        HomeTranscriptionState state;
        std::optional<QString> errorMessage;
    };
    const QList<Case> cases = {
        {"text",
         Status::failed,
         QStringLiteral("  two words \n"),
         {QStringLiteral("boom")},
         HomeTranscriptionState::available,
         QStringLiteral("boom")},
        {"blank text, succeeded",
         Status::succeeded,
         QStringLiteral(" \n\t "),
         {},
         HomeTranscriptionState::emptyText,
         std::nullopt},
        {"blank text, failed", Status::failed, QStringLiteral("   "), {}, HomeTranscriptionState::failed, std::nullopt},
        {"no text, succeeded, chunk error",
         Status::succeeded,
         std::nullopt,
         {QStringLiteral(" real error "), std::nullopt, QStringLiteral("   ")},
         HomeTranscriptionState::failed,
         QStringLiteral(" real error ")},
        {"no text, succeeded, only blank errors",
         Status::succeeded,
         std::nullopt,
         {QStringLiteral("  ")},
         HomeTranscriptionState::emptyText,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationSession s = session(c.status, c.text);
        for (qsizetype i = 0; i < c.chunkErrors.size(); ++i)
            s.chunks.append(Chunk{.index = i, .transcriptionErrorMessage = c.chunkErrors[i]});
        const auto home = HomeSessionServiceAdapter::makeHomeDictationSession(s, QStringLiteral("u1"));
        EXPECT_EQ(home.transcriptionState(), c.state);
        EXPECT_EQ(home.transcriptionErrorMessage(), c.errorMessage);
        if (c.text)
            EXPECT_EQ(home.transcriptionText(), HomeFlow::trimmedWhiteSpace(*c.text).toString());
        else
            EXPECT_FALSE(home.transcriptionText());
        EXPECT_EQ(home.wordCount(), c.text ? HomeFlow::HomeStatsCalculator::wordCount(*c.text) : 0);
        EXPECT_EQ(home.schemaVersion(), 2);
    }
}

TEST_F(HomeSessionConversionTest, ChunkUrlsFollowIndexOrderAndSkipMissingFiles)
{
    DictationSession s = session(Status::succeeded, QStringLiteral("hello"));
    const QString zero = touch(QStringLiteral("chunk_0.wav"));
    const QString two = touch(QStringLiteral("chunk_2.wav"));
    s.chunks = {Chunk{.index = 2, .audioFilePath = two}, Chunk{.index = 0, .audioFilePath = zero},
                Chunk{.index = 1, .audioFilePath = missing(QStringLiteral("chunk_1.wav"))},
                Chunk{.index = 3, .audioFilePath = QString()}};
    const auto home = HomeSessionServiceAdapter::makeHomeDictationSession(s, QStringLiteral("u1"));
    EXPECT_EQ(home.audioChunkURLs(), (QList<QUrl>{QUrl::fromLocalFile(zero), QUrl::fromLocalFile(two)}));
    EXPECT_EQ(home.wordCount(), 1);
}

TEST_F(HomeSessionConversionTest, AudioAndLogFilesOnlyWhenTheyExist)
{
    DictationSession s = session(Status::succeeded, QStringLiteral("kept text"));
    s.audioFilePath = missing(QStringLiteral("result.wav"));
    const auto without = HomeSessionServiceAdapter::makeHomeDictationSession(s, QStringLiteral("u1"));
    EXPECT_FALSE(without.audioFileURL());
    EXPECT_FALSE(without.logFileURL());
    EXPECT_EQ(without.transcriptionText(), QStringLiteral("kept text"));
    EXPECT_EQ(without.transcriptionState(), HomeTranscriptionState::available);
    EXPECT_EQ(without.targetAppName(), s.targetAppName);
    EXPECT_EQ(without.insertionAppBundleId(), s.insertionAppBundleId);
    EXPECT_EQ(without.duration(), s.duration);
    EXPECT_EQ(without.usedSTTEngine(), s.usedSTTEngine);
    EXPECT_EQ(without.completedAt(), s.completedAt);

    s.audioFilePath = touch(QStringLiteral("result.wav"));
    const QString log = DictationSessionLogStorage::logFileURL(s.id, QStringLiteral("u1"));
    QDir().mkpath(QFileInfo(log).absolutePath());
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::WriteOnly));
    logFile.close();
    const auto with = HomeSessionServiceAdapter::makeHomeDictationSession(s, QStringLiteral("u1"));
    EXPECT_EQ(with.audioFileURL(), QUrl::fromLocalFile(*s.audioFilePath));
    EXPECT_EQ(with.logFileURL(), QUrl::fromLocalFile(log));
    // Another user's log folder holds nothing for this session.
    EXPECT_FALSE(HomeSessionServiceAdapter::makeHomeDictationSession(s, QStringLiteral("u2")).logFileURL());
}

} // namespace
} // namespace vorela
