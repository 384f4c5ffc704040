// The desktop's notification service played by the test itself, for launches that stop with a
// notice.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QRegularExpression>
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
        if (m_monitor.state() != QProcess::NotRunning) {
            m_monitor.kill();
            m_monitor.waitForFinished(5000);
        }
    }
    bool publish()
    {
        if (!m_bus.registerVirtualObject(path(), this))
            return false;
        if (m_bus.registerService(service()))
            return true;
        // GNOME Shell serves notices itself and lets no one take the name over: the calls it is
        // sent are watched instead.
        QObject::connect(&m_monitor, &QProcess::readyReadStandardOutput, [this] { readWatched(); });
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--session"),
                         QStringLiteral("type='method_call',interface='%1',member='Notify'").arg(service())});
        if (!m_monitor.waitForStarted(5000))
            return false;
        // It says it is watching (its own name's signals) before any call is shown.
        m_monitor.waitForReadyRead(2000);
        return true;
    }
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
    // Each watched Notify call to the service, once its last argument shows: its summary and
    // body (the third and fourth of its strings).
    void readWatched()
    {
        m_watched += QString::fromUtf8(m_monitor.readAllStandardOutput());
        static const QRegularExpression stringArgument(QStringLiteral("^   string \"(.*?)\"$"),
                                                       QRegularExpression::MultilineOption
                                                           | QRegularExpression::DotMatchesEverythingOption);
        std::vector<QString> watched;
        const QStringList calls = m_watched.split(QStringLiteral("member=Notify"));
        for (qsizetype i = 1; i < calls.size(); ++i) {
            // The shell hands each call on to a service of its own, over the same interface.
            const QString header = calls[i - 1].mid(calls[i - 1].lastIndexOf(u'\n') + 1);
            if (!header.contains(QStringLiteral("destination=%1 ").arg(service()))
                || !calls[i].contains(QStringLiteral("\n   array [")))
                continue;
            QStringList strings;
            for (const QRegularExpressionMatch& match : stringArgument.globalMatch(calls[i]))
                strings << match.captured(1);
            if (strings.size() >= 4)
                watched.push_back(strings[2] + u'\n' + strings[3]);
        }
        notices = std::move(watched);
    }

    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    QDBusConnection m_bus;
    QProcess m_monitor;
    QString m_watched;
};

} // namespace vorela::e2e
