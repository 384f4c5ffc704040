#pragma once
// The shortcut view's conflict popover: shown for each new conflict id, hidden five seconds later
// (on the continuous clock), at once when the message goes away, or when the user closes it. Only
// one dismissal is ever pending; none outlives the object. Main thread.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace AppUI {

class ConflictPopoverState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Null or undefined: absent.
    Q_PROPERTY(QVariant conflictMessage READ conflictMessage WRITE setConflictMessage NOTIFY conflictMessageChanged)
    Q_PROPERTY(QVariant conflictID READ conflictID WRITE setConflictID NOTIFY conflictIDChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    static constexpr std::chrono::seconds dismissAfter{5};

    explicit ConflictPopoverState(QObject* parent = nullptr) : ConflictPopoverState(fdn::defaultClock(), parent) {}
    ConflictPopoverState(fdn::Clock& clock, QObject* parent);
    ~ConflictPopoverState() override;

    QVariant conflictMessage() const { return m_message; }
    void setConflictMessage(const QVariant& message);
    QVariant conflictID() const { return m_id; }
    void setConflictID(const QVariant& id);
    bool isVisible() const { return m_visible; }

    void classBegin() override { m_building = true; }
    // Values given at creation are not changes: they show nothing.
    void componentComplete() override { m_building = false; }

public Q_SLOTS:
    // The user closed it.
    void dismiss();

Q_SIGNALS:
    void conflictMessageChanged();
    void conflictIDChanged();
    void visibleChanged();

private:
    void show();
    void setVisible(bool visible);

    fdn::Clock& m_clock;
    QVariant m_message;
    QVariant m_id;
    bool m_visible = false;
    bool m_building = false;
    fdn::TaskHandle<void> m_dismissal;
};

} // namespace AppUI
