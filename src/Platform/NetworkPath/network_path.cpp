#include "Platform/NetworkPath/network_path.h"

#include "Platform/NetworkPath/network_manager_p.h"

#include "Foundation/thread_pool.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <set>

namespace NetworkPath {

bool anyUsableInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp)
            || !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        if (!interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

namespace {

class MonitorThread;

// A monitor kept in a process-wide object outlives the application object; its thread, perhaps
// still loading the information service's plug-ins, must end while Qt is still there.
std::mutex liveMonitorsMutex;
std::set<MonitorThread*> liveMonitors;
bool stopRoutineAdded = false;
void stopLiveMonitors();

// The thread a system monitor watches from, and its netlink socket. Subclasses stop the thread
// in their own destructor, before their members go.
class MonitorThread
{
public:
    virtual ~MonitorThread()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    void stopThread()
    {
        if (m_host) {
            stopOnHost();
            return;
        }
        if (!m_thread)
            return;
        m_thread->quit();
        m_thread->wait();
        // The thread has ended, so its objects can go from here.
        delete m_context;
        m_context = nullptr;
        m_thread.reset();
    }

protected:
    explicit MonitorThread(QThread* host = nullptr) : m_host(host) {}

    void startThread()
    {
        m_context = new QObject;
        if (!m_host) {
            m_thread = std::make_unique<QThread>();
            m_thread->setObjectName(QStringLiteral("network path"));
            m_thread->start(QThread::LowPriority);
            // A thread that could not start (out of processes) is neither running nor finished and
            // would never run the watch: the main thread runs it instead.
            if (!m_thread->isRunning() && !m_thread->isFinished() && QCoreApplication::instance()) {
                fdn::logThreadNotStarted(m_thread->objectName(), QStringLiteral("the main thread watches the network"));
                m_thread.reset();
                m_host = QCoreApplication::instance()->thread();
                m_threadless = true;
            }
        }
        m_context->moveToThread(m_thread ? m_thread.get() : m_host);
        {
            const std::lock_guard lock(liveMonitorsMutex);
            liveMonitors.insert(this);
            if (!stopRoutineAdded && QCoreApplication::instance()) {
                qAddPostRoutine(stopLiveMonitors);
                stopRoutineAdded = true;
            }
        }
        QMetaObject::invokeMethod(
            m_context, [this] { begin(); }, Qt::QueuedConnection);
    }

    void stopAndForget()
    {
        {
            const std::lock_guard lock(liveMonitorsMutex);
            liveMonitors.erase(this);
        }
        stopThread();
    }

    // Runs on the monitor's thread.
    virtual void begin() = 0;

    // Calls `woken` on the monitor's thread after each batch of the kernel's link, address and
    // route notices. False when the socket cannot be had.
    bool watchNetlink(std::function<void()> woken)
    {
        m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_socket < 0)
            return false;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE
            | RTMGRP_IPV6_ROUTE;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        auto* notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, m_context);
        QObject::connect(notifier, &QSocketNotifier::activated, m_context, [this, woken = std::move(woken)] {
            char buffer[8192];
            while (::recv(m_socket, buffer, sizeof(buffer), 0) > 0) {
            }
            woken();
        });
        return true;
    }

    std::unique_ptr<QThread> m_thread;
    // The given thread, or the main thread when the monitor's own could not start.
    QThread* m_host;
    // The monitor's own thread could not start: no thread is to be asked for now.
    bool m_threadless = false;
    QObject* m_context = nullptr;
    int m_socket = -1;

private:
    // The watch's objects go on the host's thread, between two of its events, so none of their
    // callbacks runs once this returns; the host goes on.
    void stopOnHost()
    {
        QObject* context = std::exchange(m_context, nullptr);
        if (!context)
            return;
        if (QThread::currentThread() == m_host || !m_host->isRunning()) {
            delete context;
            return;
        }
        auto* runner = new QObject;
        runner->moveToThread(m_host);
        QMetaObject::invokeMethod(
            runner,
            [context, runner] {
            delete context;
            runner->deleteLater();
            },
            Qt::BlockingQueuedConnection);
    }
};

class SystemPathMonitor : public PathMonitor, private MonitorThread
{
public:
    ~SystemPathMonitor() override { stopAndForget(); }

    void start(Handler handler) override
    {
        m_handler = std::move(handler);
        startThread();
    }

private:
    void report(bool satisfied)
    {
        if (m_last == satisfied)
            return;
        m_last = satisfied;
        m_handler(satisfied);
    }

    void begin() override
    {
        // The information service answers on this thread's loop when it is made here; when another
        // part of the process made it first, its signals are queued here. Its backends start
        // threads of their own (GLib ends the process when one cannot): without a thread the
        // kernel's notices alone are read.
        const bool loaded = !m_threadless
            && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        if (loaded && QNetworkInformation::instance()) {
            auto* information = QNetworkInformation::instance();
            QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_context,
                             [this](QNetworkInformation::Reachability reachability) {
                report(reachability == QNetworkInformation::Reachability::Online);
            });
            report(information->reachability() == QNetworkInformation::Reachability::Online);
            return;
        }
        watchNetlink([this] { report(anyUsableInterface()); });
        report(anyUsableInterface());
    }

    Handler m_handler;
    std::optional<bool> m_last;
};

// Hands NetworkManager's signals, whatever their arguments, to a function.
class SignalRelay : public QObject
{
    Q_OBJECT

public:
    explicit SignalRelay(std::function<void()> relay) : m_relay(std::move(relay)) {}

public Q_SLOTS:
    void relay(const QDBusMessage&) { m_relay(); }

private:
    std::function<void()> m_relay;
};

class SystemDetailedPathMonitor : public DetailedPathMonitor, private MonitorThread
{
public:
    explicit SystemDetailedPathMonitor(QThread* host) : MonitorThread(host) {}
    ~SystemDetailedPathMonitor() override
    {
        stopAndForget();
        if (m_bus) {
            m_bus.reset();
            QDBusConnection::disconnectFromBus(m_busName);
        }
    }

    void start(Handler handler) override
    {
        m_handler = std::move(handler);
        startThread();
    }

private:
    void begin() override
    {
        m_busName = QStringLiteral("vorela.network-path.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_bus = std::make_unique<QDBusConnection>(detail::connectSystemBus(m_busName));
        auto* relay = new SignalRelay([this] { schedule(); });
        relay->setParent(m_context);
        // A burst of signals and notices is read once, shortly after its first.
        m_coalesce = new QTimer(m_context);
        m_coalesce->setSingleShot(true);
        m_coalesce->setInterval(50);
        QObject::connect(m_coalesce, &QTimer::timeout, m_context, [this] { refresh(); });
        if (m_bus->isConnected()) {
            const QString any;
            for (const char* name : {"PropertiesChanged", "StateChanged", "DeviceAdded", "DeviceRemoved"}) {
                m_bus->connect(detail::networkManagerService, any, any, QLatin1String(name), relay,
                               SLOT(relay(QDBusMessage)));
            }
            auto* watcher = new QDBusServiceWatcher(detail::networkManagerService, *m_bus,
                                                    QDBusServiceWatcher::WatchForOwnerChange, m_context);
            QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, m_context, [this] { schedule(); });
        }
        watchNetlink([this] { schedule(); });
        refresh();
    }

    void schedule()
    {
        if (!m_coalesce->isActive())
            m_coalesce->start();
    }

    void refresh()
    {
        std::optional<Path> path;
        if (m_bus && m_bus->isConnected())
            path = detail::readNetworkManagerPath(*m_bus, std::chrono::seconds(2));
        if (!path)
            path = readKernelPath();
        if (m_last == path)
            return;
        m_last = path;
        m_handler(*path);
    }

    Handler m_handler;
    QString m_busName;
    std::unique_ptr<QDBusConnection> m_bus;
    QTimer* m_coalesce = nullptr;
    std::optional<Path> m_last;
};

void stopLiveMonitors()
{
    std::set<MonitorThread*> monitors;
    {
        const std::lock_guard lock(liveMonitorsMutex);
        monitors.swap(liveMonitors);
        stopRoutineAdded = false;
    }
    for (MonitorThread* monitor : monitors)
        monitor->stopThread();
}

} // namespace

std::unique_ptr<PathMonitor> makeSystemPathMonitor()
{
    return std::make_unique<SystemPathMonitor>();
}

std::unique_ptr<DetailedPathMonitor> makeSystemDetailedPathMonitor(QThread* host)
{
    return std::make_unique<SystemDetailedPathMonitor>(host);
}

} // namespace NetworkPath

#include "network_path.moc"
