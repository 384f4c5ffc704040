#pragma once
// What Qt 6.4 leaves out of a Qt Quick item's accessible interface, put back around Qt's own:
// a disabled item says it is disabled (and not focusable), a text input can be written through
// the accessibility bus (EditableText) as by typing, and the nameless parts of the controls'
// styles (a combo box's field, a scroll bar) get names. An item whose own text must not
// reach the bus (a password's stand-in) names the input that takes the writes in its property
// `accessibleEditTarget`.

#include <QAccessible>
#include <QAccessibleEditableTextInterface>

namespace VRLDesignKit {

class QuickItemAccessible : public QAccessibleInterface,
                            public QAccessibleEditableTextInterface,
                            public QAccessibleActionInterface
{
public:
    // Takes over `qtInterface` (Qt's own, registered in Qt's cache) and deletes it with itself.
    explicit QuickItemAccessible(QAccessibleInterface* qtInterface);
    ~QuickItemAccessible() override;

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    void virtual_hook(int id, void* data) override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QAccessibleInterface* qt() const;
    QString fallbackName() const;
    // The text input that takes writes; null when the item is none or is read-only.
    QObject* editTarget() const;
    // What the action does where the item's QML leaves it to Qt, which does nothing for a
    // button's or a combo box's Press (and flips a check box without its signals); none where
    // Qt's own action stands.
    enum class Press { none, click, openList };
    Press pressOfItsOwn(const QString& actionName) const;

    QAccessible::Id m_qtId;
};

// Installs the factory that puts the interface above around every Qt Quick item; once a process.
void installQuickItemAccessible();

} // namespace VRLDesignKit
