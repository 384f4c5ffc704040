// The accessibility bus connection on the bus thread: made on first use and again after the bus
// went away (at most once a second), with the per-connection caches.

#include "Platform/Accessibility/atspi_connection_p.h"

#include <QCoreApplication>
#include <qcoro/qcorodbuspendingcall.h>

#include <atomic>

namespace Platform::Accessibility {
namespace {

using namespace std::chrono_literals;
using namespace Atspi;

constexpr auto reconnectInterval = 1s;
constexpr qsizetype maxCachedToolkits = 512;
constexpr qsizetype maxCachedOwners = 512;

} // namespace

AtspiConnection::AtspiConnection(fdn::Executor& busThread)
    : m_busThread(busThread)
    , m_ownProcess(QCoreApplication::applicationPid())
{
    static std::atomic<int> serial = 0;
    m_connectionName = QString::fromLatin1("vorela-accessibility-%1").arg(++serial);
}

QCoro::Task<bool> AtspiConnection::ensureConnected(Timeout timeout)
{
    Q_ASSERT(m_busThread.isCurrent());
    if (m_bus && m_bus->isConnected())
        co_return true;
    if (m_lastConnectAttempt.isValid() && m_lastConnectAttempt.elapsed() < reconnectInterval.count() * 1000)
        co_return false;
    m_lastConnectAttempt.start();
    close();
    m_offsetUnits.clear();
    m_ownBusNames.clear();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        co_return false;
    const QDBusMessage request = QDBusMessage::createMethodCall(
        QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus"), QString::fromLatin1("org.a11y.Bus"),
        QString::fromLatin1("GetAddress"));
    const QDBusMessage answer = co_await session.asyncCall(request, milliseconds(timeout));
    const Reply<QString> address = asString(answer);
    if (!address.ok() || address.value.isEmpty())
        co_return false;
    // Blocks while the connection is made: this runs on the bus thread only.
    QDBusConnection bus = QDBusConnection::connectToBus(address.value, m_connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        co_return false;
    }
    m_bus.emplace(bus);
    ++m_generation;
    m_lastConnectAttempt.invalidate();
    co_return true;
}

void AtspiConnection::close()
{
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

QDBusPendingCall AtspiConnection::send(const QDBusMessage& message, Timeout timeout)
{
    if (!m_bus || !m_bus->isConnected())
        return QDBusPendingCall::fromError(
            QDBusError(QDBusError::Disconnected, QString::fromLatin1("no accessibility bus")));
    return m_bus->asyncCall(message, milliseconds(timeout));
}

QCoro::Task<OffsetUnit> AtspiConnection::offsetUnit(QString busName, Timeout timeout)
{
    if (const auto it = m_offsetUnits.constFind(busName); it != m_offsetUnits.constEnd())
        co_return *it;
    const ElementHandle application{busName, rootPath};
    const QDBusMessage answer = co_await send(
        propertyGet(application, applicationInterface, QString::fromLatin1("ToolkitName")), timeout);
    const Reply<QString> toolkit = asStringProperty(answer);
    // Unknown toolkits count as AT-SPI2 itself does: in code points.
    const OffsetUnit unit = toolkit.ok() ? Atspi::offsetUnitForToolkit(toolkit.value) : OffsetUnit::codePoint;
    if (toolkit.ok()) {
        if (m_offsetUnits.size() >= maxCachedToolkits)
            m_offsetUnits.clear();
        m_offsetUnits.insert(busName, unit);
    }
    co_return unit;
}

QCoro::Task<QList<ElementHandle>> AtspiConnection::otherApplications(QList<ElementHandle> applications, Timeout timeout)
{
    const ElementHandle daemon{dbusService, dbusPath};
    QList<qsizetype> asked;
    QList<QDBusPendingCall> owners;
    for (qsizetype i = 0; i < applications.size(); ++i) {
        if (m_ownBusNames.contains(applications[i].busName))
            continue;
        asked.append(i);
        owners.append(send(methodCall(daemon, dbusService, QString::fromLatin1("GetConnectionUnixProcessID"),
                                      args(applications[i].busName)),
                           timeout));
    }
    if (m_ownBusNames.size() + owners.size() > maxCachedOwners)
        m_ownBusNames.clear();
    for (qsizetype i = 0; i < owners.size(); ++i) {
        const QDBusMessage owner = co_await owners[i];
        const Reply<qint64> pid = asNumber(owner, QLatin1String("u"));
        // An owner the daemon cannot name is asked again next time.
        if (pid.ok())
            m_ownBusNames.insert(applications[asked[i]].busName, pid.value == m_ownProcess);
    }
    QList<ElementHandle> others;
    for (const ElementHandle& application : applications) {
        if (!m_ownBusNames.value(application.busName, false))
            others.append(application);
    }
    co_return others;
}

} // namespace Platform::Accessibility
