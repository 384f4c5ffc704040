#include "Platform/Workspace/linux_workspace_applications.h"

#include "Foundation/actor.h"
#include "Platform/Workspace/workspace_system_reader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QSet>

namespace Platform {

namespace {

constexpr int busTimeoutMs = 1000;
// Identity requests in flight at once; further new connections wait for none and are skipped.
constexpr qsizetype pendingLimit = 256;

QString busConnectionName()
{
    return QStringLiteral("com.vorela.workspace.applications.accessibility");
}

QDBusMessage busDaemonCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

void BusNameProcesses::remember(const QString& name, qint32 pid)
{
    if (!m_processes.contains(name) && m_processes.size() >= m_limit)
        return;
    m_processes.insert(name, pid);
}

std::optional<qint32> BusNameProcesses::forget(const QString& name)
{
    const auto it = m_processes.constFind(name);
    if (it == m_processes.cend())
        return std::nullopt;
    const qint32 pid = *it;
    m_processes.erase(it);
    for (const qint32 other : std::as_const(m_processes)) {
        if (other == pid)
            return std::nullopt;
    }
    return pid;
}

// Main thread: the watcher posts through it, and the owner clears it when it goes.
struct LinuxWorkspaceApplications::Relay
{
    LinuxWorkspaceApplications* owner = nullptr;
};

class LinuxWorkspaceApplications::Watcher final : public QObject
{
    Q_OBJECT

public:
    Watcher(std::shared_ptr<WorkspaceSystemReader> reader, std::shared_ptr<Relay> relay)
        : m_reader(std::move(reader))
        , m_relay(std::move(relay))
    {
    }

    ~Watcher() override
    {
        if (m_bus) {
            m_bus.reset();
            QDBusConnection::disconnectFromBus(busConnectionName());
        }
    }

    void start(bool watchAccessibilityBus)
    {
        // The window in front when watching starts is the first activation: without it an
        // application the person was already in stayed unknown until they switched away and back.
        if (m_reader->watchActiveWindow([this] { activeWindowChanged(); }) && m_reader->activeWindow())
            activeWindowChanged();
        if (watchAccessibilityBus)
            connectAccessibilityBus();
    }

    void identified(const QString& name, qint32 pid)
    {
        if (pid > 0)
            m_names.remember(name, pid);
    }

    void vanished(const QString& name)
    {
        m_pending.remove(name);
        if (const auto pid = m_names.forget(name))
            relay(WorkspaceApplicationNotification::didTerminateApplication, RunningApplication{*pid, std::nullopt});
    }

public Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        // Applications are their unique connection names; well-known names come and go with them.
        if (!name.startsWith(QLatin1Char(':')))
            return;
        if (newOwner.isEmpty())
            vanished(name);
        else if (oldOwner.isEmpty())
            identify(name);
    }

private:
    void activeWindowChanged()
    {
        const auto window = m_reader->activeWindow();
        std::optional<RunningApplication> application;
        if (window && window->processId) {
            const qint32 pid = *window->processId;
            const QByteArray groups = window->gtkApplicationId.isEmpty() ? m_reader->processControlGroups(pid)
                                                                         : QByteArray();
            application = RunningApplication{pid, applicationIdOf(*window, groups)};
        }
        // Another window of the same application, or the same window set again, is no new activation.
        const std::optional<qint32> pid = application ? std::optional<qint32>(application->processIdentifier)
                                                      : std::nullopt;
        if (m_hasActive && pid == m_activePid)
            return;
        m_hasActive = true;
        m_activePid = pid;
        relay(WorkspaceApplicationNotification::didActivateApplication, application);
    }

    void relay(WorkspaceApplicationNotification notification, std::optional<RunningApplication> application)
    {
        fdn::mainExecutor().post([relay = m_relay, notification, application = std::move(application)] {
            if (relay->owner)
                relay->owner->post(notification, application);
        });
    }

    void connectAccessibilityBus()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return;
        const QDBusMessage answer = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, busTimeoutMs);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1
            || answer.arguments().constFirst().userType() != QMetaType::QString)
            return;
        QDBusConnection bus = QDBusConnection::connectToBus(answer.arguments().constFirst().toString(),
                                                            busConnectionName());
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(busConnectionName());
            return;
        }
        m_bus.emplace(bus);
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                    SLOT(nameOwnerChanged(QString, QString, QString)));
        // Applications already on the bus when we start.
        auto* names = new QDBusPendingCallWatcher(
            bus.asyncCall(busDaemonCall(QStringLiteral("ListNames")), busTimeoutMs), this);
        connect(names, &QDBusPendingCallWatcher::finished, this, [this, names] {
            names->deleteLater();
            const QDBusPendingReply<QStringList> reply = *names;
            if (!reply.isValid())
                return;
            for (const QString& name : reply.value()) {
                if (name.startsWith(QLatin1Char(':')))
                    identify(name);
            }
        });
    }

    void identify(const QString& name)
    {
        if (!m_bus || name == m_bus->baseService() || m_names.contains(name) || m_pending.contains(name)
            || m_pending.size() >= pendingLimit)
            return;
        m_pending.insert(name);
        QDBusMessage request = busDaemonCall(QStringLiteral("GetConnectionUnixProcessID"));
        request << name;
        auto* call = new QDBusPendingCallWatcher(m_bus->asyncCall(request, busTimeoutMs), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, name] {
            call->deleteLater();
            const QDBusPendingReply<uint> reply = *call;
            // A name that went meanwhile has no process to remember.
            if (!m_pending.remove(name) || !reply.isValid() || reply.value() > 0x7fffffffU)
                return;
            identified(name, qint32(reply.value()));
        });
    }

    std::shared_ptr<WorkspaceSystemReader> m_reader;
    std::shared_ptr<Relay> m_relay;
    std::optional<QDBusConnection> m_bus;
    BusNameProcesses m_names;
    QSet<QString> m_pending;
    bool m_hasActive = false;
    std::optional<qint32> m_activePid;
};

LinuxWorkspaceApplications::LinuxWorkspaceApplications(std::shared_ptr<WorkspaceSystemReader> reader,
                                                       bool watchAccessibilityBus)
    : m_relay(std::make_shared<Relay>(Relay{this}))
    , m_thread(std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.workspace.applications")))
{
    fdn::MainActor::assertIsolated();
    onWatcherThread([this, reader = std::move(reader), watchAccessibilityBus]() mutable {
        m_watcher = new Watcher(std::move(reader), m_relay);
        m_watcher->start(watchAccessibilityBus);
    });
}

LinuxWorkspaceApplications::~LinuxWorkspaceApplications()
{
    m_relay->owner = nullptr;
    onWatcherThread([this] {
        delete m_watcher;
        m_watcher = nullptr;
    });
    m_thread->stop();
}

void LinuxWorkspaceApplications::stopWatching()
{
    m_relay->owner = nullptr;
    m_thread->stop();
}

void LinuxWorkspaceApplications::accessibilityBusNameIdentified(const QString& name, qint32 pid)
{
    onWatcherThread([this, name, pid] { m_watcher->identified(name, pid); });
}

void LinuxWorkspaceApplications::accessibilityBusNameVanished(const QString& name)
{
    onWatcherThread([this, name] { m_watcher->vanished(name); });
}

void LinuxWorkspaceApplications::onWatcherThread(fdn::Job job)
{
    m_thread->executor().post(std::move(job));
}

std::shared_ptr<WorkspaceApplicationNotifications> systemWorkspaceApplicationNotifications()
{
    fdn::MainActor::assertIsolated();
    // Never destroyed, as the other workspace notices: its thread and connections live as long as
    // the process.
    static const auto* const applications = new std::shared_ptr<LinuxWorkspaceApplications>(
        std::make_shared<LinuxWorkspaceApplications>(makeSessionWorkspaceSystemReader(), true));
    static const bool stopsWithTheApplication = [] {
        // A watcher still connecting when the application object goes would post into it.
        qAddPostRoutine([] { (*applications)->stopWatching(); });
        return true;
    }();
    (void)stopsWithTheApplication;
    return *applications;
}

} // namespace Platform

#include "linux_workspace_applications.moc"
