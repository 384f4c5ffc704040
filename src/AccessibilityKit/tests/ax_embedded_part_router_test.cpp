#include "AccessibilityKit/ax_embedded_part_router.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Bus = Platform::Accessibility::ElementHandle;
using Kind = AXNotificationKind;

constexpr qint32 appPid = 4301;
constexpr qint32 otherPid = 4302;

Bus element(qint32 pid, const QString& path)
{
    return Bus{QStringLiteral(":1.%1").arg(pid), path};
}

AXObservedElementKey keyOf(const Bus& handle)
{
    return AXObservedElementKey{handle};
}

// Records what the router registers and forgets.
class RecordingObserver final : public AXObservedApplication
{
public:
    explicit RecordingObserver(qint32 pid) : m_pid(pid) {}

    qint32 pid() const override { return m_pid; }
    std::optional<QString> bundleId() const override { return std::nullopt; }
    AXObservedElementKey appElementKey() const override { return keyOf(element(m_pid, QStringLiteral("/root"))); }
    bool isInvalidated() const override { return invalidated; }
    void setNotificationHandler(NotificationHandler) override {}
    QCoro::Task<Registration> registerKinds(QSet<Kind> kinds, AXObservedElementKey key) override
    {
        registered[key] |= kinds;
        const QSet<Kind> now = registered.value(key);
        co_return now;
    }
    void unregisterKinds(const QSet<Kind>&, const AXObservedElementKey&) override {}
    void forget(const AXObservedElementKey& key) override { forgotten.append(key); }
    QCoro::Task<AXProcessLiveness> probeLiveness(fdn::Duration) override { co_return AXProcessLiveness::alive; }
    void invalidate() override { invalidated = true; }
    std::function<void()> teardown() const override { return {}; }

    QHash<AXObservedElementKey, QSet<Kind>> registered;
    QList<AXObservedElementKey> forgotten;
    bool invalidated = false;

private:
    qint32 m_pid;
};

class AXEmbeddedPartRouterTest : public fdn::testing::FakeClockTest
{
protected:
    AXEmbeddedPartRouter router{
        [this](qint32, Bus owner) { return readParts(owner); },
        [this](qint32 pid) -> std::shared_ptr<AXObservedApplication> { return observers.value(pid); },
        fdn::mainExecutor()};

    QCoro::Task<QList<Bus>> readParts(Bus owner)
    {
        ++reads;
        co_await clock.sleep(readDelay);
        co_return parts.value(owner);
    }
    void run() { fdn::testing::runUntilIdle(clock); }
    Bus routed(Kind kind, qint32 pid, const Bus& from) const { return router.routedElement(kind, pid, from); }

    const Bus block = element(appPid, QStringLiteral("/block"));
    const Bus first = element(appPid, QStringLiteral("/block/p1"));
    const Bus second = element(appPid, QStringLiteral("/block/p2"));
    QHash<Bus, QList<Bus>> parts{{block, {first, second}}};
    QHash<qint32, std::shared_ptr<RecordingObserver>> observers{{appPid, std::make_shared<RecordingObserver>(appPid)}};
    fdn::Duration readDelay = 0ms;
    int reads = 0;
};

TEST_F(AXEmbeddedPartRouterTest, aPartsTextAndCaretEventsAreItsOwnersAndNothingElseIs)
{
    router.route(appPid, keyOf(block));
    run();
    const Bus elsewhere = element(appPid, QStringLiteral("/other"));
    struct Case
    {
        const char* name;
        Kind kind;
        qint32 pid;
        Bus from;
        Bus expected;
    };
    const Case cases[] = {
        {"a part's text change", Kind::valueChanged, appPid, first, block},
        {"a part's caret move", Kind::selectedTextChanged, appPid, second, block},
        {"a part's focus change", Kind::focusedUIElementChanged, appPid, first, first},
        {"a part's element seen from another process", Kind::valueChanged, otherPid, first, first},
        {"an element that is no part", Kind::valueChanged, appPid, elsewhere, elsewhere},
        {"the owner itself", Kind::valueChanged, appPid, block, block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(routed(c.kind, c.pid, c.from), c.expected);
    }
}

TEST_F(AXEmbeddedPartRouterTest, partsAreReadOnceAndRegisteredForTheirKindsLeavingOutTheOwnerAndTheApplication)
{
    const RecordingObserver& observer = *observers[appPid];
    parts[block] = {first, block, observer.appElementKey().element, second};
    router.route(appPid, keyOf(block));
    router.route(appPid, keyOf(block));
    run();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(router.isRouted(keyOf(block)));
    const QSet<Kind> kinds{Kind::valueChanged, Kind::selectedTextChanged};
    EXPECT_EQ(observer.registered,
              (QHash<AXObservedElementKey, QSet<Kind>>{{keyOf(first), kinds}, {keyOf(second), kinds}}));
}

TEST_F(AXEmbeddedPartRouterTest, forgettingTheOwnerLetsGoOfItsPartsThroughTheObserver)
{
    router.route(appPid, keyOf(block));
    run();
    router.forget(keyOf(block), observers[appPid]);
    EXPECT_FALSE(router.isRouted(keyOf(block)));
    // In no particular order.
    const QList<AXObservedElementKey>& forgotten = observers[appPid]->forgotten;
    EXPECT_EQ(QSet<AXObservedElementKey>(forgotten.cbegin(), forgotten.cend()),
              (QSet<AXObservedElementKey>{keyOf(first), keyOf(second)}));
    EXPECT_EQ(forgotten.size(), 2);
    EXPECT_EQ(routed(Kind::valueChanged, appPid, first), first);
}

TEST_F(AXEmbeddedPartRouterTest, droppingTheProcessForgetsItsPartsWithoutItsObserver)
{
    router.route(appPid, keyOf(block));
    run();
    router.drop(appPid);
    EXPECT_FALSE(router.isRouted(keyOf(block)));
    EXPECT_TRUE(observers[appPid]->forgotten.isEmpty());
    EXPECT_EQ(routed(Kind::valueChanged, appPid, first), first);
}

TEST_F(AXEmbeddedPartRouterTest, partsReadAfterTheOwnerWentOrTheRouterStoppedAreNotRegistered)
{
    struct Case
    {
        const char* name;
        std::function<void(AXEmbeddedPartRouter&)> duringTheRead;
    };
    const Case cases[] = {
        {"owner forgotten", [this](AXEmbeddedPartRouter& r) { r.forget(keyOf(block), nullptr); }},
        {"process dropped", [](AXEmbeddedPartRouter& r) { r.drop(appPid); }},
        {"observer gone", [this](AXEmbeddedPartRouter&) { observers.remove(appPid); }},
        {"router stopped", [](AXEmbeddedPartRouter& r) { r.stop(); }},
    };
    readDelay = 20ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto observer = std::make_shared<RecordingObserver>(appPid);
        observers[appPid] = observer;
        AXEmbeddedPartRouter local{
            [this](qint32, Bus owner) { return readParts(owner); },
            [this](qint32 pid) -> std::shared_ptr<AXObservedApplication> { return observers.value(pid); },
            fdn::mainExecutor()};
        local.route(appPid, keyOf(block));
        run();
        c.duringTheRead(local);
        clock.advance(20ms);
        run();
        EXPECT_TRUE(observer->registered.isEmpty());
        EXPECT_EQ(local.routedElement(Kind::valueChanged, appPid, first), first);
    }
}

TEST_F(AXEmbeddedPartRouterTest, withoutAReaderOrOnceStoppedNothingIsRouted)
{
    AXEmbeddedPartRouter unread{
        {}, [](qint32) { return std::shared_ptr<AXObservedApplication>(); }, fdn::mainExecutor()};
    unread.route(appPid, keyOf(block));
    EXPECT_FALSE(unread.isRouted(keyOf(block)));
    router.stop();
    router.route(appPid, keyOf(block));
    run();
    EXPECT_FALSE(router.isRouted(keyOf(block)));
    EXPECT_EQ(reads, 0);
}

} // namespace
} // namespace AccessibilityKit
