#pragma once

// The Secret Service on the session bus, as the libsecret store follows it: its collections
// changing (the keyring locked or unlocked) and the service coming onto the bus, and the unlock
// request whose prompt the desktop shows. Internal to the module.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>

#include <functional>

namespace Platform {

class SecretServiceWatch final : public QObject
{
    Q_OBJECT

public:
    // `changed` when a collection changed or a keyring came onto the bus; `ownerChanged` whenever
    // the keyring's name changes owner (a session with the last one is worth nothing).
    SecretServiceWatch(std::function<void()> changed, std::function<void()> ownerChanged);

    // ReadAlias("default"), Unlock([it]) and, when the service wants one, its Prompt: answered
    // by the service's signals, not here. One request at a time.
    void requestUnlock();

public Q_SLOTS:
    // The service's signal; QtDBus calls public slots only.
    void collectionChanged(const QDBusObjectPath& collection);

private:
    void unlock(const QDBusObjectPath& collection);
    void prompt(const QDBusObjectPath& prompt);

    std::function<void()> m_changed;
    std::function<void()> m_ownerChanged;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_service;
    bool m_unlocking = false;
};

} // namespace Platform
