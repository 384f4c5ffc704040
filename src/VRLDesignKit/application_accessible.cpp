#include "VRLDesignKit/application_accessible.h"

#include "VRLDesignKit/quick_item_accessible.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace VRLDesignKit {

namespace {

QObject* rootObject(QWindow& window)
{
    QAccessibleInterface* root = window.accessibleRoot();
    return root ? root->object() : nullptr;
}

// The shown popup windows, by the objects their accessible roots stand for.
QObjectList shownPopups()
{
    QObjectList popups;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Popup || !window->isVisible())
            continue;
        if (QObject* object = rootObject(*window))
            popups.append(object);
    }
    return popups;
}

// The shown windows of ours that another program's window holds (an icon docked in an XEmbed
// tray): parentless, yet left out of the top-level windows, so Qt leaves them off the bus.
QObjectList embeddedWindows()
{
    QObjectList embedded;
    const QWindowList topLevel = QGuiApplication::topLevelWindows();
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (!window->isTopLevel() || window->type() == Qt::Desktop || window->type() == Qt::Popup
            || !window->isVisible() || topLevel.contains(window))
            continue;
        if (QObject* object = rootObject(*window))
            embedded.append(object);
    }
    return embedded;
}

// The windows a person works in (they take the focus) before the floating panels that never do,
// each in the order made, then the embedded windows and the shown popups: a window built late,
// once launch is ready, still comes before the panels that were up by then.
QObjectList orderedChildren()
{
    QObjectList working;
    QObjectList floating;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Popup || window->type() == Qt::Desktop)
            continue;
        if (QObject* object = rootObject(*window))
            (window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) ? floating : working).append(object);
    }
    return working + floating + embeddedWindows() + shownPopups();
}

QAccessibleInterface* applicationFactory(const QString& className, QObject* object)
{
    if (!object || object != QCoreApplication::instance() || !qobject_cast<QGuiApplication*>(object)
        || className != QString::fromLatin1(object->metaObject()->className()))
        return nullptr;
    return new ApplicationAccessible;
}

} // namespace

int ApplicationAccessible::childCount() const
{
    return int(orderedChildren().size());
}

int ApplicationAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    return int(orderedChildren().indexOf(child->object()));
}

QAccessibleInterface* ApplicationAccessible::child(int index) const
{
    const QObjectList children = orderedChildren();
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
}

void installApplicationAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(&applicationFactory);
        return true;
    }();
    (void)installed;
}

void installAccessibility()
{
    installQuickItemAccessible();
    installApplicationAccessible();
}

} // namespace VRLDesignKit
