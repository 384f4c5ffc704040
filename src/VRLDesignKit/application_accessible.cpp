#include "VRLDesignKit/application_accessible.h"

#include "VRLDesignKit/quick_item_accessible.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace VRLDesignKit {

namespace {

// The shown popup windows, by the objects their accessible roots stand for.
QObjectList shownPopups()
{
    QObjectList popups;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Popup || !window->isVisible())
            continue;
        if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object())
            popups.append(root->object());
    }
    return popups;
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
    return QAccessibleApplication::childCount() + int(shownPopups().size());
}

int ApplicationAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0 || !child)
        return index;
    const int popup = int(shownPopups().indexOf(child->object()));
    return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
}

QAccessibleInterface* ApplicationAccessible::child(int index) const
{
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    const QObjectList popups = shownPopups();
    return index - windows < popups.size() ? QAccessible::queryAccessibleInterface(popups.at(index - windows))
                                           : nullptr;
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
