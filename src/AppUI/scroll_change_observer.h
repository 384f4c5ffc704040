#pragma once
// Tells content that the user is scrolling the scroll view around it: placed inside the content,
// it follows the nearest enclosing Flickable (found again whenever it moves to a window or a new
// parent) and reports every content move the user drives (drag, flick, wheel). Moves made by code
// (contentY set, positionViewAtIndex) are not reported. Main thread.

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>

namespace AppUI {

class ScrollChangeObserver : public QQuickItem
{
    Q_OBJECT

public:
    explicit ScrollChangeObserver(QQuickItem* parent = nullptr);
    ~ScrollChangeObserver() override;

    // Called with each report, after the signal; replacing it takes effect at the next move.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // The Flickable followed now, if any.
    QQuickItem* observedFlickable() const { return m_flickable; }

Q_SIGNALS:
    void scrolled();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private Q_SLOTS:
    void contentMoved();

private:
    void attach();
    void detach();

    std::function<void()> m_action;
    QPointer<QQuickItem> m_flickable;
    QMetaObject::Connection m_xConnection;
    QMetaObject::Connection m_yConnection;
};

} // namespace AppUI
