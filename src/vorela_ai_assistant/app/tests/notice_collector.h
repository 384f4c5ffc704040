// The desktop's notification service played by the test itself, for launches that stop with a
// notice.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>

#include <vector>

namespace vorela::e2e {

// The desktop's notification service as the test's own: keeps the summary and body of each
// notice it is sent.
class NoticeCollector final : public QDBusVirtualObject
{
public:
    NoticeCollector() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notices"))) {}
    ~NoticeCollector() override
    {
        m_bus.unregisterObject(path());
        m_bus.unregisterService(service());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool publish() { return m_bus.registerVirtualObject(path(), this) && m_bus.registerService(service()); }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != u"Notify" || message.arguments().size() != 8)
            return false;
        notices.push_back(message.arguments()[3].toString() + u'\n' + message.arguments()[4].toString());
        connection.send(message.createReply(QVariantList{uint(notices.size())}));
        return true;
    }

    std::vector<QString> notices;

private:
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    QDBusConnection m_bus;
};

} // namespace vorela::e2e
