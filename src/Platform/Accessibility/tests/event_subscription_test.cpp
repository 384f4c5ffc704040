// Subscriptions to other applications' events: what the registry and the bus are asked for
// (the union of what is in use, counted), routing by the message's sender and path, an
// application leaving, a bus restart and the table's bound.
#include "Platform/Accessibility/fake_accessibility_events.h"

#include "Foundation/executor.h"

#include <gtest/gtest.h>

namespace Platform::Accessibility {
namespace {

const QString gedit = QStringLiteral(":1.10");
const QString writer = QStringLiteral(":1.20");
const QString fieldPath = QStringLiteral("/org/a11y/atspi/accessible/5");
const QString otherPath = QStringLiteral("/org/a11y/atspi/accessible/6");
const QString focused = QStringLiteral("object:state-changed:focused");
const QString inserted = QStringLiteral("object:text-changed:insert");

AccessibilityEvent event(const QString& sender, const QString& path, const QString& type)
{
    AccessibilityEvent e;
    e.sender = sender;
    e.path = path;
    e.type = type;
    e.detail1 = 1;
    return e;
}

class EventSubscriptionTest : public ::testing::Test
{
protected:
    // Subscribes and records each event the subscription receives as "<sender> <path> <type>".
    EventSubscriptionId subscribe(const QString& busName, const QString& path, const QString& type,
                                  QStringList* log = nullptr)
    {
        QStringList* target = log ? log : &received;
        auto onEvent = [target](const AccessibilityEvent& e) {
            target->append(e.sender + QLatin1Char(' ') + e.path + QLatin1Char(' ') + e.type);
        };
        auto onVanished = [this](const QString& name) { vanished.append(name); };
        return events.subscribe(EventFilter{busName, path, type}, onEvent, onVanished);
    }

    FakeAccessibilityEventSource events{fdn::mainExecutor(), EventLimits{4, 1'000'000}};
    QStringList received;
    QStringList vanished;
};

TEST_F(EventSubscriptionTest, registersEachTypeOnItsFirstUseAndDeregistersItOnItsLast)
{
    const auto geditFocus = subscribe(gedit, {}, focused);
    const auto writerFocus = subscribe(writer, {}, focused);
    const auto geditText = subscribe(gedit, fieldPath, inserted);
    EXPECT_EQ(events.registryCalls(),
              QStringList({QStringLiteral("RegisterEvent ") + focused, QStringLiteral("RegisterEvent ") + inserted}));
    // One rule per application and signal, narrowed to the detail the type names.
    EXPECT_EQ(events.matchRules().size(), 3);
    EXPECT_TRUE(events.matchRules().contains(Atspi::MatchRule{
        gedit,
        {QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("TextChanged"), QStringLiteral("insert")}}));

    events.unsubscribe(geditFocus);
    EXPECT_EQ(events.registryCalls().size(), 2);
    EXPECT_EQ(events.matchRules().size(), 2);
    events.unsubscribe(writerFocus);
    events.unsubscribe(geditText);
    EXPECT_EQ(
        events.registryCalls().mid(2),
        QStringList({QStringLiteral("DeregisterEvent ") + focused, QStringLiteral("DeregisterEvent ") + inserted}));
    EXPECT_TRUE(events.matchRules().isEmpty());
    // A second unsubscribe of the same id changes nothing.
    events.unsubscribe(geditText);
    EXPECT_EQ(events.registryCalls().size(), 4);
}

TEST_F(EventSubscriptionTest, refusesUnknownTypesAndSubscriptionsWithoutAUniqueApplicationName)
{
    EXPECT_EQ(subscribe(gedit, {}, QStringLiteral("object:nonsense:")), 0u);
    EXPECT_EQ(subscribe(gedit, {}, QStringLiteral("mouse:button")), 0u);
    EXPECT_EQ(subscribe({}, {}, focused), 0u);
    EXPECT_EQ(subscribe(QStringLiteral("org.example.Editor"), {}, focused), 0u);
    EXPECT_TRUE(events.registryCalls().isEmpty());
}

TEST_F(EventSubscriptionTest, routesByTheMessagesSenderPathAndType)
{
    subscribe(gedit, {}, focused);
    subscribe(gedit, fieldPath, QStringLiteral("object:text-changed"));
    subscribe(writer, {}, focused);

    events.post(event(writer, otherPath, focused));
    events.post(event(gedit, otherPath, QStringLiteral("object:text-changed:insert")));
    events.post(event(gedit, fieldPath, QStringLiteral("object:text-changed:delete")));
    events.post(event(gedit, fieldPath, QStringLiteral("object:state-changed:showing")));
    // The body may name another application; the header's sender decides.
    AccessibilityEvent spoofed = event(QStringLiteral(":1.99"), fieldPath, focused);
    spoofed.anyData = ElementHandle{gedit, fieldPath};
    events.post(spoofed);

    EXPECT_EQ(received,
              QStringList({writer + QLatin1Char(' ') + otherPath + QLatin1Char(' ') + focused,
                           gedit + QLatin1Char(' ') + fieldPath + QStringLiteral(" object:text-changed:delete")}));
    EXPECT_EQ(events.counters().delivered, 2u);
}

TEST_F(EventSubscriptionTest, aCallbackMayDropAnotherSubscriptionOfTheSameEvent)
{
    QStringList second;
    EventSubscriptionId later = 0;
    auto dropLater = [&](const AccessibilityEvent&) { events.unsubscribe(later); };
    events.subscribe(EventFilter{gedit, {}, focused}, dropLater, {});
    later = subscribe(gedit, {}, focused, &second);

    events.post(event(gedit, fieldPath, focused));
    EXPECT_TRUE(second.isEmpty());
}

TEST_F(EventSubscriptionTest, anApplicationLeavingDropsItsSubscriptionsAndTellsTheirSubscribers)
{
    subscribe(gedit, {}, focused);
    subscribe(gedit, fieldPath, inserted);
    subscribe(writer, {}, inserted);

    events.vanish(gedit);
    EXPECT_EQ(vanished, QStringList({gedit, gedit}));
    // Still in use by the other application: only the focus type goes.
    EXPECT_EQ(events.registryCalls().constLast(), QStringLiteral("DeregisterEvent ") + focused);
    EXPECT_EQ(events.matchRules().size(), 1);

    events.post(event(gedit, fieldPath, inserted));
    events.post(event(writer, fieldPath, inserted));
    EXPECT_EQ(received, QStringList({writer + QLatin1Char(' ') + fieldPath + QLatin1Char(' ') + inserted}));
    events.vanish(gedit);
    EXPECT_EQ(vanished.size(), 2);
}

TEST_F(EventSubscriptionTest, aRestartedBusIsGivenWhatIsInUseAgain)
{
    subscribe(gedit, {}, focused);
    const auto text = subscribe(writer, {}, inserted);
    events.unsubscribe(text);
    const qsizetype before = events.registryCalls().size();

    events.restartBus();
    EXPECT_EQ(events.registryCalls().mid(before), QStringList({QStringLiteral("RegisterEvent ") + focused}));
    EXPECT_EQ(events.matchRules().size(), 1);
    EXPECT_EQ(events.counters().reregistrations, 1u);
    events.post(event(gedit, fieldPath, focused));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(EventSubscriptionTest, aFullTableRefusesAndCountsUntilASubscriptionEnds)
{
    EventSubscriptionId first = 0;
    for (int i = 0; i < 4; ++i) {
        const auto id = subscribe(gedit, QStringLiteral("/e/%1").arg(i), focused);
        ASSERT_NE(id, 0u);
        if (i == 0)
            first = id;
    }
    EXPECT_EQ(subscribe(writer, {}, focused), 0u);
    EXPECT_EQ(events.counters().refused, 1u);
    events.unsubscribe(first);
    EXPECT_NE(subscribe(writer, {}, focused), 0u);
}

} // namespace
} // namespace Platform::Accessibility
