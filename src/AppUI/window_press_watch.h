#pragma once
// Left presses in one window, observed and never taken: an open dropdown or picker closes on a
// press outside it while the press still reaches what it hit. Main thread.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace AppUI {

// Observes left presses in a window, never taking them; reports each in window coordinates.
class WindowPressWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    using QObject::QObject;
    ~WindowPressWatch() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool active() const { return m_active; }
    void setActive(bool active);

    // True when `point` lies in neither frame (minimum edges inside, maximum edges outside).
    Q_INVOKABLE static bool isOutside(QPointF point, QRectF first, QRectF second);

Q_SIGNALS:
    void windowChanged();
    void activeChanged();
    void pressed(QPointF point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void install();
    void remove();

    QPointer<QQuickWindow> m_window;
    bool m_active = false;
    bool m_installed = false;
};

} // namespace AppUI
