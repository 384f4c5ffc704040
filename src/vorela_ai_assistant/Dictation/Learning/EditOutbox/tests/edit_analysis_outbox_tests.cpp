#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"

#include "Dictation/Learning/EditOutbox/edit_analysis_store.h"
#include "Dictation/Learning/EditOutbox/tests/outbox_test_support.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using State = EditAnalysisOutboxEntry::DeliveryState;
using testing::makeEntry;
using testing::makeJob;
using testing::ScriptedPoster;

const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");

template<typename R>
R run(QCoro::Task<R> task, fdn::FakeClock& clock)
{
    return fdn::testing::runTask(std::move(task), {std::chrono::milliseconds(10000), false, &clock});
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(path.toUtf8().constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

class EditAnalysisOutboxTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setWallTime(QDateTime::fromString(QStringLiteral("2026-12-20T10:00:00Z"), Qt::ISODate));
        options.rootFolder = dir.path() + QStringLiteral("/CaptureV2/accounts");
        options.legacyFile = dir.path() + QStringLiteral("/CaptureV2/edit-analysis-outbox.jsonl");
        options.clock = &clock;
        account.userId = alice;
        makeOutbox();
    }

    void makeOutbox()
    {
        outbox = DurableEditAnalysisOutbox::create(options, account.provider(), poster, observability);
        outbox->setResponseHandler(
            [this](AnalyzeTranscriptDiffResponse response,
                   std::optional<QString> owner) -> QCoro::Task<DurableEditAnalysisOutbox::Words> {
                handledOwners.push_back(owner);
                DurableEditAnalysisOutbox::Words words;
                for (const auto& suggestion : response.suggestions)
                    words.push_back({suggestion.mapping, QUuid::createUuidV5(QUuid(), suggestion.mapping)});
                co_return words;
            });
        outbox->setDeferredDeliveryHandler(
            [this](DurableEditAnalysisOutbox::Words words, std::optional<QString>) { deferred.append(words); });
    }

    QString fileOf(const QString& user) const { return *outbox->fileFor(user); }
    QDateTime now() const { return clock.wallNow().toUTC(); }
    // Lets spawned wake-ups start their sleep before time moves.
    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    void store(const QString& user, const std::vector<EditAnalysisOutboxEntry>& entries)
    {
        EditAnalysisStore(fileOf(user)).replace(entries);
    }
    std::vector<EditAnalysisOutboxEntry> stored(const QString& user) { return EditAnalysisStore(fileOf(user)).load(); }
    QStringList storedIds(const QString& user)
    {
        QStringList ids;
        for (const auto& entry : stored(user))
            ids << entry.job.captureId;
        return ids;
    }
    void writeLegacy(const QString& path, const std::vector<EditAnalysisOutboxEntry>& entries)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const auto& entry : entries)
            file.write(encodeOutboxEntry(entry) + '\n');
    }

    QTemporaryDir dir;
    DurableEditAnalysisOutbox::Options options;
    testing::SignedInAccount account;
    std::shared_ptr<ScriptedPoster> poster = std::make_shared<ScriptedPoster>();
    std::shared_ptr<testing::RecordingObservability> observability =
        std::make_shared<testing::RecordingObservability>();
    std::shared_ptr<DurableEditAnalysisOutbox> outbox;
    std::vector<std::optional<QString>> handledOwners;
    DurableEditAnalysisOutbox::Words deferred;
};

TEST_F(EditAnalysisOutboxTest, AnEnqueuedJobIsDeliveredAndItsWordsAnsweredToTheCaller)
{
    poster->fallback = ScriptedPoster::accepted(QStringLiteral("Vorela"));
    const auto words = run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, QStringLiteral("Vorela"));
    EXPECT_EQ(poster->posted, std::vector<QString>{QStringLiteral("c1")});
    EXPECT_EQ(poster->hashes[0], sha256HexDigest(alice));
    EXPECT_EQ(handledOwners, std::vector<std::optional<QString>>{sha256HexDigest(alice)});
    EXPECT_TRUE(deferred.empty());
    EXPECT_TRUE(stored(alice).empty());
    EXPECT_EQ(observability->names(), (QStringList{QStringLiteral("queued"), QStringLiteral("delivered")}));
    EXPECT_EQ(observability->events[0].second, QStringLiteral("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(outbox->status(fileOf(alice)).lastDrainSummary, QStringLiteral("delivered 1/1"));
}

// Between dictations the outbox holds no thread: its queue's ends 10 s after the last job, and
// the next job is stored and delivered from a new one.
TEST_F(EditAnalysisOutboxTest, ItsQueuesThreadEndsWhenIdleAndTheNextJobIsStillDelivered)
{
    using fdn::testing::threadsNamed;
    const QString ioThread = QStringLiteral("com.vorela.ai-a");
    poster->fallback = ScriptedPoster::accepted(QStringLiteral("Vorela"));
    ASSERT_EQ(run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock).size(), 1u);
    const int busy = threadsNamed(ioThread);
    ASSERT_GE(busy, 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return threadsNamed(ioThread) == busy - 1; }, 15s));

    const auto words = run(outbox->enqueue(makeJob(QStringLiteral("c2"), now()), alice), clock);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, QStringLiteral("Vorela"));
    EXPECT_EQ(poster->posted, (std::vector<QString>{QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_TRUE(stored(alice).empty());
}

TEST_F(EditAnalysisOutboxTest, TheAnswerIsKeptWithTheJobWhileItsWordsAreStoredAndAKeptAnswerIsNotAskedAgain)
{
    // While the words are being stored, the job is on disk with its answer.
    std::vector<EditAnalysisOutboxEntry> duringWords;
    outbox->setResponseHandler(
        [this, &duringWords](AnalyzeTranscriptDiffResponse response,
                             std::optional<QString>) -> QCoro::Task<DurableEditAnalysisOutbox::Words> {
            duringWords = stored(alice);
            co_return DurableEditAnalysisOutbox::Words{{response.suggestions[0].mapping, QUuid::createUuid()}};
        });
    poster->fallback = ScriptedPoster::accepted(QStringLiteral("Vorela"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    ASSERT_EQ(duringWords.size(), 1u);
    EXPECT_EQ(duringWords[0].state, EditAnalysisOutboxEntry::DeliveryState::answered);
    EXPECT_EQ(duringWords[0].answer, ScriptedPoster::accepted(QStringLiteral("Vorela")).response);
    EXPECT_TRUE(stored(alice).empty());

    // A run killed between the words and the removal left that row: the next drain applies the
    // kept answer, sends nothing, and removes the job.
    makeOutbox();
    store(alice, duringWords);
    poster->posted.clear();
    run(outbox->drain(), clock);
    EXPECT_TRUE(poster->posted.empty());
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].word, QStringLiteral("Vorela"));
    EXPECT_TRUE(stored(alice).empty());
}

TEST_F(EditAnalysisOutboxTest, AccountStorageIsPrivateAndNamedByTheOwnerHash)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("http_503"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    const QString file = fileOf(alice);
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).fileName(), *sha256HexDigest(alice));
    EXPECT_EQ(QFileInfo(file).absolutePath(), options.rootFolder + QLatin1Char('/') + *sha256HexDigest(alice));
    EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), 0700);
    EXPECT_EQ(modeOf(options.rootFolder), 0700);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (QFileInfo::exists(file + QLatin1String(suffix))) {
            EXPECT_EQ(modeOf(file + QLatin1String(suffix)), 0600) << suffix;
        }
    }
    EXPECT_EQ(storedIds(alice), QStringList{QStringLiteral("c1")});
}

// The quit's close leaves the waiting job in the main file alone; a later job opens the file again.
TEST_F(EditAnalysisOutboxTest, TheQuitsCloseLeavesTheQueueWholeInTheMainFileAndALaterJobOpensItAgain)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("offline"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    const QString file = fileOf(alice);
    ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);

    run(outbox->closeStores(), clock);

    const QFileInfo log(file + QStringLiteral("-wal"));
    EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size();
    QTemporaryDir copyFolder;
    const QString copy = copyFolder.filePath(QStringLiteral("alone.sqlite"));
    ASSERT_TRUE(QFile::copy(file, copy));
    EXPECT_EQ(EditAnalysisStore(copy).load().size(), 1u);

    run(outbox->enqueue(makeJob(QStringLiteral("c2"), now()), alice), clock);
    EXPECT_EQ(storedIds(alice), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
}

TEST_F(EditAnalysisOutboxTest, JobsOfAnotherOrNoOwnerAreNeverStored)
{
    const struct
    {
        const char* name;
        std::optional<QString> signedIn;
        std::optional<QString> owner;
    } cases[] = {
        {"owner not signed in", bob, alice},
        {"nobody signed in", std::nullopt, alice},
        {"no owner", alice, std::nullopt},
        {"empty owner", QString(), QString()},
    };
    for (const auto& c : cases) {
        account.userId = c.signedIn;
        observability->events.clear();
        EXPECT_TRUE(run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), c.owner), clock).empty()) << c.name;
        EXPECT_EQ(observability->names(), QStringList{QStringLiteral("discarded_owner_mismatch")}) << c.name;
        EXPECT_FALSE(QFileInfo::exists(options.rootFolder)) << c.name;
    }
    EXPECT_TRUE(poster->posted.empty());
}

TEST_F(EditAnalysisOutboxTest, AnOwnerWhoSignsOutWhileTheJobIsStoredLosesTheFile)
{
    int reads = 0;
    outbox = DurableEditAnalysisOutbox::create(
        options,
        [&]() -> QCoro::Task<std::optional<QString>> {
            co_return ++reads == 1 ? std::optional<QString>(alice) : std::nullopt;
        },
        poster, observability);
    EXPECT_TRUE(run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock).empty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(fileOf(alice)).absolutePath()));
    EXPECT_EQ(observability->names().last(), QStringLiteral("discarded_owner_mismatch"));
    EXPECT_TRUE(poster->posted.empty());
}

TEST_F(EditAnalysisOutboxTest, ADuplicateCaptureIdIsStoredOnce)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("http_503"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    EXPECT_EQ(storedIds(alice), QStringList{QStringLiteral("c1")});
    EXPECT_EQ(observability->names().count(QStringLiteral("queued")), 1);
}

TEST_F(EditAnalysisOutboxTest, TheCapDropsTheOldestTerminalFailureFirstThenTheOldestEntry)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("http_503"));
    const QDateTime later = now().addSecs(3600);
    for (bool withTerminal : {true, false}) {
        std::vector<EditAnalysisOutboxEntry> full;
        for (int i = 0; i < 500; ++i) {
            const bool terminal = withTerminal && (i == 7 || i == 9);
            full.push_back(makeEntry(QStringLiteral("old-%1").arg(i), alice, now(),
                                     terminal ? State::terminalFailure : State::pending));
            full.back().nextAttemptAt = later; // not due, so the drain leaves them be
        }
        store(alice, full);
        const auto droppedBefore = outbox->status(fileOf(alice)).dropped;
        run(outbox->enqueue(makeJob(QStringLiteral("new"), now()), alice), clock);
        const QStringList ids = storedIds(alice);
        EXPECT_EQ(ids.size(), 500);
        EXPECT_EQ(ids.last(), QStringLiteral("new"));
        const QString gone = withTerminal ? QStringLiteral("old-7") : QStringLiteral("old-0");
        EXPECT_FALSE(ids.contains(gone)) << withTerminal;
        EXPECT_EQ(ids.contains(QStringLiteral("old-9")), true);
        EXPECT_EQ(outbox->status(fileOf(alice)).dropped, droppedBefore + 1);
        EditAnalysisStore(fileOf(alice)).replace({});
    }
}

TEST_F(EditAnalysisOutboxTest, TheCapKeepsAnsweredJobsSoTheirWordsAreStillApplied)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("http_503"));
    std::vector<EditAnalysisOutboxEntry> full;
    for (int i = 0; i < 500; ++i) {
        full.push_back(
            makeEntry(QStringLiteral("old-%1").arg(i), alice, now(), i < 2 ? State::answered : State::pending));
        if (i < 2)
            full.back().answer = ScriptedPoster::accepted(QStringLiteral("Kept%1").arg(i)).response;
        full.back().nextAttemptAt = now().addSecs(3600);
    }
    store(alice, full);

    run(outbox->enqueue(makeJob(QStringLiteral("new"), now()), alice), clock);

    ASSERT_EQ(deferred.size(), 2u) << "the answered jobs' words were lost to the cap";
    EXPECT_EQ(deferred[0].word, QStringLiteral("Kept0"));
    EXPECT_EQ(deferred[1].word, QStringLiteral("Kept1"));
    const QStringList ids = storedIds(alice);
    EXPECT_FALSE(ids.contains(QStringLiteral("old-2"))) << "the oldest job not yet answered makes room";
    EXPECT_TRUE(ids.contains(QStringLiteral("old-3")));
    EXPECT_EQ(ids.last(), QStringLiteral("new"));
    EXPECT_EQ(outbox->status(fileOf(alice)).dropped, 1);
}

TEST_F(EditAnalysisOutboxTest, PassingFailuresBackOffFrom5SecondsToAnHourAndNeverLoop)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("invalid_response"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    const QString file = fileOf(alice);
    const int expected[] = {5, 30, 120, 600, 3600, 3600, 3600};
    for (std::size_t attempt = 0; attempt < std::size(expected); ++attempt) {
        const auto entries = stored(alice);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].attemptCount, static_cast<qint64>(attempt + 1));
        EXPECT_EQ(entries[0].state, State::retryScheduled);
        EXPECT_EQ(entries[0].lastFailure, QStringLiteral("invalid_response"));
        EXPECT_EQ(now().secsTo(entries[0].nextAttemptAt), expected[attempt]) << attempt;
        EXPECT_EQ(outbox->status(file).lastDrainSummary,
                  QStringLiteral("delivered 0; retry scheduled after invalid_response"));
        // A drain during the back-off sends nothing; only the wake-up does, once.
        const auto posts = poster->posted.size();
        run(outbox->drain(), clock);
        advance(std::chrono::seconds(expected[attempt] - 1));
        EXPECT_EQ(poster->posted.size(), posts) << attempt;
        advance(1s);
        ASSERT_EQ(poster->posted.size(), posts + 1) << attempt;
    }
}

TEST_F(EditAnalysisOutboxTest, ADrainActsOnEachResultAndWakesForTheNextDueEntry)
{
    store(alice,
          {makeEntry(QStringLiteral("A"), alice, now()), makeEntry(QStringLiteral("B"), alice, now()),
           makeEntry(QStringLiteral("C"), alice, now().addSecs(600))});
    poster->byCapture[QStringLiteral("B")] = {ScriptedPoster::terminal(QStringLiteral("http_400"))};
    run(outbox->drain(), clock);
    EXPECT_EQ(poster->posted, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    const auto entries = stored(alice);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].job.captureId, QStringLiteral("B"));
    EXPECT_EQ(entries[0].state, State::terminalFailure);
    EXPECT_EQ(entries[0].attemptCount, 1);
    EXPECT_EQ(entries[0].lastFailure, QStringLiteral("http_400"));
    const auto status = outbox->status(fileOf(alice));
    EXPECT_EQ(status.delivered, 1);
    EXPECT_EQ(status.lastDrainSummary, QStringLiteral("delivered 1/3"));
    ASSERT_TRUE(status.wakeDelay);
    EXPECT_DOUBLE_EQ(*status.wakeDelay, 600);
    // A's words were not waited for: they go to the deferred handler.
    ASSERT_EQ(deferred.size(), 1u);
    advance(600s);
    EXPECT_EQ(poster->posted.back(), QStringLiteral("C"));
    EXPECT_EQ(storedIds(alice), QStringList{QStringLiteral("B")});
}

TEST_F(EditAnalysisOutboxTest, JobsExpireSevenDaysAfterTheyWereMade)
{
    const qint64 week = 7 * 24 * 3600;
    store(alice,
          {makeEntry(QStringLiteral("exact"), alice, now().addSecs(-week), State::terminalFailure),
           makeEntry(QStringLiteral("older"), alice, now().addSecs(-week - 1), State::pending)});
    run(outbox->drain(), clock);
    EXPECT_EQ(storedIds(alice), QStringList{QStringLiteral("exact")});
    EXPECT_TRUE(poster->posted.empty());
    const auto status = outbox->status(fileOf(alice));
    EXPECT_EQ(status.expired, 1);
    // Only terminal failures are left: the wake-up comes when they expire (at least 1 s).
    ASSERT_TRUE(status.wakeDelay);
    EXPECT_DOUBLE_EQ(*status.wakeDelay, 1);
    advance(1s);
    EXPECT_TRUE(stored(alice).empty());
    EXPECT_EQ(outbox->status(fileOf(alice)).expired, 2);
}

TEST_F(EditAnalysisOutboxTest, EntriesSurviveANewProcessAndCorruptRowsAreSkipped)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("network_-1004"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    const QString file = fileOf(alice);
    outbox.reset();
    {
        EditAnalysisStore raw(file);
        auto entries = raw.load();
        entries.push_back(makeEntry(QStringLiteral("c2"), alice, now()));
        raw.replace(entries);
    }
    // A row whose payload no longer decodes, as a damaged disk would leave it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO entries (capture_id, payload) VALUES ('bad', x'00ff7b')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    makeOutbox();
    poster->fallback = ScriptedPoster::accepted();
    clock.advance(10s);
    run(outbox->drain(), clock);
    EXPECT_EQ(poster->posted.back(), QStringLiteral("c2"));
    EXPECT_TRUE(stored(alice).empty());
    EXPECT_EQ(outbox->status(fileOf(alice)).lastDrainSummary, QStringLiteral("delivered 2/2"));
}

TEST_F(EditAnalysisOutboxTest, AnAnswerForAnotherSignedInAccountDeletesTheJob)
{
    store(alice, {makeEntry(QStringLiteral("A"), alice, now())});
    poster->fallback = {EditAnalysisPostResult::Kind::deferredUserMismatch, {}, {}};
    run(outbox->drain(), clock);
    EXPECT_TRUE(stored(alice).empty());
    EXPECT_TRUE(handledOwners.empty());
    EXPECT_EQ(observability->names(), QStringList{QStringLiteral("discarded_owner_mismatch")});
}

TEST_F(EditAnalysisOutboxTest, ASwitchOfAccountMidDrainKeepsTheOldAccountsWordsAway)
{
    store(alice, {makeEntry(QStringLiteral("A"), alice, now()), makeEntry(QStringLiteral("B"), alice, now())});
    // Bob signs in while A is in flight; the account clean-up purges Alice's file.
    poster->duringPost = [&](const EditAnalysisJob&) {
        if (account.userId == alice) {
            account.userId = bob;
            outbox->purge(alice);
        }
    };
    run(outbox->drain(), clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(poster->posted, std::vector<QString>{QStringLiteral("A")});
    EXPECT_TRUE(handledOwners.empty());
    EXPECT_TRUE(deferred.empty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(fileOf(alice)).absolutePath()));
    EXPECT_EQ(outbox->status(fileOf(alice)).delivered, 0);
}

TEST_F(EditAnalysisOutboxTest, SweepKeepsOnlyTheSignedInAccountsStorage)
{
    store(alice, {makeEntry(QStringLiteral("A"), alice, now().addSecs(60))});
    store(bob, {makeEntry(QStringLiteral("B"), bob, now())});
    QFile stray(options.rootFolder + QStringLiteral("/stray"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    run(outbox->drain(), clock);
    EXPECT_EQ(QDir(options.rootFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{*sha256HexDigest(alice)});
    EXPECT_TRUE(poster->posted.empty());

    // Nobody signed in: every account folder and the older single file go.
    writeLegacy(options.legacyFile, {makeEntry(QStringLiteral("L"), alice, now())});
    account.userId.reset();
    run(outbox->drain(), clock);
    EXPECT_FALSE(QFileInfo::exists(options.rootFolder));
    EXPECT_FALSE(QFileInfo::exists(options.legacyFile));
    EXPECT_FALSE(outbox->status(fileOf(alice)).hasWake);
}

TEST_F(EditAnalysisOutboxTest, PurgeDeletesOneAccountAndCancelsItsWakeUp)
{
    poster->fallback = ScriptedPoster::retry(QStringLiteral("http_503"));
    run(outbox->enqueue(makeJob(QStringLiteral("c1"), now()), alice), clock);
    ASSERT_TRUE(outbox->status(fileOf(alice)).hasWake);
    outbox->purge(alice);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(fileOf(alice)).absolutePath()));
    EXPECT_FALSE(outbox->status(fileOf(alice)).hasWake);
    const auto posts = poster->posted.size();
    advance(3600s);
    EXPECT_EQ(poster->posted.size(), posts);
    // Nothing to purge, and no id: both are quiet no-ops.
    outbox->purge(bob);
    outbox->purge(std::nullopt);
    outbox->purge(QString());
}

TEST_F(EditAnalysisOutboxTest, TheOlderSingleFileMovesTheSignedInAccountsJobsOnce)
{
    auto j1 = makeEntry(QStringLiteral("J1"), alice, now().addSecs(-100), State::deferredUserMismatch);
    j1.lastFailure = QStringLiteral("old");
    auto j2 = makeEntry(QStringLiteral("J2"), alice, now().addSecs(-100), State::retryScheduled);
    j2.nextAttemptAt = now().addSecs(300);
    j2.attemptCount = 2;
    const auto j3 = makeEntry(QStringLiteral("J3"), bob, now().addSecs(-100));
    auto dup = makeEntry(QStringLiteral("D"), alice, now().addSecs(-100));
    store(alice, {[&] {
              auto kept = dup;
              kept.nextAttemptAt = now().addSecs(900);
              return kept;
          }()});
    writeLegacy(options.legacyFile, {j1, j2, j3, dup});
    poster->fallback = ScriptedPoster::retry(QStringLiteral("http_503"));
    run(outbox->drain(), clock);
    EXPECT_FALSE(QFileInfo::exists(options.legacyFile));
    const auto entries = stored(alice);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].job.captureId, QStringLiteral("D"));
    EXPECT_EQ(entries[0].nextAttemptAt, now().addSecs(900));
    EXPECT_EQ(entries[1].job.captureId, QStringLiteral("J1"));
    EXPECT_EQ(entries[1].lastFailure, QStringLiteral("http_503")); // sent at once, then retried
    EXPECT_EQ(entries[2], j2);
    EXPECT_EQ(poster->posted, std::vector<QString>{QStringLiteral("J1")});
}

TEST_F(EditAnalysisOutboxTest, AnAccountsOwnJsonLinesFileIsImportedOnce)
{
    const QString folder = QFileInfo(fileOf(alice)).absolutePath();
    const QString lines = folder + QStringLiteral("/edit-analysis-outbox.jsonl");
    QDir().mkpath(folder);
    QFile file(lines);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeOutboxEntry(makeEntry(QStringLiteral("X"), alice, now())) + "\ngarbage\n");
    file.close();
    poster->fallback = ScriptedPoster::accepted(QStringLiteral("word"));
    run(outbox->drain(), clock);
    EXPECT_FALSE(QFileInfo::exists(lines));
    EXPECT_EQ(poster->posted, std::vector<QString>{QStringLiteral("X")});
    EXPECT_TRUE(stored(alice).empty());
    ASSERT_EQ(deferred.size(), 1u);
}

TEST_F(EditAnalysisOutboxTest, AnUnwritableDatabaseKeepsTheListInMemoryAndBacksOff)
{
    store(alice,
          {makeEntry(QStringLiteral("A"), alice, now()), makeEntry(QStringLiteral("B"), alice, now().addSecs(30))});
    poster->fallback = ScriptedPoster::terminal(QStringLiteral("http_404"));
    // Another connection holds the write lock while A is in flight, so the outbox's write fails.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(fileOf(alice).toUtf8().constData(), &locker), SQLITE_OK);
    poster->duringPost = [&](const EditAnalysisJob&) {
        ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    run(outbox->drain(), clock);
    poster->duringPost = nullptr;
    EXPECT_EQ(observability->names(),
              (QStringList{QStringLiteral("persistence_failed"), QStringLiteral("terminal_failure")}));
    // The outbox answers the list it could not write; the database still holds the old one.
    auto seen = outbox->entries(fileOf(alice));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].state, State::terminalFailure);
    EXPECT_EQ(stored(alice)[0].state, State::pending);
    // The file backs off for a minute even though B falls due sooner.
    advance(30s);
    run(outbox->drain(), clock);
    EXPECT_EQ(poster->posted.size(), 1u);
    ASSERT_EQ(sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(locker);
    poster->fallback = ScriptedPoster::accepted();
    advance(30s);
    EXPECT_EQ(poster->posted, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    const auto written = stored(alice);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].state, State::terminalFailure);
}

TEST_F(EditAnalysisOutboxTest, ADrainOfAFileBeingDrainedAnswersAtOnceAndAnEnqueueWaitsForTheWakeUp)
{
    store(alice, {makeEntry(QStringLiteral("A"), alice, now())});
    std::optional<std::size_t> nestedAnswer;
    std::optional<std::size_t> enqueueAnswer;
    poster->duringPost = [&](const EditAnalysisJob& job) {
        if (job.captureId != QStringLiteral("A"))
            return;
        // Both start while A is in flight; neither may post A again.
        fdn::spawn([&]() -> QCoro::Task<void> {
            nestedAnswer = (co_await outbox->drainFile(fileOf(alice), std::nullopt)).size();
            enqueueAnswer = (co_await outbox->enqueue(makeJob(QStringLiteral("B"), now()), alice)).size();
        });
        fdn::testing::runUntilIdle(clock);
    };
    poster->fallback = ScriptedPoster::accepted(QStringLiteral("learned"));
    run(outbox->drain(), clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(nestedAnswer, 0u);
    EXPECT_EQ(enqueueAnswer, 0u);
    EXPECT_EQ(poster->posted, std::vector<QString>{QStringLiteral("A")});
    EXPECT_EQ(storedIds(alice), QStringList{QStringLiteral("B")});
    // B goes with the wake-up a second later; its words come through the deferred handler.
    deferred.clear();
    advance(1s);
    EXPECT_EQ(poster->posted, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].word, QStringLiteral("learned"));
    EXPECT_TRUE(stored(alice).empty());
}

} // namespace
} // namespace vorela
