#include "AccessibilityKit/ax_app_observer.h"
#include "AccessibilityKit/tests/ax_observer_test_fixture.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Accessibility/fake_accessibility_events.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXNotificationKind;
using Result = AXAppObserver::RegistrationResult;

using testing::editorApp;
using testing::editorBus;
using testing::editorPid;
using testing::taskValue;
const Bus::ElementHandle fieldA{editorBus, QStringLiteral("/a")};
const Bus::ElementHandle fieldB{editorBus, QStringLiteral("/b")};
const AXObservedElementKey keyA{fieldA};
const AXObservedElementKey keyB{fieldB};

QString call(const char* operation, Kind kind, const Bus::ElementHandle& element)
{
    return QString::fromLatin1(operation) + QLatin1Char(' ') + kind.rawValue() + QLatin1Char(' ') + element.path;
}

// Records every call of the observer facility; answers scripted codes per kind.
class RecordingObserverBackend final : public AXObserverBackend
{
public:
    QCoro::Task<std::optional<AXObserverToken>> makeObserver(qint32) override
    {
        if (!makes)
            co_return std::nullopt;
        co_return AXObserverToken{AXObserverToken::nextId(), editorApp, std::make_shared<AXSystemObserver>(editorPid)};
    }
    void schedule(const AXObserverToken&) override { calls.append(QStringLiteral("schedule")); }
    void unschedule(const AXObserverToken&) override { calls.append(QStringLiteral("unschedule")); }
    std::int32_t addNotification(Kind kind, const Bus::ElementHandle& element, const AXObserverToken&,
                                 AXRefconPointer) override
    {
        calls.append(call("add", kind, element));
        return codes.value(kind, 0);
    }
    std::int32_t removeNotification(Kind kind, const Bus::ElementHandle& element, const AXObserverToken&) override
    {
        calls.append(call("remove", kind, element));
        return 0;
    }

    bool makes = true;
    QHash<Kind, std::int32_t> codes;
    QStringList calls;
};

class RecordingDelegate final : public AXAppObserverDelegate
{
public:
    void receiveNotification(Kind kind, const Bus::ElementHandle& element, AXAppObserver& observer) override
    {
        received.append(qMakePair(kind, element));
        registeredWhenReceived = observer.registered().contains(AXObservedElementKey{element});
    }

    QList<QPair<Kind, Bus::ElementHandle>> received;
    bool registeredWhenReceived = false;
};

// Removal and release tasks of invalidated observers end before the lanes they use go.
class AXAppObserverTest : public testing::ObserverTest
{
protected:
    std::shared_ptr<AXAppObserver> makeObserver(std::shared_ptr<AXObserverBackend> backend)
    {
        AXAppObserver::Dependencies dependencies{elementBackend, std::move(backend), &lanes, refcons};
        auto observer = fdn::testing::runTask(
            AXAppObserver::make(editorPid, QStringLiteral("org.example.Editor"), dependencies), clock);
        if (observer)
            observer->setDelegate(delegate);
        return observer;
    }
    Result registerNow(AXAppObserver& observer, QSet<Kind> kinds, AXObservedElementKey key)
    {
        return fdn::testing::runTask(observer.registerKinds(std::move(kinds), std::move(key)), clock);
    }
    // Starts a registration and runs what is ready, leaving it in flight when its lane is busy.
    fdn::TaskHandle<Result> startRegistration(std::shared_ptr<AXAppObserver> observer, QSet<Kind> kinds,
                                              AXObservedElementKey key)
    {
        auto handle = fdn::spawn(fdn::mainExecutor(),
                                 [observer, kinds, key]() { return observer->registerKinds(kinds, key); });
        fdn::testing::runUntilIdle(clock);
        return handle;
    }
    std::shared_ptr<AXObserverElementBackend> elementBackend = std::make_shared<AXObserverElementBackend>(bus);
    std::shared_ptr<RecordingObserverBackend> recording = std::make_shared<RecordingObserverBackend>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<AXRefconRegistry> refcons = std::make_shared<AXRefconRegistry>();
};

TEST_F(AXAppObserverTest, isMadeOnlyWhenTheBackendMakesAnObserverAndRegistersItsRefcon)
{
    recording->makes = false;
    EXPECT_EQ(makeObserver(recording), nullptr);
    recording->makes = true;
    const auto observer = makeObserver(recording);
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->appElement(), editorApp);
    ASSERT_TRUE(observer->refcon());
    EXPECT_EQ(refcons->object(*observer->refcon()), observer);
    EXPECT_EQ(recording->calls, QStringList{QStringLiteral("schedule")});
    observer->invalidate();
}

TEST_F(AXAppObserverTest, registersOnlyMissingKindsInRawValueOrderAndSetsTheTimeoutOnce)
{
    const auto observer = makeObserver(recording);
    recording->calls.clear();
    EXPECT_EQ(registerNow(*observer, {}, keyA), Result::registered({}));
    EXPECT_EQ(registerNow(*observer, {Kind::valueChanged, Kind::selectedTextChanged}, keyA),
              Result::registered({Kind::valueChanged, Kind::selectedTextChanged}));
    EXPECT_EQ(recording->calls,
              QStringList({call("add", Kind::selectedTextChanged, fieldA), call("add", Kind::valueChanged, fieldA)}));
    EXPECT_EQ(elementBackend->messagingTimeout(fieldA), 0.5F);
    // Everything present: answered at once, nothing crosses to the application.
    recording->calls.clear();
    EXPECT_EQ(registerNow(*observer, {Kind::valueChanged}, keyA),
              Result::registered({Kind::valueChanged, Kind::selectedTextChanged}));
    EXPECT_TRUE(recording->calls.isEmpty());
    EXPECT_EQ(registerNow(*observer, {Kind::uiElementDestroyed}, keyB), Result::registered({Kind::uiElementDestroyed}));
    EXPECT_EQ(observer->registrationOrder(), (QList<AXObservedElementKey>{keyA, keyB}));
    EXPECT_EQ(observer->timeoutAppliedElements(), (QSet<AXObservedElementKey>{keyA, keyB}));
    observer->invalidate();
}

TEST_F(AXAppObserverTest, recordsOnlyKindsTheApplicationAcceptsOrCannotPost)
{
    struct Case
    {
        std::int32_t code;
        bool recorded;
    };
    const QList<Case> cases = {{0, true},
                               {AXObserverStatus::notificationAlreadyRegistered, true},
                               {AXObserverStatus::notificationUnsupported, true},
                               {Bus::Status::attributeUnsupported, true},
                               {Bus::Status::cannotComplete, false},
                               {AXObserverStatus::invalidObserver, false}};
    for (const Case& c : cases) {
        const auto observer = makeObserver(recording);
        recording->codes = {{Kind::valueChanged, c.code}};
        const Result result = registerNow(*observer, {Kind::valueChanged, Kind::uiElementDestroyed}, keyA);
        const QSet<Kind> expected = c.recorded ? QSet<Kind>{Kind::valueChanged, Kind::uiElementDestroyed}
                                               : QSet<Kind>{Kind::uiElementDestroyed};
        EXPECT_EQ(result, Result::registered(expected)) << c.code;
        // A refused kind is tried again.
        recording->codes.clear();
        recording->calls.clear();
        registerNow(*observer, {Kind::valueChanged}, keyA);
        EXPECT_EQ(recording->calls.size(), c.recorded ? 0 : 1) << c.code;
        observer->invalidate();
    }
    // Nothing accepted at all: not registered.
    const auto observer = makeObserver(recording);
    recording->codes = {{Kind::valueChanged, Bus::Status::cannotComplete}};
    EXPECT_EQ(registerNow(*observer, {Kind::valueChanged}, keyA), Result::notRegistered());
    EXPECT_TRUE(observer->registered().isEmpty());
    observer->invalidate();
}

TEST_F(AXAppObserverTest, aRegistrationOverItsBudgetIsNotRegisteredAndTakesBackTheTimeoutMark)
{
    const auto observer = makeObserver(recording);
    jamLane(1h);
    auto pending = startRegistration(observer, {Kind::valueChanged}, keyA);
    EXPECT_TRUE(observer->timeoutAppliedElements().contains(keyA));
    clock.advance(750ms);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(pending.isFinished());
    EXPECT_EQ(fdn::testing::runTask(taskValue(pending), clock), Result::notRegistered());
    EXPECT_FALSE(observer->timeoutAppliedElements().contains(keyA));
    EXPECT_TRUE(observer->registered().isEmpty());
    jam.cancel();
    observer->invalidate();
}

TEST_F(AXAppObserverTest, forgettingAnElementDuringItsRegistrationRemovesWhatTheStaleRunAdded)
{
    const auto observer = makeObserver(recording);
    jamLane(100ms);
    auto pending = startRegistration(observer, {Kind::valueChanged}, keyA);
    observer->forget(keyA);
    clock.advance(100ms);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(pending.isFinished());
    EXPECT_EQ(fdn::testing::runTask(taskValue(pending), clock), Result::unavailable());
    EXPECT_TRUE(observer->registered().isEmpty());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recording->calls.mid(1),
              QStringList({call("add", Kind::valueChanged, fieldA), call("remove", Kind::valueChanged, fieldA)}));
    EXPECT_EQ(observer->pendingRemovalCount(), 0);
    observer->invalidate();
}

TEST_F(AXAppObserverTest, unregisteringDropsOnlyRegisteredKindsAndTheElementWithItsLast)
{
    const auto observer = makeObserver(recording);
    registerNow(*observer, {Kind::valueChanged, Kind::selectedTextChanged}, keyA);
    recording->calls.clear();
    observer->unregisterKinds({Kind::uiElementDestroyed}, keyA);
    observer->unregisterKinds({Kind::valueChanged}, keyB);
    EXPECT_EQ(observer->pendingRemovalCount(), 0);
    observer->unregisterKinds({Kind::valueChanged}, keyA);
    EXPECT_EQ(observer->registered().value(keyA), QSet<Kind>{Kind::selectedTextChanged});
    observer->unregisterKinds({Kind::selectedTextChanged, Kind::uiElementDestroyed}, keyA);
    EXPECT_FALSE(observer->registered().contains(keyA));
    EXPECT_TRUE(observer->registrationOrder().isEmpty());
    EXPECT_TRUE(observer->timeoutAppliedElements().isEmpty());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(
        recording->calls,
        QStringList({call("remove", Kind::valueChanged, fieldA), call("remove", Kind::selectedTextChanged, fieldA)}));
    EXPECT_EQ(observer->pendingRemovalCount(), 0);
    observer->invalidate();
}

TEST_F(AXAppObserverTest, aRemovalOverItsBudgetIsNoLongerPending)
{
    const auto observer = makeObserver(recording);
    registerNow(*observer, {Kind::valueChanged}, keyA);
    recording->calls.clear();
    jamLane(1h);
    observer->unregisterKinds({Kind::valueChanged}, keyA);
    fdn::testing::runUntilIdle(clock);
    clock.advance(1999ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(observer->pendingRemovalCount(), 1);
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(observer->pendingRemovalCount(), 0);
    EXPECT_TRUE(recording->calls.isEmpty());
    jam.cancel();
    observer->invalidate();
}

TEST_F(AXAppObserverTest, aDestroyedElementIsForgottenBeforeTheDelegateHearsOfIt)
{
    const auto observer = makeObserver(recording);
    registerNow(*observer, {Kind::uiElementDestroyed, Kind::valueChanged}, keyA);
    observer->handle(Kind::uiElementDestroyed, fieldA);
    ASSERT_EQ(delegate->received.size(), 1);
    EXPECT_FALSE(delegate->registeredWhenReceived);
    EXPECT_EQ(observer->pendingRemovalCount(), 1);
    observer->invalidate();
    observer->handle(Kind::valueChanged, fieldB);
    EXPECT_EQ(delegate->received.size(), 1);
}

TEST_F(AXAppObserverTest, invalidatingRemovesLaterElementsFirstThenLetsTheRefconAndLaneGo)
{
    const auto observer = makeObserver(recording);
    registerNow(*observer, {Kind::valueChanged, Kind::selectedTextChanged}, keyA);
    registerNow(*observer, {Kind::uiElementDestroyed, Kind::valueChanged}, keyB);
    const AXRefconPointer refcon = *observer->refcon();
    recording->calls.clear();
    // The removal waits behind other work on the lane.
    jamLane(100ms);
    observer->invalidate();
    EXPECT_TRUE(observer->isInvalidated());
    EXPECT_TRUE(observer->registered().isEmpty());
    EXPECT_FALSE(observer->refcon());
    EXPECT_EQ(recording->calls, QStringList{QStringLiteral("unschedule")});
    EXPECT_EQ(refcons->object(refcon), observer);
    ASSERT_TRUE(lanes.laneState(editorBus));

    clock.advance(100ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(
        recording->calls,
        QStringList({QStringLiteral("unschedule"), call("remove", Kind::uiElementDestroyed, fieldB),
                     call("remove", Kind::valueChanged, fieldB), call("remove", Kind::selectedTextChanged, fieldA),
                     call("remove", Kind::valueChanged, fieldA)}));
    EXPECT_EQ(refcons->object(refcon), nullptr);
    EXPECT_FALSE(lanes.laneState(editorBus));
    // Once only.
    observer->invalidate();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recording->calls.size(), 5);
    EXPECT_EQ(registerNow(*observer, {Kind::valueChanged}, keyA), Result::unavailable());
}

// The observer's last unsubscription runs on after the observer and whoever made the registry
// (the observation center's backend) are gone: it still takes the refcon out of that registry.
TEST_F(AXAppObserverTest, theLastUnsubscriptionKeepsTheRefconRegistryItTakesTheRefconFrom)
{
    auto observer = makeObserver(recording);
    registerNow(*observer, {Kind::valueChanged}, keyA);
    jamLane(100ms);
    observer->invalidate();
    observer.reset();
    const std::weak_ptr<AXRefconRegistry> registry = refcons;
    refcons.reset();

    const std::shared_ptr<AXRefconRegistry> kept = registry.lock();
    ASSERT_TRUE(kept) << "the pending unsubscription holds no share of the registry";
    clock.advance(100ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recording->calls.back(), call("remove", Kind::valueChanged, fieldA));
    EXPECT_FALSE(lanes.laneState(editorBus));
}

TEST_F(AXAppObserverTest, invalidatingWithNothingRegisteredLetsGoAtOnce)
{
    const auto observer = makeObserver(recording);
    const AXRefconPointer refcon = *observer->refcon();
    registerNow(*observer, {}, keyA);
    jamLane(1ms);
    fdn::testing::runUntilIdle(clock);
    observer->invalidate();
    EXPECT_EQ(refcons->object(refcon), nullptr);
    EXPECT_EQ(lanes.laneState(editorBus)->isReleaseRequested, true);
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(lanes.laneState(editorBus));
}

TEST_F(AXAppObserverTest, droppingAnObserverWithoutInvalidatingOnlyUnschedulesIt)
{
    auto observer = makeObserver(recording);
    registerNow(*observer, {Kind::valueChanged}, keyA);
    const std::shared_ptr<AXObserverTeardown> teardown = observer->teardown();
    recording->calls.clear();
    observer.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recording->calls, QStringList{QStringLiteral("unschedule")});
    EXPECT_TRUE(teardown->hasTornDown());
}

TEST_F(AXAppObserverTest, judgesLivenessByTheApplicationsRoleWithinTheBudget)
{
    struct Case
    {
        const char* name;
        std::function<void()> script;
        fdn::Duration budget;
        AXProcessLiveness expected;
    };
    const QList<Case> cases = {
        {"answers", [this] { bus.setAttribute(editorApp, QStringLiteral("AXRole"), QStringLiteral("AXApplication")); },
         1s, AXProcessLiveness::alive},
        {"no such role",
         [this] { bus.setFailure(editorApp, QStringLiteral("AXRole"), Bus::Status::attributeUnsupported); }, 1s,
         AXProcessLiveness::alive},
        {"gone", [this] { bus.setFailure(editorApp, QStringLiteral("AXRole"), Bus::Status::invalidElement); }, 1s,
         AXProcessLiveness::dead},
        {"hung within the budget", [this] { bus.setHung(editorBus, true); }, 1s, AXProcessLiveness::unresponsive},
        {"slower than the budget", [this] { bus.setLatency(editorBus, 200ms); }, 100ms,
         AXProcessLiveness::unresponsive},
    };
    for (const Case& c : cases) {
        bus.setHung(editorBus, false);
        bus.setLatency(editorBus, 0ms);
        bus.setAttribute(editorApp, QStringLiteral("AXRole"), QStringLiteral("AXApplication"));
        c.script();
        const auto observer = makeObserver(recording);
        // Registration set the application's messaging time-out: the probe's call carries it.
        registerNow(*observer, {Kind::focusedUIElementChanged}, observer->appElementKey());
        EXPECT_EQ(fdn::testing::runTask(observer->probeLiveness(c.budget), clock), c.expected) << c.name;
        EXPECT_EQ(bus.calls().last().timeout, 500ms) << c.name;
        observer->invalidate();
        fdn::testing::runUntilIdle(clock);
    }
}

// The whole road over the fake bus events: subscription, trampoline, delegate.
class AXAppObserverEventsTest : public AXAppObserverTest
{
protected:
    void post(const Bus::ElementHandle& element, const char* type, qint32 detail1 = 1)
    {
        events.post(Bus::AccessibilityEvent{element.busName, element.path, QString::fromLatin1(type), detail1, 0, {}});
    }
    QList<QPair<Kind, Bus::ElementHandle>> delivered()
    {
        fdn::testing::runUntilIdle(clock);
        return std::exchange(delegate->received, {});
    }

    Bus::FakeAccessibilityEventSource events{fdn::mainExecutor()};
    std::shared_ptr<SystemAXObserverBackend> system = std::make_shared<SystemAXObserverBackend>(bus, events, lanes,
                                                                                                refcons);
};

TEST_F(AXAppObserverEventsTest, deliversTheKindsOfTheirEventsToTheDelegate)
{
    const auto observer = makeObserver(system);
    ASSERT_TRUE(observer);
    const Result application = registerNow(*observer, AXNotificationKind::applicationKinds(),
                                           observer->appElementKey());
    EXPECT_EQ(application, Result::registered(AXNotificationKind::applicationKinds()));
    EXPECT_EQ(registerNow(*observer, {Kind::valueChanged, Kind::uiElementDestroyed}, keyA),
              Result::registered({Kind::valueChanged, Kind::uiElementDestroyed}));
    using Delivered = QList<QPair<Kind, Bus::ElementHandle>>;

    post(fieldB, "object:state-changed:focused");
    EXPECT_EQ(delivered(), (Delivered{{Kind::focusedUIElementChanged, fieldB}}));
    // Focus leaving is no notification; Qt's announcement of the same move is not a second one.
    post(fieldB, "object:state-changed:focused", 0);
    post(fieldA, "object:state-changed:focused");
    post(fieldA, "focus:", 0);
    EXPECT_EQ(delivered(), (Delivered{{Kind::focusedUIElementChanged, fieldA}}));
    post(fieldA, "focus:", 0);
    EXPECT_EQ(delivered(), (Delivered{{Kind::focusedUIElementChanged, fieldA}}));

    post(fieldA, "object:text-changed:insert");
    post(fieldB, "object:text-changed:insert");
    EXPECT_EQ(delivered(), (Delivered{{Kind::valueChanged, fieldA}}));

    const Bus::ElementHandle window{editorBus, QStringLiteral("/window")};
    post(window, "window:activate");
    EXPECT_EQ(delivered(), (Delivered{{Kind::applicationActivated, editorApp}, {Kind::focusedWindowChanged, window}}));

    post(fieldA, "object:state-changed:defunct");
    EXPECT_EQ(delivered(), (Delivered{{Kind::uiElementDestroyed, fieldA}}));
    fdn::testing::runUntilIdle(clock);
    post(fieldA, "object:text-changed:insert");
    EXPECT_TRUE(delivered().isEmpty());
    observer->invalidate();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(events.registeredTypes().isEmpty());
}

TEST_F(AXAppObserverEventsTest, theTrampolineDropsEventsOfAGoneObserverAndUnknownNames)
{
    auto observer = makeObserver(system);
    registerNow(*observer, {Kind::valueChanged}, keyA);
    const AXRefconPointer refcon = *observer->refcon();

    axObservationTrampoline(refcons, refcon, QStringLiteral("AXTitleChanged"), fieldA);
    axObservationTrampoline(refcons, AXRefconPointer{}, Kind(Kind::valueChanged).notificationName(), fieldA);
    EXPECT_TRUE(delivered().isEmpty());
    axObservationTrampoline(refcons, refcon, Kind(Kind::valueChanged).notificationName(), fieldA);
    EXPECT_EQ(delivered().size(), 1);

    // On its way to the main thread when the observer goes.
    post(fieldA, "object:text-changed:insert");
    observer.reset();
    EXPECT_TRUE(delivered().isEmpty());
    EXPECT_EQ(refcons->object(refcon), nullptr);
    axObservationTrampoline(refcons, refcon, Kind(Kind::valueChanged).notificationName(), fieldA);
    EXPECT_TRUE(delivered().isEmpty());
    // Its tear-down ended its subscriptions.
    EXPECT_TRUE(events.registeredTypes().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
