#include "AccessibilityKit/app_tree_session.h"

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Change = AXTreeSessionChange;
using Reason = AXTreeSessionDiscardReason;
using Phase = AXSessionWaitPhase;

constexpr qint32 editorPid = 100;
const QString editorBus = QStringLiteral(":1.30");
const AXElementRef field{{editorBus, QStringLiteral("/field")}, editorPid, 1};
const AXElementRef otherField{{editorBus, QStringLiteral("/other")}, editorPid, 2};

// Focus, own-write state and notification streams as a test sets them.
class FakeSessionObservation final : public AXSessionObservationSource
{
public:
    AXFocusSnapshot currentFocus() const override { return focus; }
    bool hasPendingOwnWrites() const override { return pendingOwnWrites; }
    fdn::AsyncStream<AXObservedEvent> events(qint32 /*pid*/) override
    {
        auto [stream, continuation] = fdn::makeStream<AXObservedEvent>();
        streams.push_back(continuation);
        return std::move(stream);
    }
    QCoro::Task<AXFocusSnapshot> refreshFocus(qint32 /*pid*/) override
    {
        applyRefresh();
        // Copied first: g++ 12 moves from a member named in co_return.
        const AXFocusSnapshot current = focus;
        co_return current;
    }
    void applyRefresh()
    {
        ++refreshCount;
        if (focusAfterRefresh) {
            focus = *focusAfterRefresh;
            focusAfterRefresh.reset();
        }
    }
    QCoro::Task<void> observeElement(Bus::ElementHandle element, qint32 /*pid*/) override
    {
        observed.append(element);
        co_return;
    }

    void send(AXNotificationKind kind, bool isExternalWrite = true, qint32 pid = editorPid)
    {
        for (const auto& stream : streams)
            stream.yield(AXObservedEvent{kind, pid, isExternalWrite, std::nullopt});
    }

    AXFocusSnapshot focus;
    std::optional<AXFocusSnapshot> focusAfterRefresh;
    bool pendingOwnWrites = false;
    int refreshCount = 0;
    QList<Bus::ElementHandle> observed;
    std::vector<fdn::StreamContinuation<AXObservedEvent>> streams;
};

// The clock ticker, noting every wait it is asked for.
class RecordingTicker final : public AXSessionTicking
{
public:
    explicit RecordingTicker(fdn::Clock& clock) : m_ticker(&clock) {}
    QCoro::Task<bool> sleep(fdn::Duration duration, AXSessionWaitPhase phase, std::stop_token token) override
    {
        waits.push_back({duration, phase});
        return m_ticker.sleep(duration, phase, std::move(token));
    }
    std::vector<std::pair<fdn::Duration, AXSessionWaitPhase>> waits;

    std::vector<fdn::Duration> durations(AXSessionWaitPhase phase) const
    {
        std::vector<fdn::Duration> result;
        for (const auto& [duration, waited] : waits) {
            if (waited == phase)
                result.push_back(duration);
        }
        return result;
    }

private:
    AXSessionClockTicker m_ticker;
};

AXFocusSnapshot focusOn(const AXElementRef& element)
{
    AXFocusSnapshot snapshot;
    snapshot.pid = element.pid;
    snapshot.element = element;
    snapshot.hadFocusedElement = true;
    return snapshot;
}

QCoro::Task<void> collect(fdn::AsyncStream<AXTreeSessionEvent> stream,
                          std::shared_ptr<std::vector<AXTreeSessionEvent>> out, std::shared_ptr<bool> ended)
{
    while (true) {
        const std::optional<AXTreeSessionEvent> event = co_await stream.next();
        if (!event)
            break;
        out->push_back(*event);
    }
    *ended = true;
}

class AppTreeSessionTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        // Reads left waiting on the clock end with their test, not as leaks or in the next one.
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::hours(2));
        fdn::testing::runUntilIdle(clock);
    }

    AppTreeSessionTest()
    {
        bus.addApplication(editorPid, editorBus);
        setField(field, QStringLiteral("hello"));
        setField(otherField, QStringLiteral("other"));
        observation.focus = focusOn(field);
    }
    ~AppTreeSessionTest() override
    {
        if (session)
            session->stop();
        fdn::testing::runUntilIdle(clock);
    }

    void setField(const AXElementRef& element, const QString& text)
    {
        bus.setAttribute(element.element, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
        bus.setAttribute(element.element, QStringLiteral("AXValue"), text);
        bus.setAttribute(element.element, QStringLiteral("AXNumberOfCharacters"), qint64(text.size()));
        bus.setAttribute(element.element, QStringLiteral("AXSelectedTextRange"), Bus::TextRange{text.size(), 0});
    }

    std::shared_ptr<LiveAppTreeSession> makeSession()
    {
        AppTreeSessionParts parts;
        parts.pid = editorPid;
        parts.core = &core;
        parts.observation = &observation;
        parts.policy = AXTreeSessionPolicy{};
        parts.ticker = ticker;
        parts.monotonicNow = [this] { return clock.continuousNow(); };
        parts.isSecureInputActive = [this] { return secureInput; };
        return std::make_shared<LiveAppTreeSession>(std::move(parts));
    }

    // A session with a subscriber, the value interest and a started session.
    void startSession(AXInterest interest = AXInterest::value)
    {
        session = makeSession();
        subscribe();
        // Not awaited here: a prime may wait for the clock.
        auto declaring = [s = session, interest] { return s->declare(interest); };
        fdn::spawn(fdn::mainExecutor(), std::move(declaring));
        fdn::testing::runUntilIdle(clock);
        auto body = [s = session] { return s->start(); };
        fdn::spawn(fdn::mainExecutor(), std::move(body));
        fdn::testing::runUntilIdle(clock);
    }
    void subscribe()
    {
        fdn::spawn(fdn::mainExecutor(), [stream = session->events(), out = events, ended = eventsEnded]() mutable {
            return collect(std::move(stream), out, ended);
        });
    }
    AXInterestToken declare(AXInterest interest)
    {
        auto body = [s = session, interest] { return s->declare(interest); };
        auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
        fdn::testing::runUntilIdle(clock);
        return fdn::testing::runTask(valueOf(handle), {.autoAdvance = false, .clock = &clock});
    }
    static QCoro::Task<AXInterestToken> valueOf(fdn::TaskHandle<AXInterestToken> handle)
    {
        co_return co_await handle.value();
    }
    AXResult<AXTrackedWriteInputs> refreshForWrite()
    {
        auto body = [s = session] { return s->refreshForWrite(); };
        auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
        fdn::testing::runUntilIdle(clock);
        auto read =
            [](fdn::TaskHandle<AXResult<AXTrackedWriteInputs>> h) -> QCoro::Task<AXResult<AXTrackedWriteInputs>> {
            co_return co_await h.value();
        };
        return fdn::testing::runTask(read(handle), {.autoAdvance = false, .clock = &clock});
    }
    void notify(AXNotificationKind kind, bool isExternalWrite = true, qint32 pid = editorPid)
    {
        observation.send(kind, isExternalWrite, pid);
        fdn::testing::runUntilIdle(clock);
    }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<Change> changes() const
    {
        std::vector<Change> result;
        for (const AXTreeSessionEvent& event : *events)
            result.push_back(event.change);
        return result;
    }
    int readCount() const
    {
        int count = 0;
        for (const auto& call : bus.calls())
            count += call.operation == QStringLiteral("copyMultipleAttributeValues") ? 1 : 0;
        return count;
    }

    bool trusted = true;
    bool secureInput = false;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [this] { return trusted; }, 100ms};
    FakeSessionObservation observation;
    std::shared_ptr<RecordingTicker> ticker = std::make_shared<RecordingTicker>(clock);
    std::shared_ptr<LiveAppTreeSession> session;
    std::shared_ptr<std::vector<AXTreeSessionEvent>> events = std::make_shared<std::vector<AXTreeSessionEvent>>();
    std::shared_ptr<bool> eventsEnded = std::make_shared<bool>(false);
};

TEST_F(AppTreeSessionTest, primesAndReportsATypedChangeOneCoalescingWindowLater)
{
    startSession();
    ASSERT_EQ(changes(), std::vector<Change>{Change::primed()});
    const AXTreeSessionEvent primed = events->front();
    EXPECT_EQ(primed.mirror->revision, 0U);
    EXPECT_EQ(primed.mirror->root.text, QStringLiteral("hello"));
    EXPECT_EQ(primed.sessionId, session->sessionId());
    EXPECT_EQ(observation.observed, QList<Bus::ElementHandle>{field.element});

    setField(field, QStringLiteral("hello there"));
    const int reads = readCount();
    notify(AXNotificationKind::valueChanged);
    advance(24ms);
    EXPECT_EQ(events->size(), 1U);
    advance(1ms);
    ASSERT_EQ(events->size(), 2U);
    const AXTreeSessionEvent& updated = events->back();
    EXPECT_EQ(updated.change, Change::updated(AXNotificationKind::valueChanged));
    EXPECT_TRUE(updated.isExternalWrite);
    EXPECT_EQ(updated.mirror->revision, 1U);
    EXPECT_EQ(updated.mirror->root.text, QStringLiteral("hello there"));
    EXPECT_EQ(updated.sessionId, primed.sessionId);
    // One window and one read: the whole latency of a change.
    EXPECT_EQ(ticker->durations(Phase::coalescing), std::vector<fdn::Duration>{25ms});
    EXPECT_EQ(readCount(), reads + 1);
}

TEST_F(AppTreeSessionTest, notificationsWithinOneWindowGiveOneUpdateWithTheLatestKind)
{
    struct Case
    {
        std::vector<std::pair<AXNotificationKind, bool>> notifications;
        AXNotificationKind kind;
        bool isExternalWrite;
    };
    const std::vector<Case> cases = {
        {{{AXNotificationKind::valueChanged, false}}, AXNotificationKind::valueChanged, false},
        {{{AXNotificationKind::valueChanged, false}, {AXNotificationKind::autocorrectionOccurred, true}},
         AXNotificationKind::autocorrectionOccurred,
         true},
        {{{AXNotificationKind::valueChanged, true}, {AXNotificationKind::selectedTextChanged, false}},
         AXNotificationKind::selectedTextChanged,
         true},
    };
    startSession(AXInterest{AXInterest::value, AXInterest::selection});
    for (const Case& c : cases) {
        events->clear();
        for (const auto& [kind, external] : c.notifications) {
            notify(kind, external);
            advance(5ms);
        }
        advance(25ms);
        ASSERT_EQ(events->size(), 1U);
        EXPECT_EQ(events->front().change, Change::updated(c.kind));
        EXPECT_EQ(events->front().isExternalWrite, c.isExternalWrite);
    }
}

TEST_F(AppTreeSessionTest, aReReadThatMeetsARecheckWaitsOneMoreWindow)
{
    startSession();
    bus.setLatency(editorBus, 40ms);
    // The first re-check starts reading at 250 ms and answers at 290 ms.
    advance(250ms);
    setField(field, QStringLiteral("hello again"));
    notify(AXNotificationKind::valueChanged);
    advance(30ms);
    EXPECT_EQ(events->size(), 1U);
    EXPECT_EQ(ticker->durations(Phase::coalescing).size(), 2U);
    advance(70ms);
    ASSERT_EQ(changes().back(), Change::updated(AXNotificationKind::valueChanged));
    EXPECT_EQ(events->back().mirror->root.text, QStringLiteral("hello again"));
}

TEST_F(AppTreeSessionTest, notificationsOutsideTheInterestOrOfAnotherProcessCauseNoRead)
{
    startSession();
    const int reads = readCount();
    notify(AXNotificationKind::windowMoved);
    notify(AXNotificationKind::valueChanged, true, editorPid + 1);
    advance(30ms);
    EXPECT_EQ(readCount(), reads);
    EXPECT_EQ(events->size(), 1U);
}

TEST_F(AppTreeSessionTest, anIdleSessionWakesOnceEveryTwoSecondsAndQuickensOnActivity)
{
    startSession();
    advance(2s);
    ticker->waits.clear();
    advance(10s);
    const std::vector<fdn::Duration> quiet = ticker->durations(Phase::reconciliation);
    EXPECT_LE(quiet.size(), 6U);
    for (const fdn::Duration interval : quiet)
        EXPECT_EQ(interval, 2s);

    advance(1s);
    ticker->waits.clear();
    notify(AXNotificationKind::selectedTextChanged);
    advance(3s);
    const std::vector<fdn::Duration> active = ticker->durations(Phase::reconciliation);
    EXPECT_GE(std::count(active.begin(), active.end(), fdn::Duration(250ms)), 3);
    // A re-check that finds nothing different sends nothing.
    EXPECT_EQ(changes(), std::vector<Change>{Change::primed()});
}

TEST_F(AppTreeSessionTest, aRecheckReportsChangesMissedByNotificationsAndAttributesOwnWrites)
{
    startSession();
    setField(field, QStringLiteral("changed quietly"));
    observation.pendingOwnWrites = true;
    advance(2s);
    ASSERT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::reconciled()}));
    EXPECT_FALSE(events->back().isExternalWrite);
    EXPECT_EQ(events->back().mirror->root.text, QStringLiteral("changed quietly"));
    EXPECT_EQ(events->back().mirror->revision, 1U);

    observation.pendingOwnWrites = false;
    setField(field, QStringLiteral("changed by the user"));
    advance(2s);
    ASSERT_EQ(events->size(), 3U);
    EXPECT_TRUE(events->back().isExternalWrite);
}

TEST_F(AppTreeSessionTest, aDeactivatedApplicationIsNotRechecked)
{
    startSession();
    notify(AXNotificationKind::applicationDeactivated);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(session->isSuspended());
    setField(field, QStringLiteral("changed while away"));
    advance(5s);
    EXPECT_EQ(events->size(), 1U);
    notify(AXNotificationKind::applicationActivated);
    advance(3s);
    EXPECT_EQ(changes().back(), Change::reconciled());
}

TEST_F(AppTreeSessionTest, aPrimeThatKeepsTimingOutIsRetriedThreeTimesThenLost)
{
    bus.setHung(editorBus, true);
    startSession();
    for (int i = 0; i < 20 && events->empty(); ++i)
        advance(100ms);
    EXPECT_EQ(ticker->durations(Phase::primingRetry), (std::vector<fdn::Duration>{100ms, 300ms, 900ms}));
    ASSERT_EQ(changes(), std::vector<Change>{Change::discarded(Reason::focusLost)});
    EXPECT_FALSE(events->front().sessionId.isNull());
    EXPECT_EQ(events->front().mirror, std::nullopt);
    EXPECT_FALSE(session->sessionId());
}

TEST_F(AppTreeSessionTest, aFocusChangeEndsTheGenerationAndRootsTheNewField)
{
    startSession();
    const QUuid first = *session->sessionId();
    observation.focusAfterRefresh = focusOn(otherField);
    notify(AXNotificationKind::focusedUIElementChanged);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(changes(),
              (std::vector<Change>{Change::primed(), Change::discarded(Reason::focusChanged), Change::primed()}));
    EXPECT_EQ(events->at(1).sessionId, first);
    EXPECT_NE(events->at(2).sessionId, first);
    EXPECT_EQ(events->at(2).mirror->root.text, QStringLiteral("other"));
    EXPECT_EQ(observation.refreshCount, 1);
}

TEST_F(AppTreeSessionTest, aRootThatIsGoneOnReReadEndsTheGeneration)
{
    startSession();
    bus.setAttribute(field.element, QStringLiteral("AXValue"), Bus::RawValue{});
    for (const QString& attribute : {QStringLiteral("AXValue"), QStringLiteral("AXNumberOfCharacters"),
                                     QStringLiteral("AXRole"), QStringLiteral("AXSubrole")})
        bus.setFailure(field.element, attribute, Bus::Status::invalidElement);
    observation.focus = AXFocusSnapshot{};
    notify(AXNotificationKind::valueChanged);
    advance(25ms);
    EXPECT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::discarded(Reason::elementDestroyed)}));
}

TEST_F(AppTreeSessionTest, declaringWithoutANewBitReadsNothingAndWideningReprimes)
{
    startSession();
    const int reads = readCount();
    declare(AXInterest::value);
    EXPECT_EQ(readCount(), reads);
    EXPECT_EQ(events->size(), 1U);
    declare(AXInterest::selection);
    ASSERT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::primed()}));
    EXPECT_NE(events->at(0).sessionId, events->at(1).sessionId);
    EXPECT_EQ(events->at(1).mirror->root.selectedRange, (AXRange{5, 0}));
}

TEST_F(AppTreeSessionTest, declaringWhileAnotherProcessHasTheFocusWaitsForItsFocus)
{
    observation.focus.pid = editorPid + 1;
    startSession();
    EXPECT_TRUE(events->empty());
    EXPECT_EQ(readCount(), 0);
    observation.focusAfterRefresh = focusOn(field);
    notify(AXNotificationKind::focusedUIElementChanged);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(changes(), std::vector<Change>{Change::primed()});
}

// The focus notification came before the session listened and the focus is not yet known: the
// session asks for it itself and then follows the user's typing.
TEST_F(AppTreeSessionTest, aSessionStartedBeforeTheFocusIsKnownReadsItAndFollowsTheField)
{
    observation.focus = AXFocusSnapshot{};
    observation.focusAfterRefresh = focusOn(field);
    startSession();
    ASSERT_EQ(changes(), std::vector<Change>{Change::primed()});
    EXPECT_EQ(events->front().mirror->root.text, QStringLiteral("hello"));
    setField(field, QStringLiteral("hello there"));
    notify(AXNotificationKind::valueChanged);
    advance(25ms);
    ASSERT_EQ(events->size(), 2U);
    EXPECT_EQ(events->back().mirror->root.text, QStringLiteral("hello there"));
}

TEST_F(AppTreeSessionTest, stoppingEndsTheGenerationAndTheStreamsOnce)
{
    startSession();
    session->stop();
    session->stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::discarded(Reason::sessionStopped)}));
    EXPECT_TRUE(*eventsEnded);
    EXPECT_TRUE(session->interest().isEmpty());
    EXPECT_TRUE(session->isStopped());
    notify(AXNotificationKind::valueChanged);
    advance(3s);
    EXPECT_EQ(events->size(), 2U);
}

TEST_F(AppTreeSessionTest, stoppingBeforeStartEndsTheGenerationAndTheStreams)
{
    session = makeSession();
    subscribe();
    declare(AXInterest::value);
    session->stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::discarded(Reason::sessionStopped)}));
    EXPECT_TRUE(*eventsEnded);
    auto body = [s = session] { return s->start(); };
    fdn::spawn(fdn::mainExecutor(), std::move(body));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(observation.streams.empty());
}

TEST_F(AppTreeSessionTest, childrenAreMirroredOnlyWhenDeclared)
{
    const Bus::ElementHandle label{editorBus, QStringLiteral("/label")};
    bus.setAttribute(label, QStringLiteral("AXRole"), QStringLiteral("AXStaticText"));
    bus.setAttribute(field.element, QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{label});
    startSession(AXInterest::role);
    EXPECT_EQ(session->mirror()->nodeCount(), 1);
    declare(AXInterest::children);
    ASSERT_EQ(session->mirror()->nodeCount(), 2);
    EXPECT_EQ(session->mirror()->children.front().role, QStringLiteral("AXStaticText"));
    EXPECT_EQ(session->mirror()->children.front().depth, 1);
    // Children read again carry new generations: a re-check finds nothing different.
    advance(3s);
    EXPECT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::primed()}));
}

TEST_F(AppTreeSessionTest, releasingTheLastInterestEndsTheGeneration)
{
    session = makeSession();
    subscribe();
    const AXInterestToken token = declare(AXInterest::value);
    EXPECT_EQ(changes(), std::vector<Change>{Change::primed()});
    session->release(token);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(changes(), (std::vector<Change>{Change::primed(), Change::discarded(Reason::sessionStopped)}));
    EXPECT_FALSE(session->isPrimed());
}

TEST_F(AppTreeSessionTest, refreshForWriteFoldsTheFieldIntoTheRootUnlessItIsProtected)
{
    startSession();
    setField(field, QStringLiteral("hello dictated"));
    const AXResult<AXTrackedWriteInputs> inputs = refreshForWrite();
    ASSERT_TRUE(std::holds_alternative<AXTrackedWriteInputs>(inputs));
    EXPECT_EQ(changes().back(), Change::refreshedForWrite());
    EXPECT_FALSE(events->back().isExternalWrite);
    EXPECT_EQ(session->text(), QStringLiteral("hello dictated"));

    const std::size_t before = events->size();
    refreshForWrite();
    EXPECT_EQ(events->size(), before);

    secureInput = true;
    bus.setAttribute(field.element, QStringLiteral("AXSelectedTextRange"), Bus::TextRange{0, 2});
    refreshForWrite();
    EXPECT_EQ(session->text(), std::nullopt);
    EXPECT_EQ(session->selectedRange(), (AXRange{0, 2}));

    observation.focus.pid = editorPid + 1;
    EXPECT_EQ(std::get<AXFailure>(refreshForWrite()), AXFailure::Kind::noValue);
}

} // namespace
} // namespace AccessibilityKit
