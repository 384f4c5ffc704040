// A GlobalShortcuts portal of our own for tests: sessions, their shortcuts, the desktop's trigger
// descriptions and the signals, on a connection of its own as the desktop's would be. Kept apart
// from the keyboard headers because moc cannot read <compare>.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace testing_portal {

inline constexpr char desktopService[] = "org.freedesktop.portal.Desktop";
inline constexpr char desktopPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char shortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";

} // namespace testing_portal

// A shortcut as the portal's a(sa{sv}) carries it.
struct FakeShortcut
{
    QString id;
    QVariantMap properties;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

Q_DECLARE_METATYPE(FakeShortcut)
Q_DECLARE_METATYPE(QList<FakeShortcut>)

namespace testing_portal {

inline QList<FakeShortcut> shortcutsOf(const QVariant& value)
{
    QList<FakeShortcut> shortcuts;
    value.value<QDBusArgument>() >> shortcuts;
    return shortcuts;
}

// A session of the portal, closed by its owner.
class FakeSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    std::atomic<bool> closed = false;
    std::function<void()> onClose = [] {};
public Q_SLOTS:
    void Close()
    {
        closed = true;
        onClose();
    }
};

// Runs on a thread of its own (moveToThread), as the desktop's portal answers while the caller
// blocks; its records are read from any thread.
class FakeGlobalShortcutsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeGlobalShortcutsPortal(QDBusConnection bus) : m_bus(bus) {}
    ~FakeGlobalShortcutsPortal() override { qDeleteAll(m_sessions); }
    uint version() const { return 1; }

    struct Created
    {
        QString handle;
        QList<FakeShortcut> shortcuts;
        FakeSession* session;
    };
    std::vector<Created> created() const
    {
        std::lock_guard lock(m_mutex);
        return m_created;
    }
    std::vector<QString> boundSessions() const
    {
        std::lock_guard lock(m_mutex);
        return m_bound;
    }
    // The trigger description ListShortcuts answers with for `id`.
    void setTrigger(const QString& id, const QString& description)
    {
        std::lock_guard lock(m_mutex);
        m_triggers[id] = description;
    }

    void signal(const char* name, const QString& session, const QString& id)
    {
        QDBusMessage message = QDBusMessage::createSignal(
            QString::fromLatin1(desktopPath), QString::fromLatin1(shortcutsInterface), QString::fromLatin1(name));
        message << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap{};
        m_bus.send(message);
    }

    void shortcutsChanged(const QString& session, const QList<FakeShortcut>& shortcuts)
    {
        QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(desktopPath),
                                                          QString::fromLatin1(shortcutsInterface),
                                                          QStringLiteral("ShortcutsChanged"));
        message << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
        m_bus.send(message);
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender() + QLatin1Char('/')
            + options.value(QStringLiteral("session_handle_token")).toString();
        auto* session = new FakeSession;
        // A closed session's path is free again, as the desktop's portal frees it.
        session->onClose = [bus = m_bus, handle]() mutable { bus.unregisterObject(handle); };
        if (!m_bus.registerObject(handle, session, QDBusConnection::ExportAllSlots)) {
            delete session;
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("a session of this token is open"));
            return {};
        }
        std::lock_guard lock(m_mutex);
        m_sessions.push_back(session);
        m_created.push_back({handle, shortcutsOf(options.value(QStringLiteral("shortcuts"))), session});
        return respond(options, {{QStringLiteral("session_handle"), handle}});
    }

    QDBusObjectPath ListShortcuts(const QDBusObjectPath& session, const QVariantMap& options)
    {
        QList<FakeShortcut> listed;
        std::lock_guard lock(m_mutex);
        for (const Created& c : m_created) {
            if (c.handle != session.path())
                continue;
            for (const FakeShortcut& shortcut : c.shortcuts)
                listed.push_back({shortcut.id, {{QStringLiteral("trigger_description"), m_triggers[shortcut.id]}}});
        }
        return respond(options, {{QStringLiteral("shortcuts"), QVariant::fromValue(listed)}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<FakeShortcut>&, const QString&,
                                  const QVariantMap& options)
    {
        std::lock_guard lock(m_mutex);
        m_bound.push_back(session.path());
        // As KDE does: the settings open, the answer tells nothing yet.
        return respond(options, {});
    }

private:
    QString sender() const
    {
        QString name = message().service().mid(1);
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        return name;
    }

    QDBusObjectPath respond(const QVariantMap& options, const QVariantMap& results)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender() + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        QTimer::singleShot(0, this, [bus = m_bus, path, results]() mutable {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << uint(0) << results;
            bus.send(response);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
    mutable std::mutex m_mutex;
    std::vector<Created> m_created;
    std::vector<QString> m_bound;
    std::vector<FakeSession*> m_sessions;
    std::map<QString, QString> m_triggers;
};

} // namespace testing_portal
