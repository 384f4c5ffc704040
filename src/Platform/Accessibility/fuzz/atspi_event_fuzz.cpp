// Event signals as another application may send them, built from the bytes (interface, member,
// body shape and values) and carried over a real in-process peer connection so parseEvent reads
// what the wire gives. A signal of an event interface with either accepted signature must be
// read; what is read says what was sent: both details, the text only within the limit, an
// element only when it names one.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/Accessibility/atspi_events.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>

namespace {

using fdn::fuzz::fail;

using namespace Platform::Accessibility;
using namespace Platform::Accessibility::Atspi;

class Sink final : public QObject
{
    Q_OBJECT
public:
    std::optional<QDBusMessage> last;
public Q_SLOTS:
    void take(const QDBusMessage& message) { last = message; }
};

// Never destroyed: tearing the connections down among the exit handlers hangs.
QDBusServer* server = nullptr;
std::optional<QDBusConnection>* serverSide = nullptr;
QDBusConnection* client = nullptr;
Sink* sink = nullptr;

// A name made only of the characters D-Bus allows in a member or path element.
QString nameFrom(const std::string& bytes, const char* fallback)
{
    QString name;
    for (const char c : bytes)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            name += QLatin1Char(c);
    if (name.isEmpty() || name[0].isDigit())
        name.prepend(QLatin1String(fallback));
    return name;
}

// D-Bus strings are UTF-8 without zero characters.
QString wireText(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).remove(QChar(0));
}

QVariant reference(const QString& busName, const QString& path)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << busName << QDBusObjectPath(path);
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    server = new QDBusServer;
    serverSide = new std::optional<QDBusConnection>;
    QObject::connect(server, &QDBusServer::newConnection,
                     [](const QDBusConnection& connection) { serverSide->emplace(connection); });
    client = new QDBusConnection(QDBusConnection::connectToPeer(server->address(), QStringLiteral("atspi-event-fuzz")));
    const QDeadlineTimer deadline(5000);
    while (!*serverSide && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!*serverSide || !client->isConnected())
        fail("no peer connection");
    sink = new Sink;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char* const interfaces[] = {"org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Window",
                                             "org.a11y.atspi.Event.Focus",  "org.a11y.atspi.Event.Document",
                                             "org.a11y.atspi.Event.Mouse",  "org.a11y.atspi.Event",
                                             "org.a11y.atspi.Accessible"};
    const QString interface = QString::fromLatin1(in.PickValueInArray(interfaces));
    const QString member = nameFrom(in.ConsumeRandomLengthString(24), "M");
    const QString path = QStringLiteral("/") + nameFrom(in.ConsumeRandomLengthString(16), "p");
    const QString detail = wireText(in.ConsumeRandomLengthString(32));
    const qint32 detail1 = in.ConsumeIntegral<qint32>();
    const qint32 detail2 = in.ConsumeIntegral<qint32>();
    const qint64 maxText = in.ConsumeIntegralInRange<qint64>(0, 16);
    const QString text = wireText(in.ConsumeRandomLengthString(32));

    QVariant datum;
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        datum = text;
        break;
    case 1:
        datum = detail1;
        break;
    case 2:
        datum = reference(text, path);
        break;
    case 3:
        datum = reference(text, QStringLiteral("/org/a11y/atspi/null"));
        break;
    case 4:
        datum = QStringList{text, detail};
        break;
    default: {
        QDBusArgument other;
        other.beginStructure();
        other << text << detail1;
        other.endStructure();
        datum = QVariant::fromValue(other);
    }
    }
    const int shape = in.ConsumeIntegralInRange(0, 3);
    QVariantList body{detail, detail1, detail2, QVariant::fromValue(QDBusVariant(datum))};
    if (shape == 0)
        body << QVariant::fromValue(QVariantMap());
    else if (shape == 1)
        body << reference(QStringLiteral(":1.1"), path);
    else if (shape == 2)
        body << text;
    const bool wellFormed = shape <= 1 && interface.count(QLatin1Char('.')) == 4
        && !interface.endsWith(QLatin1String("Mouse"));

    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal.setArguments(body);
    sink->last.reset();
    (*serverSide)->connect(QString(), QString(), interface, member, sink, SLOT(take(QDBusMessage)));
    const bool sent = client->send(signal);
    const QDeadlineTimer deadline(2000);
    while (sent && !sink->last && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    (*serverSide)->disconnect(QString(), QString(), interface, member, sink, SLOT(take(QDBusMessage)));
    if (!sent)
        return 0;
    if (!sink->last)
        fail("the signal never arrived");

    const std::optional<AccessibilityEvent> event = parseEvent(*sink->last, maxText);
    if (!event) {
        if (wellFormed)
            fail("a well-formed event signal was not read");
        return 0;
    }
    if (!wellFormed)
        fail("a signal of another interface or signature was read");
    if (event->detail1 != detail1 || event->detail2 != detail2 || event->path != path)
        fail("details or path changed");
    if (const QString* read = std::get_if<QString>(&event->anyData)) {
        if (read->size() > maxText || *read != datum.toString())
            fail("text over the limit or changed");
    }
    if (const ElementHandle* element = std::get_if<ElementHandle>(&event->anyData)) {
        if (element->isNull() || element->path == QLatin1String("/org/a11y/atspi/null"))
            fail("a null element was read as one");
    }
    return 0;
}

#include "atspi_event_fuzz.moc"
