#include "AccessibilityKit/ax_observation_center.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <deque>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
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
        co_return registered[key];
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

class FakeLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler handler) override
    {
        ++starts;
        m_handler = std::move(handler);
    }
    void stop() override
    {
        ++stops;
        m_handler = nullptr;
    }
    bool isStarted() const { return static_cast<bool>(m_handler); }
    void send(AXApplicationLifecycleEvent event)
    {
        ASSERT_TRUE(m_handler);
        fdn::testing::runTask(m_handler(std::move(event)));
    }

    int starts = 0;
    int stops = 0;

private:
    Handler m_handler;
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
        deps.makeObserver = [this](qint32 pid,
                                   std::optional<QString> bundleId) -> std::shared_ptr<AXObservedApplication> {
            ++observersMade;
            if (noSystemObserver.contains(pid))
                return nullptr;
            auto made = std::make_shared<FakeObserver>(clock, pid, bundleId, teardownCount);
            if (configure)
                configure(*made);
            observers[pid] = made;
            return made;
        };
        deps.focusReader = [this](AXFocusReadRequest request) { return read(std::move(request)); };
        deps.frontmostApplication = [this]() -> std::optional<AXFrontmostApplication> {
            ++frontmostQueries;
            return frontmost;
        };
        deps.observedValueReader = [this](qint32, AXObservedElementKey) { return readValue(); };
        deps.livenessProbe = [this](qint32 pid, fdn::Duration budget) { return probe(pid, budget); };
        return deps;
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
    QCoro::Task<std::optional<QString>> readValue()
    {
        ++valueReads;
        if (valueReadDelay > 0ms)
            co_await clock.sleep(valueReadDelay);
        co_return currentValue;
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
    void run() { fdn::testing::runUntilIdle(); }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        run();
    }
    template<typename R>
    R await(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task));
    }
    // Observed and, when `front`, frontmost with the given focus already applied.
    std::shared_ptr<FakeObserver> observe(qint32 pid, std::optional<QString> bundleId = std::nullopt)
    {
        fdn::testing::runTask(center->ensureObserver(pid, std::move(bundleId)));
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
    // Collects what a stream has buffered without waiting for more.
    static QList<AXObservedEvent> drain(fdn::AsyncStream<AXObservedEvent>& stream, int count)
    {
        QList<AXObservedEvent> events;
        for (int i = 0; i < count; ++i) {
            std::optional<AXObservedEvent> event = fdn::testing::runTask(nextOf(stream));
            if (!event)
                break;
            events.append(*event);
        }
        return events;
    }
    static QCoro::Task<std::optional<AXObservedEvent>> nextOf(fdn::AsyncStream<AXObservedEvent>& stream)
    {
        std::optional<AXObservedEvent> event = co_await stream.next();
        co_return event;
    }
    template<typename R>
    static QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
    {
        R result = co_await handle.value();
        co_return result;
    }
    static bool hasEnded(fdn::AsyncStream<AXObservedEvent>& stream)
    {
        return !fdn::testing::runTask(nextOf(stream)).has_value();
    }

    FakeLifecycleSource source;
    FakeWake wake;
    std::size_t streamBufferLimit = 1024;
    std::shared_ptr<int> teardownCount = std::make_shared<int>(0);
    QHash<qint32, std::shared_ptr<FakeObserver>> observers;
    QSet<qint32> noSystemObserver;
    std::function<void(FakeObserver&)> configure;
    int observersMade = 0;
    std::deque<Read> reads;
    QList<AXFocusReadRequest> readRequests;
    std::optional<AXFrontmostApplication> frontmost = AXFrontmostApplication{appPid,
                                                                             QStringLiteral("org.example.Editor")};
    int frontmostQueries = 0;
    std::optional<QString> currentValue;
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
    center->stop();
    const QList<AXObservedEvent> events = drain(stream, 10);
    ASSERT_EQ(events.size(), 3);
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

} // namespace
} // namespace AccessibilityKit
