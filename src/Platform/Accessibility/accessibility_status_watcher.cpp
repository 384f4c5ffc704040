#include "Platform/Accessibility/accessibility_status_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

namespace Platform::Accessibility {
namespace {

const QString changedName = QStringLiteral("changed");
const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
constexpr int readTimeoutMs = 1000;

std::optional<bool> asBool(QVariant value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != qMetaTypeId<bool>())
        return std::nullopt;
    return value.toBool();
}

} // namespace

// Lives on the watcher's thread: receives the two signals and reads its property when needed.
class DBusAccessibilityStatusWatcher::Receiver final : public QObject
{
    Q_OBJECT

public:
    Receiver(QString property, std::function<void(bool)> store)
        : m_property(std::move(property))
        , m_store(std::move(store))
    {
    }

    void start()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected()) {
            m_store(false);
            return;
        }
        session.connect(busService, busPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        session.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), {busService},
                        QString(), this, SLOT(nameOwnerChanged(QString, QString, QString)));
        read();
    }

public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        if (interface != statusInterface)
            return;
        if (const auto it = changed.constFind(m_property); it != changed.constEnd()) {
            // A read still under way answers for an older state.
            ++m_generation;
            m_store(asBool(*it).value_or(false));
        } else if (invalidated.contains(m_property)) {
            read();
        }
    }

    void nameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
    {
        if (name != busService)
            return;
        if (newOwner.isEmpty()) {
            ++m_generation;
            m_store(false);
        } else {
            read();
        }
    }

private:
    void read()
    {
        const quint64 generation = ++m_generation;
        QDBusMessage get = QDBusMessage::createMethodCall(
            busService, busPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << statusInterface << m_property;
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, readTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            if (generation != m_generation)
                return;
            const QDBusPendingReply<QDBusVariant> reply = *call;
            // No answer counts as no bus: trust needs a bus that answers.
            m_store(!reply.isError() && asBool(reply.value().variant()).value_or(false));
        });
    }

    QString m_property;
    std::function<void(bool)> m_store;
    quint64 m_generation = 0;
};

DBusAccessibilityStatusWatcher::DBusAccessibilityStatusWatcher(AccessibilityStatusProperty property)
    : m_thread(std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.accessibility.status")))
{
    const QString name = property == AccessibilityStatusProperty::screenReaderEnabled
        ? QStringLiteral("ScreenReaderEnabled")
        : QStringLiteral("IsEnabled");
    m_receiver = new Receiver(name, [this](bool enabled) { store(enabled); });
    m_receiver->moveToThread(m_thread->thread());
    m_thread->executor().post([receiver = m_receiver] { receiver->start(); });
}

DBusAccessibilityStatusWatcher::~DBusAccessibilityStatusWatcher()
{
    m_thread->executor().post([receiver = m_receiver] { delete receiver; });
    m_thread->stop();
}

void DBusAccessibilityStatusWatcher::store(bool enabled)
{
    const bool previous = m_enabled.exchange(enabled);
    bool first = false;
    {
        std::lock_guard lock(m_answerMutex);
        first = !std::exchange(m_answered, true);
    }
    if (first)
        m_answerArrived.notify_all();
    if (first || previous != enabled)
        m_changes.post({changedName, nullptr, {}});
}

bool DBusAccessibilityStatusWatcher::waitForFirstAnswer(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_answerMutex);
    return m_answerArrived.wait_for(lock, timeout, [this] { return m_answered; });
}

fdn::NotificationToken DBusAccessibilityStatusWatcher::observeChanges(fdn::Executor& executor,
                                                                      std::function<void()> handler)
{
    return m_changes.addObserver(changedName, nullptr, executor,
                                 [handler = std::move(handler)](const fdn::Notification&) { handler(); });
}

fdn::NotificationToken FakeAccessibilityStatusWatcher::observeChanges(fdn::Executor& executor,
                                                                      std::function<void()> handler)
{
    return m_changes.addObserver(changedName, nullptr, executor,
                                 [handler = std::move(handler)](const fdn::Notification&) { handler(); });
}

void FakeAccessibilityStatusWatcher::setEnabled(bool enabled)
{
    m_enabled.store(enabled);
    notify();
}

void FakeAccessibilityStatusWatcher::notify()
{
    m_changes.post({changedName, nullptr, {}});
}

} // namespace Platform::Accessibility

#include "accessibility_status_watcher.moc"
