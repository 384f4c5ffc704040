#include "StatusBar/status_menu_accessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QWindow>

namespace vorela::statusbar {

namespace {

const char* const headerMark = "sectionHeader";
const char* const wholeNameMark = "wholeAccessibleName";

QString withoutMnemonics(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QMenu* menuOf(const QAction& action)
{
    for (QObject* associated : action.associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(associated))
            return menu;
    return nullptr;
}

// One row of a status menu: a heading without actions, or a menu item named by its whole name.
class StatusMenuRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    StatusMenuRowAccessible(QAction* action, QMenu* menu) : m_action(action), m_menu(menu) {}

    bool isValid() const override { return m_action && m_menu; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override
    {
        QWidget* top = m_menu ? m_menu->window() : nullptr;
        return top ? top->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_menu.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    bool isHeading() const { return m_action && m_action->property(headerMark).toBool(); }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        return m_menu->actionGeometry(m_action).translated(m_menu->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return isHeading() ? QAccessible::Heading : QAccessible::MenuItem; }
    QString text(QAccessible::Text kind) const override
    {
        if (!m_action || kind != QAccessible::Name)
            return {};
        const QString whole = m_action->property(wholeNameMark).toString();
        return whole.isEmpty() ? withoutMnemonics(m_action->text()) : whole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid() || !m_menu->isVisible() || !m_action->isVisible())
            state.invisible = true;
        if (isHeading())
            return state;
        if (m_menu && m_menu->activeAction() == m_action)
            state.focused = true;
        if (!m_action->isEnabled())
            state.disabled = true;
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && !isHeading())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return isHeading() ? QStringList() : QStringList{pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && m_action && m_action->isEnabled() && !isHeading())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

QAccessibleInterface* statusMenuRowFactory(const QString& className, QObject* object)
{
    auto* action = className == QLatin1String("QAction") ? qobject_cast<QAction*>(object) : nullptr;
    if (!action || (!action->property(headerMark).toBool() && !action->property(wholeNameMark).isValid()))
        return nullptr;
    QMenu* menu = menuOf(*action);
    return menu ? new StatusMenuRowAccessible(action, menu) : nullptr;
}

} // namespace

void installStatusMenuAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(statusMenuRowFactory);
        return true;
    }();
    (void)installed;
}

void markSectionHeader(QAction& header)
{
    header.setProperty(headerMark, true);
}

void setWholeAccessibleName(QAction& row, const QString& name)
{
    row.setProperty(wholeNameMark, name);
}

} // namespace vorela::statusbar
