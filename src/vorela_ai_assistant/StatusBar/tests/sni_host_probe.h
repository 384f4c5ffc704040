#pragma once
// A desktop's tray host for tests: the test watcher in a process of its own, then the registered
// item's properties and its exported menu (com.canonical.dbusmenu) read and clicked over the
// session bus. Calls go out on a connection of their own and are waited for with the loop
// turning, so an item served by the test's own thread answers too.

#include "Foundation/testing/wait_until.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <vector>

namespace vorela::statusbar::testing {

struct LayoutItem
{
    int id = 0;
    QVariantMap properties;
    std::vector<LayoutItem> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
};

inline const QDBusArgument& operator>>(const QDBusArgument& argument, LayoutItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        LayoutItem c;
        child.variant().value<QDBusArgument>() >> c;
        item.children.push_back(std::move(c));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

inline const LayoutItem* findLabel(const LayoutItem& item, const QString& label)
{
    if (item.label() == label)
        return &item;
    for (const LayoutItem& child : item.children)
        if (const LayoutItem* found = findLabel(child, label))
            return found;
    return nullptr;
}

struct IconPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};

class SniHostProbe
{
public:
    // False when the watcher did not come up (its names taken, no bus).
    bool start(const QString& watcherProgram)
    {
        if (!m_probe.isConnected())
            return false;
        m_watcher.start(watcherProgram, {});
        if (!m_watcher.waitForStarted())
            return false;
        using namespace std::chrono_literals;
        if (!fdn::testing::waitUntil([&] { return m_watcher.canReadLine(); }, 5s))
            return false;
        return m_watcher.readLine().trimmed() == "ready";
    }
    ~SniHostProbe()
    {
        m_watcher.kill();
        m_watcher.waitForFinished();
        QDBusConnection::disconnectFromBus(QStringLiteral("sniProbe"));
    }

    bool waitForItem(std::chrono::milliseconds timeout)
    {
        return fdn::testing::waitUntil(
            [&] {
            while (m_watcher.canReadLine()) {
                const QByteArray line = m_watcher.readLine().trimmed();
                if (line.startsWith("item "))
                    m_item = QString::fromUtf8(line.mid(5));
            }
            // An item whose program has gone (its connection closed) is not there any more.
            return !m_item.isEmpty() && m_probe.interface()->isServiceRegistered(m_item).value();
            },
            timeout);
    }
    const QString& itemService() const { return m_item; }
    // The item went with its program: the next waitForItem waits for a new one.
    void forgetItem() { m_item.clear(); }
    // Benchmarks: replies are waited for by turning the loop without pauses.
    bool busyWait = false;

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_item, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_probe.asyncCall(message, 5000);
        if (busyWait) {
            const QDeadlineTimer deadline(6000);
            while (!pending.isFinished() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        } else {
            fdn::testing::waitUntil([&] { return pending.isFinished(); }, std::chrono::seconds(6));
        }
        return pending.reply();
    }
    QVariant itemProperty(const QString& name)
    {
        const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().front().value<QDBusVariant>().variant();
    }
    // The tooltip's title.
    QString toolTipTitle()
    {
        const QDBusArgument tip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName;
        QString title;
        QString text;
        tip.beginStructure();
        tip >> iconName;
        readPixmaps(tip);
        tip >> title >> text;
        tip.endStructure();
        return title;
    }
    std::vector<IconPixmap> iconPixmaps()
    {
        return readPixmaps(itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    }
    QString menuPath() { return itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(); }

    // AboutToShow of the root, then the whole layout.
    LayoutItem openMenu(const QString& path)
    {
        call(path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"), {0});
        return layout(path);
    }
    // The whole layout as it stands. Hosts read it ahead and show what they read at the first
    // click, before an AboutToShow's rebuild comes back as LayoutUpdated.
    LayoutItem layout(const QString& path)
    {
        const QDBusMessage reply = call(path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        LayoutItem root;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    }
    void click(const QString& path, int id)
    {
        call(path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }
    // Clicks the item's entry once its menu lists it enabled (a click on a disabled entry is
    // dropped); false when it never is.
    bool clickWhenEnabled(const QString& label, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const QString path = menuPath();
        LayoutItem root;
        const bool listed = fdn::testing::waitUntil(
            [&] {
            root = openMenu(path);
            const LayoutItem* item = findLabel(root, label);
            return item && item->enabled();
            },
            timeout);
        if (!listed)
            return false;
        click(path, findLabel(root, label)->id);
        return true;
    }

private:
    static std::vector<IconPixmap> readPixmaps(const QDBusArgument& argument)
    {
        std::vector<IconPixmap> pixmaps;
        argument.beginArray();
        while (!argument.atEnd()) {
            IconPixmap p;
            argument.beginStructure();
            argument >> p.width >> p.height >> p.argb;
            argument.endStructure();
            pixmaps.push_back(std::move(p));
        }
        argument.endArray();
        return pixmaps;
    }

    QDBusConnection m_probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sniProbe"));
    QProcess m_watcher;
    QString m_item;
};

} // namespace vorela::statusbar::testing
