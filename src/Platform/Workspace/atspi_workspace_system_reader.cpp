#include "Platform/Workspace/atspi_workspace_system_reader.h"

#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Workspace/atspi_active_frame.h"
#include "Platform/Workspace/x11_workspace_system_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

const QString windowInterface = QStringLiteral("org.a11y.atspi.Event.Window");
constexpr int callTimeoutMs = 2000;
// An application busy at its activation answers later; its name is asked again then.
constexpr int nameTimeoutMs = 500;
// How long an application whose frame was deactivated stays the active one: a panel of ours that
// the compositor activates as it maps announces itself only after the frame it took over from.
constexpr int deactivationGraceMs = 400;
// The start's look at every application: where the reader is made on the main thread, a hung one
// must not hold the launch long.
constexpr int scanTimeoutMs = 500;
// A caller that asks often while no application is known in front (the rail's hover) looks at
// every application at most this often.
constexpr int lookAgainMs = 1000;

// Receives the window events of every application on the accessibility bus.
class WindowEventReceiver : public QObject
{
    Q_OBJECT

public:
    std::function<void(const QString& sender, bool active)> onEvent;

public Q_SLOTS:
    void activated(const QDBusMessage& message) { onEvent(message.service(), true); }
    void deactivated(const QDBusMessage& message) { onEvent(message.service(), false); }
};

// Which of our windows is Qt's focus window, kept on the application's thread and read on the
// watcher's. Without a GUI application there is none.
enum class OwnFocus { none, panel, window };

std::atomic<OwnFocus>& ownFocus()
{
    static std::atomic<OwnFocus> focus{OwnFocus::none};
    return focus;
}

// The other application any reader of this process last saw in front: a reader made while a panel
// of ours holds the activation (GNOME gives it to each panel as it maps) starts from it.
struct LastOther
{
    std::mutex mutex;
    QString name;
};

LastOther& lastOtherOfProcess()
{
    static LastOther last;
    return last;
}

void noteLastOther(const QString& name)
{
    LastOther& last = lastOtherOfProcess();
    const std::lock_guard lock(last.mutex);
    last.name = name;
}

// Its frame went and no panel of ours took over: the user went to a window the bus does not see.
void forgetLastOther(const QString& name)
{
    LastOther& last = lastOtherOfProcess();
    const std::lock_guard lock(last.mutex);
    if (last.name == name)
        last.name.clear();
}

OwnFocus focusOf(QWindow* window)
{
    if (!window)
        return OwnFocus::none;
    return window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) ? OwnFocus::panel : OwnFocus::window;
}

void followOwnFocusWindow()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!application)
            return;
        QMetaObject::invokeMethod(application, [application] {
            // A window the user closed is only hidden: Qt keeps it as the focus window until
            // another of ours takes the focus, and the bus hears no deactivation of it.
            static QMetaObject::Connection hidden;
            const auto note = [application](QWindow* window) {
                QObject::disconnect(hidden);
                if (window)
                    hidden = QObject::connect(window, &QWindow::visibleChanged, application, [application](bool shown) {
                        ownFocus() = shown ? focusOf(application->focusWindow()) : OwnFocus::none;
                    });
                ownFocus() = focusOf(window);
            };
            note(application->focusWindow());
            QObject::connect(application, &QGuiApplication::focusWindowChanged, application, note);
        });
    });
}

} // namespace

struct AtspiWorkspaceSystemReader::Private
{
    std::optional<QDBusConnection> bus;
    // Made by watchActiveWindow, so that its events arrive on that thread.
    std::unique_ptr<WindowEventReceiver> receiver;
    // The unique bus name of the application whose frame is active; empty for none.
    QString active;
    // The last other application that was active, and our own process's name once seen.
    QString lastOther;
    QString own;
    // A panel of ours took the focus since the other application had it: the compositor may hand
    // it on to our main window as the panel goes, which is no choice of the user's either.
    bool panelTookFocus = false;
    // Runs from a deactivation of the active frame to its clearing.
    std::unique_ptr<QTimer> clearing;
    // Since the last look at every application's frames; invalid when an event came since.
    QElapsedTimer sinceLook;

    // The accessible application's name by bus name (GTK's program name, Qt's application name):
    // what tells the application apart where no window class is known. Asked once per application.
    QHash<QString, QString> names;

    QString applicationName(const QString& sender)
    {
        if (const auto known = names.constFind(sender); known != names.constEnd())
            return *known;
        QDBusMessage get = QDBusMessage::createMethodCall(sender, QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusReply<QDBusVariant> reply = bus->call(get, QDBus::Block, nameTimeoutMs);
        if (!reply.isValid())
            return {};
        // Unique bus names are never used again; only a long session collects many.
        if (names.size() >= 256)
            names.clear();
        return *names.insert(sender, reply.value().variant().toString().trimmed());
    }

    // An application whose window is activated before its bridge has heard of our listener (one
    // that starts under load) never announces it: while none is known in front, or the one in front
    // was deactivated and nothing announced itself after it, its frame is asked for. Whether
    // another application than `deactivated` was found in front.
    bool lookForActiveFrame(const QString& deactivated)
    {
        sinceLook.start();
        const std::optional<QString> found = applicationWithActiveFrame(*bus, QCoreApplication::applicationPid(),
                                                                        scanTimeoutMs);
        if (!found || *found == deactivated)
            return false;
        clearing->stop();
        active = lastOther = *found;
        noteLastOther(*found);
        panelTookFocus = false;
        return true;
    }

    bool isOwn(const QString& sender)
    {
        if (own.isEmpty()) {
            const QDBusReply<uint> pid = bus->interface()->servicePid(sender);
            if (!pid.isValid() || qint64(pid.value()) != QCoreApplication::applicationPid())
                return false;
            own = sender;
        }
        return sender == own;
    }

    ~Private()
    {
        if (!bus)
            return;
        bus->disconnect(QString(), QString(), windowInterface, QStringLiteral("Activate"), receiver.get(),
                        SLOT(activated(QDBusMessage)));
        bus->disconnect(QString(), QString(), windowInterface, QStringLiteral("Deactivate"), receiver.get(),
                        SLOT(deactivated(QDBusMessage)));
        QDBusConnection::disconnectFromBus(bus->name());
    }
};

AtspiWorkspaceSystemReader::AtspiWorkspaceSystemReader() : d(std::make_unique<Private>()) {}

AtspiWorkspaceSystemReader::~AtspiWorkspaceSystemReader() = default;

bool AtspiWorkspaceSystemReader::watchActiveWindow(std::function<void()> changed)
{
    if (d->bus)
        return false;
    QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(getAddress, QDBus::Block, callTimeoutMs);
    if (!address.isValid() || address.value().isEmpty())
        return false;
    static int connections = 0;
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(),
                                                        QStringLiteral("vorela-workspace-atspi-%1").arg(++connections));
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(bus.name());
        return false;
    }
    d->bus = bus;
    d->receiver = std::make_unique<WindowEventReceiver>();
    followOwnFocusWindow();
    d->clearing = std::make_unique<QTimer>();
    d->clearing->setSingleShot(true);
    d->clearing->setInterval(deactivationGraceMs);
    QObject::connect(d->clearing.get(), &QTimer::timeout, [this, changed] {
        if (d->active.isEmpty())
            return;
        // Each application's events keep only their own order on the bus: where our main thread
        // was busy as the user switched (at our start), our window's activation and its end come
        // after those of the application that took over. The frame that is ACTIVE now decides.
        d->sinceLook.start();
        const std::optional<QString> inFront = applicationWithActiveFrame(*d->bus, QCoreApplication::applicationPid(),
                                                                          scanTimeoutMs);
        if (inFront == d->active)
            return;
        forgetLastOther(d->active);
        if (inFront) {
            d->active = d->lastOther = *inFront;
            noteLastOther(*inFront);
            d->panelTookFocus = false;
        } else {
            d->active.clear();
        }
        changed();
    });
    d->receiver->onEvent = [this, changed = std::move(changed)](const QString& sender, bool active) {
        d->sinceLook.invalidate();
        if (active)
            d->clearing->stop();
        // Where panels are ordinary windows the compositor gives them the focus as they show: the
        // application they took it from stays the active one, so that no panel redirects a write.
        if (active && d->isOwn(sender) && (ownFocus() != OwnFocus::window || d->panelTookFocus)) {
            d->panelTookFocus = !d->lastOther.isEmpty();
            if (d->active == d->lastOther)
                return;
            d->active = d->lastOther;
        } else if (active) {
            d->active = sender;
            if (sender != d->own) {
                d->lastOther = sender;
                noteLastOther(sender);
                d->panelTookFocus = false;
            }
        } else if (d->active == sender && ownFocus() == OwnFocus::panel) {
            return;
        } else if (d->active == sender) {
            d->clearing->start();
            return;
        } else {
            return;
        }
        changed();
    };
    bus.connect(QString(), QString(), windowInterface, QStringLiteral("Activate"), d->receiver.get(),
                SLOT(activated(QDBusMessage)));
    bus.connect(QString(), QString(), windowInterface, QStringLiteral("Deactivate"), d->receiver.get(),
                SLOT(deactivated(QDBusMessage)));
    // Applications send only the events some listener registered with the registry.
    for (const char* event : {"window:activate", "window:deactivate"}) {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << QString::fromLatin1(event);
        bus.asyncCall(registration);
    }
    // Events tell of later switches; the window in front at the start is asked for.
    if (const std::optional<QString> active = applicationWithActiveFrame(bus, QCoreApplication::applicationPid(),
                                                                         scanTimeoutMs);
        active && d->active.isEmpty()) {
        d->active = *active;
        d->lastOther = *active;
        noteLastOther(*active);
    } else if (d->active.isEmpty() && ownFocus() != OwnFocus::window) {
        // None other is active, and no window of ours the user chose (a panel's activation leaves
        // Qt without a focus window): the one the process last saw is still in front.
        LastOther& last = lastOtherOfProcess();
        const std::lock_guard lock(last.mutex);
        d->active = d->lastOther = last.name;
    }
    return true;
}

std::optional<ActiveWindowFacts> AtspiWorkspaceSystemReader::activeWindow()
{
    if (!d->bus)
        return std::nullopt;
    if ((d->active.isEmpty() || d->clearing->isActive())
        && (!d->sinceLook.isValid() || d->sinceLook.elapsed() >= lookAgainMs))
        d->lookForActiveFrame(d->clearing->isActive() ? d->active : QString());
    // Our window in front was closed since (no deactivation tells of it): the application the
    // user had in front before it is again, as the desktop hands it the keyboard back.
    if (!d->own.isEmpty() && d->active == d->own && ownFocus() != OwnFocus::window && !d->lastOther.isEmpty())
        d->active = d->lastOther;
    if (d->active.isEmpty())
        return std::nullopt;
    QDBusReply<uint> pid = d->bus->interface()->servicePid(d->active);
    // One that ended without a deactivation (killed, or gone with its last window) left the bus:
    // it is in front no more, and whichever frame is ACTIVE now is.
    if (!pid.isValid() && pid.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        forgetLastOther(d->active);
        if (d->lastOther == d->active)
            d->lastOther.clear();
        d->clearing->stop();
        d->active.clear();
        d->lookForActiveFrame(QString());
        if (d->active.isEmpty())
            return std::nullopt;
        pid = d->bus->interface()->servicePid(d->active);
    }
    ActiveWindowFacts facts;
    if (pid.isValid() && pid.value() > 0)
        facts.processId = qint32(pid.value());
    facts.windowClass = d->applicationName(d->active);
    return facts;
}

QByteArray AtspiWorkspaceSystemReader::processControlGroups(qint32 pid)
{
    return X11WorkspaceSystemReader().processControlGroups(pid);
}

std::shared_ptr<WorkspaceSystemReader> makeSessionWorkspaceSystemReader()
{
    if (DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland)
        return std::make_shared<AtspiWorkspaceSystemReader>();
    return std::make_shared<X11WorkspaceSystemReader>();
}

} // namespace Platform

#include "atspi_workspace_system_reader.moc"
