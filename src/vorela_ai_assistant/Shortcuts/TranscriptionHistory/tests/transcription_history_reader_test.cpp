#include "Shortcuts/TranscriptionHistory/transcription_history_reader.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using Status = DictationSession::Status;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                        nullptr);
}

struct Row
{
    Status status;
    // Seconds since 1970.
    qint64 startedAt;
    std::optional<QString> text;
};

DictationSession sessionOf(const Row& row)
{
    DictationSession s;
    s.id = QUuid::createUuid();
    s.startedAt = QDateTime::fromSecsSinceEpoch(row.startedAt, QTimeZone::utc());
    s.status = row.status;
    s.transcriptionText = row.text;
    return s;
}

class TranscriptionHistoryReaderTest : public ::testing::Test
{
protected:
    void store(const QString& userId, const QList<Row>& rows)
    {
        DatabaseDictationSessionStorage storage(run(accessor->database(userId)), nullptr);
        for (const Row& row : rows)
            run(storage.insertSession(sessionOf(row)));
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(users);
    DatabaseTranscriptionHistoryReader reader{accessor, users};
};

TEST_F(TranscriptionHistoryReaderTest, AnswersTheNewestSucceededTranscriptThatIsNotBlank)
{
    const QString blank = QStringLiteral(" \n\t\u00a0\r\n");
    const struct
    {
        const char* name;
        QList<Row> rows;
        std::optional<QString> expected;
    } cases[] = {
        {"no sessions", {}, std::nullopt},
        {"only failed ones", {{Status::failed, 10, QStringLiteral("f")}}, std::nullopt},
        {"the newest is blank",
         {{Status::succeeded, 10, QStringLiteral("older")}, {Status::succeeded, 20, blank}},
         QStringLiteral("older")},
        {"the newest has no text",
         {{Status::succeeded, 10, QStringLiteral("older")}, {Status::succeeded, 20, std::nullopt}},
         QStringLiteral("older")},
        {"later failed, recording and processing ones do not count",
         {{Status::succeeded, 10, QStringLiteral("done")},
          {Status::failed, 20, QStringLiteral("failed")},
          {Status::recording, 30, QStringLiteral("live")},
          {Status::processing, 40, QStringLiteral("waiting")}},
         QStringLiteral("done")},
        {"stored out of order",
         {{Status::succeeded, 30, QStringLiteral("newest")},
          {Status::succeeded, 10, QStringLiteral("oldest")},
          {Status::succeeded, 20, QStringLiteral("middle")}},
         QStringLiteral("newest")},
        {"the text is answered untrimmed",
         {{Status::succeeded, 10, QStringLiteral(" hello world\n")}},
         QStringLiteral(" hello world\n")},
        {"only blank ones", {{Status::succeeded, 10, blank}, {Status::succeeded, 20, QString()}}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case is its own user's history.
        const QString uid = QStringLiteral("user-%1").arg(++n);
        users->signIn(user(uid));
        store(uid, c.rows);
        EXPECT_EQ(run(reader.lastTranscript()), c.expected) << c.name;
    }
}

TEST_F(TranscriptionHistoryReaderTest, ASessionStoredAMomentAgoIsSeenAndNobodySignedInReadsTheAnonymousHistory)
{
    store(QStringLiteral("anonymous"), {{Status::succeeded, 10, QStringLiteral("first")}});
    users->signIn(user(QStringLiteral("someone")));
    store(QStringLiteral("someone"), {{Status::succeeded, 50, QStringLiteral("theirs")}});
    users->signOut();
    EXPECT_EQ(run(reader.lastTranscript()), QStringLiteral("first"));
    store(QStringLiteral("anonymous"), {{Status::succeeded, 20, QStringLiteral("second")}});
    EXPECT_EQ(run(reader.lastTranscript()), QStringLiteral("second"));
    // Reading makes no audio folder.
    EXPECT_FALSE(QFileInfo::exists(DictationFolders::forUser(QStringLiteral("anonymous")).audio));
}

TEST_F(TranscriptionHistoryReaderTest, AHistoryThatCannotBeReadAnswersNothing)
{
    auto failing = std::make_shared<DatabaseAccessor>(users, [](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
        throw std::runtime_error("cannot open");
        co_return DatabaseAccessor::DatabasePtr();
    });
    DatabaseTranscriptionHistoryReader unopened(failing, users);
    EXPECT_EQ(run(unopened.makeSessionStorage()), nullptr);
    EXPECT_EQ(run(unopened.lastTranscript()), std::nullopt);

    // A succeeded row that does not read fails the query.
    store(QStringLiteral("anonymous"), {{Status::succeeded, 10, QStringLiteral("fine")}});
    auto database = run(accessor->database(QStringLiteral("anonymous")));
    run(database->writeInTransaction([](DatabaseKit::SQLiteWriteContext& c) {
        using namespace DatabaseKit::literals;
        c.execute("INSERT INTO dictation_sessions (id, started_at, status, chunks_json, transcription_text) "
                  "VALUES ('not-a-uuid', 20, 'succeeded', '[]', 'unreadable')"_sql);
    }));
    EXPECT_EQ(run(reader.lastTranscript()), std::nullopt);
}

TEST(NewestTranscriptTest, SessionsStartedTogetherKeepTheOrderTheyWereRead)
{
    const QList<DictationSession> sessions = {sessionOf({Status::succeeded, 10, QStringLiteral("older")}),
                                              sessionOf({Status::succeeded, 20, QStringLiteral("first read")}),
                                              sessionOf({Status::succeeded, 20, QStringLiteral("second read")})};
    EXPECT_EQ(newestTranscript(sessions), QStringLiteral("first read"));
    const QList<DictationSession> reversed = {sessions[2], sessions[1], sessions[0]};
    EXPECT_EQ(newestTranscript(reversed), QStringLiteral("second read"));
}

} // namespace
} // namespace vorela
