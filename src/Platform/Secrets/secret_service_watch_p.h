#pragma once

// The Secret Service on the session bus, as the libsecret store follows it: its collections
// changing (the keyring locked or unlocked) and the service coming onto the bus, and the unlock
// request whose prompt the desktop shows. Internal to the module.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace Platform {

class SecretServiceWatch final : public QObject
{
    Q_OBJECT

public:
    // `changed` when a collection changed or a keyring came onto the bus; `ownerChanged` whenever
    // the keyring's name changes owner (a session with the last one is worth nothing).
    // `promptBound`: how long a prompt that never says it completed holds back the next request.
    SecretServiceWatch(std::function<void()> changed, std::function<void()> ownerChanged,
                       QDBusConnection bus = QDBusConnection::sessionBus(),
                       std::chrono::milliseconds promptBound = std::chrono::seconds(60));

    // ReadAlias("default"), Unlock([it]) and, when the service wants one, its Prompt: answered
    // by the service's signals, not here. One request at a time, its prompt included: a request
    // while the desktop's prompt is open is folded into it.
    void requestUnlock();

public Q_SLOTS:
    // The service's signals; QtDBus calls public slots only.
    void collectionChanged(const QDBusObjectPath& collection);
    void promptCompleted(bool dismissed, const QDBusVariant& result);

private:
    void unlock(const QDBusObjectPath& collection);
    void prompt(const QDBusObjectPath& prompt);
    void unlockEnded();

    std::function<void()> m_changed;
    std::function<void()> m_ownerChanged;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_service;
    QTimer m_promptBound;
    QString m_promptPath;
    bool m_unlocking = false;
};

} // namespace Platform
