// The session sink over a real outbox: the terminal row is stored under its owner's hash before
// onRow returns and then delivered, and every handler runs later on the main thread; live edits
// stop at the terminal row or a retire, edit pairs never do.
#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"

#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace vorela {
namespace {

using oracle_core::LifecycleState;

class DictationCaptureRowSinkTest : public ::testing::Test
{
protected:
    // A delivery a test started still holds the outbox: it ends here, so the outbox's thread is
    // stopped before the test is over instead of running on into the process's exit.
    void TearDown() override
    {
        QElapsedTimer timer;
        timer.start();
        while (outbox.use_count() > 1 && timer.elapsed() < 5000) {
            fdn::testing::runUntilIdle(clock);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(outbox.use_count(), 1);
    }

    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    std::shared_ptr<CaptureRowOutbox> makeOutbox(const QString& path)
    {
        return std::make_shared<CaptureRowOutbox>(path, poster, 500, std::make_shared<testing::NoObservability>());
    }

    std::shared_ptr<DictationCaptureRowSink> makeSink(std::shared_ptr<CaptureRowOutbox> into, bool withDebugHandler)
    {
        DictationCaptureRowSink::DebugRowHandler debug;
        if (withDebugHandler)
            debug = [this](const oracle_core::CaptureRow& row, bool persisted) {
                calls.append(
                    QStringLiteral("debug %1 %2").arg(QString::fromStdString(row.header.captureId)).arg(persisted));
                handlerThreads.push_back(QThread::currentThread());
            };
        return std::make_shared<DictationCaptureRowSink>(
            std::move(into), QStringLiteral("uid-a"),
            [this](const QString& baseline, const QString& edited, const std::optional<QString>& server) {
            calls.append(QStringLiteral("pair ") + baseline + QLatin1Char('>') + edited + QLatin1Char(' ')
                         + server.value_or(QStringLiteral("-")));
            handlerThreads.push_back(QThread::currentThread());
            },
            [this](const QString& region) {
            calls.append(QStringLiteral("live ") + region);
            handlerThreads.push_back(QThread::currentThread());
        },
            [this] {
            calls.append(QStringLiteral("terminal"));
            handlerThreads.push_back(QThread::currentThread());
            }, std::move(debug));
    }

    std::vector<CaptureOutboxEntry> stored()
    {
        return outbox->ioQueue().sync([this] { return outbox->loadEntriesLocked(); });
    }

    static oracle_core::CaptureRow row(const char* id, LifecycleState state)
    {
        oracle_core::CaptureRow made = testing::captureRow(QString::fromLatin1(id));
        made.outcome.lifecycleState = state;
        return made;
    }

    std::shared_ptr<fdn::testing::CapturedLogLines> logs = fdn::testing::processLogLines();
    QTemporaryDir dir;
    std::shared_ptr<testing::ScriptedPoster> poster = std::make_shared<testing::ScriptedPoster>();
    std::shared_ptr<CaptureRowOutbox> outbox = makeOutbox(dir.filePath(QStringLiteral("outbox.sqlite")));
    QStringList calls;
    std::vector<QThread*> handlerThreads;
};

// The outbox answers from its own queue: turn the main thread until `done` or 5 s.
bool pumpUntil(const std::function<bool()>& done, fdn::FakeClock& clock)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        fdn::testing::runUntilIdle(clock);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

bool anyLineHas(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

TEST_F(DictationCaptureRowSinkTest, TheRowIsStoredUnderItsOwnersHashBeforeOnRowReturnsThenDelivered)
{
    poster->answerByDefault(CapturePostOutcome::keepQueued());
    const auto sink = makeSink(outbox, true);
    const oracle_core::CaptureRow terminal = row("cap-1", LifecycleState::notArmed);

    EXPECT_TRUE(sink->onRow(terminal));
    // Stored now; the handlers wait for a later turn of the main thread.
    const std::vector<CaptureOutboxEntry> entries = stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].row, terminal);
    EXPECT_EQ(entries[0].ownerUserHash, sha256HexDigest(QStringLiteral("uid-a")));
    EXPECT_TRUE(calls.isEmpty());

    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("debug cap-1 1"), QStringLiteral("terminal")}));
    ASSERT_TRUE(pumpUntil([&] { return !poster->posted().isEmpty(); }, clock));
    EXPECT_EQ(poster->posted(), QStringList{QStringLiteral("cap-1")});
    EXPECT_EQ(poster->owners(), QStringList{*sha256HexDigest(QStringLiteral("uid-a"))});
    EXPECT_TRUE(
        anyLineHas(logs->lines(), QStringLiteral("Capture row persisted. capture_id=cap-1 lifecycle_state=not_armed")));
}

TEST_F(DictationCaptureRowSinkTest, AnAppendThatFailsAnswersFalseLogsTheRowsIdentityAndStillEndsTheSession)
{
    // A store under a path that is a file cannot be opened.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto broken = makeOutbox(dir.filePath(QStringLiteral("blocker/outbox.sqlite")));
    const auto sink = makeSink(broken, true);

    EXPECT_FALSE(sink->onRow(row("cap-f", LifecycleState::aborted)));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("debug cap-f 0"), QStringLiteral("terminal")}));
    EXPECT_TRUE(poster->posted().isEmpty());
    EXPECT_TRUE(anyLineHas(logs->lines(),
                           QStringLiteral("Capture row persist FAILED; acked false (Oracle records it as a "
                                          "diagnostic, no retry). capture_id=cap-f lifecycle_state=aborted")));
}

TEST_F(DictationCaptureRowSinkTest, LiveEditsStopAtTheTerminalRowOrARetireEvenWhenAlreadyQueued)
{
    enum class Step { live, row, retire, turn };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        QStringList delivered;
    };
    const QString a = QStringLiteral("live a");
    const std::vector<Case> cases = {
        {"delivering", {Step::live, Step::turn, Step::live}, {a, a}},
        {"queued before the row", {Step::live, Step::row}, {}},
        {"after the row", {Step::row, Step::turn, Step::live}, {}},
        {"queued before a retire", {Step::live, Step::retire}, {}},
        {"after a retire", {Step::retire, Step::live}, {}},
        {"delivered before a retire", {Step::live, Step::turn, Step::retire, Step::live}, {a}},
    };
    int next = 0;
    for (const Case& c : cases) {
        calls.clear();
        const auto sink = makeSink(outbox, false);
        for (Step step : c.steps) {
            switch (step) {
            case Step::live:
                sink->onLiveEdit("a");
                break;
            case Step::row:
                ASSERT_TRUE(sink->onRow(
                    row(QStringLiteral("live-%1").arg(next++).toLatin1().constData(), LifecycleState::completedClean)));
                break;
            case Step::retire:
                sink->retire();
                break;
            case Step::turn:
                fdn::testing::runUntilIdle(clock);
                break;
            }
        }
        fdn::testing::runUntilIdle(clock);
        calls.removeAll(QStringLiteral("terminal"));
        EXPECT_EQ(calls, c.delivered) << c.name;
    }
}

TEST_F(DictationCaptureRowSinkTest, ALiveEditAfterTheRowStartsNoMainThreadWork)
{
    const auto sink = makeSink(outbox, false);
    ASSERT_TRUE(sink->onRow(row("cap-quiet", LifecycleState::completedClean)));
    fdn::testing::runUntilIdle(clock);
    sink->onLiveEdit("late");
    EXPECT_EQ(fdn::mainExecutor().runPending(), 0u);
}

TEST_F(DictationCaptureRowSinkTest, EditPairsAreDeliveredAfterTheRowAndAfterARetire)
{
    const auto sink = makeSink(outbox, false);
    sink->retire();
    sink->onEditPair("teh cat", "the cat", std::string("srv-1"));
    ASSERT_TRUE(sink->onRow(row("cap-pair", LifecycleState::emitted)));
    sink->onEditPair("teh dog", "the dog", std::nullopt);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("pair teh cat>the cat srv-1"), QStringLiteral("terminal"),
                           QStringLiteral("pair teh dog>the dog -")}));
}

TEST_F(DictationCaptureRowSinkTest, CallsFromTheEnginesThreadReachTheHandlersOnlyOnTheMainThread)
{
    const auto sink = makeSink(outbox, true);
    bool persisted = false;
    std::thread engine([&] {
        sink->onLiveEdit("région ✓");
        persisted = sink->onRow(row("cap-thread", LifecycleState::emitted));
        sink->onEditPair("a", "b", std::nullopt);
    });
    engine.join();
    EXPECT_TRUE(persisted);
    EXPECT_TRUE(calls.isEmpty());
    fdn::testing::runUntilIdle(clock);
    // The region was seen before the row but its turn came after: dropped.
    EXPECT_EQ(
        calls,
        (QStringList{QStringLiteral("debug cap-thread 1"), QStringLiteral("terminal"), QStringLiteral("pair a>b -")}));
    ASSERT_FALSE(handlerThreads.empty());
    for (QThread* thread : handlerThreads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST_F(DictationCaptureRowSinkTest, AnArmTheEngineRefusesIsStoredInsideTheArmAndEndsOnALaterTurn)
{
    const auto sink = makeSink(outbox, false);
    oracle_core::CaptureHeader header = testing::captureRow(QStringLiteral("cap-refused")).header;
    oracle_core::CaptureArmWitness witness;
    witness.inserted = "hello";
    witness.expectedPid = 0; // no process: refused as an ownership mismatch

    OracleCaptureDriver driver;
    const std::shared_ptr<oracle_core::CaptureHandle> handle = driver.arm(header, witness, 30'000, nullptr, sink);
    EXPECT_EQ(handle, nullptr);
    const std::vector<CaptureOutboxEntry> entries = stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].row.header, header);
    EXPECT_EQ(entries[0].row.outcome.lifecycleState, LifecycleState::notArmed);
    EXPECT_EQ(entries[0].row.outcome.lifecycleReason, "ownership_mismatch");
    EXPECT_TRUE(calls.isEmpty());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(calls, QStringList{QStringLiteral("terminal")});
}

} // namespace
} // namespace vorela
