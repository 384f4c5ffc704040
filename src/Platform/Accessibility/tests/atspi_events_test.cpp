// Event signals read by their own signature (bodies sent over a real, in-process peer
// connection, so the reader sees exactly what the wire gives), and event type names.
#include "Platform/Accessibility/atspi_events.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <optional>

namespace Platform::Accessibility::Atspi {
namespace {

const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QString windowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString focusEvents = QStringLiteral("org.a11y.atspi.Event.Focus");

struct TypeCase
{
    const char* type;
    std::optional<EventSignal> signal;
};

TEST(AtspiEvents, namesTheSignalOfEachEventType)
{
    const TypeCase cases[] = {
        {"object:state-changed:focused",
         EventSignal{objectEvents, QStringLiteral("StateChanged"), QStringLiteral("focused")}},
        {"object:state-changed:defunct",
         EventSignal{objectEvents, QStringLiteral("StateChanged"), QStringLiteral("defunct")}},
        {"object:text-changed:insert",
         EventSignal{objectEvents, QStringLiteral("TextChanged"), QStringLiteral("insert")}},
        {"object:text-changed", EventSignal{objectEvents, QStringLiteral("TextChanged"), {}}},
        {"object:text-caret-moved", EventSignal{objectEvents, QStringLiteral("TextCaretMoved"), {}}},
        {"object:text-selection-changed", EventSignal{objectEvents, QStringLiteral("TextSelectionChanged"), {}}},
        {"object:children-changed", EventSignal{objectEvents, QStringLiteral("ChildrenChanged"), {}}},
        {"object:bounds-changed", EventSignal{objectEvents, QStringLiteral("BoundsChanged"), {}}},
        {"window:activate", EventSignal{windowEvents, QStringLiteral("Activate"), {}}},
        {"window:deactivate", EventSignal{windowEvents, QStringLiteral("Deactivate"), {}}},
        {"focus:", EventSignal{focusEvents, QStringLiteral("Focus"), {}}},
        {"", std::nullopt},
        {"object", std::nullopt},
        {"object:", std::nullopt},
        {"mouse:button", std::nullopt},
        {"object:Text-Changed", std::nullopt},
        {"object:text-changed:insert:more", std::nullopt},
        {"object:-changed", std::nullopt},
        {"object:s--te-changed:focused", std::nullopt},
        {"object:state-changed:foc--used", std::nullopt},
        {"focus:x", std::nullopt},
        {"window:activate:", std::nullopt},
    };
    for (const TypeCase& c : cases)
        EXPECT_EQ(signalForEventType(QString::fromLatin1(c.type)), c.signal) << c.type;
}

TEST(AtspiEvents, matchesEventTypesByWholeParts)
{
    EXPECT_TRUE(eventTypeMatches(QStringLiteral("object:text-changed"), QStringLiteral("object:text-changed:insert")));
    EXPECT_TRUE(
        eventTypeMatches(QStringLiteral("object:text-changed:delete"), QStringLiteral("object:text-changed:delete")));
    EXPECT_TRUE(eventTypeMatches(QStringLiteral("focus:"), QStringLiteral("focus:")));
    EXPECT_FALSE(
        eventTypeMatches(QStringLiteral("object:text-changed:insert"), QStringLiteral("object:text-changed:delete")));
    EXPECT_FALSE(eventTypeMatches(QStringLiteral("object:text-changed:insert"), QStringLiteral("object:text-changed")));
    EXPECT_FALSE(eventTypeMatches(QStringLiteral("object:text"), QStringLiteral("object:text-changed:insert")));
    EXPECT_FALSE(eventTypeMatches(QStringLiteral("window:activate"), QStringLiteral("object:activate")));
}

// Takes every signal the peer sends; in a peer connection signals carry no sender.
class SignalSink final : public QObject
{
    Q_OBJECT
public:
    std::optional<QDBusMessage> last;
public Q_SLOTS:
    void take(const QDBusMessage& message) { last = message; }
};

// A client and a server connection in this process; what the client sends, the server reads
// from the wire.
class PeerWire
{
public:
    bool open()
    {
        // An abstract socket: nothing left behind on disk.
        m_server = std::make_unique<QDBusServer>();
        QObject::connect(m_server.get(), &QDBusServer::newConnection,
                         [this](const QDBusConnection& connection) { m_serverSide.emplace(connection); });
        m_client.emplace(QDBusConnection::connectToPeer(m_server->address(), QStringLiteral("atspi-events-test")));
        const QDeadlineTimer deadline(5000);
        while (!m_serverSide && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_serverSide && m_client->isConnected();
    }

    ~PeerWire()
    {
        m_client.reset();
        QDBusConnection::disconnectFromPeer(QStringLiteral("atspi-events-test"));
    }

    // The signal as the other side received it; nothing when it never arrived.
    std::optional<QDBusMessage> roundTrip(const QDBusMessage& signal)
    {
        SignalSink sink;
        m_serverSide->connect(QString(), QString(), signal.interface(), signal.member(), &sink,
                              SLOT(take(QDBusMessage)));
        m_client->send(signal);
        const QDeadlineTimer deadline(5000);
        while (!sink.last && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_serverSide->disconnect(QString(), QString(), signal.interface(), signal.member(), &sink,
                                 SLOT(take(QDBusMessage)));
        return sink.last;
    }

private:
    std::unique_ptr<QDBusServer> m_server;
    std::optional<QDBusConnection> m_serverSide;
    std::optional<QDBusConnection> m_client;
};

QVariant reference(const QString& busName, const QString& path)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << busName << QDBusObjectPath(path);
    argument.endStructure();
    return QVariant::fromValue(argument);
}

QVariant variant(const QVariant& value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

QVariant noProperties()
{
    return QVariant::fromValue(QVariantMap());
}

const QString sender = QStringLiteral(":1.42");
const QString other = QStringLiteral("/org/a11y/atspi/accessible/9");

struct BodyCase
{
    const char* name;
    QString interface;
    QString member;
    QVariantList body;
    std::optional<AccessibilityEvent> expected;
};

AccessibilityEvent event(const char* type, qint32 detail1, qint32 detail2,
                         std::variant<std::monostate, QString, ElementHandle> anyData = {})
{
    return AccessibilityEvent{
        QString(),         QStringLiteral("/org/a11y/atspi/accessible/7"), QString::fromLatin1(type), detail1, detail2,
        std::move(anyData)};
}

TEST(AtspiEvents, readsEachSignalByItsOwnSignatureAndDropsAnyOther)
{
    PeerWire wire;
    ASSERT_TRUE(wire.open());
    const qint64 maxText = 8;
    const QString longText = QStringLiteral("123456789");
    const BodyCase cases[] = {
        // GTK: "siiva{sv}".
        {"gtk focus",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, variant(0), noProperties()},
         event("object:state-changed:focused", 1, 0)},
        {"gtk insert",
         objectEvents,
         QStringLiteral("TextChanged"),
         {QStringLiteral("insert"), 3, 2, variant(QStringLiteral("hé")), noProperties()},
         event("object:text-changed:insert", 3, 2, QStringLiteral("hé"))},
        {"gtk child added",
         objectEvents,
         QStringLiteral("ChildrenChanged"),
         {QStringLiteral("add"), 0, 0, variant(reference(sender, other)), noProperties()},
         event("object:children-changed:add", 0, 0, ElementHandle{sender, other})},
        {"gtk caret",
         objectEvents,
         QStringLiteral("TextCaretMoved"),
         {QString(), 5, 0, variant(0u), noProperties()},
         event("object:text-caret-moved", 5, 0)},
        {"gtk window",
         windowEvents,
         QStringLiteral("Activate"),
         {QString(), 0, 0, variant(QStringLiteral("Title")), noProperties()},
         event("window:activate", 0, 0, QStringLiteral("Title"))},
        {"text over the limit arrives without it",
         objectEvents,
         QStringLiteral("TextChanged"),
         {QStringLiteral("delete"), 0, 9, variant(longText), noProperties()},
         event("object:text-changed:delete", 0, 9)},
        {"null reference",
         objectEvents,
         QStringLiteral("ChildrenChanged"),
         {QStringLiteral("remove"), 0, 0, variant(reference(sender, QStringLiteral("/org/a11y/atspi/null"))),
          noProperties()},
         event("object:children-changed:remove", 0, 0)},
        // Qt 6.4: "siiv(so)".
        {"qt focus",
         focusEvents,
         QStringLiteral("Focus"),
         {QString(), 0, 0, variant(0), reference(sender, QStringLiteral("/org/a11y/atspi/accessible/root"))},
         event("focus:", 0, 0)},
        {"qt focused state",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, variant(0), reference(sender, QStringLiteral("/x"))},
         event("object:state-changed:focused", 1, 0)},
        // Anything else.
        {"no body", objectEvents, QStringLiteral("StateChanged"), {}, std::nullopt},
        {"short body",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, variant(0)},
         std::nullopt},
        {"unsigned details",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1u, 0u, variant(0), noProperties()},
         std::nullopt},
        {"no variant",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, 0, noProperties()},
         std::nullopt},
        {"wrong properties",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, variant(0), QVariant::fromValue(QStringList{QStringLiteral("x")})},
         std::nullopt},
        {"extra argument",
         objectEvents,
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, variant(0), noProperties(), 1},
         std::nullopt},
        {"not an event interface",
         QStringLiteral("org.a11y.atspi.Other"),
         QStringLiteral("StateChanged"),
         {QStringLiteral("focused"), 1, 0, variant(0), noProperties()},
         std::nullopt},
        {"unknown category",
         QStringLiteral("org.a11y.atspi.Event.Mouse"),
         QStringLiteral("Button"),
         {QStringLiteral("1p"), 1, 0, variant(0), noProperties()},
         std::nullopt},
    };
    for (const BodyCase& c : cases) {
        const QString path = QStringLiteral("/org/a11y/atspi/accessible/7");
        QDBusMessage signal = QDBusMessage::createSignal(path, c.interface, c.member);
        signal.setArguments(c.body);
        const std::optional<QDBusMessage> received = wire.roundTrip(signal);
        ASSERT_TRUE(received) << c.name;
        EXPECT_EQ(parseEvent(*received, maxText), c.expected) << c.name;
    }
}

TEST(AtspiEvents, readsNothingFromAMessageThatIsNotASignal)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral(":1.2"), QStringLiteral("/a"), objectEvents,
                                                       QStringLiteral("StateChanged"));
    call.setArguments({QStringLiteral("focused"), 1, 0, variant(0), noProperties()});
    EXPECT_EQ(parseEvent(call, 100), std::nullopt);
}

} // namespace
} // namespace Platform::Accessibility::Atspi

#include "atspi_events_test.moc"
