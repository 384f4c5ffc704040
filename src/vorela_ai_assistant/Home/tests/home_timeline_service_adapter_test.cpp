#include "Home/home_timeline_service_adapter.h"

#include "Home/home_transcript_retry_service.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/DictationSessions/home_session_conversion.h"
#include "Database/app_database_schema.h"
#include "Database/tests/database_test_support.h"
#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "Database/tts_session.h"
#include "DictationSession/dictation_session.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Dictation/Results/Retry/tests/retry_test_support.h"

#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "AppUI/service_contracts.h"
#include "Foundation/notification_center.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace vorela {
namespace {

using namespace DatabaseKit;
using HomeFlow::HomeDictationSession;
using HomeFlow::HomeHistoryFilter;
using HomeFlow::HomeServiceError;
using HomeFlow::HomeTimelinePage;

using tests::run;
using tests::user;

struct TimelineRow
{
    QUuid id;
    double startedAt;
    bool dictation;
};

class HomeTimelineServiceAdapterTest : public ::testing::Test
{
protected:
    HomeTimelineServiceAdapterTest()
    {
        observer->signedIn = user(QStringLiteral("u1"));
        adapter = std::make_unique<HomeTimelineServiceAdapter>(HomeTimelineServiceAdapter::Dependencies{
            accessor, observer, cache, [](std::shared_ptr<HomeSessionCache>) { return nullptr; }, center});
    }

    void signIn(const QString& uid)
    {
        observer->signedIn = user(uid);
        interactor->signIn(user(uid));
    }

    DatabaseAccessor::DatabasePtr db(const QString& uid = QStringLiteral("u1")) { return run(accessor->database(uid)); }

    // A finished dictation with a transcript and a real chunk file.
    DictationSession dictation(double startedAt, QString text = QStringLiteral("move the meeting"))
    {
        DictationSession s;
        s.id = QUuid::createUuid();
        s.startedAt = QDateTime::fromMSecsSinceEpoch(qint64(startedAt * 1000), Qt::UTC);
        s.status = DictationSession::Status::succeeded;
        s.transcriptionText = std::move(text);
        s.targetAppName = QStringLiteral("Text Editor");
        return s;
    }

    void save(const DictationSession& s, const QString& uid = QStringLiteral("u1"))
    {
        run(run(db(uid)->store<DictationSession>())->insert(s));
    }
    TTSSession listening(double startedAt, QString text, const QString& uid = QStringLiteral("u1"))
    {
        TTSSession s{QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(qint64(startedAt * 1000), Qt::UTC),
                     std::move(text), std::nullopt, std::nullopt};
        run(run(db(uid)->store<TTSSession>())->insert(s));
        return s;
    }

    // Every page from the start, each asked at the previous offset plus its scanned count.
    QList<QUuid> walk(std::int64_t limit, HomeHistoryFilter filter = HomeHistoryFilter::all, QString text = {})
    {
        QList<QUuid> ids;
        std::int64_t offset = 0;
        for (;;) {
            const HomeTimelinePage page = run(adapter->fetchFilteredTimeline(text, filter, limit, offset));
            for (const auto& s : page.dictationSessions)
                ids.append(s.id());
            for (const auto& s : page.ttsSessions)
                ids.append(s.id());
            offset += page.scannedCount;
            if (!page.hasMore)
                return ids;
        }
    }

    QTemporaryDir dir;
    fdn::paths::ScopedRootOverride root{dir.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> interactor =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(user(QStringLiteral("u1")));
    std::function<void(const QString&)> beforeOpen;
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(
        interactor, [this](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
            if (beforeOpen)
                beforeOpen(userId);
            auto manager = std::make_shared<SQLiteDatabaseManager>();
            DatabaseConfiguration configuration{appDatabaseName(), dir.filePath(userId), appRecordTypes(),
                                                appMigrations(), false};
            co_await manager->openDatabase(std::move(configuration));
            co_return manager;
        });
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<HomeSessionCache> cache = std::make_shared<HomeSessionCache>();
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    std::unique_ptr<HomeTimelineServiceAdapter> adapter;
};

QList<QUuid> newestFirst(QList<TimelineRow> rows)
{
    std::sort(rows.begin(), rows.end(), [](const TimelineRow& a, const TimelineRow& b) {
        if (a.startedAt != b.startedAt)
            return a.startedAt > b.startedAt;
        return a.id.toString(QUuid::WithoutBraces).toUpper() > b.id.toString(QUuid::WithoutBraces).toUpper();
    });
    QList<QUuid> ids;
    for (const TimelineRow& row : rows)
        ids.append(row.id);
    return ids;
}

TEST_F(HomeTimelineServiceAdapterTest, PagesWalkEveryRowOnceNewestFirstAndTieBreakById)
{
    QList<TimelineRow> rows;
    for (int i = 0; i < 130; ++i) {
        // Runs of equal start times across both kinds, with fractions that text forms would round.
        const double startedAt = 1.7e9 + (i / 4) * 0.123456789;
        if (i % 3 == 0) {
            rows.append({listening(startedAt, QStringLiteral("read %1").arg(i)).id, startedAt, false});
        } else {
            const DictationSession s = dictation(startedAt);
            save(s);
            rows.append({s.id, startedAt, true});
        }
    }
    DictationSession unfinished = dictation(1.8e9);
    unfinished.status = DictationSession::Status::recording;
    save(unfinished);

    const QList<QUuid> expected = newestFirst(rows);
    for (const std::int64_t limit : {std::int64_t(7), std::int64_t(100), std::int64_t(130)}) {
        SCOPED_TRACE(limit);
        QList<QUuid> walked = walk(limit);
        // Each page's two lists come back in store order; the page holds the right rows.
        EXPECT_EQ(QSet<QUuid>(walked.cbegin(), walked.cend()).size(), expected.size());
        EXPECT_EQ(QSet<QUuid>(walked.cbegin(), walked.cend()), QSet<QUuid>(expected.cbegin(), expected.cend()));
    }
    // A request at another offset skips exactly that many rows.
    const HomeTimelinePage middle = run(adapter->fetchTimeline(10, 55));
    QSet<QUuid> got;
    for (const auto& s : middle.dictationSessions)
        got.insert(s.id());
    for (const auto& s : middle.ttsSessions)
        got.insert(s.id());
    EXPECT_EQ(got, QSet<QUuid>(expected.cbegin() + 55, expected.cbegin() + 65));
    EXPECT_TRUE(middle.hasMore);
    const HomeTimelinePage exact = run(adapter->fetchTimeline(30, 100));
    EXPECT_EQ(exact.scannedCount, 30);
    EXPECT_TRUE(exact.hasMore);
    EXPECT_FALSE(run(adapter->fetchTimeline(30, 130)).hasMore);
}

TEST_F(HomeTimelineServiceAdapterTest, ANewSessionOnTopDoesNotRepeatRowsOfTheNextPage)
{
    QList<TimelineRow> rows;
    for (int i = 0; i < 20; ++i) {
        const DictationSession s = dictation(1000 + i);
        save(s);
        rows.append({s.id, 1000.0 + i, true});
    }
    const HomeTimelinePage first = run(adapter->fetchTimeline(10, 0));
    listening(5000, QStringLiteral("newest"));
    const HomeTimelinePage second = run(adapter->fetchTimeline(10, first.scannedCount));
    QSet<QUuid> seen;
    for (const auto& s : first.dictationSessions)
        seen.insert(s.id());
    for (const auto& s : second.dictationSessions)
        EXPECT_FALSE(seen.contains(s.id()));
    EXPECT_EQ(second.dictationSessions.size(), 10);
    EXPECT_TRUE(second.ttsSessions.isEmpty());
}

// After a deletion the next page still continues after the last row the list holds: sessions
// saved on top meanwhile neither repeat a listed row nor push one out of the next page.
TEST_F(HomeTimelineServiceAdapterTest, AfterADeletionNewSessionsOnTopRepeatNoRowOfTheNextPage)
{
    QList<TimelineRow> rows;
    for (int i = 0; i < 30; ++i) {
        const DictationSession s = dictation(1000 + i);
        save(s);
        rows.append({s.id, 1000.0 + i, true});
    }
    const QList<QUuid> order = newestFirst(rows);
    std::int64_t offset = 0;
    for (int p = 0; p < 2; ++p)
        offset += run(adapter->fetchTimeline(10, offset)).scannedCount;
    save(dictation(5000));
    save(dictation(5001));
    run(adapter->deleteDictationSession(order.at(5)));
    const HomeTimelinePage next = run(adapter->fetchTimeline(10, offset - 1));
    QSet<QUuid> got;
    for (const auto& s : next.dictationSessions)
        got.insert(s.id());
    EXPECT_EQ(got, QSet<QUuid>(order.cbegin() + 20, order.cend()));
}

QSet<QUuid> idsOf(const HomeTimelinePage& page)
{
    QSet<QUuid> ids;
    for (const auto& s : page.dictationSessions)
        ids.insert(s.id());
    for (const auto& s : page.ttsSessions)
        ids.insert(s.id());
    return ids;
}

// Pages read after deletions, or at offsets between and before the ends of pages read before,
// hold exactly the rows that reading at that offset from scratch (OFFSET) gives.
TEST_F(HomeTimelineServiceAdapterTest, PagesAfterDeletionsAndJumpsMatchReadsFromScratch)
{
    struct Case
    {
        const char* name;
        HomeHistoryFilter filter;
        QString text;
        bool batch;
        // Places in the list (newest first) as it was before anything was deleted; one page is
        // read after each round.
        std::vector<std::vector<int>> rounds;
        // A place whose deletion the database refuses (with its whole chunk in a batch).
        int refused = -1;
    };
    const QString plan = QStringLiteral("plan");
    const std::vector<Case> cases{
        {"the last row of the last page", HomeHistoryFilter::all, {}, false, {{20}}},
        {"the first row", HomeHistoryFilter::all, {}, false, {{0}}},
        {"a middle row, then the new last row", HomeHistoryFilter::all, {}, true, {{10}, {27}}},
        {"rows each side of the page end and one not loaded", HomeHistoryFilter::all, {}, true, {{19, 20, 21, 33}}},
        {"a whole page", HomeHistoryFilter::all, {}, true, {{7, 8, 9, 10, 11, 12, 13}}},
        {"dictation only, the last row", HomeHistoryFilter::dictation, {}, false, {{20}, {0, 21}}},
        {"searched listening, first and last", HomeHistoryFilter::listening, plan, true, {{0, 6}}},
        {"searched, rows of both kinds", HomeHistoryFilter::all, plan, false, {{1, 2, 12}}},
        {"a refused batch", HomeHistoryFilter::all, {}, true, {{5, 20}}, 20},
        {"a refused single deletion beside one that goes", HomeHistoryFilter::all, {}, false, {{5, 20}}, 20},
    };
    const std::int64_t limit = 7;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& testCase = cases[c];
        SCOPED_TRACE(testCase.name);
        const QString uid = QStringLiteral("walk%1").arg(c);
        signIn(uid);
        // Runs of four equal start times across both kinds: page ends fall inside runs.
        QList<TimelineRow> rows;
        QHash<QUuid, QString> texts;
        for (int i = 0; i < 90; ++i) {
            const double startedAt = 1.7e9 + (i / 4) * 0.123456789;
            const QString text =
                QStringLiteral("note %1%2").arg(i).arg(i % 2 == 0 ? QStringLiteral(" plan") : QString());
            const bool dictated = i % 3 != 0;
            const bool kept = testCase.filter == HomeHistoryFilter::all
                || (testCase.filter == HomeHistoryFilter::dictation) == dictated;
            QUuid id;
            if (dictated) {
                const DictationSession s = dictation(startedAt, text);
                save(s, uid);
                id = s.id;
            } else {
                id = listening(startedAt, text, uid).id;
            }
            texts.insert(id, text);
            if (kept && (testCase.text.isEmpty() || text.contains(testCase.text)))
                rows.append({id, startedAt, dictated});
        }
        const QList<QUuid> order = newestFirst(rows);
        QHash<QUuid, bool> dictated;
        for (const TimelineRow& row : rows)
            dictated.insert(row.id, row.dictation);
        auto fromScratch = [&](std::int64_t offset) {
            HomeTimelineServiceAdapter fresh(HomeTimelineServiceAdapter::Dependencies{
                accessor, observer, cache, [](std::shared_ptr<HomeSessionCache>) { return nullptr; }, center});
            return run(fresh.fetchFilteredTimeline(testCase.text, testCase.filter, limit, offset));
        };
        auto expectSame = [&](const HomeTimelinePage& page, std::int64_t offset) {
            const HomeTimelinePage expected = fromScratch(offset);
            EXPECT_EQ(idsOf(page), idsOf(expected)) << "offset " << offset;
            EXPECT_EQ(page.scannedCount, expected.scannedCount) << "offset " << offset;
            EXPECT_EQ(page.hasMore, expected.hasMore) << "offset " << offset;
        };

        if (testCase.refused >= 0) {
            run(db(uid)->writeInTransaction([&](SQLiteWriteContext& ctx) {
                ctx.execute("CREATE TABLE refused (id TEXT)"_sql);
                ctx.execute("INSERT INTO refused (id) VALUES (?)"_sql, {order.at(testCase.refused)});
                for (const auto& trigger :
                     {"CREATE TRIGGER refuse_dictation BEFORE DELETE ON dictation_sessions "
                      "WHEN old.id IN (SELECT id FROM refused) BEGIN SELECT RAISE(ABORT, 'refused'); END"_sql,
                      "CREATE TRIGGER refuse_listening BEFORE DELETE ON tts_sessions "
                      "WHEN old.id IN (SELECT id FROM refused) BEGIN SELECT RAISE(ABORT, 'refused'); END"_sql})
                    ctx.execute(trigger);
            }));
        }
        std::int64_t offset = 0;
        for (int p = 0; p < 3; ++p)
            offset += run(adapter->fetchFilteredTimeline(testCase.text, testCase.filter, limit, offset)).scannedCount;
        QList<QUuid> listed = order;
        for (const std::vector<int>& round : testCase.rounds) {
            QList<QUuid> dictationIds;
            QList<QUuid> listeningIds;
            for (const int place : round) {
                const QUuid id = order.at(place);
                (dictated.value(id) ? dictationIds : listeningIds).append(id);
            }
            QSet<QUuid> kept;
            if (testCase.batch) {
                kept += run(adapter->deleteDictationSessions(dictationIds));
                kept += run(adapter->deleteTTSSessions(listeningIds));
            } else {
                for (const QUuid& id : dictationIds + listeningIds) {
                    try {
                        if (dictated.value(id))
                            run(adapter->deleteDictationSession(id));
                        else
                            run(adapter->deleteTTSSession(id, texts.value(id)));
                    } catch (const HomeServiceError&) {
                        kept.insert(id);
                    }
                }
            }
            EXPECT_EQ(kept.contains(order.at(std::max(testCase.refused, 0))), testCase.refused >= 0);
            for (const int place : round) {
                const QUuid id = order.at(place);
                if (kept.contains(id))
                    continue;
                // The list takes the loaded rows it deleted off its offset.
                const qsizetype now = listed.indexOf(id);
                if (now < offset)
                    --offset;
                listed.removeAt(now);
            }
            const HomeTimelinePage next = run(
                adapter->fetchFilteredTimeline(testCase.text, testCase.filter, limit, offset));
            expectSame(next, offset);
            offset += next.scannedCount;
        }
        for (;;) {
            const HomeTimelinePage next = run(
                adapter->fetchFilteredTimeline(testCase.text, testCase.filter, limit, offset));
            expectSame(next, offset);
            offset += next.scannedCount;
            if (!next.hasMore)
                break;
        }
        for (const std::int64_t jump : {std::int64_t(3), std::int64_t(7), std::int64_t(10), std::int64_t(14),
                                        std::int64_t(30), std::int64_t(12)}) {
            expectSame(run(adapter->fetchFilteredTimeline(testCase.text, testCase.filter, limit, jump)), jump);
        }
    }
}

TEST_F(HomeTimelineServiceAdapterTest, EveryPageStatementMergesIndexWalksWithoutSorting)
{
    const auto manager = db();
    for (const HomeHistoryFilter filter :
         {HomeHistoryFilter::all, HomeHistoryFilter::dictation, HomeHistoryFilter::listening}) {
        for (const bool searched : {false, true}) {
            for (const bool continues : {false, true}) {
                const SQL statement = HomeTimelineServiceAdapter::pageStatement(filter, searched, continues);
                SQLArguments arguments;
                const int kinds = filter == HomeHistoryFilter::all ? 2 : 1;
                for (int k = 0; k < kinds; ++k) {
                    if (searched)
                        arguments << "%a%"
                                  << "%a%";
                    if (continues)
                        arguments << 1.0 << "A";
                }
                arguments << 100 << 0;
                const QList<StringRow> plan = run(
                    manager->fetchStringRows("EXPLAIN QUERY PLAN "_sql + statement, arguments));
                QStringList details;
                for (const StringRow& row : plan)
                    details.append(row.value(QStringLiteral("detail")));
                const QString text = details.join(QLatin1Char('\n'));
                EXPECT_FALSE(text.contains(QLatin1String("TEMP B-TREE"))) << statement.text().toStdString() << "\n"
                                                                          << text.toStdString();
                EXPECT_EQ(text.contains(QLatin1String("dictation_sessions_timeline")),
                          filter != HomeHistoryFilter::listening)
                    << text.toStdString();
                EXPECT_EQ(text.contains(QLatin1String("tts_sessions_timeline")), filter != HomeHistoryFilter::dictation)
                    << text.toStdString();
            }
        }
    }
}

TEST_F(HomeTimelineServiceAdapterTest, OnlyThePlainFirstPageReplacesTheCache)
{
    for (int i = 0; i < 6; ++i)
        save(dictation(100 + i));
    DictationSession empty = dictation(50, QStringLiteral("  "));
    save(empty);
    const HomeTimelinePage first = run(
        adapter->fetchFilteredTimeline(QStringLiteral(" \n "), HomeHistoryFilter::all, 3, 0));
    EXPECT_EQ(run(cache->read(QStringLiteral("u1"))), first.dictationSessions);

    run(cache->write({}, QStringLiteral("u1")));
    run(adapter->fetchTimeline(3, 3));
    run(adapter->fetchFilteredTimeline(QStringLiteral("meeting"), HomeHistoryFilter::all, 3, 0));
    run(adapter->fetchFilteredTimeline(QString(), HomeHistoryFilter::dictation, 3, 0));
    EXPECT_TRUE(run(cache->read(QStringLiteral("u1"))).isEmpty());

    // A session without content counts as scanned but is not returned.
    const HomeTimelinePage last = run(adapter->fetchTimeline(10, 6));
    EXPECT_EQ(last.scannedCount, 1);
    EXPECT_TRUE(last.dictationSessions.isEmpty());
    EXPECT_FALSE(last.hasMore);
}

// The user changes while the database opens: the page comes from the new user's database and
// only the new user's cache is written.
TEST_F(HomeTimelineServiceAdapterTest, AUserSwitchDuringAPageReadsAndCachesOnlyTheNewUser)
{
    save(dictation(10, QStringLiteral("first user")), QStringLiteral("u1"));
    save(dictation(10, QStringLiteral("second user")), QStringLiteral("u2"));
    run(cache->write({}, QStringLiteral("u1")));
    run(accessor->database(QStringLiteral("u2")));
    beforeOpen = [this](const QString&) {};
    // u1's database is open already; the switch happens while the accessor serves the page.
    signIn(QStringLiteral("u2"));
    const HomeTimelinePage page = run(adapter->fetchTimeline(10, 0));
    ASSERT_EQ(page.dictationSessions.size(), 1);
    EXPECT_EQ(page.dictationSessions[0].transcriptionText(), QStringLiteral("second user"));
    EXPECT_TRUE(run(cache->read(QStringLiteral("u1"))).isEmpty());
    EXPECT_EQ(run(cache->read(QStringLiteral("u2"))), page.dictationSessions);
}

TEST_F(HomeTimelineServiceAdapterTest, AFailedReadIsRetriedOnceForTheNewUserAndOtherwiseFails)
{
    save(dictation(10, QStringLiteral("second user")), QStringLiteral("u2"));
    int opens = 0;
    beforeOpen = [&](const QString& uid) {
        ++opens;
        if (uid == QLatin1String("u1")) {
            signIn(QStringLiteral("u2"));
            throw std::runtime_error("first user's file is gone");
        }
    };
    const HomeTimelinePage page = run(adapter->fetchTimeline(10, 0));
    ASSERT_EQ(page.dictationSessions.size(), 1);
    EXPECT_EQ(page.dictationSessions[0].transcriptionText(), QStringLiteral("second user"));

    beforeOpen = [&](const QString&) { throw std::runtime_error("disk unplugged"); };
    signIn(QStringLiteral("u3"));
    opens = 0;
    try {
        run(adapter->allTimeStats());
        ADD_FAILURE() << "no failure";
    } catch (const HomeServiceError& error) {
        EXPECT_EQ(error.kind(), HomeServiceError::Kind::fetchFailed);
        EXPECT_TRUE(error.underlying().contains(QLatin1String("disk unplugged"))) << error.underlying().toStdString();
    }
}

// The search's own fate, without running anything: the caller pumps.
QCoro::Task<void> keepOutcome(QCoro::Task<HomeTimelinePage> page, std::shared_ptr<std::optional<QString>> failure,
                              std::shared_ptr<bool> done)
{
    try {
        co_await page;
    } catch (const HomeServiceError& error) {
        *failure = error.underlying();
    }
    *done = true;
}

TEST_F(HomeTimelineServiceAdapterTest, ANewFirstPageStopsASearchStillRunningForTheOldList)
{
    // Enough rows that a search for an absent term is still scanning when the next list is asked.
    run(db()->writeInTransaction([](SQLiteWriteContext& context) {
        context.execute(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000) "
            "INSERT INTO dictation_sessions (id, started_at, status, chunks_json, transcription_text, duration, "
            "target_app_name) SELECT printf('00000000-0000-4000-8000-%012d', x), x, 'succeeded', '[]', "
            "'move the meeting', 6.2, 'Text Editor' FROM c"_sql);
    }));
    auto failure = std::make_shared<std::optional<QString>>();
    auto done = std::make_shared<bool>(false);
    auto search = keepOutcome(adapter->fetchFilteredTimeline(QStringLiteral("zebra"), HomeHistoryFilter::all, 100, 0),
                              failure, done);
    const HomeTimelinePage next = run(
        adapter->fetchFilteredTimeline(QStringLiteral("meeting"), HomeHistoryFilter::all, 5, 0));
    EXPECT_EQ(next.scannedCount, 5);
    run(std::move(search));
    ASSERT_TRUE(*done);
    ASSERT_TRUE(failure->has_value());
    EXPECT_TRUE((*failure)->contains(QLatin1String("cancelled"))) << (*failure)->toStdString();

    // A later page of the list on screen stops nothing.
    const HomeTimelinePage second = run(
        adapter->fetchFilteredTimeline(QStringLiteral("meeting"), HomeHistoryFilter::all, 5, 5));
    EXPECT_EQ(second.scannedCount, 5);
}

TEST_F(HomeTimelineServiceAdapterTest, SearchMatchesLiterallyByTextOrApplicationWithinTheFilter)
{
    DictationSession percent = dictation(10, QStringLiteral("up 50% today"));
    DictationSession underscore = dictation(11, QStringLiteral("file_name here"));
    DictationSession backslash = dictation(12, QStringLiteral("C:\\path"));
    DictationSession plain = dictation(13, QStringLiteral("up 50 points, file name"));
    plain.targetAppName = QStringLiteral("Mail 50%");
    for (const auto& s : {percent, underscore, backslash, plain})
        save(s);
    const TTSSession readPercent = listening(14, QStringLiteral("read 50% aloud"));
    const TTSSession readOther = listening(15, QStringLiteral("nothing special"));

    struct Case
    {
        QString text;
        HomeHistoryFilter filter;
        QList<QUuid> found;
    };
    const QList<Case> cases = {
        {QStringLiteral("50%"), HomeHistoryFilter::all, {percent.id, plain.id, readPercent.id}},
        {QStringLiteral(" 50% "), HomeHistoryFilter::dictation, {percent.id, plain.id}},
        {QStringLiteral("50%"), HomeHistoryFilter::listening, {readPercent.id}},
        {QStringLiteral("e_n"), HomeHistoryFilter::all, {underscore.id}},
        {QStringLiteral("C:\\"), HomeHistoryFilter::all, {backslash.id}},
        {QStringLiteral("mail"), HomeHistoryFilter::all, {plain.id}},
        {QString(), HomeHistoryFilter::listening, {readPercent.id, readOther.id}},
        {QStringLiteral("absent"), HomeHistoryFilter::all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<QUuid> found = walk(2, c.filter, c.text);
        EXPECT_EQ(QSet<QUuid>(found.cbegin(), found.cend()), QSet<QUuid>(c.found.cbegin(), c.found.cend()));
        EXPECT_EQ(found.size(), c.found.size());
    }
}

TEST_F(HomeTimelineServiceAdapterTest, StatisticsSumTheStatsTablesAndCountOnlyTimedListening)
{
    EXPECT_EQ(run(adapter->allTimeStats()), HomeFlow::HomeStats::zero());
    const auto manager = db();
    run(manager->writeInTransaction([](SQLiteWriteContext& c) {
        c.execute("INSERT INTO dictation_stats (id, session_id, word_count, duration_seconds, recorded_at) VALUES "
                  "('A', NULL, 400, 60, 1), ('B', NULL, 130, 0, 1)"_sql);
        c.execute("INSERT INTO tts_stats (id, session_id, word_count, wall_clock_duration_seconds, speed_rate, "
                  "recorded_at) VALUES ('C', NULL, 500, 120, 2, 1), ('D', NULL, 70, 30, 0, 1), "
                  "('E', NULL, 30, 0, 1.5, 1)"_sql);
    }));
    EXPECT_EQ(run(adapter->allTimeStats()), HomeFlow::HomeStatsCalculator::calculate(530, 600, 400, 60, 120, 240));
}

TEST_F(HomeTimelineServiceAdapterTest, RangeIdsIncludeTheStartAndExcludeTheEnd)
{
    const DictationSession atStart = dictation(1000);
    const DictationSession atEnd = dictation(2000);
    save(atStart);
    save(atEnd);
    const TTSSession inside = listening(1500, QStringLiteral("x"));
    const auto ids = run(adapter->timelineItemIds(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC),
                                                  QDateTime::fromSecsSinceEpoch(2000, Qt::UTC)));
    EXPECT_EQ(ids.dictationIds, QList<QUuid>{atStart.id});
    EXPECT_EQ(ids.ttsIds, QList<QUuid>{inside.id});
}

// Each file step hops between the main thread and the storage's queue: the main loop turns
// without pausing until `done()`.
bool settle(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        fdn::testing::runUntilIdle();
        QThread::usleep(100);
    }
    return true;
}

class HomeDeletionTest : public HomeTimelineServiceAdapterTest
{
protected:
    int statsChanges = 0;
    QStringList announcedTexts;
    fdn::NotificationToken statsToken = center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                                            [this](const fdn::Notification&) { ++statsChanges; });
    fdn::NotificationToken textToken = center->addObserver(AppUI::UINotification::ttsSessionDidDelete, nullptr,
                                                           [this](const fdn::Notification& n) {
        announcedTexts.append(n.userInfo.value(QStringLiteral("text")).toString());
    });

    qsizetype count(const SQL& sql) { return run(db()->fetchStringRows(sql)).size(); }
};

// Three chunks of ids, one of which the database refuses to delete: that chunk keeps its rows,
// statistics, cache entries and files; every other session loses all of them.
TEST_F(HomeDeletionTest, BatchDeletionRunsInChunksAndKeepsWhatAFailingChunkHeld)
{
    struct Case
    {
        const char* name;
        int sessions;
        int blockedChunk; // -1: none
    };
    for (const Case c : {Case{"1,801 ids", 1801, -1}, Case{"2,700 ids, second chunk refused", 2700, 1}}) {
        SCOPED_TRACE(c.name);
        run(db()->writeInTransaction([](SQLiteWriteContext& ctx) {
            ctx.execute("DELETE FROM dictation_sessions"_sql);
            ctx.execute("DELETE FROM dictation_stats"_sql);
            ctx.execute("DROP TRIGGER IF EXISTS refuse_delete"_sql);
        }));
        QList<QUuid> ids;
        QList<HomeDictationSession> cached;
        QStringList folders;
        const DictationFolders userFolders = DictationFolders::forUser(QStringLiteral("u1"));
        run(db()->writeInTransaction([&](SQLiteWriteContext& ctx) {
            for (int i = 0; i < c.sessions; ++i) {
                const QUuid id = QUuid::createUuid();
                ids.append(id);
                ctx.execute("INSERT INTO dictation_sessions (id, started_at, status, chunks_json, transcription_text) "
                            "VALUES (?, ?, 'succeeded', '[]', 'x')"_sql,
                            {id, 100.0 + i});
                ctx.execute("INSERT INTO dictation_stats (id, session_id, word_count, duration_seconds, recorded_at) "
                            "VALUES (?, ?, 1, 1, 1)"_sql,
                            {QUuid::createUuid(), id});
            }
        }));
        for (int i = 0; i < c.sessions; i += 300) {
            const QString folder =
                QDir(userFolders.audio).filePath(QStringLiteral("sessions/") + sessionFolderName(ids[i]));
            QDir().mkpath(folder);
            folders.append(folder);
            HomeFlow::HomeDictationSessionFields f;
            f.id = ids[i];
            f.startedAt = QDateTime::fromSecsSinceEpoch(100 + i, Qt::UTC);
            cached.append(HomeDictationSession(f));
        }
        run(cache->write(cached, QStringLiteral("u1")));
        QSet<QUuid> blocked;
        if (c.blockedChunk >= 0) {
            for (int i = c.blockedChunk * 900; i < (c.blockedChunk + 1) * 900; ++i)
                blocked.insert(ids[i]);
            run(db()->writeInTransaction([&](SQLiteWriteContext& ctx) {
                ctx.execute("CREATE TABLE IF NOT EXISTS refused (id TEXT)"_sql);
                ctx.execute("INSERT INTO refused (id) VALUES (?)"_sql, {ids[c.blockedChunk * 900 + 450]});
                ctx.execute("CREATE TRIGGER refuse_delete BEFORE DELETE ON dictation_sessions "
                            "WHEN old.id IN (SELECT id FROM refused) BEGIN SELECT RAISE(ABORT, 'refused'); END"_sql);
            }));
        }
        statsChanges = 0;
        const QSet<QUuid> failed = run(adapter->deleteDictationSessions(ids));
        EXPECT_EQ(failed, blocked);
        EXPECT_EQ(count("SELECT id FROM dictation_sessions"_sql), blocked.size());
        EXPECT_EQ(count("SELECT id FROM dictation_stats"_sql), blocked.size());
        EXPECT_EQ(statsChanges, 1);
        // The files go in the background, after the call has answered.
        EXPECT_TRUE(settle(
            [&] {
            for (qsizetype k = 0; k < folders.size(); ++k) {
                if (!blocked.contains(cached[k].id()) && QFileInfo::exists(folders[k]))
                    return false;
            }
            return true;
            },
            std::chrono::seconds(30)));
        for (qsizetype k = 0; k < folders.size(); ++k) {
            const bool kept = blocked.contains(cached[k].id());
            EXPECT_EQ(QFileInfo::exists(folders[k]), kept) << folders[k].toStdString();
        }
        QList<HomeDictationSession> expectedCache;
        for (const auto& s : cached) {
            if (blocked.contains(s.id()))
                expectedCache.append(s);
        }
        EXPECT_EQ(run(cache->read(QStringLiteral("u1"))), expectedCache);
    }
}

TEST_F(HomeDeletionTest, EmptyMissingAndSingleDeletions)
{
    beforeOpen = [](const QString&) { throw std::runtime_error("must not open"); };
    EXPECT_TRUE(run(adapter->deleteDictationSessions({})).isEmpty());
    EXPECT_TRUE(run(adapter->deleteTTSSessions({})).isEmpty());
    beforeOpen = nullptr;

    // Ids without rows delete without failure and still clean statistics up.
    EXPECT_TRUE(run(adapter->deleteDictationSessions({QUuid::createUuid(), QUuid::createUuid()})).isEmpty());
    EXPECT_EQ(statsChanges, 1);
    run(adapter->deleteDictationSession(QUuid::createUuid()));
    EXPECT_EQ(statsChanges, 2);

    const DictationSession s = dictation(10);
    save(s);
    run(adapter->deleteDictationSession(s.id));
    EXPECT_EQ(count("SELECT id FROM dictation_sessions"_sql), 0);
}

TEST_F(HomeDeletionTest, ATextIsAnnouncedOnlyWhenNoListeningSessionKeepsIt)
{
    const TTSSession a1 = listening(1, QStringLiteral("shared"));
    const TTSSession a2 = listening(2, QStringLiteral("shared"));
    const TTSSession a3 = listening(3, QStringLiteral("shared"));
    const TTSSession a4 = listening(4, QStringLiteral("shared"));
    const TTSSession b = listening(5, QStringLiteral("alone"));

    EXPECT_TRUE(run(adapter->deleteTTSSessions({a1.id, a2.id, a3.id})).isEmpty());
    EXPECT_TRUE(announcedTexts.isEmpty());
    EXPECT_TRUE(run(adapter->deleteTTSSessions({a4.id, b.id, QUuid::createUuid()})).isEmpty());
    EXPECT_EQ(announcedTexts, (QStringList{QStringLiteral("shared"), QStringLiteral("alone")}));

    const TTSSession c1 = listening(6, QStringLiteral("twice"));
    const TTSSession c2 = listening(7, QStringLiteral("twice"));
    announcedTexts.clear();
    run(adapter->deleteTTSSession(c1.id, c1.text));
    EXPECT_TRUE(announcedTexts.isEmpty());
    run(adapter->deleteTTSSession(c2.id, c2.text));
    EXPECT_EQ(announcedTexts, QStringList{QStringLiteral("twice")});
}

// Home's retry through the adapter, over real database files, with a fake speech gate and a
// scripted speech-to-text service whose finish waits on a fake clock.
class HomeRetryTest : public HomeTimelineServiceAdapterTest
{
public:
    HomeRetryTest()
    {
        observer->followsSignedInUser = true;
        adapter = std::make_unique<HomeTimelineServiceAdapter>(
            HomeTimelineServiceAdapter::Dependencies{accessor, observer, cache,
                                                     [this](std::shared_ptr<HomeSessionCache> into) {
            ++servicesMade;
            service = std::make_shared<HomeTranscriptRetryService>(HomeTranscriptRetryService::Dependencies{
                accessor, observer,
                std::make_shared<RetryTranscriptionEngine>(classifier, DictationSessionFactoryServices{}, stt, clock),
                HomeTranscriptRetryService::upsertInto(std::move(into))});
            return service;
                                                     },
                                                     center});
        stt->finalText = QStringLiteral("send the notes");
    }
    void TearDown() override { fdn::testing::runUntilIdle(); }

    // A failed dictation of `uid` whose two chunk files are on disk.
    DictationSession failedWithAudio(const QString& uid = QStringLiteral("u1"))
    {
        DictationSession s = dictation(50, QString());
        s.transcriptionText.reset();
        s.status = DictationSession::Status::failed;
        for (int i = 0; i < 2; ++i) {
            const QString path = retry_testing::writeFile(
                dir.filePath(QStringLiteral("%1-%2.wav").arg(s.id.toString(QUuid::WithoutBraces)).arg(i)),
                retry_testing::wavBytes(std::vector<std::int16_t>(1600, std::int16_t(1000))));
            s.chunks.append(retry_testing::chunk(i, path, 0.5 * i, 0.5 * (i + 1)));
        }
        s.chunks.last().transcriptionErrorMessage = QStringLiteral("network lost");
        save(s, uid);
        return s;
    }
    std::optional<DictationSession> stored(const QUuid& id, const QString& uid = QStringLiteral("u1"))
    {
        return run(run(db(uid)->store<DictationSession>())->fetch(id));
    }
    fdn::TaskHandle<HomeDictationSession> startRetry(QUuid id)
    {
        return fdn::spawn(fdn::mainExecutor(), [this, id] { return adapter->retryTranscript(id); });
    }
    // The underlying text of the retry's failure; none when it succeeded.
    std::optional<QString> failureOf(QUuid id)
    {
        try {
            run(adapter->retryTranscript(id));
        } catch (const HomeServiceError& error) {
            EXPECT_EQ(error.kind(), HomeServiceError::Kind::retryFailed);
            return error.underlying();
        }
        return std::nullopt;
    }

    fdn::FakeClock clock;
    std::shared_ptr<FakeEmptyTranscriptionClassifier> classifier = std::make_shared<FakeEmptyTranscriptionClassifier>();
    std::shared_ptr<retry_testing::TimedFinishService> stt = std::make_shared<retry_testing::TimedFinishService>(clock);
    std::shared_ptr<HomeTranscriptRetryService> service;
    int servicesMade = 0;
};

TEST_F(HomeRetryTest, ATranscriptReplacesTheStoredTextAndTheCachedRecord)
{
    const DictationSession s = failedWithAudio();
    const HomeDictationSession answer = run(adapter->retryTranscript(s.id));

    EXPECT_EQ(answer.transcriptionText(), std::optional<QString>(QStringLiteral("send the notes")));
    const std::optional<DictationSession> after = stored(s.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, DictationSession::Status::succeeded);
    EXPECT_EQ(after->transcriptionText, std::optional<QString>(QStringLiteral("send the notes")));
    // The row names the engine that heard the retry, as a dictation's row does.
    EXPECT_EQ(after->usedSTTEngine, std::optional<QString>(QStringLiteral("Vorela Cloud")));
    EXPECT_EQ(after->chunks, s.chunks);
    EXPECT_EQ(answer, HomeSessionServiceAdapter::makeHomeDictationSession(*after, QStringLiteral("u1")));
    EXPECT_EQ(run(cache->read(QStringLiteral("u1"))), QList<HomeDictationSession>{answer});
    EXPECT_EQ(stt->starts, 1);
    // The gate and the transcription shared one loader: each chunk file was read once.
    EXPECT_EQ(classifier->calls.size(), 1u);

    // The stored status is not examined: a session with text is transcribed again, here by the
    // offline fallback, which the row then names.
    stt->finalText = QString();
    stt->offlineText = QStringLiteral("second take");
    const HomeDictationSession again = run(adapter->retryTranscript(s.id));
    EXPECT_EQ(again.transcriptionText(), std::optional<QString>(QStringLiteral("second take")));
    EXPECT_EQ(again.usedSTTEngine(), std::optional<QString>(QStringLiteral("offline fallback")));
    EXPECT_EQ(stored(s.id)->usedSTTEngine, std::optional<QString>(QStringLiteral("offline fallback")));
    EXPECT_EQ(servicesMade, 1);
}

TEST_F(HomeRetryTest, RoadsWithoutATranscriptKeepTheStoredSession)
{
    struct Case
    {
        const char* name;
        std::function<QUuid(HomeRetryTest&)> arrange;
        std::optional<QString> failure;
        bool cached;
        int sttStarts;
    };
    const std::vector<Case> cases =
        {
            {"saved audio without speech",
             [](HomeRetryTest& t) {
        t.classifier->verdict = EmptyTranscriptionVerdict::noSpeech;
        return t.failedWithAudio().id;
             },
             std::nullopt, true, 0},
            {"the engine produced nothing",
             [](HomeRetryTest& t) {
        t.stt->finalText = QString();
        return t.failedWithAudio().id;
             },
             QStringLiteral("retries_exhausted: Retry produced no transcript from the saved audio."), false, 1},
                            {"every chunk file removed",
                             [](HomeRetryTest& t) {
        const DictationSession s = t.failedWithAudio();
        for (const DictationSession::Chunk& chunk : s.chunks)
            QFile::remove(chunk.audioFilePath);
        return s.id;
                             },
                             QStringLiteral("no_audio_chunks: No saved audio chunks are available for retry."), false,
                             0},
        {"no stored session", [](HomeRetryTest&) { return QUuid::createUuid(); },
         QStringLiteral("session_not_found: Session not found."), false, 0},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        classifier->verdict = EmptyTranscriptionVerdict::speechPresent;
        classifier->calls.clear();
        stt->finalText = QStringLiteral("send the notes");
        stt->starts = 0;
        run(cache->write({}, QStringLiteral("u1")));
        const QUuid id = c.arrange(*this);
        const std::optional<DictationSession> before = stored(id);

        std::optional<HomeDictationSession> answer;
        std::optional<QString> failure;
        try {
            answer = run(adapter->retryTranscript(id));
        } catch (const HomeServiceError& error) {
            failure = error.underlying();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(stt->starts, c.sttStarts);
        EXPECT_EQ(stored(id), before);
        EXPECT_EQ(run(cache->read(QStringLiteral("u1"))).size(), c.cached ? 1 : 0);
        EXPECT_FALSE(service->isInFlight(id));
        if (answer) {
            const HomeDictationSession converted = HomeSessionServiceAdapter::makeHomeDictationSession(
                *before, QStringLiteral("u1"));
            EXPECT_EQ(answer->transcriptionState(), HomeFlow::HomeTranscriptionState::emptyText);
            EXPECT_EQ(answer->schemaVersion(), 2);
            EXPECT_EQ(answer->transcriptionErrorMessage(), converted.transcriptionErrorMessage());
            EXPECT_EQ(*answer, converted.withTranscriptionState(HomeFlow::HomeTranscriptionState::emptyText));
            EXPECT_EQ(run(cache->read(QStringLiteral("u1"))), QList<HomeDictationSession>{*answer});
        }
    }
}

TEST_F(HomeRetryTest, ASecondRetryOfARunningSessionIsRefusedWhileOthersRunBesideIt)
{
    stt->finishDelay = std::chrono::seconds(1);
    const DictationSession first = failedWithAudio();
    const DictationSession other = failedWithAudio();
    auto running = startRetry(first.id);
    ASSERT_TRUE(settle([&] { return stt->finishes == 1; }, std::chrono::seconds(5)));

    EXPECT_EQ(
        failureOf(first.id),
        std::optional<QString>(QStringLiteral("retry_in_progress: A retry is already running for this session.")));
    EXPECT_TRUE(service->isInFlight(first.id));
    auto beside = startRetry(other.id);
    ASSERT_TRUE(settle([&] { return stt->finishes == 2; }, std::chrono::seconds(5)));

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settle([&] { return running.isFinished() && beside.isFinished(); }, std::chrono::seconds(5)));
    EXPECT_EQ(stored(first.id)->status, DictationSession::Status::succeeded);
    EXPECT_EQ(stored(other.id)->status, DictationSession::Status::succeeded);
    EXPECT_FALSE(service->isInFlight(first.id));

    // Once the first ended, a new retry of it is taken.
    stt->finishDelay = {};
    EXPECT_EQ(failureOf(first.id), std::nullopt);
}

TEST_F(HomeRetryTest, AnAccountSwitchDuringARetryWritesNobodysRows)
{
    stt->finishDelay = std::chrono::seconds(1);
    const DictationSession mine = failedWithAudio(QStringLiteral("u1"));
    save(mine, QStringLiteral("u2"));
    run(cache->write({}, QStringLiteral("u1")));
    run(cache->write({}, QStringLiteral("u2")));
    auto running = startRetry(mine.id);
    ASSERT_TRUE(settle([&] { return stt->finishes == 1; }, std::chrono::seconds(5)));

    signIn(QStringLiteral("u2"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settle([&] { return running.isFinished(); }, std::chrono::seconds(5)));
    try {
        run([](fdn::TaskHandle<HomeDictationSession> handle) -> QCoro::Task<HomeDictationSession> {
            co_return co_await handle.value();
        }(running));
        ADD_FAILURE() << "the retry went on for the other account";
    } catch (const HomeServiceError& error) {
        EXPECT_EQ(error.kind(), HomeServiceError::Kind::retryFailed);
        EXPECT_TRUE(error.underlying().contains(QLatin1String("account changed"))) << error.underlying().toStdString();
    }
    for (const QString& uid : {QStringLiteral("u1"), QStringLiteral("u2")}) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_EQ(stored(mine.id, uid)->status, DictationSession::Status::failed);
        EXPECT_TRUE(run(cache->read(uid)).isEmpty());
    }
    EXPECT_FALSE(service->isInFlight(mine.id));
}

TEST_F(HomeRetryTest, SignedOutTheAnonymousDatabaseAndCacheAreUsed)
{
    observer->followsSignedInUser = false;
    observer->signedIn = nullptr;
    interactor->signOut();
    const DictationSession s = failedWithAudio(QStringLiteral("anonymous"));
    const HomeDictationSession answer = run(adapter->retryTranscript(s.id));
    EXPECT_EQ(stored(s.id, QStringLiteral("anonymous"))->transcriptionText, answer.transcriptionText());
    EXPECT_EQ(run(cache->read(QStringLiteral("anonymous"))), QList<HomeDictationSession>{answer});
}

} // namespace
} // namespace vorela
