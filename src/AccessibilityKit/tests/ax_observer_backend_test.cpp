#include "AccessibilityKit/ax_app_observer.h"
#include "AccessibilityKit/tests/ax_observer_test_fixture.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Accessibility/fake_accessibility_events.h"

#include <gtest/gtest.h>

#include <thread>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXNotificationKind;

using testing::editorApp;
using testing::editorBus;
using testing::editorPid;
using testing::rootPath;
using testing::taskValue;
const Bus::ElementHandle editorField{editorBus, QStringLiteral("/field")};

// Counts what reaches the system observer facility.
class CountingObserverBackend final : public AXObserverBackend
{
public:
    QCoro::Task<std::optional<AXObserverToken>> makeObserver(qint32) override { co_return std::nullopt; }
    void schedule(const AXObserverToken&) override {}
    void unschedule(const AXObserverToken&) override { ++unschedules; }
    std::int32_t addNotification(Kind, const Bus::ElementHandle&, const AXObserverToken&, AXRefconPointer) override
    {
        return 0;
    }
    std::int32_t removeNotification(Kind, const Bus::ElementHandle&, const AXObserverToken&) override { return 0; }

    std::atomic<int> unschedules{0};
};

class AXObserverBackendTest : public testing::ObserverTest
{
protected:
    AXObserverToken makeToken(qint32 pid = editorPid)
    {
        const std::optional<AXObserverToken> token = fdn::testing::runTask(backend->makeObserver(pid), clock);
        EXPECT_TRUE(token);
        return token.value_or(AXObserverToken{});
    }

    Bus::FakeAccessibilityEventSource events{fdn::mainExecutor()};
    std::shared_ptr<SystemAXObserverBackend> backend = std::make_shared<SystemAXObserverBackend>(
        bus, events, lanes, std::make_shared<AXRefconRegistry>());
};

TEST_F(AXObserverBackendTest, eachKindSubscribesTheEventTypesThatProduceIt)
{
    struct Case
    {
        Kind kind;
        QStringList types;
        // Application kinds follow the whole application.
        bool wholeApplication;
    };
    const QList<Case> cases = {
        {Kind::focusedUIElementChanged, {"focus:", "object:state-changed:focused"}, true},
        {Kind::applicationActivated, {"window:activate"}, true},
        {Kind::applicationDeactivated, {"window:deactivate"}, true},
        {Kind::valueChanged, {"object:text-changed"}, false},
        {Kind::selectedTextChanged, {"object:text-caret-moved", "object:text-selection-changed"}, false},
        {Kind::uiElementDestroyed, {"object:state-changed:defunct"}, false},
        {Kind::layoutChanged, {"object:children-changed"}, true},
    };
    for (const Case& c : cases) {
        const AXObserverToken token = makeToken();
        EXPECT_EQ(backend->addNotification(c.kind, editorField, token, AXRefconPointer{this}), Bus::Status::success)
            << c.kind.rawValue().toStdString();
        QStringList subscribed = events.registeredTypes().values();
        subscribed.sort();
        EXPECT_EQ(subscribed, c.types) << c.kind.rawValue().toStdString();
        EXPECT_EQ(token.observer->subscriptionCount(), c.types.size());
        EXPECT_EQ(AXObserverEvents::subscribedPath(c.kind, editorField),
                  c.wholeApplication ? QString() : editorField.path);
        EXPECT_EQ(backend->addNotification(c.kind, editorField, token, AXRefconPointer{this}),
                  AXObserverStatus::notificationAlreadyRegistered);
        EXPECT_EQ(backend->removeNotification(c.kind, editorField, token), Bus::Status::success);
        EXPECT_TRUE(events.registeredTypes().isEmpty()) << c.kind.rawValue().toStdString();
        EXPECT_EQ(backend->removeNotification(c.kind, editorField, token), AXObserverStatus::notificationNotRegistered);
    }
}

TEST_F(AXObserverBackendTest, kindsNothingReportsAndOurOwnElementsAreUnsupported)
{
    const AXObserverToken token = makeToken();
    EXPECT_EQ(backend->addNotification(Kind::autocorrectionOccurred, editorField, token, AXRefconPointer{this}),
              AXObserverStatus::notificationUnsupported);
    const Bus::ElementHandle own{QStringLiteral("(own process)"), rootPath};
    EXPECT_EQ(backend->addNotification(Kind::valueChanged, own, token, AXRefconPointer{this}),
              AXObserverStatus::notificationUnsupported);
    EXPECT_TRUE(events.registeredTypes().isEmpty());
    EXPECT_EQ(backend->addNotification(Kind::valueChanged, editorField, AXObserverToken{}, AXRefconPointer{this}),
              AXObserverStatus::invalidObserver);
}

TEST_F(AXObserverBackendTest, makesObserversWithIdsUniqueAcrossApplicationsAndRecreation)
{
    bus.addApplication(300, QStringLiteral(":1.30"));
    const AXObserverToken first = makeToken();
    const AXObserverToken other = makeToken(300);
    const AXObserverToken again = makeToken();
    EXPECT_EQ(first.application, editorApp);
    EXPECT_EQ(other.application.busName, QStringLiteral(":1.30"));
    EXPECT_LT(first.id, other.id);
    EXPECT_LT(other.id, again.id);
    EXPECT_NE(first.observer, again.observer);
    // Asked on the registry's lane with the observation time-out.
    ASSERT_FALSE(bus.calls().isEmpty());
    EXPECT_EQ(bus.calls().last().timeout, 500ms);
}

TEST_F(AXObserverBackendTest, makesNoObserverForAnUnknownProcessOrWhenTheRegistryMissesTheBudget)
{
    EXPECT_FALSE(fdn::testing::runTask(backend->makeObserver(999), clock));
    EXPECT_FALSE(fdn::testing::runTask(backend->makeObserver(0), clock));

    // The registry's lane is busy beyond the creation budget.
    jamLane(1h, AXCallTarget::Lane{bus.systemWideElement().busName});
    auto attempt = fdn::spawn(fdn::mainExecutor(), [this]() { return backend->makeObserver(editorPid); });
    fdn::testing::runUntilIdle(clock);
    clock.advance(749ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(attempt.isFinished());
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(attempt.isFinished());
    EXPECT_FALSE(fdn::testing::runTask(taskValue(attempt), clock));
    jam.cancel();
}

TEST_F(AXObserverBackendTest, tearDownFromAnyThreadEndsEverySubscriptionAndRefusesLaterAdds)
{
    const AXObserverToken token = makeToken();
    backend->schedule(token);
    ASSERT_EQ(backend->addNotification(Kind::valueChanged, editorField, token, AXRefconPointer{this}), 0);
    ASSERT_EQ(backend->addNotification(Kind::focusedUIElementChanged, editorApp, token, AXRefconPointer{this}), 0);
    EXPECT_TRUE(token.observer->isDelivering());

    AXObserverTeardown teardown(token, backend);
    std::thread worker([&teardown] { teardown.tearDown(); });
    worker.join();
    EXPECT_FALSE(token.observer->isDelivering());
    EXPECT_EQ(token.observer->subscriptionCount(), 0);
    // The bus thread unsubscribes.
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(events.registeredTypes().isEmpty());
    EXPECT_EQ(backend->addNotification(Kind::valueChanged, editorField, token, AXRefconPointer{this}),
              AXObserverStatus::invalidObserver);
    EXPECT_TRUE(events.registeredTypes().isEmpty());
}

TEST(AXObserverTeardownTest, tearsDownExactlyOnceFromTwoThreads)
{
    for (int round = 0; round < 50; ++round) {
        auto backend = std::make_shared<CountingObserverBackend>();
        AXObserverTeardown teardown(AXObserverToken{1, {}, std::make_shared<AXSystemObserver>(1)}, backend);
        std::thread first([&teardown] { teardown.tearDown(); });
        std::thread second([&teardown] { teardown.tearDown(); });
        first.join();
        second.join();
        teardown.tearDown();
        EXPECT_TRUE(teardown.hasTornDown());
        ASSERT_EQ(backend->unschedules.load(), 1) << "round " << round;
    }
}

TEST(AXObserverTeardownTest, aTokenWithoutObserverOnlySetsTheFlagAndDestroyingDoesNotTearDown)
{
    auto backend = std::make_shared<CountingObserverBackend>();
    {
        AXObserverTeardown teardown(AXObserverToken{2, {}, nullptr}, backend);
        teardown.tearDown();
        EXPECT_TRUE(teardown.hasTornDown());
    }
    {
        AXObserverTeardown untouched(AXObserverToken{3, {}, std::make_shared<AXSystemObserver>(1)}, backend);
    }
    EXPECT_EQ(backend->unschedules.load(), 0);
}

class Holder final : public AXRefconObject
{
};

TEST(AXRefconRegistryTest, findsLiveObjectsReplacesByAddressAndPrunesGoneOnes)
{
    AXRefconRegistry registry;
    auto kept = std::make_shared<Holder>();
    auto gone = std::make_shared<Holder>();
    const AXRefconPointer keptPointer = registry.registerObject(kept);
    const AXRefconPointer gonePointer = registry.registerObject(gone);
    EXPECT_EQ(keptPointer.raw, kept.get());
    EXPECT_EQ(registry.object(keptPointer), kept);
    gone.reset();
    EXPECT_EQ(registry.object(gonePointer), nullptr);
    EXPECT_EQ(registry.entryCount(), 2);

    // Registering again under the same address replaces, and prunes the dead entry.
    EXPECT_EQ(registry.registerObject(kept), keptPointer);
    EXPECT_EQ(registry.entryCount(), 1);
    registry.unregisterPointer(keptPointer);
    registry.unregisterPointer(keptPointer);
    EXPECT_EQ(registry.object(keptPointer), nullptr);
}

TEST(AXObserverEventsTest, aClearedStatePostsNoNotification)
{
    struct Case
    {
        Kind kind;
        const char* type;
        qint32 detail1;
        bool posts;
    };
    const QList<Case> cases = {
        {Kind::focusedUIElementChanged, "object:state-changed:focused", 1, true},
        {Kind::focusedUIElementChanged, "object:state-changed:focused", 0, false},
        {Kind::focusedUIElementChanged, "focus:", 0, true},
        {Kind::uiElementDestroyed, "object:state-changed:defunct", 1, true},
        {Kind::uiElementDestroyed, "object:state-changed:defunct", 0, false},
        {Kind::valueChanged, "object:text-changed:delete", 0, true},
        {Kind::valueChanged, "object:text-caret-moved", 3, false},
        {Kind::selectedTextChanged, "object:text-caret-moved", 3, true},
    };
    for (const Case& c : cases) {
        Bus::AccessibilityEvent event{editorBus, editorField.path, QString::fromLatin1(c.type), c.detail1, 0, {}};
        const std::optional<QString> name = AXObserverEvents::notificationName(c.kind, event);
        EXPECT_EQ(name.has_value(), c.posts) << c.type << " " << c.detail1;
        if (name) {
            EXPECT_EQ(*name, c.kind.notificationName());
        }
    }
}

} // namespace
} // namespace AccessibilityKit
