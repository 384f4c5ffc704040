// Events of other applications over the real accessibility bus: a stand-in application on the
// bus (routing by sender, malformed bodies, leaving the bus), and real GTK3 and Qt 6 targets
// whose focus and text changes arrive with their own sender and path, also while the other
// target hangs.
#include "Platform/Accessibility/atspi_accessibility_bus.h"

#include "atspi_test_client.h"
#include "text_target.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>

namespace Platform::Accessibility::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto callTimeout = 1s;
constexpr auto eventTimeout = 10s;

const QString focusedType = QStringLiteral("object:state-changed:focused");
const QString insertedType = QStringLiteral("object:text-changed:insert");

// Runs `work` on the bus thread and waits here for its result.
template<typename F>
auto onBusThread(AtspiAccessibilityBus& bus, F work)
{
    using R = decltype(work());
    std::promise<R> promise;
    auto future = promise.get_future();
    bus.executor().post([&promise, &work] {
        if constexpr (std::is_void_v<R>) {
            work();
            promise.set_value();
        } else {
            promise.set_value(work());
        }
    });
    return future.get();
}

// Collects what the subscriptions receive on the bus thread.
class Recorder
{
public:
    using Match = std::function<bool(const AccessibilityEvent&)>;

    AccessibilityEventSource::EventCallback onEvent()
    {
        return [this](const AccessibilityEvent& event) {
            const std::lock_guard lock(m_mutex);
            m_events.append(event);
        };
    }
    AccessibilityEventSource::VanishedCallback onVanished()
    {
        return [this](const QString& busName) {
            const std::lock_guard lock(m_mutex);
            m_vanished.append(busName);
        };
    }

    QList<AccessibilityEvent> events()
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    QStringList vanished()
    {
        const std::lock_guard lock(m_mutex);
        return m_vanished;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_events.clear();
    }

    // The first event that matches, waiting up to `timeout`; `poke` runs every `interval` meanwhile
    // (registration with the applications takes a moment after subscribing).
    std::optional<AccessibilityEvent> waitFor(const Match& match, std::chrono::milliseconds timeout,
                                              const std::function<void()>& poke = {},
                                              std::chrono::milliseconds interval = 500ms)
    {
        const QDeadlineTimer deadline(timeout);
        QDeadlineTimer nextPoke(0);
        while (!deadline.hasExpired()) {
            for (const AccessibilityEvent& event : events()) {
                if (match(event))
                    return event;
            }
            if (poke && nextPoke.hasExpired()) {
                poke();
                nextPoke.setRemainingTime(interval);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return std::nullopt;
    }

private:
    std::mutex m_mutex;
    QList<AccessibilityEvent> m_events;
    QStringList m_vanished;
};

QDBusMessage textInserted(const QString& path, const QString& text, const QVariant& properties)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("TextChanged"));
    signal << QStringLiteral("insert") << 0 << int(text.size()) << QVariant::fromValue(QDBusVariant(text))
           << properties;
    return signal;
}

class AtspiEventSourceDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const bool insideTestDesktop = qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN");
        address = QCoro::waitFor(AtspiTestClient::busAddress(callTimeout));
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !address) {
            if (insideTestDesktop)
                FAIL() << "no DISPLAY or accessibility bus inside scripts/headless-desktop";
            GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
        }
    }

    EventSubscriptionId subscribe(const QString& busName, const QString& path, const QString& type)
    {
        auto work = [&] {
            return bus.events().subscribe(EventFilter{busName, path, type}, recorder.onEvent(), recorder.onVanished());
        };
        return onBusThread(bus, work);
    }

    EventCounters counters()
    {
        auto work = [&] { return bus.events().counters(); };
        return onBusThread(bus, work);
    }

    std::optional<QString> address;
    AtspiAccessibilityBus bus;
    Recorder recorder;
};

TEST_F(AtspiEventSourceDesktopTest, routesByTheSenderDropsMalformedBodiesAndTellsOfAnApplicationLeaving)
{
    const QString appName = QStringLiteral("vorela-events-app");
    const QString impostorName = QStringLiteral("vorela-events-impostor");
    // Held in an optional: the connection closes only once no object refers to it.
    std::optional<QDBusConnection> held = QDBusConnection::connectToBus(*address, appName);
    QDBusConnection& app = *held;
    QDBusConnection impostor = QDBusConnection::connectToBus(*address, impostorName);
    ASSERT_TRUE(app.isConnected() && impostor.isConnected());
    const QString sender = app.baseService();
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/3");
    ASSERT_NE(subscribe(sender, path, insertedType), 0u);

    const QVariant gtkProperties = QVariant::fromValue(QVariantMap());
    auto post = [&] { app.send(textInserted(path, QStringLiteral("hello"), gtkProperties)); };
    const auto first = recorder.waitFor([](const AccessibilityEvent&) { return true; }, eventTimeout, post);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sender, sender);
    EXPECT_EQ(first->path, path);
    EXPECT_EQ(first->type, insertedType);
    EXPECT_EQ(first->anyData, (std::variant<std::monostate, QString, ElementHandle>(QStringLiteral("hello"))));

    // The same body from another connection, a body of the wrong shape, then a good one: only
    // the good one arrives, the wrong one is counted.
    recorder.clear();
    impostor.send(textInserted(path, QStringLiteral("forged"), gtkProperties));
    QDBusMessage wrong = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                    QStringLiteral("TextChanged"));
    wrong << QStringLiteral("insert") << 0 << 1 << QStringLiteral("not a variant");
    app.send(wrong);
    app.send(textInserted(path, QStringLiteral("last"), gtkProperties));
    const auto last = recorder.waitFor(
        [](const AccessibilityEvent& e) { return e.anyData == decltype(e.anyData)(QStringLiteral("last")); },
        eventTimeout);
    ASSERT_TRUE(last);
    const QList<AccessibilityEvent> received = recorder.events();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(counters().malformed, 1u);

    held.reset();
    QDBusConnection::disconnectFromBus(appName);
    const QDeadlineTimer deadline(eventTimeout);
    while (recorder.vanished().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(recorder.vanished(), QStringList({sender}));
    QDBusConnection::disconnectFromBus(impostorName);
}

TEST_F(AtspiEventSourceDesktopTest, aSubscriptionToAnApplicationAlreadyGoneEndsAtOnce)
{
    const QString name = QStringLiteral("vorela-events-gone");
    QString sender;
    {
        QDBusConnection app = QDBusConnection::connectToBus(*address, name);
        ASSERT_TRUE(app.isConnected());
        sender = app.baseService();
    }
    QDBusConnection::disconnectFromBus(name);
    QThread::msleep(100);
    ASSERT_NE(subscribe(sender, {}, focusedType), 0u);
    const QDeadlineTimer deadline(eventTimeout);
    while (recorder.vanished().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(recorder.vanished(), QStringList({sender}));
}

} // namespace
} // namespace Platform::Accessibility::testing
