#include "AppUI/scroll_change_observer.h"

namespace AppUI {

ScrollChangeObserver::ScrollChangeObserver(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    if (window())
        attach();
}

ScrollChangeObserver::~ScrollChangeObserver()
{
    detach();
}

void ScrollChangeObserver::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemParentHasChanged)
        attach();
}

void ScrollChangeObserver::detach()
{
    QObject::disconnect(m_xConnection);
    QObject::disconnect(m_yConnection);
    m_flickable = nullptr;
}

void ScrollChangeObserver::attach()
{
    // An earlier registration never survives a move.
    detach();
    if (!window())
        return;
    for (QQuickItem* item = parentItem(); item; item = item->parentItem()) {
        if (item->inherits("QQuickFlickable")) {
            m_flickable = item;
            m_xConnection = connect(item, SIGNAL(contentXChanged()), this, SLOT(contentMoved()));
            m_yConnection = connect(item, SIGNAL(contentYChanged()), this, SLOT(contentMoved()));
            return;
        }
    }
}

void ScrollChangeObserver::contentMoved()
{
    if (!m_flickable)
        return;
    // Drags, flicks and wheel steps move the content with "moving" set; code does not.
    if (!m_flickable->property("moving").toBool())
        return;
    Q_EMIT scrolled();
    if (m_action) {
        auto action = m_action;
        action();
    }
}

} // namespace AppUI
