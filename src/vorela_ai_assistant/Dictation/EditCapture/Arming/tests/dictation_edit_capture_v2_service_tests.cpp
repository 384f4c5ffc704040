// The engine-backed pipeline with the engine faked at its driver: which arms are declined and
// what they leave behind, the proof that the dictated text is in the field with its retries,
// pending arms and how they end, the sessions it starts and ends, and its two streams.
#include "Dictation/EditCapture/Arming/dictation_edit_capture_v2_service.h"

#include "Dictation/EditCapture/Arming/tests/arming_test_support.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"

#include "Dictation/Contracts/Results/testing/test_capture_targets.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AccessibilityKit::AXCaptureTarget;
using AccessibilityKit::AXCaptureTargetRef;
using AccessibilityKit::AXElementRef;
using Service = DictationEditCaptureV2Service;

const QString gedit = QStringLiteral("org.gnome.gedit");
const QString kate = QStringLiteral("org.kde.kate");
const QString chromium = QStringLiteral("org.chromium.Chromium");
const QString serverId = QStringLiteral("server-1");
constexpr std::int32_t targetPid = 300;

class DictationEditCaptureV2ServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { make(dir.filePath(QStringLiteral("outbox.sqlite"))); }
    void TearDown() override
    {
        // No row task may outlive the folder of its outbox.
        rowReasons();
        service.reset();
        fdn::testing::runUntilIdle(clock);
        clock.advance(10s);
        fdn::testing::runUntilIdle(clock);
    }

    void make(const QString& databasePath)
    {
        outbox = std::make_shared<CaptureRowOutbox>(databasePath, poster, 500,
                                                    std::make_shared<testing::NoObservability>());
        Service::Dependencies d;
        d.focusedElementProvider = [this] { return focused; };
        d.valueReader = [this](const AXElementRef& element) {
            reads.push_back(QStringLiteral("element"));
            return textOf(element);
        };
        d.insertionTargetValueReader = [this](const AXCaptureTarget& target) {
            reads.push_back(QStringLiteral("target"));
            return textOf(target.elementRef());
        };
        d.insertionTargetCaretLocationReader = [this](const AXCaptureTarget&, const QString&) {
            ++caretReads;
            return caret;
        };
        d.insertionTargetRefresher = [this](const AXCaptureTarget& target) -> std::optional<AXCaptureTarget> {
            reads.push_back(QStringLiteral("refresh"));
            return target;
        };
        d.insertionTargetIdentityProvider = [](const AXCaptureTarget& target) { return target.identityHash(); };
        d.frontmostIsOwnProcessProvider = [this] { return ownProcessFrontmost; };
        d.isOwnProcessElement = [](const AXElementRef& element) { return element.pid == ownPid; };
        d.captureDriver = driver;
        d.captureRowOutbox = outbox;
        d.sequenceObservability = observations;
        d.witnessFactory.clientVersion = QStringLiteral("1.0 (1)");
        d.witnessFactory.userIdProvider = [this] { return user; };
        d.witnessFactory.targetBundleIdProvider = [this] { return frontmostBundle; };
        d.witnessFactory.insertionTargetSourceKindProvider = [](const AXCaptureTarget& target) {
            return target.textSourceKind();
        };
        d.witnessFactory.captureRowOutbox = outbox;
        d.logger = log.logger;
        d.clock = &clock;
        service = Service::create(std::move(d));
        captures = service->captures();
        liveEdits = service->liveEdits();
    }

    std::optional<QString> textOf(const AXElementRef& element) const
    {
        const auto found = fieldTexts.find(element.element.path);
        return found == fieldTexts.end() ? std::nullopt : found->second;
    }
    void setText(const AXCaptureTargetRef& target, std::optional<QString> text)
    {
        fieldTexts[target->elementRef().element.path] = std::move(text);
    }

    std::optional<EditCaptureArmContext> validate(const QString& baseline, SessionID session, AXCaptureTargetRef target,
                                                  std::optional<QString> bundleId = gedit,
                                                  std::optional<std::int32_t> pid = targetPid,
                                                  std::optional<EditCaptureInsertionAnchor> anchor = std::nullopt)
    {
        return service->validatedArmContext(baseline, serverId, session, 60, std::move(bundleId), std::move(anchor),
                                            std::move(target), pid, service->takeNextArmOrder());
    }
    // A validated arm queued at once, as the front service does.
    SessionID arm(const QString& baseline, AXCaptureTargetRef target, std::optional<QString> bundleId = gedit,
                  std::optional<std::int32_t> pid = targetPid,
                  std::optional<EditCaptureInsertionAnchor> anchor = std::nullopt)
    {
        const SessionID session = SessionID::make();
        if (auto context = validate(baseline, session, std::move(target), std::move(bundleId), pid, std::move(anchor)))
            service->enqueuePendingArm(std::move(*context));
        return session;
    }
    // An active session on a new field of `bundleId` whose text is already there.
    AXCaptureTargetRef activeField(const QString& bundleId, std::optional<std::int32_t> pid = targetPid)
    {
        AXCaptureTargetRef target = targets.make(bundleId);
        setText(target, QStringLiteral("note: hello"));
        arm(QStringLiteral("hello"), target, bundleId, pid);
        return target;
    }
    // A field whose dictated text has not shown yet.
    AXCaptureTargetRef emptyField(const QString& bundleId = gedit)
    {
        AXCaptureTargetRef target = targets.make(bundleId);
        setText(target, QString());
        return target;
    }
    // The reasons of every row stored so far, once the row tasks and their deliveries are done.
    QStringList rowReasons()
    {
        for (int i = 0; i < 6; ++i) {
            fdn::testing::runUntilIdle(clock);
            outbox->ioQueue().sync([] {});
        }
        fdn::testing::runUntilIdle(clock);
        return poster->reasons();
    }
    // Rows cross the outbox's own thread: wait in real time, the fake clock standing still.
    void waitFor(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil(done,
                                        fdn::testing::Guard{.realTime = 5000ms, .autoAdvance = false, .clock = &clock});
    }
    QStringList linesStartingWith(const char* prefix) const { return log.matching(QString::fromUtf8(prefix)); }
    // Runs the retry tasks through `ms` of sleeps, 10 ms at a time.
    void elapse(std::chrono::milliseconds ms)
    {
        for (auto spent = 0ms; spent < ms; spent += 10ms) {
            fdn::testing::runUntilIdle(clock);
            clock.advance(10ms);
        }
        fdn::testing::runUntilIdle(clock);
    }

    static constexpr std::int32_t ownPid = 77;
    QTemporaryDir dir;
    TestCaptureTargets targets;
    std::map<QString, std::optional<QString>> fieldTexts;
    QStringList reads;
    int caretReads = 0;
    std::optional<std::int64_t> caret;
    std::optional<AXElementRef> focused = AXElementRef{
        {QStringLiteral(":1.30"), QStringLiteral("/focused")}, targetPid, 1};
    bool ownProcessFrontmost = false;
    std::optional<QString> user = QStringLiteral("user-1");
    std::optional<QString> frontmostBundle = QStringLiteral("org.example.front");
    std::shared_ptr<testing::RecordingCaptureDriver> driver = std::make_shared<testing::RecordingCaptureDriver>();
    std::shared_ptr<testing::KeptRowsPoster> poster = std::make_shared<testing::KeptRowsPoster>();
    std::shared_ptr<testing::KeptSequenceObservations> observations =
        std::make_shared<testing::KeptSequenceObservations>();
    testing::KeptLevelledLog log;
    std::shared_ptr<CaptureRowOutbox> outbox;
    std::shared_ptr<Service> service;
    fdn::AsyncStream<EditCapture> captures;
    fdn::AsyncStream<LiveEdit> liveEdits;
};

TEST_F(DictationEditCaptureV2ServiceTest, ADeclinedArmLeavesOneRowAndAbortsTheSessionsOfItsApplication)
{
    const struct
    {
        const char* name;
        bool ownProcessFrontmost;
        std::optional<AXElementRef> focused;
        std::optional<QString> bundleId;
        const char* message;
        fdn::LogLevel level;
        const char* reason;
        // Arms of the two earlier sessions (gedit, kate) that are aborted.
        std::vector<int> aborted;
        std::optional<QString> rowBundleId;
    } cases[] = {
        {"own process in front",
         true,
         AXElementRef{{":1.30", "/focused"}, targetPid, 1},
         gedit,
         "Arm skipped: Vorela is frontmost",
         fdn::LogLevel::info,
         "not_external_insertion",
         {0},
         gedit},
        {"nothing focused",
         false,
         std::nullopt,
         gedit,
         "Arm skipped: no focused element",
         fdn::LogLevel::debug,
         "no_focused_context",
         {0},
         gedit},
        {"own element focused",
         false,
         AXElementRef{{":1.1", "/own"}, ownPid, 1},
         gedit,
         "Arm skipped: focused element belongs to Vorela",
         fdn::LogLevel::info,
         "own_process_element",
         {0},
         gedit},
        {"no bundle id: every session",
         false,
         std::nullopt,
         std::nullopt,
         "Arm skipped: no focused element",
         fdn::LogLevel::debug,
         "no_focused_context",
         {0, 1},
         QStringLiteral("org.example.front")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<testing::RecordingCaptureDriver>();
        poster = std::make_shared<testing::KeptRowsPoster>();
        log = testing::KeptLevelledLog();
        QTemporaryDir caseDir;
        make(caseDir.filePath(QStringLiteral("outbox.sqlite")));
        activeField(gedit);
        activeField(kate);
        ASSERT_EQ(service->sessions().size(), 2U);

        ownProcessFrontmost = c.ownProcessFrontmost;
        focused = c.focused;
        EXPECT_FALSE(validate(QStringLiteral("hello"), SessionID::make(), nullptr, c.bundleId).has_value());

        EXPECT_EQ(rowReasons(), QStringList{QString::fromLatin1(c.reason)});
        ASSERT_EQ(poster->rows().size(), 1U);
        EXPECT_EQ(poster->rows()[0].header.bundleId,
                  c.rowBundleId ? std::optional<std::string>(c.rowBundleId->toStdString()) : std::nullopt);
        EXPECT_EQ(poster->rows()[0].outcome.lifecycleState, oracle_core::LifecycleState::notArmed);
        std::vector<std::pair<int, QString>> ends;
        for (int arm : c.aborted)
            ends.emplace_back(arm, QStringLiteral("unattributed_rearm"));
        EXPECT_EQ(driver->ends, ends);
        EXPECT_EQ(service->sessions().size(), 2U - c.aborted.size());
        EXPECT_EQ(log.levelOf(QString::fromLatin1(c.message)), c.level);
        ownProcessFrontmost = false;
        focused = AXElementRef{{QStringLiteral(":1.30"), QStringLiteral("/focused")}, targetPid, 1};
        service.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(DictationEditCaptureV2ServiceTest, AnArmThatNamesItsTargetIsNeverDeclinedAndTakesTheFrontmostBundleId)
{
    ownProcessFrontmost = true;
    focused.reset();
    const AXCaptureTargetRef target = targets.make();
    const SessionID session = SessionID::make();

    const auto context = validate(QStringLiteral("hello"), session, target, std::nullopt, 4242);

    ASSERT_TRUE(context.has_value());
    EXPECT_TRUE(context->element.isSameElement(target->elementRef()));
    EXPECT_EQ(context->insertionBoundaryHash, target->identityHash());
    EXPECT_EQ(context->capturedTargetBundleId, QStringLiteral("org.example.front"));
    EXPECT_FALSE(context->ownershipTargetBundleId.has_value());
    EXPECT_EQ(context->targetProcessIdentifier, 4242);
    EXPECT_EQ(context->clientSessionId, session);
    EXPECT_EQ(context->insertionTarget, target);
    EXPECT_TRUE(rowReasons().isEmpty());
}

TEST_F(DictationEditCaptureV2ServiceTest, WithoutABundleIdAnywhereTheContextAndTheRowHaveNone)
{
    frontmostBundle.reset();
    const auto context = validate(QStringLiteral("hello"), SessionID::make(), nullptr, std::nullopt);
    ASSERT_TRUE(context.has_value());
    EXPECT_FALSE(context->capturedTargetBundleId.has_value());

    focused.reset();
    EXPECT_FALSE(validate(QStringLiteral("hello"), SessionID::make(), nullptr, std::nullopt).has_value());
    ASSERT_EQ(rowReasons(), QStringList{QStringLiteral("no_focused_context")});
    EXPECT_FALSE(poster->rows()[0].header.bundleId.has_value());
}

TEST_F(DictationEditCaptureV2ServiceTest, EveryRequestReportsWhereItStandsInItsField)
{
    using Position = CaptureV2SequencePosition;
    using Predecessor = CaptureV2SequencePredecessorState;
    const AXCaptureTargetRef watched = activeField(gedit);
    const AXCaptureTargetRef waiting = emptyField();
    arm(QStringLiteral("later"), waiting);
    observations->recorded.clear();

    // Named fields: the active session or the pending arm there comes before.
    const SessionID second = SessionID::make();
    auto context = validate(QStringLiteral("x"), second, watched);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->sequenceOrdinal, 2);
    context = validate(QStringLiteral("x"), SessionID::make(), waiting);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->sequenceOrdinal, 2);
    // A field nobody watches is first; without a named field the place is unknown.
    context = validate(QStringLiteral("x"), SessionID::make(), targets.make());
    EXPECT_EQ(context->sequenceOrdinal, 1);
    context = validate(QStringLiteral("x"), SessionID::make(), nullptr);
    EXPECT_FALSE(context->sequenceOrdinal.has_value());

    const std::vector<CaptureV2SequenceObservation> expected{{Position::second, Predecessor::activeWatcher},
                                                             {Position::second, Predecessor::pendingArm},
                                                             {Position::first, Predecessor::none},
                                                             {Position::unknown, Predecessor::unknownTarget}};
    ASSERT_EQ(observations->recorded.size(), expected.size());
    EXPECT_EQ(observations->recorded[0].first, second.rawValue);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(observations->recorded[i].second, expected[i]) << i;
}

TEST_F(DictationEditCaptureV2ServiceTest, APreparedObservationIsUsedOnceAndThenComputedAfresh)
{
    const AXCaptureTargetRef watched = activeField(gedit);
    const SessionID session = SessionID::make();
    // Taken before the paste, while the field was still watched.
    service->prepareSequenceObservation(session, watched);
    EXPECT_TRUE(service->hasPreparedSequenceObservation(session));
    observations->recorded.clear();
    service->sessions().front()->abort(oracle_core::AbortCause::unattributedRearm);

    auto context = validate(QStringLiteral("x"), session, nullptr);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->sequenceOrdinal, 2);
    EXPECT_FALSE(service->hasPreparedSequenceObservation(session));
    context = validate(QStringLiteral("x"), session, nullptr);
    EXPECT_FALSE(context->sequenceOrdinal.has_value());

    // A missing target is a missing boundary.
    service->prepareSequenceObservation(session, nullptr);
    context = validate(QStringLiteral("x"), session, watched);
    EXPECT_FALSE(context->sequenceOrdinal.has_value());
    ASSERT_EQ(observations->recorded.size(), 3U);
    EXPECT_EQ(observations->recorded[2].second, CaptureV2SequenceObservation::unknownTarget());

    // A discarded route and giving up on every arm forget what was prepared.
    service->prepareSequenceObservation(session, watched);
    service->discardPreparedSequenceObservation(session);
    EXPECT_FALSE(service->hasPreparedSequenceObservation(session));
    service->prepareSequenceObservation(session, watched);
    service->supersedeUnresolvedArms();
    EXPECT_FALSE(service->hasPreparedSequenceObservation(session));
    service->prepareSequenceObservation(session, watched);
    service->disarm();
    EXPECT_FALSE(service->hasPreparedSequenceObservation(session));
}

TEST_F(DictationEditCaptureV2ServiceTest, TextAlreadyInTheFieldArmsAtOnceWithItsWitness)
{
    const struct
    {
        const char* name;
        const char* field;
        const char* dictated;
        const char* label;
        const char* prefix;
        const char* inserted;
    } cases[] = {
        {"plain", "Hello world", "world", "first_try", "Hello ", "world"},
        {"curly apostrophe", "Hello it\u2019s", "it's", "normalized_match", "Hello ", "it\u2019s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AXCaptureTargetRef target = targets.make();
        setText(target, QString::fromUtf8(c.field));
        const std::size_t before = driver->arms.size();
        const SessionID session = arm(QString::fromUtf8(c.dictated), target);

        ASSERT_EQ(driver->arms.size(), before + 1);
        const auto& armed = driver->arms.back();
        EXPECT_EQ(armed.witness.prefix, c.prefix);
        EXPECT_EQ(armed.witness.inserted, c.inserted);
        EXPECT_EQ(armed.witness.suffix, "");
        EXPECT_EQ(armed.witness.expectedPid, targetPid);
        EXPECT_EQ(armed.witness.elementHint, target->identityHash());
        EXPECT_EQ(armed.timeoutMs, 60000U);
        EXPECT_EQ(armed.header.clientSessionId,
                  session.rawValue.toString(QUuid::WithoutBraces).toUpper().toStdString());
        EXPECT_EQ(armed.header.bundleId, gedit.toStdString());
        EXPECT_EQ(armed.header.serverSessionId, serverId.toStdString());
        EXPECT_EQ(service->pendingArmCount(), 0U);
        EXPECT_EQ(service->sessions().back()->expectedCaptureElementHash(), target->identityHash());
        EXPECT_EQ(linesStartingWith("Session bookends resolved").last(),
                  QStringLiteral("Session bookends resolved (recovery=%1, attempt=0)").arg(QLatin1String(c.label)));
    }
    EXPECT_EQ(service->sessions().size(), 2U);
    EXPECT_TRUE(rowReasons().isEmpty());
}

TEST_F(DictationEditCaptureV2ServiceTest, ATextThatShowsLaterIsFoundOnARetryInTheOrderItsApplicationNeeds)
{
    const struct
    {
        const char* name;
        QString bundleId;
        const char* dictated;
        const char* shown;
        int shownBeforeAttempt;
        const char* label;
        // The reads of each attempt, from the first retry on.
        QStringList reads;
    } cases[] = {
        {"browser, first retry, through the refreshed target",
         chromium,
         "world",
         "world",
         1,
         "after_retry_1",
         {"refresh", "target"}},
        {"browser, second retry",
         chromium,
         "world",
         "world",
         2,
         "after_retry_2",
         {"refresh", "target", "target", "target"}},
        {"native, third retry, normalized",
         gedit,
         "it's",
         "it\u2019s",
         3,
         "after_retry_3_normalized",
         {"target", "refresh", "target", "target", "refresh", "target", "target"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AXCaptureTargetRef target = emptyField(c.bundleId);
        arm(QString::fromUtf8(c.dictated), target, c.bundleId);
        ASSERT_EQ(service->pendingArmCount(), 1U);
        reads.clear();
        for (int attempt = 1; attempt < c.shownBeforeAttempt; ++attempt)
            elapse(150ms);
        EXPECT_TRUE(driver->arms.empty() || service->pendingArmCount() == 1U);
        setText(target, QString::fromUtf8(c.shown));
        elapse(150ms);

        EXPECT_EQ(service->pendingArmCount(), 0U);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(linesStartingWith("Session bookends resolved").last(),
                  QStringLiteral("Session bookends resolved (recovery=%1, attempt=%2)")
                      .arg(QLatin1String(c.label))
                      .arg(c.shownBeforeAttempt));
    }
    EXPECT_EQ(driver->arms.size(), 3U);
    EXPECT_TRUE(rowReasons().isEmpty());
}

TEST_F(DictationEditCaptureV2ServiceTest, GivingUpOnAFieldAbortsTheSessionWatchingThatFieldOnly)
{
    const AXCaptureTargetRef watched = activeField(gedit);
    activeField(gedit);
    arm(QStringLiteral("never shown"), watched);
    elapse(500ms);

    EXPECT_EQ(rowReasons(), QStringList{QStringLiteral("baseline_not_found")});
    EXPECT_EQ(driver->ends, (std::vector<std::pair<int, QString>>{{0, QStringLiteral("unattributed_rearm")}}));
    EXPECT_EQ(service->sessions().size(), 1U);
}

TEST_F(DictationEditCaptureV2ServiceTest, ATextThatNeverShowsEndsInOneRowAfterItsRetries)
{
    const struct
    {
        const char* name;
        QString bundleId;
        int retries;
    } cases[] = {{"native field", gedit, 3}, {"browser field", chromium, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        poster = std::make_shared<testing::KeptRowsPoster>();
        QTemporaryDir caseDir;
        make(caseDir.filePath(QStringLiteral("outbox.sqlite")));
        arm(QStringLiteral("world"), emptyField(c.bundleId), c.bundleId);

        elapse(std::chrono::milliseconds(150 * c.retries - 10));
        EXPECT_TRUE(rowReasons().isEmpty());
        EXPECT_EQ(service->pendingArmCount(), 1U);
        elapse(20ms);
        EXPECT_EQ(rowReasons(), QStringList{QStringLiteral("baseline_not_found")});
        EXPECT_EQ(service->pendingArmCount(), 0U);
        const QString line =
            QStringLiteral("Arm skipped: dictated text not found in textbox contents after %1 retries").arg(c.retries);
        EXPECT_EQ(log.levelOf(line), fdn::LogLevel::debug);
        elapse(1s);
        EXPECT_EQ(rowReasons().size(), 1);
        EXPECT_TRUE(driver->arms.empty());
    }
}

TEST_F(DictationEditCaptureV2ServiceTest, ANewArmOnTheSameFieldSupersedesThePendingOneWithoutAbortingSessions)
{
    activeField(gedit);
    const AXCaptureTargetRef field = emptyField();
    arm(QStringLiteral("first"), field);
    const SessionID second = arm(QStringLiteral("second"), field);

    EXPECT_EQ(rowReasons(), QStringList{QStringLiteral("superseded_by_rearm")});
    EXPECT_TRUE(driver->ends.empty());
    EXPECT_EQ(service->sessions().size(), 1U);
    EXPECT_EQ(service->pendingArmSessions(), std::vector<SessionID>{second});
    EXPECT_FALSE(linesStartingWith("Pending arm cancelled (superseded_by_rearm)").isEmpty());
}

TEST_F(DictationEditCaptureV2ServiceTest, AFifthPendingArmEvictsTheOldestWhoseRetriesThenStop)
{
    std::vector<SessionID> sessions;
    for (int i = 0; i < 5; ++i)
        sessions.push_back(arm(QStringLiteral("text"), emptyField()));

    EXPECT_EQ(rowReasons(), QStringList{QStringLiteral("pending_capacity_evicted")});
    EXPECT_EQ(poster->rows()[0].header.clientSessionId,
              sessions[0].rawValue.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(service->pendingArmSessions(), std::vector<SessionID>(sessions.begin() + 1, sessions.end()));

    elapse(1s);
    const QStringList expected{QStringLiteral("pending_capacity_evicted"), QStringLiteral("baseline_not_found"),
                               QStringLiteral("baseline_not_found"), QStringLiteral("baseline_not_found"),
                               QStringLiteral("baseline_not_found")};
    EXPECT_EQ(rowReasons(), expected);
}

TEST_F(DictationEditCaptureV2ServiceTest, DisarmCancelsPendingArmsAtOnceAndFinalizesTheSessionsLeft)
{
    // The pending arm of kate aborts kate's session on its way out; gedit's is finalized.
    activeField(gedit);
    activeField(kate);
    arm(QStringLiteral("a"), emptyField(kate), kate);
    arm(QStringLiteral("b"), emptyField(kate), kate);
    elapse(100ms);
    service->prepareSequenceObservation(SessionID::make(), nullptr);

    service->disarm();

    EXPECT_EQ(rowReasons(),
              (QStringList{QStringLiteral("superseded_by_disarm"), QStringLiteral("superseded_by_disarm")}));
    const std::vector<std::pair<int, QString>> ends{{1, QStringLiteral("unattributed_rearm")},
                                                    {0, QStringLiteral("manual")}};
    EXPECT_EQ(driver->ends, ends);
    EXPECT_EQ(linesStartingWith("Disarming "), QStringList{QStringLiteral("Disarming 1 active session(s) silently")});
    EXPECT_TRUE(service->sessions().empty());
    EXPECT_EQ(service->pendingArmCount(), 0U);

    // The cancelled retries wake and write nothing more; a second disarm does nothing.
    elapse(1s);
    service->disarm();
    EXPECT_EQ(rowReasons().size(), 2);
    EXPECT_EQ(driver->ends.size(), 2U);
    EXPECT_EQ(linesStartingWith("Disarming ").size(), 1);
}

TEST_F(DictationEditCaptureV2ServiceTest, AnUnresolvedInsertionCancelsArmsAbortsSessionsAndWritesItsReason)
{
    const struct
    {
        const char* name;
        EditCaptureInvalidationReason reason;
        std::optional<QString> bundleId;
        QStringList rows;
        std::vector<int> aborted;
        std::size_t pendingLeft;
    } cases[] = {
        {"no bundle id",
         EditCaptureInvalidationReason::unresolvedInsertionOwnership,
         std::nullopt,
         {"superseded_by_unresolved_insertion", "superseded_by_unresolved_insertion", "unresolved_insertion_ownership"},
         {0, 1},
         0},
        {"kate only",
         EditCaptureInvalidationReason::stopPreemptedAfterInsertion,
         kate,
         {"superseded_by_unresolved_insertion", "stop_preempted_after_insertion"},
         {1},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = std::make_shared<testing::RecordingCaptureDriver>();
        poster = std::make_shared<testing::KeptRowsPoster>();
        QTemporaryDir caseDir;
        make(caseDir.filePath(QStringLiteral("outbox.sqlite")));
        activeField(gedit);
        activeField(kate);
        arm(QStringLiteral("a"), emptyField(gedit), gedit);
        arm(QStringLiteral("b"), emptyField(kate), kate);
        observations->recorded.clear();

        const SessionID session = SessionID::make();
        service->noteUnresolvedInsertion(serverId, c.bundleId, session, c.reason);

        EXPECT_EQ(rowReasons(), c.rows);
        EXPECT_EQ(poster->rows().back().header.serverSessionId, serverId.toStdString());
        std::vector<std::pair<int, QString>> ends;
        for (int armIndex : c.aborted)
            ends.emplace_back(armIndex, QStringLiteral("unattributed_rearm"));
        EXPECT_EQ(driver->ends, ends);
        EXPECT_EQ(service->pendingArmCount(), c.pendingLeft);
        ASSERT_EQ(observations->recorded.size(), 1U);
        EXPECT_EQ(observations->recorded[0].first, session.rawValue);
        EXPECT_EQ(observations->recorded[0].second, CaptureV2SequenceObservation::unknownTarget());
    }
}

TEST_F(DictationEditCaptureV2ServiceTest, SupersedingUnresolvedArmsLeavesNothingArmed)
{
    activeField(gedit);
    activeField(kate);
    arm(QStringLiteral("a"), emptyField());

    service->supersedeUnresolvedArms();

    EXPECT_EQ(rowReasons(), QStringList{QStringLiteral("superseded_by_unresolved_insertion")});
    const std::vector<std::pair<int, QString>> ends{{0, QStringLiteral("unattributed_rearm")},
                                                    {1, QStringLiteral("unattributed_rearm")}};
    EXPECT_EQ(driver->ends, ends);
    EXPECT_TRUE(service->sessions().empty());
    EXPECT_EQ(service->pendingArmCount(), 0U);
}

TEST_F(DictationEditCaptureV2ServiceTest, ALaterDictationIntoTheSameFieldRetiresItsPredecessor)
{
    const AXCaptureTargetRef field = activeField(gedit);
    const auto first = service->sessions().front();
    setText(field, QStringLiteral("note: hello there"));
    arm(QStringLiteral("there"), field);

    ASSERT_EQ(driver->arms.size(), 2U);
    EXPECT_EQ(driver->arms[1].predecessor, driver->arms[0].handle);
    EXPECT_TRUE(first->isFinished());
    ASSERT_EQ(service->sessions().size(), 1U);
    EXPECT_NE(service->sessions().front(), first);
    // The retired session's live edits stop at once; the new one's flow.
    driver->arms[0].sink->onLiveEdit("note: hell");
    driver->arms[1].sink->onLiveEdit("note: hello their");
    fdn::testing::runUntilIdle(clock);
    service.reset();
    const auto edits = fdn::testing::runTask(fdn::testing::drain(std::move(liveEdits)), clock);
    ASSERT_EQ(edits.size(), 1U);
    EXPECT_EQ(edits[0], (LiveEdit{QStringLiteral("there"), QStringLiteral("note: hello their"), serverId}));
}

TEST_F(DictationEditCaptureV2ServiceTest, WithoutTheTargetProcessNoPredecessorIsNamed)
{
    const AXCaptureTargetRef field = activeField(gedit, std::nullopt);
    setText(field, QStringLiteral("note: hello there"));
    arm(QStringLiteral("there"), field, gedit, std::nullopt);

    ASSERT_EQ(driver->arms.size(), 2U);
    EXPECT_EQ(driver->arms[1].predecessor, nullptr);
    EXPECT_EQ(service->sessions().size(), 2U);
}

TEST_F(DictationEditCaptureV2ServiceTest, AFifthWatcherFinalizesTheOldest)
{
    for (int i = 0; i < 5; ++i)
        activeField(gedit);

    EXPECT_EQ(service->sessions().size(), 4U);
    EXPECT_EQ(driver->ends, (std::vector<std::pair<int, QString>>{{0, QStringLiteral("capacity_evicted")}}));
    EXPECT_EQ(service->sessions().front()->captureV2Handle(), driver->arms[1].handle);
    EXPECT_EQ(linesStartingWith("Watcher capacity reached").size(), 1);
}

TEST_F(DictationEditCaptureV2ServiceTest, AnArmTheEngineRefusesStillRetiresThePredecessor)
{
    const AXCaptureTargetRef field = activeField(gedit);
    const auto first = service->sessions().front();
    driver->refusesArms = true;
    setText(field, QStringLiteral("note: hello there"));
    arm(QStringLiteral("there"), field);

    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(service->sessions().empty());
    EXPECT_EQ(linesStartingWith("v2 witness arm rejected by driver").size(), 1);
    EXPECT_EQ(linesStartingWith("Witness arm resolved - active session count: ").last(),
              QStringLiteral("Witness arm resolved - active session count: 0"));
    // The engine's own row, stored by the sink; the service writes none.
    waitFor([&] { return !poster->rows().empty(); });
    EXPECT_EQ(rowReasons(), QStringList{QStringLiteral("ownership_mismatch")});
}

TEST_F(DictationEditCaptureV2ServiceTest, EditPairsAndLiveEditsLeaveOnTheNewestStreams)
{
    activeField(gedit);
    const auto& armed = driver->arms[0];
    fdn::AsyncStream<EditCapture> replaced = std::move(captures);
    captures = service->captures();

    armed.sink->onLiveEdit("note: help");
    armed.sink->onEditPair("hello", "help", std::optional<std::string>("server-1"));
    fdn::testing::runUntilIdle(clock);
    service.reset();

    EXPECT_TRUE(fdn::testing::runTask(fdn::testing::drain(std::move(replaced)), clock).empty());
    const auto edits = fdn::testing::runTask(fdn::testing::drain(std::move(captures)), clock);
    ASSERT_EQ(edits.size(), 1U);
    EditCapture expected;
    expected.baseline = QStringLiteral("hello");
    expected.edited = QStringLiteral("help");
    expected.serverSessionId = serverId;
    expected.pipeline = DictationEditCapturePipeline::v2;
    expected.captureId = QString::fromStdString(armed.header.captureId);
    expected.clientSessionId = QString::fromStdString(armed.header.clientSessionId);
    expected.ownerUserId = QStringLiteral("user-1");
    EXPECT_EQ(edits[0], expected);
    const auto live = fdn::testing::runTask(fdn::testing::drain(std::move(liveEdits)), clock);
    EXPECT_EQ(live, (std::vector<LiveEdit>{{QStringLiteral("hello"), QStringLiteral("note: help"), serverId}}));
}

TEST_F(DictationEditCaptureV2ServiceTest, ARowTheOutboxCannotStoreIsLoggedWithItsIdAndNeverPosted)
{
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    make(dir.filePath(QStringLiteral("not-a-folder/outbox.sqlite")));
    focused.reset();

    EXPECT_FALSE(validate(QStringLiteral("hello"), SessionID::make(), nullptr).has_value());

    waitFor([&] { return !linesStartingWith("Pre-driver not_armed row persist failed").isEmpty(); });
    const QString line = linesStartingWith("Pre-driver not_armed row persist failed").front();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" reason=no_focused_context")));
    EXPECT_EQ(log.levelOf(line), fdn::LogLevel::error);
    EXPECT_TRUE(rowReasons().isEmpty());
}

TEST_F(DictationEditCaptureV2ServiceTest, AStoredRowIsLoggedAndDeliveredAtOnce)
{
    focused.reset();
    EXPECT_FALSE(validate(QStringLiteral("hello"), SessionID::make(), nullptr).has_value());
    waitFor([&] { return !poster->rows().empty(); });
    const std::string captureId = poster->rows()[0].header.captureId;
    EXPECT_EQ(log.levelOf(QStringLiteral("Pre-driver not_armed row persisted. capture_id=")
                          + QString::fromStdString(captureId) + QStringLiteral(" reason=no_focused_context")),
              fdn::LogLevel::info);
    EXPECT_EQ(poster->rows()[0].outcome.changeCount, 0U);
    EXPECT_FALSE(poster->rows()[0].outcome.edited);
}

TEST_F(DictationEditCaptureV2ServiceTest, TheCaretDecidesAWholeFieldInsertionOnlyWhenTheAnchorAllowsIt)
{
    const struct
    {
        const char* name;
        bool allowsDeferred;
        int caretReads;
        bool armed;
    } cases[] = {{"deferred allowed", true, 1, true}, {"deferred not allowed", false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        caretReads = 0;
        caret = 5;
        const AXCaptureTargetRef target = targets.make();
        setText(target, QStringLiteral("hello world"));
        EditCaptureInsertionAnchor anchor;
        anchor.allowsDeferredWholeFieldInsertion = c.allowsDeferred;
        const std::size_t before = driver->arms.size();

        service->enqueuePendingArm(
            *validate(QStringLiteral("hello"), SessionID::make(), target, gedit, targetPid, anchor));

        EXPECT_EQ(caretReads, c.caretReads);
        EXPECT_EQ(driver->arms.size(), before + (c.armed ? 1 : 0));
        if (c.armed) {
            EXPECT_EQ(driver->arms.back().witness.inserted, "hello");
            EXPECT_EQ(driver->arms.back().witness.suffix, " world");
            EXPECT_EQ(linesStartingWith("Verified current-caret insertion ownership").last(),
                      QStringLiteral("Verified current-caret insertion ownership (source=direct, current_utf16=11, "
                                     "caret_utf16=5)"));
        }
        service->disarm();
    }
}

TEST_F(DictationEditCaptureV2ServiceTest, AnArmWithoutTargetReadsTheFieldAndNeverRefreshes)
{
    fieldTexts[QStringLiteral("/focused")] = QString();
    arm(QStringLiteral("hello"), nullptr);
    EXPECT_EQ(reads, QStringList{QStringLiteral("element")});
    EXPECT_FALSE(
        linesStartingWith("Capture target refresh unavailable because no insertion target was retained").isEmpty());
    EXPECT_EQ(service->pendingArmCount(), 1U);

    fieldTexts[QStringLiteral("/focused")] = QStringLiteral("say hello");
    elapse(150ms);
    ASSERT_EQ(driver->arms.size(), 1U);
    EXPECT_EQ(driver->arms[0].witness.prefix, "say ");
    EXPECT_EQ(driver->arms[0].witness.elementHint, qHash(focused->element));
}

TEST_F(DictationEditCaptureV2ServiceTest, MismatchLinesCarryLengthsAndNeverTheTexts)
{
    const AXCaptureTargetRef target = targets.make();
    setText(target, QStringLiteral("secret words"));
    arm(QStringLiteral("private"), target);

    const QStringList lines = linesStartingWith("Retained capture source did not satisfy the insertion anchor ");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0],
              QStringLiteral("Retained capture source did not satisfy the insertion anchor (source=direct, "
                             "current_utf16=12, dictated_utf16=7, pre_utf16=-1, selection_utf16=-1, "
                             "deferred=false)"));
    for (const auto& line : *log.lines) {
        EXPECT_FALSE(line.message.contains(QStringLiteral("secret")));
        EXPECT_FALSE(line.message.contains(QStringLiteral("private")));
    }
}

TEST_F(DictationEditCaptureV2ServiceTest, PendingArmsOfAServiceThatIsGoneWriteNothing)
{
    arm(QStringLiteral("hello"), emptyField());
    service.reset();
    elapse(1s);
    EXPECT_TRUE(rowReasons().isEmpty());
}

} // namespace
} // namespace vorela
