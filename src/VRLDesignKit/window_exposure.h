#pragma once
// Whether the window an item is in shows any of itself: false while the window is hidden or
// minimized, so that animations nobody can see stop instead of waking the program sixty times a
// second. Qt's X11 backend does not tell of a window wholly covered by others. Main thread.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

class WindowExposure : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLWindowExposure)
    Q_PROPERTY(bool exposed READ isExposed NOTIFY exposedChanged)

public:
    explicit WindowExposure(QQuickItem* parent = nullptr);

    bool isExposed() const { return m_exposed; }

Q_SIGNALS:
    void exposedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void follow(QQuickWindow* window);
    void update();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
    bool m_exposed = false;
};

} // namespace VRLDesignKit
