#include "VRLDesignKit/quick_item_accessible.h"

#include <QAccessibleTextInterface>
#include <QColor>
#include <QCoreApplication>
#include <QQuickItem>
#include <QRect>
#include <QVariant>

namespace VRLDesignKit {

namespace {

// Set while Qt's own factory makes the interface this one wraps.
thread_local bool makingQtInterface = false;

QAccessibleInterface* quickItemFactory(const QString& className, QObject* object)
{
    // Qt's own factory answers at the class name "QQuickItem", the last of an item's chain: a
    // subclass's name comes first, and this answers there.
    if (makingQtInterface || className == QLatin1String("QQuickItem") || !qobject_cast<QQuickItem*>(object))
        return nullptr;
    makingQtInterface = true;
    QAccessibleInterface* qtInterface = QAccessible::queryAccessibleInterface(object);
    makingQtInterface = false;
    if (!qtInterface || qtInterface->object() != object)
        return nullptr;
    return new QuickItemAccessible(qtInterface);
}

bool isTextInput(const QObject* object)
{
    return object && (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"));
}

// QObject::isSignalConnected is protected; naming it through a subclass reaches it on any object.
struct SignalPeek : QObject
{
    using QObject::isSignalConnected;
};

// Whether the item's QML answers the action itself: an `Accessible.on...Action` handler (the
// attached object is a child of its item), or a function `accessible...Action()`, which Qt calls
// when no handler does. Qt's button templates declare neither.
bool answersItself(const QObject* item, const char* function, const char* signal)
{
    if (item->metaObject()->indexOfMethod(function) >= 0)
        return true;
    for (const QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") != 0)
            continue;
        const int index = child->metaObject()->indexOfSignal(signal);
        if (index >= 0 && (child->*(&SignalPeek::isSignalConnected))(child->metaObject()->method(index)))
            return true;
    }
    return false;
}

} // namespace

QuickItemAccessible::QuickItemAccessible(QAccessibleInterface* qtInterface) : m_qtId(QAccessible::uniqueId(qtInterface))
{
}

QuickItemAccessible::~QuickItemAccessible()
{
    QAccessible::deleteAccessibleInterface(m_qtId);
}

QAccessibleInterface* QuickItemAccessible::qt() const
{
    return QAccessible::accessibleInterface(m_qtId);
}

bool QuickItemAccessible::isValid() const
{
    QAccessibleInterface* inner = qt();
    return inner && inner->isValid();
}

QObject* QuickItemAccessible::object() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->object() : nullptr;
}

QWindow* QuickItemAccessible::window() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->window() : nullptr;
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> QuickItemAccessible::relations(
    QAccessible::Relation match) const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->relations(match) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>{};
}

QAccessibleInterface* QuickItemAccessible::focusChild() const
{
    QAccessibleInterface* inner = qt();
    QAccessibleInterface* found = inner ? inner->focusChild() : nullptr;
    return found == inner ? const_cast<QuickItemAccessible*>(this) : found;
}

QAccessibleInterface* QuickItemAccessible::childAt(int x, int y) const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->childAt(x, y) : nullptr;
}

QAccessibleInterface* QuickItemAccessible::parent() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->parent() : nullptr;
}

QAccessibleInterface* QuickItemAccessible::child(int index) const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->child(index) : nullptr;
}

int QuickItemAccessible::childCount() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->childCount() : 0;
}

int QuickItemAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->indexOfChild(child) : -1;
}

QString QuickItemAccessible::text(QAccessible::Text t) const
{
    QAccessibleInterface* inner = qt();
    if (!inner)
        return QString();
    const QString value = inner->text(t);
    return t == QAccessible::Name && value.isEmpty() ? fallbackName() : value;
}

// Names for the parts the controls' styles leave nameless.
QString QuickItemAccessible::fallbackName() const
{
    auto* item = qobject_cast<QQuickItem*>(object());
    if (!item)
        return QString();
    // A combo box's field shows the combo box's choice: it goes by the combo box's name.
    QQuickItem* parent = item->parentItem();
    if (parent && parent->inherits("QQuickComboBox") && parent->property("contentItem").value<QQuickItem*>() == item) {
        QAccessibleInterface* comboBox = QAccessible::queryAccessibleInterface(parent);
        return comboBox ? comboBox->text(QAccessible::Name) : QString();
    }
    if (role() == QAccessible::ScrollBar) {
        return item->property("orientation").toInt() == Qt::Horizontal
            ? QCoreApplication::translate("Vorela", "Horizontal scroll bar")
            : QCoreApplication::translate("Vorela", "Vertical scroll bar");
    }
    return QString();
}

void QuickItemAccessible::setText(QAccessible::Text t, const QString& text)
{
    // Qt would set a field's text property, read-only or not and without its edit handlers.
    if (t == QAccessible::Value && isTextInput(object())) {
        if (QObject* target = editTarget())
            replaceText(0, target->property("length").toInt(), text);
        return;
    }
    if (QAccessibleInterface* inner = qt())
        inner->setText(t, text);
}

QRect QuickItemAccessible::rect() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->rect() : QRect();
}

QAccessible::Role QuickItemAccessible::role() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->role() : QAccessible::NoRole;
}

QAccessible::State QuickItemAccessible::state() const
{
    QAccessibleInterface* inner = qt();
    if (!inner)
        return QAccessible::State();
    QAccessible::State state = inner->state();
    const auto* item = qobject_cast<const QQuickItem*>(inner->object());
    if (item && !item->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

QColor QuickItemAccessible::foregroundColor() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->foregroundColor() : QColor();
}

QColor QuickItemAccessible::backgroundColor() const
{
    QAccessibleInterface* inner = qt();
    return inner ? inner->backgroundColor() : QColor();
}

void* QuickItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::EditableTextInterface)
        return editTarget() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
    if (type == QAccessible::ActionInterface) {
        QAccessibleInterface* inner = qt();
        const bool hasActions = (inner && inner->actionInterface()) || pressOfItsOwn(pressAction()) != Press::none;
        return hasActions ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QAccessibleInterface* inner = qt();
    return inner ? inner->interface_cast(type) : nullptr;
}

void QuickItemAccessible::virtual_hook(int id, void* data)
{
    if (QAccessibleInterface* inner = qt())
        inner->virtual_hook(id, data);
}

QObject* QuickItemAccessible::editTarget() const
{
    QObject* item = object();
    if (!item)
        return nullptr;
    QObject* target = item->property("accessibleEditTarget").value<QObject*>();
    if (!target)
        target = item;
    if (!isTextInput(target) || target->property("readOnly").toBool() || !target->property("enabled").toBool())
        return nullptr;
    return target;
}

// The input's own insert() and remove() count as the user's edit: its textEdited handlers run,
// as after typing.
void QuickItemAccessible::deleteText(int startOffset, int endOffset)
{
    if (QObject* target = editTarget())
        QMetaObject::invokeMethod(target, "remove", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
}

void QuickItemAccessible::insertText(int offset, const QString& text)
{
    if (QObject* target = editTarget())
        QMetaObject::invokeMethod(target, "insert", Q_ARG(int, offset), Q_ARG(QString, text));
}

void QuickItemAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    if (QObject* target = editTarget()) {
        QMetaObject::invokeMethod(target, "remove", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
        QMetaObject::invokeMethod(target, "insert", Q_ARG(int, startOffset), Q_ARG(QString, text));
    }
}

QuickItemAccessible::Press QuickItemAccessible::pressOfItsOwn(const QString& actionName) const
{
    const QObject* item = object();
    if (!item)
        return Press::none;
    if (item->inherits("QQuickComboBox")) {
        return actionName == pressAction() && !answersItself(item, "accessiblePressAction()", "pressAction()")
            ? Press::openList
            : Press::none;
    }
    if (!item->inherits("QQuickAbstractButton"))
        return Press::none;
    // Qt flips a check box's state on Toggle or Press without the toggled or clicked signals.
    if (actionName == toggleAction() && item->property("checkable").toBool())
        return answersItself(item, "accessibleToggleAction()", "toggleAction()") ? Press::none : Press::click;
    if (actionName == pressAction())
        return answersItself(item, "accessiblePressAction()", "pressAction()") ? Press::none : Press::click;
    return Press::none;
}

QStringList QuickItemAccessible::actionNames() const
{
    QAccessibleInterface* inner = qt();
    QAccessibleActionInterface* actions = inner ? inner->actionInterface() : nullptr;
    QStringList names = actions ? actions->actionNames() : QStringList();
    if (pressOfItsOwn(pressAction()) != Press::none && !names.contains(pressAction()))
        names.prepend(pressAction());
    return names;
}

void QuickItemAccessible::doAction(const QString& actionName)
{
    QObject* item = object();
    const Press press = pressOfItsOwn(actionName);
    if (press == Press::none) {
        QAccessibleInterface* inner = qt();
        if (QAccessibleActionInterface* actions = inner ? inner->actionInterface() : nullptr)
            actions->doAction(actionName);
        return;
    }
    if (!item->property("enabled").toBool())
        return;
    if (press == Press::openList) {
        auto* list = item->property("popup").value<QObject*>();
        if (list)
            QMetaObject::invokeMethod(list, list->property("visible").toBool() ? "close" : "open");
        return;
    }
    // As a click: a checkable button changes its state and says so, then says it was clicked; a
    // checked radio button stays checked.
    if (item->property("checkable").toBool()
        && !(item->property("checked").toBool() && item->property("autoExclusive").toBool())) {
        QMetaObject::invokeMethod(item, "toggle");
        QMetaObject::invokeMethod(item, "toggled");
    }
    QMetaObject::invokeMethod(item, "clicked");
}

QStringList QuickItemAccessible::keyBindingsForAction(const QString& actionName) const
{
    QAccessibleInterface* inner = qt();
    QAccessibleActionInterface* actions = inner ? inner->actionInterface() : nullptr;
    return actions ? actions->keyBindingsForAction(actionName) : QStringList();
}

void installQuickItemAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(&quickItemFactory);
        return true;
    }();
    (void)installed;
}

} // namespace VRLDesignKit
