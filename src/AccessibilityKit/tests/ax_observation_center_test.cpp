#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_observation_center_system.h"
#include "AccessibilityKit/tests/ax_lifecycle_test_source.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Workspace/fake_workspace_applications.h"

#include <gtest/gtest.h>

#include <deque>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using testing::FakeLifecycleSource;
using Bus = Platform::Accessibility::ElementHandle;
using Kind = AXNotificationKind;

constexpr qint32 appPid = 4101;
constexpr qint32 otherPid = 4102;

Bus element(qint32 pid, const QString& path)
{
    return Bus{QStringLiteral(":1.%1").arg(pid), path};
}

Bus appElement(qint32 pid)
{
    return element(pid, QStringLiteral("/org/a11y/atspi/accessible/root"));
}

AXObservedElementKey keyOf(const Bus& handle)
{
    return AXObservedElementKey{handle};
}

// An observer whose registrations take `registrationDelay` on the fake clock and answer what
// `answer` says.
class FakeObserver final : public AXObservedApplication
{
public:
    struct Registration
    {
        QSet<Kind> kinds;
        AXObservedElementKey key;
    };

    FakeObserver(fdn::Clock& clock, qint32 pid, std::optional<QString> bundleId, std::shared_ptr<int> teardowns)
        : m_clock(clock)
        , m_pid(pid)
        , m_bundleId(std::move(bundleId))
        , m_teardowns(std::move(teardowns))
    {
    }

    qint32 pid() const override { return m_pid; }
    std::optional<QString> bundleId() const override { return m_bundleId; }
    AXObservedElementKey appElementKey() const override { return keyOf(appElement(m_pid)); }
    bool isInvalidated() const override { return m_isInvalidated; }
    void setNotificationHandler(NotificationHandler handler) override { m_handler = std::move(handler); }

    QCoro::Task<AXObservedApplication::Registration> registerKinds(QSet<Kind> kinds, AXObservedElementKey key) override
    {
        registrations.append({kinds, key});
        const fdn::Duration delay = delays.value(key.element.path, registrationDelay);
        if (delay > 0ms)
            co_await m_clock.sleep(delay);
        if (m_isInvalidated)
            co_return std::nullopt;
        if (failsApplicationKinds && key == appElementKey() && kinds == Kind::applicationKinds())
            co_return std::nullopt;
        registered[key] |= kinds;
        // A copy: g++ 12 moves out of what `co_return` names.
        const QSet<Kind> now = registered.value(key);
        co_return now;
    }
    void unregisterKinds(const QSet<Kind>& kinds, const AXObservedElementKey& key) override
    {
        unregistrations.append({kinds, key});
        if (registered.contains(key))
            registered[key] -= kinds;
    }
    void forget(const AXObservedElementKey& key) override
    {
        forgotten.append(key);
        registered.remove(key);
    }
    QCoro::Task<AXProcessLiveness> probeLiveness(fdn::Duration budget) override
    {
        probeBudgets.append(budget);
        co_return liveness;
    }
    void invalidate() override
    {
        m_isInvalidated = true;
        m_handler = nullptr;
    }
    std::function<void()> teardown() const override
    {
        return [done = m_tornDown, count = m_teardowns] {
            if (!done->exchange(true))
                ++*count;
        };
    }

    // What the system would hand the observer.
    void post(Kind kind, const Bus& from)
    {
        if (m_handler)
            m_handler(kind, from);
    }

    fdn::Duration registrationDelay = 0ms;
    QHash<QString, fdn::Duration> delays;
    bool failsApplicationKinds = false;
    AXProcessLiveness liveness = AXProcessLiveness::alive;
    QList<Registration> registrations;
    QList<Registration> unregistrations;
    QList<AXObservedElementKey> forgotten;
    QList<fdn::Duration> probeBudgets;
    QHash<AXObservedElementKey, QSet<Kind>> registered;

private:
    fdn::Clock& m_clock;
    qint32 m_pid;
    std::optional<QString> m_bundleId;
    std::shared_ptr<int> m_teardowns;
    std::shared_ptr<std::atomic_bool> m_tornDown = std::make_shared<std::atomic_bool>(false);
    NotificationHandler m_handler;
    bool m_isInvalidated = false;
};

class FakeWake final : public AXWakeRequesting
{
public:
    struct Request
    {
        qint32 pid;
        std::optional<QString> bundleId;
        AXWakeContext context;
    };
    QCoro::Task<AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId, AXWakeContext context) override
    {
        requests.append({pid, bundleId, context});
        AXWakeReport report;
        report.pid = pid;
        report.bundleId = bundleId;
        co_return report;
    }
    QCoro::Task<void> forget(qint32 pid) override
    {
        forgotten.append(pid);
        co_return;
    }
    QList<Request> requests;
    QList<qint32> forgotten;
};

AXFocusSnapshot focusOn(qint32 pid, const std::optional<Bus>& focused)
{
    AXFocusSnapshot snapshot;
    snapshot.pid = pid;
    if (focused) {
        snapshot.element = AXElementRef{*focused, pid, 1};
        snapshot.hadFocusedElement = true;
        snapshot.isEditable = true;
    }
    return snapshot;
}

class AXObservationCenterTest : public fdn::testing::FakeClockTest
{
protected:
    struct Read
    {
        AXFocusReadOutcome outcome;
        fdn::Duration delay = 0ms;
    };

    AXObservationCenter::Dependencies dependencies()
    {
        AXObservationCenter::Dependencies deps;
        deps.clock = &clock;
        deps.wake = &wake;
        deps.streamBufferLimit = streamBufferLimit;
        deps.makeObserver = [this](qint32 pid, std::optional<QString> bundleId) {
            return makeObserver(pid, std::move(bundleId));
        };
        deps.focusReader = [this](AXFocusReadRequest request) { return read(std::move(request)); };
        deps.frontmostApplication = [this]() -> std::optional<AXFrontmostApplication> {
            ++frontmostQueries;
            return frontmost;
        };
        deps.observedValueReader = [this](qint32, AXObservedElementKey) { return readValue(); };
        deps.livenessProbe = [this](qint32 pid, fdn::Duration budget) { return probe(pid, budget); };
        deps.focusReported = [this](qint32 pid, const Bus& focused) { reportedFocus.append({pid, focused}); };
        deps.embeddedParts = [this](qint32, Bus owner) { return readParts(owner); };
        return deps;
    }

    QCoro::Task<std::shared_ptr<AXObservedApplication>> makeObserver(qint32 pid, std::optional<QString> bundleId)
    {
        ++observersMade;
        if (makeDelay > 0ms)
            co_await clock.sleep(makeDelay);
        if (noSystemObserver.contains(pid))
            co_return std::shared_ptr<AXObservedApplication>();
        auto made = std::make_shared<FakeObserver>(clock, pid, bundleId, teardownCount);
        if (configure)
            configure(*made);
        observers[pid] = made;
        allMade.append(made);
        co_return made;
    }
    QCoro::Task<AXFocusReadOutcome> read(AXFocusReadRequest request)
    {
        readRequests.append(request);
        Read next = reads.empty() ? Read{AXFocusReadOutcome::focused(focusOn(request.pid, std::nullopt))}
                                  : reads.front();
        if (!reads.empty())
            reads.pop_front();
        if (next.delay > 0ms)
            co_await clock.sleep(next.delay);
        co_return next.outcome;
    }
    Read takeRead(qint32 pid)
    {
        if (reads.empty())
            return Read{AXFocusReadOutcome::focused(focusOn(pid, std::nullopt))};
        Read next = reads.front();
        reads.pop_front();
        return next;
    }
    QCoro::Task<std::optional<QString>> readValue()
    {
        ++valueReads;
        if (valueReadDelay > 0ms)
            co_await clock.sleep(valueReadDelay);
        co_return currentValue;
    }
    QCoro::Task<QList<Bus>> readParts(Bus owner)
    {
        const QList<Bus> found = embeddedParts.value(owner);
        co_return found;
    }
    QCoro::Task<AXProcessLiveness> probe(qint32 pid, fdn::Duration budget)
    {
        centerProbes.append({pid, budget});
        co_return centerLiveness;
    }

    AXObservationCenter& make(bool withSource = true)
    {
        center = std::make_unique<AXObservationCenter>(dependencies(), withSource ? &source : nullptr);
        return *center;
    }
    void run() { fdn::testing::runUntilIdle(clock); }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        run();
    }
    template<typename R>
    R await(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task), clock);
    }
    // Observed and, when `front`, frontmost with the given focus already applied.
    std::shared_ptr<FakeObserver> observe(qint32 pid, std::optional<QString> bundleId = std::nullopt)
    {
        fdn::testing::runTask(center->ensureObserver(pid, std::move(bundleId)), clock);
        return observers.value(pid);
    }
    void queueRead(AXFocusReadOutcome outcome, fdn::Duration delay = 0ms)
    {
        reads.push_back({std::move(outcome), delay});
    }
    void queueFocus(qint32 pid, const std::optional<Bus>& focused, fdn::Duration delay = 0ms)
    {
        queueRead(AXFocusReadOutcome::focused(focusOn(pid, focused)), delay);
    }
    template<typename R>
    static QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
    {
        R result = co_await handle.value();
        co_return result;
    }
    bool hasEnded(fdn::AsyncStream<AXObservedEvent>& stream)
    {
        return fdn::testing::runTask(fdn::testing::take(stream, 1), clock).empty();
    }

    FakeLifecycleSource source;
    FakeWake wake;
    std::size_t streamBufferLimit = 1024;
    std::shared_ptr<int> teardownCount = std::make_shared<int>(0);
    QHash<qint32, std::shared_ptr<FakeObserver>> observers;
    QSet<qint32> noSystemObserver;
    std::function<void(FakeObserver&)> configure;
    QList<std::pair<qint32, Bus>> reportedFocus;
    QList<std::shared_ptr<FakeObserver>> allMade;
    int observersMade = 0;
    fdn::Duration makeDelay = 0ms;
    std::deque<Read> reads;
    QList<AXFocusReadRequest> readRequests;
    std::optional<AXFrontmostApplication> frontmost = AXFrontmostApplication{appPid,
                                                                             QStringLiteral("org.example.Editor")};
    int frontmostQueries = 0;
    std::optional<QString> currentValue;
    QHash<Bus, QList<Bus>> embeddedParts;
    fdn::Duration valueReadDelay = 0ms;
    int valueReads = 0;
    QList<std::pair<qint32, fdn::Duration>> centerProbes;
    AXProcessLiveness centerLiveness = AXProcessLiveness::alive;
    std::unique_ptr<AXObservationCenter> center;
};

// ---- Construction, start, stop, destruction, queries

TEST_F(AXObservationCenterTest, startWithoutASourceDoesNotEvenLookAtTheFrontmostApplication)
{
    make(false).start();
    run();
    EXPECT_EQ(frontmostQueries, 0);
    EXPECT_EQ(observersMade, 0);
}

TEST_F(AXObservationCenterTest, startTreatsTheFrontmostApplicationAsJustActivated)
{
    make().start();
    EXPECT_TRUE(source.isStarted());
    run();
    EXPECT_TRUE(center->isObserving(appPid));
    EXPECT_EQ(observers[appPid]->bundleId(), QStringLiteral("org.example.Editor"));
    // Its focus was read once attached.
    ASSERT_EQ(readRequests.size(), 1);
    EXPECT_EQ(readRequests[0].pid, appPid);
}

TEST_F(AXObservationCenterTest, startAfterStopDoesNothing)
{
    make().stop();
    center->start();
    run();
    EXPECT_EQ(source.starts, 0);
    EXPECT_EQ(observersMade, 0);
}

TEST_F(AXObservationCenterTest, stopEndsStreamsAndWaitsAndEmptiesObserversAndFocus)
{
    make();
    queueFocus(appPid, element(appPid, QStringLiteral("/field")));
    observe(appPid);
    ASSERT_TRUE(center->currentFocus().element);
    auto forApp = center->events(appPid);
    auto forAll = center->events();
    auto ticket = center->expectNotification(AXElementRef{element(appPid, QStringLiteral("/field")), appPid, 1},
                                             {Kind::valueChanged}, 10s);
    center->stop();
    run();
    EXPECT_TRUE(hasEnded(forApp));
    EXPECT_TRUE(hasEnded(forAll));
    EXPECT_TRUE(ticket->hasResolved());
    EXPECT_EQ(await(ticket->value()), std::nullopt);
    EXPECT_TRUE(center->observedPids().isEmpty());
    EXPECT_TRUE(center->teardownPids().isEmpty());
    EXPECT_EQ(center->currentFocus(), AXFocusSnapshot::empty());
    EXPECT_EQ(source.stops, 1);
    // Stopped for good: nothing attaches any more.
    await(center->ensureObserver(otherPid, std::nullopt));
    EXPECT_FALSE(center->isObserving(otherPid));
}

TEST_F(AXObservationCenterTest, aLifecycleEventAfterTheCenterIsGoneIsDropped)
{
    make().start();
    run();
    center.reset();
    source.send(AXApplicationActivated{otherPid, std::nullopt});
    EXPECT_FALSE(observers.contains(otherPid));
}

TEST_F(AXObservationCenterTest, destructionTearsEveryObserverDownOnceEvenIfOneAlreadyDid)
{
    make();
    observe(appPid);
    observe(otherPid);
    // One teardown already ran from the observer's side.
    observers[appPid]->teardown()();
    ASSERT_EQ(*teardownCount, 1);
    center.reset();
    EXPECT_EQ(*teardownCount, 2);
}

TEST_F(AXObservationCenterTest, pendingOwnWritesLastThroughAnExpectedValuesGrace)
{
    make();
    const AXElementRef field{element(appPid, QStringLiteral("/field")), appPid, 1};
    EXPECT_FALSE(center->hasPendingOwnWrites());
    const AXOwnWriteToken token = center->beginOwnWrite(field, QStringLiteral("hello"), std::nullopt);
    run();
    EXPECT_TRUE(center->hasPendingOwnWrites());
    center->endOwnWrite(token);
    run();
    EXPECT_TRUE(center->hasPendingOwnWrites());
    advance(750ms);
    EXPECT_FALSE(center->hasPendingOwnWrites());
}

TEST_F(AXObservationCenterTest, aFloodOfEventsNobodyReadsKeepsOnlyTheNewestInEachStream)
{
    streamBufferLimit = 3;
    make();
    auto observer = observe(appPid);
    auto stream = center->events(appPid);
    for (int i = 0; i < 10; ++i)
        observer->post(Kind::valueChanged, element(appPid, QStringLiteral("/e%1").arg(i)));
    EXPECT_EQ(center->droppedEventCount(), 7u);
    center->stop();
    const std::vector<AXObservedEvent> events = fdn::testing::runTask(fdn::testing::take(stream, 10), clock);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].emitter->element.path, QStringLiteral("/e7"));
    EXPECT_EQ(events[2].emitter->element.path, QStringLiteral("/e9"));
}

// ---- Write observation

TEST_F(AXObservationCenterTest, anOwnWriteWithoutGraceLastsTheOwnWriteWindow)
{
    make();
    const AXElementRef field{element(appPid, QStringLiteral("/field")), appPid, 1};
    center->beginOwnWrite(field, std::nullopt);
    run();
    advance(749ms);
    EXPECT_TRUE(center->hasPendingOwnWrites());
    advance(1ms);
    EXPECT_FALSE(center->hasPendingOwnWrites());
}

TEST_F(AXObservationCenterTest, aZeroTimeoutWaitExpiresWhenItsExpiryRunsUnlessAnEventCameFirst)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    auto expired = center->expectNotification(AXElementRef{field, appPid, 1}, {Kind::valueChanged}, 0ms);
    EXPECT_FALSE(expired->hasResolved());
    run();
    EXPECT_TRUE(expired->hasResolved());
    EXPECT_EQ(await(expired->value()), std::nullopt);

    auto answered = center->expectNotification(AXElementRef{field, appPid, 1}, {Kind::valueChanged}, 0ms);
    observer->post(Kind::valueChanged, field);
    run();
    const std::optional<AXObservedEvent> event = await(answered->value());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::valueChanged);
    EXPECT_TRUE(event->isExternalWrite);
}

TEST_F(AXObservationCenterTest, referencesToOneElementShareWaitsAndOwnWrites)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    // Another process id and generation, the same element.
    const AXElementRef writer{field, otherPid, 7};
    auto ticket = center->expectNotification(writer, {Kind::valueChanged}, 1s);
    center->beginOwnWrite(writer, std::nullopt);
    run();
    observer->post(Kind::valueChanged, field);
    run();
    const std::optional<AXObservedEvent> event = await(ticket->value());
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->isExternalWrite);
    EXPECT_EQ(event->pid, appPid);
}

TEST_F(AXObservationCenterTest, aFailingWriteBodyIsSettledAndItsErrorPassesUnchanged)
{
    make();
    const AXElementRef field{element(appPid, QStringLiteral("/field")), appPid, 1};
    std::function<QCoro::Task<int>()> body = []() -> QCoro::Task<int> {
        throw std::runtime_error("write refused");
        co_return 0;
    };
    try {
        await(center->performOwnWrite<int>(field, std::nullopt, std::nullopt, body));
        FAIL() << "the body's error was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "write refused");
    }
    // Settled without an expected value: forgotten at once.
    EXPECT_FALSE(center->hasPendingOwnWrites());

    std::function<QCoro::Task<int>()> succeeds = []() -> QCoro::Task<int> { co_return 42; };
    EXPECT_EQ(await(center->performOwnWrite<int>(field, QStringLiteral("x"), 100ms, succeeds)), 42);
    EXPECT_TRUE(center->hasPendingOwnWrites());
}

TEST_F(AXObservationCenterTest, waitForNotificationAnswersTheFirstMatchingEventOrNothingAfterItsTimeout)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    auto waiting = fdn::spawn([this, field]() {
        return center->waitForNotification(AXElementRef{field, appPid, 1}, {Kind::selectedTextChanged}, 200ms);
    });
    run();
    observer->post(Kind::valueChanged, field);
    observer->post(Kind::selectedTextChanged, field);
    run();
    ASSERT_TRUE(waiting.isFinished());
    auto result = await(valueOf(waiting));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Kind::selectedTextChanged);

    auto timesOut = fdn::spawn([this, field]() {
        return center->waitForNotification(AXElementRef{field, appPid, 1}, {Kind::selectedTextChanged}, 200ms);
    });
    run();
    advance(199ms);
    EXPECT_FALSE(timesOut.isFinished());
    advance(1ms);
    ASSERT_TRUE(timesOut.isFinished());
    EXPECT_EQ(await(valueOf(timesOut)), std::nullopt);
}

TEST_F(AXObservationCenterTest, aWaitsTimeoutCountsTimeTheMachineSlept)
{
    make();
    const AXElementRef field{element(appPid, QStringLiteral("/field")), appPid, 1};
    auto ticket = center->expectNotification(field, {Kind::valueChanged}, 5s);
    run();
    clock.simulateSystemSleep(10s);
    advance(1s);
    EXPECT_TRUE(ticket->hasResolved());
}

TEST_F(AXObservationCenterTest, aWriteBodyWithoutAValueIsSettledToo)
{
    make();
    const AXElementRef field{element(appPid, QStringLiteral("/field")), appPid, 1};
    bool ran = false;
    std::function<QCoro::Task<void>()> body = [&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    };
    await(center->performOwnWrite<void>(field, QStringLiteral("x"), 100ms, body));
    EXPECT_TRUE(ran);
    // Settled with an expected value: it still counts for its grace.
    EXPECT_TRUE(center->hasPendingOwnWrites());
    run();
    advance(100ms);
    EXPECT_FALSE(center->hasPendingOwnWrites());
}

// ---- Focus refresh

TEST_F(AXObservationCenterTest, refreshOfAnUnobservedOrBackgroundApplicationReadsNothing)
{
    make();
    EXPECT_EQ(await(center->runFocusRefresh(appPid)).assessment.kind(), AXFocusRefreshAssessment::Kind::unobserved);
    observe(otherPid);
    readRequests.clear();
    const auto result = await(center->runFocusRefresh(otherPid));
    EXPECT_EQ(result.assessment.kind(), AXFocusRefreshAssessment::Kind::frontmostMismatch);
    EXPECT_TRUE(readRequests.isEmpty());
    EXPECT_EQ(center->focusGeneration(), 0u);
}

TEST_F(AXObservationCenterTest, theRefreshStartedLastDecidesTheFocusWhenReadsFinishInReverse)
{
    make();
    auto observer = observe(appPid);
    const Bus first = element(appPid, QStringLiteral("/first"));
    const Bus second = element(appPid, QStringLiteral("/second"));
    queueFocus(appPid, first, 100ms);
    queueFocus(appPid, second, 10ms);
    observer->registrations.clear();
    auto older = fdn::spawn([this] { return center->runFocusRefresh(appPid); });
    auto newer = fdn::spawn([this] { return center->runFocusRefresh(appPid); });
    run();
    advance(10ms);
    ASSERT_TRUE(newer.isFinished());
    advance(90ms);
    ASSERT_TRUE(older.isFinished());
    EXPECT_EQ(center->currentFocus().element->element, second);
    const auto olderResult = await(valueOf(older));
    EXPECT_EQ(olderResult.assessment.kind(), AXFocusRefreshAssessment::Kind::refreshed);
    EXPECT_EQ(olderResult.snapshot.element->element, second);
    // The stale read registered nothing.
    ASSERT_EQ(observer->registrations.size(), 1);
    EXPECT_EQ(observer->registrations[0].key, keyOf(second));
    EXPECT_EQ(center->lastAppliedFocusGeneration(), 3u);
}

TEST_F(AXObservationCenterTest, aRefreshOvertakenDuringItsRegistrationReleasesItsElementUnlessNeeded)
{
    make();
    auto observer = observe(appPid);
    const Bus slow = element(appPid, QStringLiteral("/slow"));
    const Bus fast = element(appPid, QStringLiteral("/fast"));
    observer->delays.insert(slow.path, 50ms);
    queueFocus(appPid, slow);
    queueFocus(appPid, fast);
    auto overtaken = fdn::spawn([this] { return center->runFocusRefresh(appPid); });
    auto winner = fdn::spawn([this] { return center->runFocusRefresh(appPid); });
    run();
    ASSERT_TRUE(winner.isFinished());
    EXPECT_EQ(center->currentFocus().element->element, fast);
    advance(50ms);
    ASSERT_TRUE(overtaken.isFinished());
    EXPECT_EQ(center->currentFocus().element->element, fast);
    EXPECT_EQ(center->lastAppliedFocusGeneration(), 3u);
    EXPECT_TRUE(observer->forgotten.contains(keyOf(slow)));
    EXPECT_FALSE(center->subscriptionLedger().tracked(appPid).contains(keyOf(slow)));
    EXPECT_EQ(center->subscriptionLedger().tracked(appPid), QList<AXObservedElementKey>{keyOf(fast)});
}

TEST_F(AXObservationCenterTest, aReadThatReturnsAfterTheApplicationLostTheFrontLeavesTheFocus)
{
    make();
    observe(appPid);
    const AXFocusSnapshot before = center->currentFocus();
    queueFocus(appPid, element(appPid, QStringLiteral("/late")), 20ms);
    auto refresh = fdn::spawn([this] { return center->assessFocus(appPid); });
    run();
    frontmost = AXFrontmostApplication{otherPid, std::nullopt};
    advance(20ms);
    ASSERT_TRUE(refresh.isFinished());
    EXPECT_EQ(await(valueOf(refresh)).kind(), AXFocusRefreshAssessment::Kind::frontmostMismatch);
    EXPECT_EQ(center->currentFocus(), before);
}

TEST_F(AXObservationCenterTest, focusMovesRetireOldElementsUnlessAWaitOrTheApplicationElementNeedsThem)
{
    make();
    auto observer = observe(appPid);
    const Bus a = element(appPid, QStringLiteral("/a"));
    const Bus b = element(appPid, QStringLiteral("/b"));
    const Bus c = element(appPid, QStringLiteral("/c"));
    queueFocus(appPid, a);
    await(center->refreshFocus(appPid));
    auto ticket = center->expectNotification(AXElementRef{a, appPid, 1}, {Kind::valueChanged}, 1s);
    run();
    queueFocus(appPid, b);
    await(center->refreshFocus(appPid));
    EXPECT_EQ(center->subscriptionLedger().tracked(appPid), (QList<AXObservedElementKey>{keyOf(a), keyOf(b)}));
    EXPECT_FALSE(observer->forgotten.contains(keyOf(a)));

    // Nothing focused: the focus empties, tracked elements stay.
    queueFocus(appPid, std::nullopt);
    await(center->refreshFocus(appPid));
    EXPECT_FALSE(center->currentFocus().element);
    EXPECT_EQ(center->subscriptionLedger().tracked(appPid).size(), 2);

    // The application element itself is neither tracked nor ever retired.
    queueFocus(appPid, appElement(appPid));
    await(center->refreshFocus(appPid));
    EXPECT_EQ(center->subscriptionLedger().tracked(appPid), QList<AXObservedElementKey>{keyOf(a)});
    EXPECT_TRUE(observer->forgotten.contains(keyOf(b)));

    advance(1s);
    ASSERT_TRUE(ticket->hasResolved());
    queueFocus(appPid, c);
    await(center->refreshFocus(appPid));
    EXPECT_TRUE(observer->forgotten.contains(keyOf(a)));
    EXPECT_FALSE(observer->forgotten.contains(observer->appElementKey()));
    EXPECT_EQ(center->subscriptionLedger().tracked(appPid), QList<AXObservedElementKey>{keyOf(c)});
}

TEST_F(AXObservationCenterTest, tenFocusNotificationsDuringOneRefreshCauseExactlyOneMore)
{
    make();
    auto observer = observe(appPid);
    readRequests.clear();
    queueFocus(appPid, element(appPid, QStringLiteral("/x")), 30ms);
    observer->post(Kind::focusedUIElementChanged, appElement(appPid));
    run();
    ASSERT_EQ(readRequests.size(), 1);
    for (int i = 0; i < 10; ++i)
        observer->post(Kind::focusedUIElementChanged, appElement(appPid));
    advance(30ms);
    advance(1s);
    EXPECT_EQ(readRequests.size(), 2);
    EXPECT_FALSE(center->hasFocusRefreshTail(appPid));
}

TEST_F(AXObservationCenterTest, anUnreadableFocusIsRecordedOnlyForTheFrontmostApplication)
{
    make();
    observe(appPid);
    queueRead(AXFocusReadOutcome::unreadable(AXFailure::Kind::cannotComplete), 10ms);
    auto background = fdn::spawn([this] { return center->runFocusRefresh(appPid); });
    run();
    frontmost = AXFrontmostApplication{otherPid, std::nullopt};
    advance(10ms);
    EXPECT_EQ(await(valueOf(background)).assessment.failure(), AXFailure(AXFailure::Kind::cannotComplete));
    EXPECT_EQ(center->lastFocusReadFailure(), std::nullopt);

    frontmost = AXFrontmostApplication{appPid, std::nullopt};
    queueRead(AXFocusReadOutcome::unreadable(AXFailure::Kind::timedOut));
    await(center->runFocusRefresh(appPid));
    EXPECT_EQ(center->lastFocusReadFailure(), AXFailure(AXFailure::Kind::timedOut));
    EXPECT_EQ(center->lastFocusReadFailurePid(), appPid);
    queueFocus(appPid, element(appPid, QStringLiteral("/ok")));
    await(center->runFocusRefresh(appPid));
    EXPECT_EQ(center->lastFocusReadFailure(), std::nullopt);
    EXPECT_EQ(center->lastFocusReadFailurePid(), std::nullopt);
}

TEST_F(AXObservationCenterTest, scheduledRefreshesStopWithTheCenter)
{
    make();
    observe(appPid);
    center->stop();
    readRequests.clear();
    center->scheduleFocusRefresh(appPid);
    run();
    EXPECT_FALSE(center->hasFocusRefreshTail(appPid));
    EXPECT_TRUE(readRequests.isEmpty());
}

// ---- Notification intake and write attribution

TEST_F(AXObservationCenterTest, aChangeMatchingOurWritesExpectationIsOursAndAnyOtherIsExternal)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    const AXElementRef ref{field, appPid, 1};
    auto stream = center->events(appPid);
    const AXOwnWriteToken token = center->beginOwnWrite(ref, QStringLiteral("hello"), std::nullopt);
    center->endOwnWrite(token);
    run();
    currentValue = QStringLiteral("hello");
    observer->post(Kind::valueChanged, field);
    run();
    currentValue = QStringLiteral("hello world");
    observer->post(Kind::valueChanged, field);
    run();
    const std::vector<AXObservedEvent> events = fdn::testing::runTask(fdn::testing::take(stream, 2), clock);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].isExternalWrite);
    EXPECT_TRUE(events[1].isExternalWrite);
    EXPECT_EQ(events[0].emitter, (AXEmitterIdentity{appPid, field}));
    EXPECT_EQ(valueReads, 2);
    EXPECT_FALSE(center->hasAttributionTail(keyOf(field)));
}

// A browser's editable block: its text and caret change on the paragraph they happen in.
TEST_F(AXObservationCenterTest, eventsOfABlocksParagraphsReachTheBlocksObserversWhileItIsObserved)
{
    make();
    const Bus block = element(appPid, QStringLiteral("/block"));
    const Bus first = element(appPid, QStringLiteral("/block/p1"));
    const Bus second = element(appPid, QStringLiteral("/block/p2"));
    const Bus other = element(appPid, QStringLiteral("/other"));
    embeddedParts.insert(block, {first, second});
    queueFocus(appPid, block);
    auto observer = observe(appPid);
    run();
    ASSERT_EQ(center->currentFocus().element->element, block);
    EXPECT_EQ(observer->registered.value(keyOf(first)), (QSet<Kind>{Kind::valueChanged, Kind::selectedTextChanged}));
    EXPECT_EQ(observer->registered.value(keyOf(second)), (QSet<Kind>{Kind::valueChanged, Kind::selectedTextChanged}));

    auto stream = center->events(appPid);
    auto ticket = center->expectNotification(AXElementRef{block, appPid, 1}, {Kind::valueChanged}, 1s);
    observer->post(Kind::valueChanged, second);
    observer->post(Kind::selectedTextChanged, first);
    run();
    EXPECT_TRUE(ticket->hasResolved());
    const std::vector<AXObservedEvent> events = fdn::testing::runTask(fdn::testing::take(stream, 2), clock);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::valueChanged);
    EXPECT_EQ(events[1].kind, Kind::selectedTextChanged);
    for (const AXObservedEvent& event : events)
        EXPECT_EQ(event.emitter, (AXEmitterIdentity{appPid, block}));

    // The focus moves on: the block and its paragraphs are let go, and a paragraph speaks for itself.
    queueFocus(appPid, other);
    await(center->refreshFocus(appPid));
    run();
    EXPECT_TRUE(observer->forgotten.contains(keyOf(first)));
    EXPECT_TRUE(observer->forgotten.contains(keyOf(second)));
    observer->post(Kind::valueChanged, first);
    run();
    const std::vector<AXObservedEvent> after = fdn::testing::runTask(fdn::testing::take(stream, 1), clock);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].emitter, (AXEmitterIdentity{appPid, first}));
}

// A page's textarea is one of the page's parts: the focus moving from the page into it (the user
// clicks into the field) keeps the field's own registration, and its selection changes arrive as
// its own. Let go with the page, its keyboard selections were never heard.
TEST_F(AXObservationCenterTest, theFocusMovingIntoAPartOfTheElementBeforeKeepsThePartHeard)
{
    make();
    const Bus page = element(appPid, QStringLiteral("/page"));
    const Bus area = element(appPid, QStringLiteral("/page/textarea"));
    embeddedParts.insert(page, {area});
    queueFocus(appPid, page);
    auto observer = observe(appPid);
    run();
    ASSERT_EQ(center->currentFocus().element->element, page);
    ASSERT_EQ(observer->registered.value(keyOf(area)), (QSet<Kind>{Kind::valueChanged, Kind::selectedTextChanged}));

    queueFocus(appPid, area);
    await(center->refreshFocus(appPid));
    run();
    ASSERT_EQ(center->currentFocus().element->element, area);
    EXPECT_TRUE(observer->forgotten.contains(keyOf(page)));
    EXPECT_EQ(observer->registered.value(keyOf(area)), AXNotificationKind::focusedElementKinds());
    auto stream = center->events(appPid);
    observer->post(Kind::selectedTextChanged, area);
    run();
    const std::vector<AXObservedEvent> events = fdn::testing::runTask(fdn::testing::take(stream, 1), clock);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].emitter, (AXEmitterIdentity{appPid, area}));
}

// A field of an application on a fake bus, and the reader of its parts over that bus.
struct PartsOverTheBus
{
    explicit PartsOverTheBus(fdn::Clock& clock)
        : bus{fdn::mainExecutor(), clock}
        , lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock}
        , reader(makeEmbeddedPartsReader(bus, lanes))
    {
        bus.addApplication(appPid, field.busName);
    }
    Platform::Accessibility::FakeAccessibilityBus bus;
    AXLaneRegistry lanes;
    AXEmbeddedPartsReader reader;
    Bus field = element(appPid, QStringLiteral("/field"));
};

// Over the bus: only an element whose value embeds its children has parts.
TEST_F(AXObservationCenterTest, theSystemReadsPartsOnlyOfAnElementWhoseValueEmbedsThem)
{
    PartsOverTheBus over(clock);
    Platform::Accessibility::FakeAccessibilityBus& bus = over.bus;
    const AXEmbeddedPartsReader& reader = over.reader;
    const QString object(QChar(0xFFFC));
    const Bus& field = over.field;
    const QList<Bus> paragraphs{element(appPid, QStringLiteral("/field/p1")),
                                element(appPid, QStringLiteral("/field/p2"))};
    struct Case
    {
        const char* name;
        std::optional<QList<Bus>> children;
        QString value;
        QList<Bus> parts;
    };
    const Case cases[] = {
        {"a block of paragraphs", paragraphs, object + object, paragraphs},
        {"children that the value does not embed", paragraphs, QStringLiteral("Dear Ann"), {}},
        {"no children", QList<Bus>{}, object, {}},
        {"children unreadable", std::nullopt, object + object, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.children)
            bus.setAttribute(field, QStringLiteral("AXChildren"), *c.children);
        else
            bus.setFailure(field, QStringLiteral("AXChildren"), Platform::Accessibility::Status::cannotComplete);
        bus.setAttribute(field, QStringLiteral("AXValue"), c.value);
        EXPECT_EQ(await(reader(appPid, field)), c.parts);
    }
}

// A browser's block reports a change where its words are: a list's item, an item of a list nested
// in it, a table's cell, each some levels below the block, holds them in a static text (Chromium)
// or in its own text (Firefox). Each is a part; a link, a list's marker and a page's own field
// inside are none.
TEST_F(AXObservationCenterTest, everyElementHoldingWordsBelowABlockIsAPartHoweverDeep)
{
    PartsOverTheBus over(clock);
    const QString object(QChar(0xFFFC));
    // The tree read at once: bus name, path, parent's index, role and text of each element.
    struct Node
    {
        const char* path;
        qsizetype parent;
        const char* role;
        QString text;
    };
    const auto treeOf = [&](const QList<Node>& nodes) {
        QStringList entries;
        for (const Node& node : nodes)
            entries << over.field.busName << QString::fromLatin1(node.path) << QString::number(node.parent)
                    << QString::fromLatin1(node.role) << node.text;
        return entries;
    };
    struct Case
    {
        const char* name;
        QList<Node> tree;
        QStringList parts;
    };
    const Case cases[] = {
        {"a table's cells, words in static texts",
         {{"/field", -1, "AXTextArea", object},
          {"/table", 0, "AXTable", object},
          {"/row", 1, "AXRow", object + object},
          {"/cell1", 2, "AXCell", QStringLiteral("One.")},
          {"/cell2", 2, "AXCell", QStringLiteral("Two.")},
          {"/cell1/run", 3, "AXStaticText", QStringLiteral("One.")},
          {"/cell2/run", 4, "AXStaticText", QStringLiteral("Two.")}},
         {"/table", "/cell1", "/cell2"}},
        {"a list nested in an item, words in static texts",
         {{"/field", -1, "AXTextArea", object},
          {"/list", 0, "AXList", object},
          {"/outer", 1, "AXGroup", QStringLiteral("\u2022 Outer.") + object},
          {"/outer/marker", 2, "AXListMarker", QStringLiteral("\u2022 ")},
          {"/outer/run", 2, "AXStaticText", QStringLiteral("Outer.")},
          {"/inner", 2, "AXList", object},
          {"/inner/item", 5, "AXGroup", QStringLiteral("\u25E6 Inner.")},
          {"/inner/item/marker", 6, "AXListMarker", QStringLiteral("\u25E6 ")},
          {"/inner/item/run", 6, "AXStaticText", QStringLiteral("Inner.")}},
         {"/list", "/outer", "/inner/item"}},
        {"a table's cells and a nested item, words in their own text",
         {{"/field", -1, "AXTextArea", object + object},
          {"/table", 0, "AXTable", object},
          {"/row", 1, "AXRow", object},
          {"/cell", 2, "AXCell", QStringLiteral("One ") + object + QStringLiteral(" cell.")},
          {"/cell/link", 3, "AXLink", QStringLiteral("link")},
          {"/list", 0, "AXList", object},
          {"/item", 5, "AXGroup", QStringLiteral("\u2022 Outer.") + object},
          {"/inner", 6, "AXList", object},
          {"/inner/item", 7, "AXGroup", QStringLiteral("\u25E6 Inner.")}},
         {"/table", "/list", "/cell", "/item", "/inner/item"}},
        {"a page's own field inside the block",
         {{"/field", -1, "AXTextArea", object},
          {"/section", 0, "AXGroup", object},
          {"/section/box", 1, "AXTextArea", QStringLiteral("Its own words.")},
          {"/section/box/run", 2, "AXStaticText", QStringLiteral("Its own words.")}},
         {"/section"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Bus> children;
        for (const Node& node : c.tree)
            if (node.parent == 0)
                children.append(element(appPid, QString::fromLatin1(node.path)));
        over.bus.setAttribute(over.field, QStringLiteral("AXChildren"), children);
        over.bus.setAttribute(over.field, QStringLiteral("AXValue"), c.tree.constFirst().text);
        over.bus.setAttribute(over.field, QStringLiteral("AXTextTree"), treeOf(c.tree));
        over.bus.setAttribute(over.field, QStringLiteral("AXStaticTextTree"), treeOf(c.tree));
        QList<Bus> expected;
        for (const QString& path : c.parts)
            expected.append(element(appPid, path));
        EXPECT_EQ(await(over.reader(appPid, over.field)), expected);
    }
}

TEST_F(AXObservationCenterTest, eventsQueuedBehindASlowProbeKeepTheirArrivalOrder)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    const AXElementRef ref{field, appPid, 1};
    auto stream = center->events();
    center->beginOwnWrite(ref, QStringLiteral("typed"), 10s);
    valueReadDelay = 50ms;
    currentValue = QStringLiteral("typed");
    observer->post(Kind::valueChanged, field);
    // An open write without an expectation is ours at once: known, but queued behind the probe.
    center->beginOwnWrite(ref, std::nullopt, 10s);
    observer->post(Kind::selectedTextChanged, field);
    observer->post(Kind::valueChanged, field);
    run();
    EXPECT_TRUE(center->hasAttributionTail(keyOf(field)));
    advance(50ms);
    center->stop();
    const std::vector<AXObservedEvent> events = fdn::testing::runTask(fdn::testing::take(stream, 5), clock);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::valueChanged);
    EXPECT_EQ(events[1].kind, Kind::selectedTextChanged);
    EXPECT_EQ(events[2].kind, Kind::valueChanged);
    for (const AXObservedEvent& event : events)
        EXPECT_FALSE(event.isExternalWrite);
    EXPECT_EQ(valueReads, 1);
}

TEST_F(AXObservationCenterTest, aKnownNotificationOnAnIdleElementIsDeliveredBeforeTheIntakeReturns)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    auto ticket = center->expectNotification(AXElementRef{field, appPid, 1}, {Kind::valueChanged}, 1s);
    observer->post(Kind::valueChanged, field);
    EXPECT_TRUE(ticket->hasResolved());
}

TEST_F(AXObservationCenterTest, aDestroyedElementLosesItsSubscriptionsAndWritesAndIsStillReported)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    await(center->subscribe(field, appPid));
    await(center->subscribe(field, appPid));
    ASSERT_EQ(center->subscriptionLedger().heldCount(keyOf(field)), 2);
    center->beginOwnWrite(AXElementRef{field, appPid, 1}, std::nullopt, 10s);
    run();
    auto stream = center->events(appPid);
    observer->post(Kind::uiElementDestroyed, field);
    EXPECT_TRUE(center->heldSubscriptions().isEmpty());
    EXPECT_EQ(center->subscriptionLedger().heldCount(keyOf(field)), 0);
    EXPECT_FALSE(center->subscriptionLedger().tracked(appPid).contains(keyOf(field)));
    EXPECT_FALSE(center->hasPendingOwnWrites());
    center->stop();
    const std::vector<AXObservedEvent> events = fdn::testing::runTask(fdn::testing::take(stream, 2), clock);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::uiElementDestroyed);
    // Attributed before the clean-up: the open write still counted.
    EXPECT_FALSE(events[0].isExternalWrite);
}

TEST_F(AXObservationCenterTest, aFocusChangeFromABackgroundApplicationIsDeliveredAndItsRefreshMismatches)
{
    make();
    auto observer = observe(otherPid);
    auto stream = center->events(otherPid);
    readRequests.clear();
    observer->post(Kind::focusedUIElementChanged, appElement(otherPid));
    EXPECT_TRUE(center->hasFocusRefreshTail(otherPid));
    run();
    EXPECT_TRUE(readRequests.isEmpty());
    EXPECT_FALSE(center->hasFocusRefreshTail(otherPid));
    center->stop();
    EXPECT_EQ(fdn::testing::runTask(fdn::testing::take(stream, 2), clock).size(), 1u);
}

TEST_F(AXObservationCenterTest, tearingAnApplicationDownDuringAProbeDeliversNothingForIt)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    center->beginOwnWrite(AXElementRef{field, appPid, 1}, QStringLiteral("x"), 10s);
    auto stream = center->events();
    valueReadDelay = 50ms;
    observer->post(Kind::valueChanged, field);
    run();
    center->removeObserver(appPid);
    EXPECT_FALSE(center->hasAttributionTail(keyOf(field)));
    advance(50ms);
    EXPECT_EQ(valueReads, 1);
    center->stop();
    EXPECT_TRUE(fdn::testing::runTask(fdn::testing::take(stream, 2), clock).empty());
}

TEST_F(AXObservationCenterTest, aNewlyFocusedElementIsPassedOnForLaterFocusReads)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    observer->post(Kind::focusedUIElementChanged, field);
    // The application element names no focused element; other kinds say nothing of focus.
    observer->post(Kind::focusedUIElementChanged, appElement(appPid));
    observer->post(Kind::valueChanged, element(appPid, QStringLiteral("/other")));
    run();
    EXPECT_EQ(reportedFocus, (QList<std::pair<qint32, Bus>>{{appPid, field}}));
}

// ---- Per-application observers

TEST_F(AXObservationCenterTest, aSuccessfulAttachRegistersInterestsRefreshesFocusAndRestoresSubscriptionsInOrder)
{
    make();
    const Bus held = element(appPid, QStringLiteral("/held"));
    const Bus focused = element(appPid, QStringLiteral("/focused"));
    observe(appPid);
    await(center->subscribe(held, appPid));
    await(center->declareInterest({Kind::windowMoved}, appPid));
    center->removeObserver(appPid, true);
    noSystemObserver.insert(appPid);
    await(center->ensureObserver(appPid, std::nullopt));
    ASSERT_EQ(center->backoff().entries().value(appPid).failures, 1);
    noSystemObserver.clear();
    advance(100ms);

    queueFocus(appPid, focused);
    auto observer = observe(appPid);
    ASSERT_TRUE(observer);
    EXPECT_FALSE(center->backoff().entries().contains(appPid));
    ASSERT_EQ(observer->registrations.size(), 4);
    EXPECT_EQ(observer->registrations[0].kinds, Kind::applicationKinds());
    EXPECT_EQ(observer->registrations[0].key, observer->appElementKey());
    EXPECT_EQ(observer->registrations[1].kinds, QSet<Kind>{Kind::windowMoved});
    EXPECT_EQ(observer->registrations[1].key, observer->appElementKey());
    EXPECT_EQ(observer->registrations[2].key, keyOf(focused));
    EXPECT_EQ(observer->registrations[3].key, keyOf(held));
    EXPECT_EQ(observer->registrations[3].kinds, Kind::focusedElementKinds());
    EXPECT_EQ(center->subscriptionLedger().heldCount(keyOf(held)), 1);
}

TEST_F(AXObservationCenterTest, ensureObserverForAnObservedOrBackedOffProcessDoesNothing)
{
    make();
    observe(appPid);
    const int made = observersMade;
    await(center->ensureObserver(appPid, std::nullopt));
    EXPECT_EQ(observersMade, made);

    noSystemObserver.insert(otherPid);
    await(center->ensureObserver(otherPid, std::nullopt));
    // No system observer: nothing entered, one failure.
    EXPECT_FALSE(center->isObserving(otherPid));
    EXPECT_FALSE(center->teardownPids().contains(otherPid));
    EXPECT_EQ(center->backoff().entries().value(otherPid).failures, 1);
    EXPECT_TRUE(center->isBackedOff(otherPid));
    await(center->ensureObserver(otherPid, std::nullopt));
    EXPECT_EQ(observersMade, made + 1);
    advance(100ms);
    EXPECT_FALSE(center->isBackedOff(otherPid));
    noSystemObserver.clear();
    observe(otherPid);
    EXPECT_TRUE(center->isObserving(otherPid));
}

TEST_F(AXObservationCenterTest, aFailedRegistrationOfADeadProcessAbandonsItAndAnExplicitRequestRetriesIt)
{
    make();
    auto stream = center->events(appPid);
    configure = [](FakeObserver& observer) {
        observer.failsApplicationKinds = true;
        observer.liveness = AXProcessLiveness::dead;
    };
    auto observer = observe(appPid);
    EXPECT_EQ(observer->probeBudgets, QList<fdn::Duration>{1s});
    EXPECT_FALSE(center->isObserving(appPid));
    EXPECT_TRUE(center->teardownPids().isEmpty());
    EXPECT_TRUE(observer->isInvalidated());
    EXPECT_TRUE(hasEnded(stream));
    EXPECT_TRUE(center->isAbandoned(appPid));
    EXPECT_TRUE(center->isBackedOff(appPid));

    // Abandoned, yet asked for explicitly: tried again; alive this time, so one failure.
    configure = [](FakeObserver& made) { made.failsApplicationKinds = true; };
    observe(appPid);
    EXPECT_FALSE(center->isAbandoned(appPid));
    EXPECT_EQ(center->backoff().entries().value(appPid).failures, 1);
}

TEST_F(AXObservationCenterTest, twoRequestsWhileTheObserverIsBeingMadeAttachOnlyOne)
{
    make();
    makeDelay = 10ms;
    auto first = fdn::spawn([this] { return center->ensureObserver(appPid, std::nullopt); });
    auto second = fdn::spawn([this] { return center->ensureObserver(appPid, std::nullopt); });
    run();
    advance(10ms);
    EXPECT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(observersMade, 2);
    EXPECT_EQ(center->observedPids(), QSet<qint32>{appPid});
    // The loser was torn down at once; the winner lives.
    EXPECT_EQ(*teardownCount, 1);
    ASSERT_EQ(allMade.size(), 2);
    EXPECT_FALSE(allMade[0]->isInvalidated());
    EXPECT_TRUE(allMade[1]->isInvalidated());
}

TEST_F(AXObservationCenterTest, removingAnObserverKeepsOrDropsSubscriptionsAndClearsOnlyItsOwnFocus)
{
    make();
    const Bus field = element(appPid, QStringLiteral("/field"));
    queueFocus(appPid, field);
    observe(appPid);
    observe(otherPid);
    await(center->subscribe(field, appPid));
    auto appStream = center->events(appPid);
    auto otherStream = center->events(otherPid);
    auto allStream = center->events();

    center->removeObserver(otherPid);
    EXPECT_TRUE(center->currentFocus().element);
    EXPECT_TRUE(hasEnded(otherStream));

    center->removeObserver(appPid, true);
    EXPECT_EQ(center->heldSubscriptions().size(), 1);
    EXPECT_EQ(center->currentFocus(), AXFocusSnapshot::empty());
    EXPECT_EQ(center->eventStreamCount(), 2);

    observe(appPid);
    center->removeObserver(appPid);
    EXPECT_TRUE(center->heldSubscriptions().isEmpty());
    EXPECT_TRUE(hasEnded(appStream));
    // Only the stream for every application is left.
    EXPECT_EQ(center->eventStreamCount(), 1);
}

// ---- Element subscriptions and notification interests

TEST_F(AXObservationCenterTest, anElementStaysRegisteredWhileAnySubscriptionHoldsIt)
{
    make();
    auto observer = observe(appPid);
    const Bus field = element(appPid, QStringLiteral("/field"));
    const AXElementSubscriptionToken one = await(center->subscribe(field, appPid));
    const AXElementSubscriptionToken two = await(center->subscribe(field, appPid));
    center->unsubscribe(one);
    EXPECT_FALSE(observer->forgotten.contains(keyOf(field)));
    center->unsubscribe(two);
    EXPECT_TRUE(observer->forgotten.contains(keyOf(field)));
    EXPECT_FALSE(center->subscriptionLedger().tracked(appPid).contains(keyOf(field)));

    // The focus element survives its last subscription.
    queueFocus(appPid, field);
    await(center->refreshFocus(appPid));
    observer->forgotten.clear();
    center->unsubscribe(await(center->subscribe(field, appPid)));
    EXPECT_TRUE(observer->forgotten.isEmpty());

    // The application element is recorded but never held, tracked or forgotten.
    const AXElementSubscriptionToken app = await(center->subscribe(appElement(appPid), appPid));
    EXPECT_TRUE(center->heldSubscriptions().contains(app.id));
    EXPECT_EQ(center->subscriptionLedger().heldCount(observer->appElementKey()), 0);
    EXPECT_FALSE(center->subscriptionLedger().tracked(appPid).contains(observer->appElementKey()));
    center->unsubscribe(app);
    EXPECT_TRUE(observer->forgotten.isEmpty());

    // Without an observer nothing is recorded.
    const AXElementSubscriptionToken nowhere = await(center->subscribe(field, otherPid));
    EXPECT_FALSE(center->heldSubscriptions().contains(nowhere.id));
}

TEST_F(AXObservationCenterTest, withdrawingAnInterestUnregistersOnlyKindsNotAlwaysObserved)
{
    struct Case
    {
        Kind kind;
        bool unregistersOnWithdrawal;
    };
    const Case cases[] = {
        {Kind::windowMoved, true},
        {Kind::focusedWindowChanged, false},
        {Kind::valueChanged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.rawValue().toStdString());
        make();
        queueFocus(appPid, element(appPid, QStringLiteral("/field")));
        auto observer = observe(appPid);
        const AXNotificationInterestToken token = await(center->declareInterest({c.kind}, appPid));
        const bool onApplication = c.kind.observationTarget() == AXNotificationKind::ObservationTarget::application;
        const AXObservedElementKey target = onApplication ? observer->appElementKey()
                                                          : keyOf(element(appPid, QStringLiteral("/field")));
        EXPECT_TRUE(observer->registered.value(target).contains(c.kind));
        center->withdrawInterest(token);
        EXPECT_EQ(!observer->unregistrations.isEmpty(), c.unregistersOnWithdrawal);
        center->withdrawInterest(token);
        EXPECT_LE(observer->unregistrations.size(), 1);
        center.reset();
        observers.clear();
    }
}

TEST_F(AXObservationCenterTest, backOffQueriesFollowTheLedgersEntries)
{
    make();
    EXPECT_FALSE(center->isBackedOff(appPid));
    EXPECT_FALSE(center->isAbandoned(appPid));
    noSystemObserver.insert(appPid);
    await(center->ensureObserver(appPid, std::nullopt));
    EXPECT_TRUE(center->isBackedOff(appPid));
    advance(100ms);
    // Its next attempt lies in the past and it is not abandoned.
    EXPECT_FALSE(center->isBackedOff(appPid));
    EXPECT_FALSE(center->isAbandoned(appPid));
}

// ---- Application lifecycle

TEST_F(AXObservationCenterTest, activatingAnObservedApplicationRefreshesItsFocusWithoutASecondObserver)
{
    make().start();
    run();
    const int made = observersMade;
    readRequests.clear();
    source.send(AXApplicationActivated{appPid, QStringLiteral("org.example.Editor")});
    EXPECT_EQ(observersMade, made);
    EXPECT_EQ(readRequests.size(), 1);
}

// Registering for a KDE editor's events makes its toolkit hold every key for the registry, and its
// keyboard selections never reach PRIMARY: it is observed only on demand, while it is in front.
TEST_F(AXObservationCenterTest, aKdeEditorIsObservedOnlyOnDemandAndOnlyWhileInFront)
{
    struct Case
    {
        QString bundleId;
        bool observedAtActivation;
    };
    const Case cases[] = {
        {QStringLiteral("org.kde.kwrite"), false},
        {QStringLiteral("kate"), false},
        {QStringLiteral("org.example.Editor"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleId.toStdString());
        make().start();
        run();
        source.send(AXApplicationActivated{otherPid, c.bundleId});
        run();
        EXPECT_EQ(center->isObserving(otherPid), c.observedAtActivation);
        // A dictation into it asks for its observer.
        await(center->ensureObserver(otherPid, c.bundleId));
        ASSERT_TRUE(center->isObserving(otherPid));
        source.send(AXApplicationActivated{appPid, QStringLiteral("org.example.Editor")});
        run();
        EXPECT_EQ(center->isObserving(otherPid), c.observedAtActivation) << "kept in the background";
        EXPECT_TRUE(center->isObserving(appPid));
        center.reset();
    }
}

TEST_F(AXObservationCenterTest, activationAsksForAWakeOnlyWhereTheProfileWakesOnActivation)
{
    struct Case
    {
        std::optional<QString> bundleId;
        bool wakes;
    };
    const Case cases[] = {
        {QStringLiteral("slack"), true},
        {QStringLiteral("firefox"), false},
        {QStringLiteral("libreoffice-writer"), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleId.value_or(QStringLiteral("(none)")).toStdString());
        wake.requests.clear();
        make().start();
        source.send(AXApplicationActivated{otherPid, c.bundleId});
        run();
        ASSERT_EQ(wake.requests.size(), c.wakes ? 1 : 0);
        if (c.wakes) {
            EXPECT_EQ(wake.requests[0].pid, otherPid);
            EXPECT_EQ(wake.requests[0].bundleId, c.bundleId);
            EXPECT_EQ(wake.requests[0].context, AXWakeContext::appActivation);
        }
        center.reset();
    }
}

TEST_F(AXObservationCenterTest, terminationOfAnUnobservedProcessStillClearsItsBackOffAndWake)
{
    make().start();
    run();
    noSystemObserver.insert(otherPid);
    await(center->ensureObserver(otherPid, std::nullopt));
    ASSERT_TRUE(center->backoff().entries().contains(otherPid));
    source.send(AXApplicationTerminated{otherPid});
    EXPECT_FALSE(center->backoff().entries().contains(otherPid));
    EXPECT_EQ(wake.forgotten, QList<qint32>{otherPid});
    source.send(AXApplicationTerminated{appPid});
    EXPECT_FALSE(center->isObserving(appPid));
}

TEST_F(AXObservationCenterTest, wakingRebuildsEveryObserverKeepingSubscriptionsAndStreams)
{
    make().start();
    run();
    observe(otherPid);
    const Bus held = element(otherPid, QStringLiteral("/held"));
    await(center->subscribe(held, otherPid));
    auto stream = center->events(otherPid);
    auto before = observers;
    // A failure from before sleep must not hold anybody back.
    noSystemObserver.insert(4103);
    await(center->ensureObserver(4103, std::nullopt));
    noSystemObserver.clear();
    source.send(AXSystemDidWake{});
    EXPECT_TRUE(before[appPid]->isInvalidated());
    EXPECT_TRUE(before[otherPid]->isInvalidated());
    EXPECT_NE(observers[otherPid], before[otherPid]);
    EXPECT_EQ(center->observedPids(), (QSet<qint32>{appPid, otherPid}));
    EXPECT_TRUE(center->backoff().entries().isEmpty());
    EXPECT_EQ(center->heldSubscriptions().size(), 1);
    EXPECT_TRUE(observers[otherPid]->registered.contains(keyOf(held)));
    observers[otherPid]->post(Kind::valueChanged, held);
    center->stop();
    EXPECT_EQ(fdn::testing::runTask(fdn::testing::take(stream, 2), clock).size(), 1u);
}

TEST_F(AXObservationCenterTest, aProcessThatCannotBeObservedAfterWakingIsDroppedWhenDeadOrRetriedOnce)
{
    struct Case
    {
        AXProcessLiveness liveness;
        bool keepsSubscriptions;
    };
    const Case cases[] = {{AXProcessLiveness::dead, false}, {AXProcessLiveness::unresponsive, true}};
    for (const Case& c : cases) {
        make().start();
        run();
        const Bus held = element(appPid, QStringLiteral("/held"));
        await(center->subscribe(held, appPid));
        auto stream = center->events(appPid);
        noSystemObserver.insert(appPid);
        centerLiveness = c.liveness;
        centerProbes.clear();
        const int made = observersMade;
        source.send(AXSystemDidWake{});
        EXPECT_EQ(observersMade, made + 2);
        ASSERT_EQ(centerProbes.size(), 1);
        EXPECT_EQ(centerProbes[0], std::make_pair(appPid, fdn::Duration(1s)));
        EXPECT_FALSE(center->isObserving(appPid));
        EXPECT_EQ(center->heldSubscriptions().size(), c.keepsSubscriptions ? 1 : 0);
        noSystemObserver.clear();
        // The failure the second attempt left, then the probe's: the second rung.
        run();
        advance(199ms);
        EXPECT_FALSE(center->isObserving(appPid));
        advance(1ms);
        EXPECT_EQ(center->isObserving(appPid), c.keepsSubscriptions);
        if (c.keepsSubscriptions)
            EXPECT_TRUE(observers[appPid]->registered.contains(keyOf(held)));
        else
            EXPECT_TRUE(hasEnded(stream));
        center.reset();
        observers.clear();
    }
}

TEST_F(AXObservationCenterTest, stoppingDuringAWakeRebuildEndsItAndItsRetries)
{
    make().start();
    run();
    observe(otherPid);
    noSystemObserver.insert(appPid);
    centerLiveness = AXProcessLiveness::unresponsive;
    makeDelay = 10ms;
    auto rebuild = fdn::spawn([this] { return center->rebuildObserversAfterWake(); });
    run();
    center->stop();
    advance(10ms);
    advance(10ms);
    advance(1s);
    EXPECT_TRUE(rebuild.isFinished());
    EXPECT_TRUE(center->observedPids().isEmpty());
    // Only the attempt under way when it stopped was made.
    EXPECT_LE(observersMade, 3);
    EXPECT_TRUE(centerProbes.isEmpty());
}

// ---- The frontmost application on this desktop

TEST(AXFrontmostApplicationTrackerTest, followsTheDesktopsActivationsUntilThatApplicationQuits)
{
    using Notification = Platform::WorkspaceApplicationNotification;
    auto applications = std::make_shared<Platform::FakeWorkspaceApplicationNotifications>();
    AXFrontmostApplicationTracker tracker(applications);
    EXPECT_EQ(tracker.frontmostApplication(), std::nullopt);
    applications->post(Notification::didActivateApplication,
                       Platform::RunningApplication{appPid, QStringLiteral("org.gnome.TextEditor")});
    EXPECT_EQ(tracker.frontmostApplication(), (AXFrontmostApplication{appPid, QStringLiteral("org.gnome.TextEditor")}));
    // Another application quitting changes nothing; the frontmost one quitting leaves none.
    applications->post(Notification::didTerminateApplication, Platform::RunningApplication{otherPid, std::nullopt});
    EXPECT_TRUE(tracker.frontmostApplication());
    applications->post(Notification::didTerminateApplication, Platform::RunningApplication{appPid, std::nullopt});
    EXPECT_EQ(tracker.frontmostApplication(), std::nullopt);
    // An active window of no known process: nobody is in front.
    applications->post(Notification::didActivateApplication, Platform::RunningApplication{otherPid, std::nullopt});
    applications->post(Notification::didActivateApplication, std::nullopt);
    EXPECT_EQ(tracker.frontmostApplication(), std::nullopt);
}

} // namespace
} // namespace AccessibilityKit
