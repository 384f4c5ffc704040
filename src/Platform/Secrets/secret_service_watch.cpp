#include "Platform/Secrets/secret_service_watch_p.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
constexpr int kCallTimeoutMs = 5000;

bool isNoObject(const QDBusObjectPath& path)
{
    return path.path().isEmpty() || path.path() == QLatin1String("/");
}

} // namespace

SecretServiceWatch::SecretServiceWatch(std::function<void()> changed, std::function<void()> ownerChanged,
                                       QDBusConnection bus, std::chrono::milliseconds promptBound)
    : m_changed(std::move(changed))
    , m_ownerChanged(std::move(ownerChanged))
    , m_bus(std::move(bus))
    , m_service(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    m_promptBound.setSingleShot(true);
    m_promptBound.setInterval(promptBound);
    connect(&m_promptBound, &QTimer::timeout, this, &SecretServiceWatch::unlockEnded);
    connect(&m_service, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
        // A prompt of a keyring that went is gone with it.
        unlockEnded();
        m_ownerChanged();
        // A keyring started after us (the bus starts one on demand) may hold what could not be read.
        if (!newOwner.isEmpty())
            m_changed();
    });
    // gnome-keyring also sends the collection's PropertiesChanged; this one signal covers locking
    // and unlocking of every collection on one fixed path.
    // The slot's argument type is looked up by its name, known only once registered: the first
    // connect of a process otherwise fails.
    qRegisterMetaType<QDBusObjectPath>();
    if (m_bus.isConnected())
        m_bus.connect(kService, kServicePath, kServiceInterface, QStringLiteral("CollectionChanged"), this,
                      SLOT(collectionChanged(QDBusObjectPath)));
}

void SecretServiceWatch::collectionChanged(const QDBusObjectPath&)
{
    m_changed();
}

void SecretServiceWatch::promptCompleted(bool, const QDBusVariant&)
{
    // Unlocked or dismissed alike: the unlock says itself through CollectionChanged.
    unlockEnded();
}

void SecretServiceWatch::requestUnlock()
{
    // A second prompt while one is open is more than the person asked for, and gnome-keyring
    // aborts on prompts that overlap.
    if (m_unlocking || !m_bus.isConnected())
        return;
    m_unlocking = true;
    QDBusMessage alias = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(alias, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError() || isNoObject(reply.value())) {
            unlockEnded();
            return;
        }
        unlock(reply.value());
    });
}

void SecretServiceWatch::unlock(const QDBusObjectPath& collection)
{
    QDBusMessage unlock = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                         QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{collection});
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(unlock, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QDBusObjectPath> reply = *finished;
        // Unlocked at once (no prompt wanted) sends CollectionChanged as well.
        if (!reply.isError() && !isNoObject(reply.argumentAt<1>()))
            prompt(reply.argumentAt<1>());
        else
            unlockEnded();
    });
}

void SecretServiceWatch::prompt(const QDBusObjectPath& prompt)
{
    // The desktop's own dialog; its answer comes as CollectionChanged (unlocked) or nothing
    // (dismissed). No window of ours to be transient for: the window id is empty.
    m_promptPath = prompt.path();
    // Listened for before the prompt shows: a prompt answered at once completes within the call.
    m_bus.connect(kService, m_promptPath, kPromptInterface, QStringLiteral("Completed"), this,
                  SLOT(promptCompleted(bool, QDBusVariant)));
    m_promptBound.start();
    QDBusMessage show = QDBusMessage::createMethodCall(kService, m_promptPath, kPromptInterface,
                                                       QStringLiteral("Prompt"));
    show << QString();
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(show, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, path = m_promptPath](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError() && path == m_promptPath)
            unlockEnded();
    });
}

void SecretServiceWatch::unlockEnded()
{
    if (!m_promptPath.isEmpty()) {
        m_bus.disconnect(kService, m_promptPath, kPromptInterface, QStringLiteral("Completed"), this,
                         SLOT(promptCompleted(bool, QDBusVariant)));
        m_promptPath.clear();
    }
    m_promptBound.stop();
    m_unlocking = false;
}

} // namespace Platform
