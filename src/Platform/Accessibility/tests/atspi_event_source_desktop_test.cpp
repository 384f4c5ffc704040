// Events of other applications over the real accessibility bus: a stand-in application on the
// bus (routing by sender, malformed bodies, leaving the bus), and real GTK3 and Qt 6 targets
// whose focus and text changes arrive with their own sender and path, also while the other
// target hangs.
#include "Platform/Accessibility/atspi_accessibility_bus.h"

#include "Foundation/task.h"
#include "kde_editor.h"
#include "text_target.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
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

class AtspiEventSourceDesktopTest : public DesktopTest
{
protected:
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

    // Outlives the bus: its callbacks may run until the bus is gone.
    Recorder recorder;
    AtspiAccessibilityBus bus;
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

// The event types the registry lists to the application of `connection`, in its lower-case form
// without dashes ("object:statechanged:focused").
QStringList registeredFor(QDBusConnection& connection)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("GetRegisteredEvents"));
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    QStringList types;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return types;
    const QDBusArgument listeners = reply.arguments().first().value<QDBusArgument>();
    listeners.beginArray();
    while (!listeners.atEnd()) {
        QString listener;
        QString type;
        listeners.beginStructure();
        listeners >> listener >> type;
        listeners.endStructure();
        types.append(type.toLower().remove(QLatin1Char('-')));
    }
    listeners.endArray();
    return types;
}

bool listsFocused(QDBusConnection& connection)
{
    return registeredFor(connection).contains(QStringLiteral("object:statechanged:focused"));
}

// A subscription's event type is registered for its application only: another application is
// not told that anyone listens, and one application's subscription ending leaves another's.
TEST_F(AtspiEventSourceDesktopTest, aTypeIsRegisteredForTheApplicationsSubscribedToOnly)
{
    const QString firstName = QStringLiteral("vorela-registered-first");
    const QString secondName = QStringLiteral("vorela-registered-second");
    const QString bystanderName = QStringLiteral("vorela-registered-bystander");
    QDBusConnection first = QDBusConnection::connectToBus(*address, firstName);
    QDBusConnection second = QDBusConnection::connectToBus(*address, secondName);
    QDBusConnection bystander = QDBusConnection::connectToBus(*address, bystanderName);
    ASSERT_TRUE(first.isConnected() && second.isConnected() && bystander.isConnected());
    const auto cleanUp = qScopeGuard([&] {
        for (const QString& name : {firstName, secondName, bystanderName})
            QDBusConnection::disconnectFromBus(name);
    });
    ASSERT_FALSE(listsFocused(bystander)) << "another listener holds the type already";

    const EventSubscriptionId firstId = subscribe(first.baseService(), {}, focusedType);
    ASSERT_NE(firstId, 0u);
    ASSERT_NE(subscribe(second.baseService(), {}, focusedType), 0u);
    const auto eventually = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(eventTimeout);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(20);
        return done();
    };
    EXPECT_TRUE(eventually([&] { return listsFocused(first) && listsFocused(second); }));
    EXPECT_FALSE(listsFocused(bystander)) << registeredFor(bystander).join(u' ').toStdString();

    onBusThread(bus, [&] { bus.events().unsubscribe(firstId); });
    EXPECT_TRUE(eventually([&] { return !listsFocused(first); }));
    // The registry ended the type for both at once: the second's is given again.
    EXPECT_TRUE(eventually([&] { return listsFocused(second); }));
    QThread::msleep(300);
    EXPECT_TRUE(listsFocused(second));
    EXPECT_FALSE(listsFocused(first));
    EXPECT_FALSE(listsFocused(bystander));
}

// Types into whatever window has the keyboard focus.
bool typeText(const QString& text)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool pressKey(const QString& key)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A target application: its process, its window and its text field on the bus.
struct Target
{
    TextTarget process;
    QString window;
    QString busName;
    QString fieldPath;
};

class AtspiEventSourceTargetsTest : public AtspiEventSourceDesktopTest
{
protected:
    void SetUp() override
    {
        AtspiEventSourceDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Qt registers on the bus only when accessibility is on at its start.
        auto enable = [this] { return bus.requestTrust(callTimeout); };
        auto enabling = fdn::spawn(bus.executor(), std::move(enable));
        ASSERT_TRUE(QCoro::waitFor(enabling.value()));
        ASSERT_NO_FATAL_FAILURE(start(gtk, QStringLiteral(VORELA_GTK_TEXT_TARGET)));
        ASSERT_NO_FATAL_FAILURE(start(qt, QStringLiteral(VORELA_QT_TEXT_TARGET)));
    }

    void start(Target& target, const QString& program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test runner asks for Qt's offscreen platform, which has no accessibility.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const std::optional<FocusedTarget> started = startFocused(target.process, program, {}, environment);
        ASSERT_TRUE(started);
        target.window = started->window;
        target.busName = started->field.service;
        target.fieldPath = started->field.path.path();
    }

    static Recorder::Match from(const Target& target, const QString& type)
    {
        return [&target, type](const AccessibilityEvent& e) {
            return e.sender == target.busName && e.path == target.fieldPath && e.type == type;
        };
    }

    // Moves the keyboard focus away from `target` and back.
    std::function<void()> refocus(const Target& target, const Target& other)
    {
        return [&target, &other] {
            focusWindow(other.window);
            focusWindow(target.window);
        };
    }

    Target gtk;
    Target qt;
};

TEST_F(AtspiEventSourceTargetsTest, focusAndTextChangesArriveWithTheSenderAndPathOfTheirApplication)
{
    for (const Target* target : {&gtk, &qt}) {
        ASSERT_NE(subscribe(target->busName, {}, focusedType), 0u);
        ASSERT_NE(subscribe(target->busName, {}, insertedType), 0u);
        ASSERT_NE(subscribe(target->busName, target->fieldPath, QStringLiteral("object:text-caret-moved")), 0u);
    }
    ASSERT_NE(subscribe(qt.busName, {}, QStringLiteral("focus:")), 0u);
    ASSERT_NE(subscribe(gtk.busName, {}, QStringLiteral("window:activate")), 0u);

    // GTK: its field gains the focus with its window.
    const Recorder::Match gtkFocused = [&](const AccessibilityEvent& e) {
        return from(gtk, focusedType)(e) && e.detail1 == 1;
    };
    EXPECT_TRUE(recorder.waitFor(gtkFocused, eventTimeout, refocus(gtk, qt)));
    const auto activated = recorder.waitFor(
        [&](const AccessibilityEvent& e) {
        return e.sender == gtk.busName && e.type == QStringLiteral("window:activate");
        },
        eventTimeout, refocus(gtk, qt));
    ASSERT_TRUE(activated);
    EXPECT_NE(activated->path, gtk.fieldPath);

    // Qt tells of focus moving inside its active window (Tab to its other field), not of the
    // window gaining the X focus.
    ASSERT_TRUE(focusWindow(qt.window));
    const Recorder::Match qtFocused = [&](const AccessibilityEvent& e) {
        return e.sender == qt.busName && e.type == focusedType && e.detail1 == 1;
    };
    auto tab = [] { pressKey(QStringLiteral("Tab")); };
    const auto movedTo = recorder.waitFor(qtFocused, eventTimeout, tab, 3s);
    ASSERT_TRUE(movedTo);
    const auto announced = recorder.waitFor(
        [&](const AccessibilityEvent& e) {
        return e.sender == qt.busName && e.type == QStringLiteral("focus:") && e.path == movedTo->path;
        },
        eventTimeout);
    EXPECT_TRUE(announced);
    const std::optional<AccessibleRef> focused = focusedElementOf(qt.process.processId());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->path.path(), movedTo->path);
    EXPECT_NE(movedTo->path, qt.fieldPath);
    // Back to the first field, where the typing below goes.
    recorder.clear();
    pressKey(QStringLiteral("Tab"));
    EXPECT_TRUE(recorder.waitFor(
        [&](const AccessibilityEvent& e) { return from(qt, focusedType)(e) && e.detail1 == 1; }, eventTimeout));

    for (const Target* target : {&gtk, &qt}) {
        ASSERT_TRUE(focusWindow(target->window));
        const Recorder::Match typed = [&](const AccessibilityEvent& e) {
            return from(*target, insertedType)(e) && e.anyData == decltype(e.anyData)(QStringLiteral("k"));
        };
        auto type = [] { typeText(QStringLiteral("k")); };
        EXPECT_TRUE(recorder.waitFor(typed, eventTimeout, type)) << target->busName.toStdString();
        const Recorder::Match caretMoved = [&](const AccessibilityEvent& e) {
            return from(*target, QStringLiteral("object:text-caret-moved"))(e) && e.detail1 > 0;
        };
        EXPECT_TRUE(recorder.waitFor(caretMoved, eventTimeout)) << target->busName.toStdString();
    }
    // Each event came from one of the two, and the caret subscriptions saw only their field.
    for (const AccessibilityEvent& e : recorder.events()) {
        const Target* target = e.sender == gtk.busName ? &gtk : e.sender == qt.busName ? &qt : nullptr;
        ASSERT_TRUE(target) << e.sender.toStdString();
        if (e.type == QStringLiteral("object:text-caret-moved")) {
            EXPECT_EQ(e.path, target->fieldPath);
        }
    }
}

TEST_F(AtspiEventSourceTargetsTest, aHungApplicationHoldsBackNoEventsOfAnother)
{
    ASSERT_NE(subscribe(gtk.busName, {}, focusedType), 0u);
    ASSERT_NE(subscribe(qt.busName, {}, insertedType), 0u);
    // The GTK target answers while the registration reaches it.
    EXPECT_TRUE(recorder.waitFor(from(gtk, focusedType), eventTimeout, refocus(gtk, qt)));
    ASSERT_TRUE(gtk.process.hang());

    // Registering a type the hung application has not heard of yet, then typing into the other.
    ASSERT_NE(subscribe(gtk.busName, {}, QStringLiteral("object:text-caret-moved")), 0u);
    ASSERT_TRUE(focusWindow(qt.window));
    const Recorder::Match typed = [&](const AccessibilityEvent& e) {
        return from(qt, insertedType)(e) && e.anyData == decltype(e.anyData)(QStringLiteral("h"));
    };
    auto type = [] { typeText(QStringLiteral("h")); };
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(recorder.waitFor(typed, eventTimeout, type));
    EXPECT_LT(elapsed.elapsed(), 5000);
}

// While we listen to another application's events, a KDE editor (a Qt 5 application, which
// forwards every key to the registry once it is told anyone listens, and then leaves PRIMARY
// behind its keyboard selections) is not told: its Shift+End selection is its PRIMARY.
TEST_F(AtspiEventSourceTargetsTest, anotherApplicationsListenerLeavesAKdeEditorsPrimaryToItsKeyboardSelection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty())
        FAIL() << "kwrite is not installed: run scripts/bootstrap";
    ASSERT_NE(subscribe(gtk.busName, {}, focusedType), 0u);
    const Recorder::Match gtkFocused = [&](const AccessibilityEvent& e) {
        return from(gtk, focusedType)(e) && e.detail1 == 1;
    };
    ASSERT_TRUE(recorder.waitFor(gtkFocused, eventTimeout, refocus(gtk, qt)));

    RunningKdeEditor editor;
    const QString& window = editor.window;
    ASSERT_FALSE(window.isEmpty()) << "the editor showed no window";
    ASSERT_TRUE(focusWindow(window));
    ASSERT_TRUE(selectTheSecondLineByKeyboard());
    const QDeadlineTimer selected(3s);
    while (primaryText() != "second line here" && !selected.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(primaryText().toStdString(), "second line here");
}

TEST_F(AtspiEventSourceTargetsTest, aRestartedRegistryIsGivenWhatIsInUseAgain)
{
    ASSERT_NE(subscribe(gtk.busName, {}, focusedType), 0u);
    const Recorder::Match gtkFocused = [&](const AccessibilityEvent& e) {
        return from(gtk, focusedType)(e) && e.detail1 == 1;
    };
    ASSERT_TRUE(recorder.waitFor(gtkFocused, eventTimeout, refocus(gtk, qt)));

    // Ends the registry of this test desktop; the bus starts another on the next call to it.
    const QString probeName = QStringLiteral("vorela-events-probe");
    {
        QDBusConnection probe = QDBusConnection::connectToBus(*address, probeName);
        ASSERT_TRUE(probe.isConnected());
        const QDBusReply<uint> registryPid = probe.interface()->servicePid(QStringLiteral("org.a11y.atspi.Registry"));
        ASSERT_TRUE(registryPid.isValid()) << registryPid.error().message().toStdString();
        ASSERT_EQ(::kill(pid_t(registryPid.value()), SIGTERM), 0);
    }
    QDBusConnection::disconnectFromBus(probeName);

    const QDeadlineTimer deadline(eventTimeout);
    while (counters().reregistrations == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(counters().reregistrations, 1u);
    recorder.clear();
    EXPECT_TRUE(recorder.waitFor(gtkFocused, eventTimeout, refocus(gtk, qt)));
}

} // namespace
} // namespace Platform::Accessibility::testing
