#include "Home/home_session_cache.h"

#include "Foundation/paths.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorela {
namespace {

using HomeFlow::HomeDictationSession;
using HomeFlow::HomeDictationSessionFields;
using HomeFlow::HomeTranscriptionState;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

HomeDictationSession session(qint64 startedAt, QString text = QStringLiteral("hello there"),
                             QUuid id = QUuid::createUuid())
{
    HomeDictationSessionFields f;
    f.id = id;
    f.startedAt = QDateTime::fromSecsSinceEpoch(startedAt, Qt::UTC);
    f.transcriptionText = text;
    f.transcriptionState = HomeTranscriptionState::available;
    f.wordCount = 2;
    f.audioChunkURLs = {QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))};
    return HomeDictationSession(std::move(f));
}

ino_t inode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QList<QUuid> ids(const QList<HomeDictationSession>& sessions)
{
    QList<QUuid> out;
    for (const auto& s : sessions)
        out.append(s.id());
    return out;
}

class HomeSessionCacheTest : public ::testing::Test
{
protected:
    QString path(const QString& user = QStringLiteral("u1")) const { return *HomeSessionCache::cacheFilePath(user); }
    void put(const QByteArray& bytes, const QString& user = QStringLiteral("u1")) const
    {
        QDir().mkpath(QFileInfo(path(user)).absolutePath());
        QFile file(path(user));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray contents(const QString& user = QStringLiteral("u1")) const
    {
        QFile file(path(user));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray json(const QJsonArray& array) { return QJsonDocument(array).toJson(); }
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : m_logs->lines().mid(m_logStart)) {
            if (line.contains(QLatin1String("Cache ")) || line.contains(QLatin1String("Skipping ")))
                lines.append(line);
        }
        return lines;
    }

    std::shared_ptr<fdn::testing::CapturedLogLines> m_logs = fdn::testing::processLogLines();
    qsizetype m_logStart = m_logs->lines().size();
    QTemporaryDir m_dir;
    fdn::paths::ScopedRootOverride m_root{m_dir.path()};
    HomeSessionCache cache;
};

TEST_F(HomeSessionCacheTest, WriteThenReadKeepsOrderAndOwnerOnlyPermissions)
{
    const QList<HomeDictationSession> sessions = {session(300), session(100), session(200)};
    run(cache.write(sessions, QStringLiteral("u1")));
    EXPECT_EQ(run(cache.read(QStringLiteral("u1"))), sessions);
    EXPECT_EQ(QFileInfo(path()).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(QFileInfo(path()).absolutePath()) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(run(cache.read(QStringLiteral("u2"))).isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(HomeSessionCacheTest, PathsPerUser)
{
    EXPECT_EQ(HomeSessionCache::cacheFilePath(QStringLiteral("team/a:b")),
              QDir(fdn::paths::appDataDirectory()).filePath(QStringLiteral("cache/team-a-b/home_sessions.json")));
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(HomeSessionCache::cacheFilePath(id));
        run(cache.write({session(1)}, id));
        EXPECT_TRUE(run(cache.read(id)).isEmpty());
    }
    // A "/" becomes part of the folder name, never a folder of its own.
    EXPECT_FALSE(
        QFileInfo::exists(QDir(fdn::paths::appDataDirectory()).filePath(QStringLiteral("home_sessions.json"))));
    EXPECT_FALSE(
        QFileInfo::exists(QDir(fdn::paths::appDataDirectory()).filePath(QStringLiteral("cache/home_sessions.json"))));
}

// Files the cache cannot read whole: nothing (or only the readable rows) comes back, and partial
// updates leave the file as it is until a full write replaces it.
TEST_F(HomeSessionCacheTest, UnreadableFilesAreKeptUntilAFullWrite)
{
    const HomeDictationSession good = session(500);
    QJsonObject noId = good.toJson().toObject();
    noId.remove(QStringLiteral("id"));
    QJsonObject textDate = good.toJson().toObject();
    textDate.insert(QStringLiteral("startedAt"), QStringLiteral("yesterday"));
    const QByteArray complete = json({good.toJson(), session(400).toJson()});

    struct Case
    {
        const char* name;
        QByteArray bytes;
        qsizetype readable;
        QString logged;
    };
    const QList<Case> cases = {
        {"truncated", complete.left(complete.size() / 2), 0, QStringLiteral("Cache read failed: ")},
        {"an object", json({}).replace('[', '{').replace(']', '}'), 0, QStringLiteral("Cache read failed: ")},
        {"not JSON", "rows: none", 0, QStringLiteral("Cache read failed: ")},
        {"wrong element types", json({good.toJson(), QJsonValue(7), QJsonValue(QStringLiteral("x")), noId, textDate}),
         1, QStringLiteral("Cache read dropped 4 of 5 rows")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logStart = m_logs->lines().size();
        put(c.bytes);
        EXPECT_EQ(run(cache.read(QStringLiteral("u1"))).size(), c.readable);
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_TRUE(logLines().first().contains(c.logged)) << logLines().first().toStdString();

        run(cache.upsertSession(session(900), QStringLiteral("u1")));
        run(cache.removeSessions({good.id()}, QStringLiteral("u1")));
        EXPECT_EQ(contents(), c.bytes);
        EXPECT_TRUE(logLines().join('\n').contains(
            QStringLiteral("Skipping upsertSession: cache is unreadable and rewriting it would drop rows")));
        EXPECT_TRUE(logLines().join('\n').contains(QStringLiteral("Skipping removeSessions")));

        const HomeDictationSession fresh = session(700);
        run(cache.write({fresh}, QStringLiteral("u1")));
        run(cache.upsertSession(session(800), QStringLiteral("u1")));
        EXPECT_EQ(run(cache.read(QStringLiteral("u1"))).size(), 2);
    }
}

TEST_F(HomeSessionCacheTest, OversizedFileIsNotReadNorRewritten)
{
    put("[");
    {
        QFile file(path());
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    EXPECT_TRUE(run(cache.read(QStringLiteral("u1"))).isEmpty());
    EXPECT_TRUE(logLines().join('\n').contains(QStringLiteral("Cache read failed: the file is larger than")));
    run(cache.upsertSession(session(1), QStringLiteral("u1")));
    EXPECT_EQ(QFileInfo(path()).size(), qint64(1) << 30);
}

TEST_F(HomeSessionCacheTest, LenientFieldsTakeTheirDefaults)
{
    const QUuid id = QUuid::createUuid();
    QJsonObject old{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                    {QStringLiteral("startedAt"), 700000000.5},
                    {QStringLiteral("schemaVersion"), 1},
                    {QStringLiteral("transcriptionText"), QStringLiteral("  two words ")},
                    {QStringLiteral("audioChunkURLs"), QJsonArray{QStringLiteral("file:///tmp/a.wav"), 3}},
                    {QStringLiteral("audioFileURL"), 12},
                    {QStringLiteral("duration"), QStringLiteral("long")}};
    put(json({old}));
    const QList<HomeDictationSession> read = run(cache.read(QStringLiteral("u1")));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].transcriptionState(), HomeTranscriptionState::available);
    EXPECT_EQ(read[0].wordCount(), 2);
    EXPECT_EQ(read[0].schemaVersion(), 1);
    EXPECT_TRUE(read[0].audioChunkURLs().isEmpty());
    EXPECT_FALSE(read[0].audioFileURL());
    EXPECT_FALSE(read[0].duration());

    run(cache.upsertSession(session(1), QStringLiteral("u1")));
    const QJsonArray written = QJsonDocument::fromJson(contents()).array();
    ASSERT_EQ(written.size(), 2);
    for (const QJsonValue& entry : written)
        EXPECT_EQ(entry.toObject().value(QStringLiteral("schemaVersion")).toInt(), 2);
}

TEST_F(HomeSessionCacheTest, UpsertReplacesAndSortsNewestFirstThenByIdText)
{
    const QUuid low = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000A"));
    const QUuid high = QUuid::fromString(QStringLiteral("F0000000-0000-0000-0000-000000000000"));
    const HomeDictationSession older = session(10);
    run(cache.upsertSession(older, QStringLiteral("u1")));
    run(cache.upsertSession(session(5000, QStringLiteral("low"), low), QStringLiteral("u1")));
    run(cache.upsertSession(session(5000, QStringLiteral("high"), high), QStringLiteral("u1")));
    EXPECT_EQ(ids(run(cache.read(QStringLiteral("u1")))), (QList<QUuid>{high, low, older.id()}));

    const HomeDictationSession replaced = session(9000, QStringLiteral("retried"), older.id());
    run(cache.upsertSession(replaced, QStringLiteral("u1")));
    const QList<HomeDictationSession> read = run(cache.read(QStringLiteral("u1")));
    EXPECT_EQ(ids(read), (QList<QUuid>{older.id(), high, low}));
    EXPECT_EQ(read.first().transcriptionText(), QStringLiteral("retried"));
    EXPECT_EQ(read[1].startedAt(), read[2].startedAt());
}

TEST_F(HomeSessionCacheTest, RemoveRewritesOnlyWhenSomethingWentAway)
{
    const HomeDictationSession a = session(3), b = session(2), c = session(1);
    run(cache.removeSessions({}, QStringLiteral("u1")));
    EXPECT_FALSE(QFileInfo::exists(path()));

    run(cache.write({a, b, c}, QStringLiteral("u1")));
    // Every rewrite puts a new file in place.
    const ino_t first = inode(path());
    run(cache.removeSessions({QUuid::createUuid()}, QStringLiteral("u1")));
    EXPECT_EQ(inode(path()), first);
    run(cache.removeSessions({b.id()}, QStringLiteral("u1")));
    EXPECT_NE(inode(path()), first);
    EXPECT_EQ(ids(run(cache.read(QStringLiteral("u1")))), (QList<QUuid>{a.id(), c.id()}));
}

} // namespace
} // namespace vorela
