#include "StatusBar/tray_icon_accessible.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace vorela::statusbar {

namespace {

QPointer<QSystemTrayIcon>& currentIcon()
{
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

class TrayIconAccessible final : public QAccessibleWidget
{
public:
    explicit TrayIconAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QSystemTrayIcon* icon = currentIcon();
        const QString tip = icon ? icon->toolTip() : QString();
        return tip.isEmpty() ? QGuiApplication::applicationDisplayName() : tip;
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }

    void doAction(const QString& actionName) override
    {
        QSystemTrayIcon* icon = currentIcon();
        if (!icon)
            return;
        if (actionName == pressAction()) {
            Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        } else if (actionName == showMenuAction()) {
            if (QMenu* menu = icon->contextMenu(); menu && !menu->isVisible())
                menu->popup(icon->geometry().center());
        }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* trayIconFactory(const QString& className, QObject* object)
{
    // Qt's widget that docks in an XEmbed tray; the StatusNotifierItem route has none.
    if (className != QLatin1String("QSystemTrayIconSys") || !object || !object->isWidgetType())
        return nullptr;
    return new TrayIconAccessible(static_cast<QWidget*>(object));
}

} // namespace

void installTrayIconAccessible(QSystemTrayIcon& icon)
{
    currentIcon() = &icon;
    static const bool installed = [] {
        QAccessible::installFactory(&trayIconFactory);
        return true;
    }();
    (void)installed;
}

} // namespace vorela::statusbar
