#include "atspi_test_client.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotimer.h>

#include <atomic>

namespace Platform::Accessibility::testing {

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& object)
{
    argument.beginStructure();
    argument << object.service << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& object)
{
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}

bool setAccessibilityEnabled(bool enabled)
{
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(enabled));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

namespace {

using namespace std::chrono_literals;

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
constexpr uint focusedStateBit = 12;
constexpr uint showingStateBit = 25;
constexpr int maxTreeDepth = 16;
constexpr auto pollInterval = 20ms;

QDBusMessage methodCall(const AccessibleRef& object, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
}

QDBusMessage propertyCall(const AccessibleRef& object, const QString& interface, const QString& property)
{
    QDBusMessage message = methodCall(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << interface << property;
    return message;
}

} // namespace

QCoro::Task<std::optional<QString>> AtspiTestClient::busAddress(std::chrono::milliseconds timeout)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        co_return std::nullopt;
    const QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = co_await session.asyncCall(request, int(timeout.count()));
    if (!reply.isValid() || reply.value().isEmpty())
        co_return std::nullopt;
    co_return reply.value();
}

AtspiTestClient::AtspiTestClient(const QString& busAddress, std::chrono::milliseconds callTimeout)
    : m_bus([&] {
        static std::atomic<int> serial = 0;
        return QDBusConnection::connectToBus(busAddress, QStringLiteral("vorela-atspi-test-%1").arg(++serial));
    }())
    , m_callTimeout(callTimeout)
{
    qDBusRegisterMetaType<AccessibleRef>();
    qDBusRegisterMetaType<QList<AccessibleRef>>();
}

AtspiTestClient::~AtspiTestClient()
{
    QDBusConnection::disconnectFromBus(m_bus.name());
}

template<typename T>
QCoro::Task<std::optional<T>> AtspiTestClient::call(QDBusMessage message)
{
    const QDBusMessage answer = co_await m_bus.asyncCall(message, int(m_callTimeout.count()));
    const QDBusReply<T> reply(answer);
    if (!reply.isValid()) {
        m_lastError = message.member() + QStringLiteral(" on ") + message.path() + QStringLiteral(": ")
            + reply.error().name() + QStringLiteral(" ") + reply.error().message();
        co_return std::nullopt;
    }
    co_return reply.value();
}

QCoro::Task<std::optional<QList<AccessibleRef>>> AtspiTestClient::children(AccessibleRef object)
{
    return call<QList<AccessibleRef>>(methodCall(object, accessibleInterface, QStringLiteral("GetChildren")));
}

QCoro::Task<std::optional<QList<uint>>> AtspiTestClient::state(AccessibleRef object)
{
    return call<QList<uint>>(methodCall(object, accessibleInterface, QStringLiteral("GetState")));
}

QCoro::Task<std::optional<uint>> AtspiTestClient::role(AccessibleRef object)
{
    return call<uint>(methodCall(object, accessibleInterface, QStringLiteral("GetRole")));
}

QCoro::Task<std::optional<QString>> AtspiTestClient::roleName(AccessibleRef object)
{
    return call<QString>(methodCall(object, accessibleInterface, QStringLiteral("GetRoleName")));
}

QCoro::Task<std::optional<QString>> AtspiTestClient::name(AccessibleRef object)
{
    const std::optional<QDBusVariant> value = co_await call<QDBusVariant>(
        propertyCall(object, accessibleInterface, QStringLiteral("Name")));
    if (!value)
        co_return std::nullopt;
    co_return value->variant().toString();
}

QCoro::Task<std::optional<double>> AtspiTestClient::currentValue(AccessibleRef object)
{
    const std::optional<QDBusVariant> value = co_await call<QDBusVariant>(
        propertyCall(object, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")));
    if (!value)
        co_return std::nullopt;
    co_return value->variant().toDouble();
}

QCoro::Task<bool> AtspiTestClient::setCurrentValue(AccessibleRef object, double value)
{
    QDBusMessage message = methodCall(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message << QStringLiteral("org.a11y.atspi.Value") << QStringLiteral("CurrentValue")
            << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = co_await m_bus.asyncCall(message, int(m_callTimeout.count()));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_lastError = reply.errorMessage();
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> AtspiTestClient::text(AccessibleRef object)
{
    QDBusMessage message = methodCall(object, textInterface, QStringLiteral("GetText"));
    message << 0 << -1;
    return call<QString>(message);
}

QCoro::Task<std::optional<int>> AtspiTestClient::caretOffset(AccessibleRef object)
{
    const std::optional<QDBusVariant> value = co_await call<QDBusVariant>(
        propertyCall(object, textInterface, QStringLiteral("CaretOffset")));
    if (!value)
        co_return std::nullopt;
    bool isInt = false;
    const int offset = value->variant().toInt(&isInt);
    if (!isInt)
        co_return std::nullopt;
    co_return offset;
}

QCoro::Task<std::optional<std::pair<int, int>>> AtspiTestClient::selection(AccessibleRef object)
{
    QDBusMessage message = methodCall(object, textInterface, QStringLiteral("GetSelection"));
    message << 0;
    const QDBusMessage answer = co_await m_bus.asyncCall(message, int(m_callTimeout.count()));
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2) {
        m_lastError = QStringLiteral("GetSelection on ") + message.path() + QStringLiteral(": ") + answer.errorName()
            + QStringLiteral(" ") + answer.errorMessage();
        co_return std::nullopt;
    }
    co_return std::pair{answer.arguments().at(0).toInt(), answer.arguments().at(1).toInt()};
}

QCoro::Task<std::optional<bool>> AtspiTestClient::insertText(AccessibleRef object, int offset, QString text)
{
    QDBusMessage message = methodCall(object, QStringLiteral("org.a11y.atspi.EditableText"),
                                      QStringLiteral("InsertText"));
    message << offset << text << int(text.toUtf8().size());
    return call<bool>(message);
}

QCoro::Task<std::optional<QRect>> AtspiTestClient::extents(AccessibleRef object)
{
    QDBusMessage message = methodCall(object, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
    message << uint(0);
    const QDBusMessage answer = co_await m_bus.asyncCall(message, int(m_callTimeout.count()));
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        m_lastError = QStringLiteral("GetExtents on ") + message.path() + QStringLiteral(": ") + answer.errorMessage();
        co_return std::nullopt;
    }
    const QDBusArgument box = answer.arguments().front().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    co_return QRect(x, y, width, height);
}

QCoro::Task<std::optional<QStringList>> AtspiTestClient::actionNames(AccessibleRef object)
{
    const std::optional<QDBusVariant> count = co_await call<QDBusVariant>(
        propertyCall(object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("NActions")));
    if (!count)
        co_return std::nullopt;
    QStringList names;
    for (int index = 0; index < count->variant().toInt(); ++index) {
        QDBusMessage message = methodCall(object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetName"));
        message << index;
        const std::optional<QString> name = co_await call<QString>(message);
        if (!name)
            co_return std::nullopt;
        names.append(*name);
    }
    co_return names;
}

QCoro::Task<std::optional<bool>> AtspiTestClient::doAction(AccessibleRef object, int index)
{
    QDBusMessage message = methodCall(object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"));
    message << index;
    return call<bool>(message);
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::waitForApplication(qint64 pid,
                                                                              std::chrono::milliseconds timeout)
{
    const AccessibleRef registryRoot{QStringLiteral("org.a11y.atspi.Registry"),
                                     QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    const QDeadlineTimer deadline(timeout);
    while (true) {
        if (const auto applications = co_await children(registryRoot)) {
            for (const AccessibleRef& application : *applications) {
                QDBusMessage request = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
                request << application.service;
                const std::optional<uint> owner = co_await call<uint>(request);
                if (owner && *owner == pid)
                    co_return application;
            }
        }
        if (deadline.hasExpired())
            co_return std::nullopt;
        co_await QCoro::sleepFor(pollInterval);
    }
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::waitForFocused(AccessibleRef root,
                                                                          std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (true) {
        if (auto focused = co_await findFocused(root, 0))
            co_return focused;
        if (deadline.hasExpired())
            co_return std::nullopt;
        co_await QCoro::sleepFor(pollInterval);
    }
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::waitForNamed(AccessibleRef root, uint role, QString name,
                                                                        std::chrono::milliseconds timeout)
{
    return pollNamed(root, role, name, timeout, false);
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::waitForNamedPrefix(AccessibleRef root, uint role,
                                                                              QString prefix,
                                                                              std::chrono::milliseconds timeout)
{
    return pollNamed(root, role, prefix, timeout, true);
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::pollNamed(AccessibleRef root, uint role, QString name,
                                                                     std::chrono::milliseconds timeout, bool prefix)
{
    QDeadlineTimer deadline(timeout);
    for (;;) {
        if (auto found = co_await findNamed(root, role, name, 0, prefix))
            co_return found;
        if (deadline.hasExpired())
            co_return std::nullopt;
        co_await QCoro::sleepFor(pollInterval);
    }
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::findNamed(AccessibleRef object, uint role, QString name,
                                                                     int depth, bool prefix)
{
    const std::optional<uint> objectRole = co_await this->role(object);
    if (objectRole && *objectRole == role) {
        const std::optional<QString> objectName = co_await this->name(object);
        const std::optional<QList<uint>> states = co_await state(object);
        if (objectName && (prefix ? objectName->startsWith(name) : *objectName == name) && states && !states->isEmpty()
            && (states->first() & (1u << showingStateBit)))
            co_return object;
    }
    if (depth >= maxTreeDepth)
        co_return std::nullopt;
    const std::optional<QList<AccessibleRef>> below = co_await children(object);
    if (!below)
        co_return std::nullopt;
    for (const AccessibleRef& child : *below) {
        if (auto found = co_await findNamed(child, role, name, depth + 1, prefix))
            co_return found;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AccessibleRef>> AtspiTestClient::findFocused(AccessibleRef object, int depth)
{
    const std::optional<QList<uint>> states = co_await state(object);
    if (states && !states->isEmpty() && (states->first() & (1u << focusedStateBit)))
        co_return object;
    if (depth >= maxTreeDepth)
        co_return std::nullopt;
    const std::optional<QList<AccessibleRef>> below = co_await children(object);
    if (!below)
        co_return std::nullopt;
    for (const AccessibleRef& child : *below) {
        if (auto focused = co_await findFocused(child, depth + 1))
            co_return focused;
    }
    co_return std::nullopt;
}

} // namespace Platform::Accessibility::testing
