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

SecretServiceWatch::SecretServiceWatch(std::function<void()> changed, std::function<void()> ownerChanged)
    : m_changed(std::move(changed))
    , m_ownerChanged(std::move(ownerChanged))
    , m_bus(QDBusConnection::sessionBus())
    , m_service(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    connect(&m_service, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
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

void SecretServiceWatch::requestUnlock()
{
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
            m_unlocking = false;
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
        m_unlocking = false;
        // Unlocked at once (no prompt wanted) sends CollectionChanged as well.
        if (!reply.isError() && !isNoObject(reply.argumentAt<1>()))
            prompt(reply.argumentAt<1>());
    });
}

void SecretServiceWatch::prompt(const QDBusObjectPath& prompt)
{
    // The desktop's own dialog; its answer comes as CollectionChanged (unlocked) or nothing
    // (dismissed). No window of ours to be transient for: the window id is empty.
    QDBusMessage show = QDBusMessage::createMethodCall(kService, prompt.path(), kPromptInterface,
                                                       QStringLiteral("Prompt"));
    show << QString();
    m_bus.asyncCall(show, kCallTimeoutMs);
}

} // namespace Platform
