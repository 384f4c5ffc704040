#pragma once
// Tells a view that focus came or went: true when the application becomes active or any of its
// windows becomes the focus window, false when it stops being either. Window changes are not
// limited to the view's own window, so focus moving between two windows reports false, then true;
// switching to another application reports false for the application and false for its window.
// It listens while its view (the item it belongs to) is in a window, and never after it is gone;
// without an item it listens for its whole life. Main thread.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QWindow;

namespace AppUI {

class FocusChangedModifier : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

public:
    // A parent given here is the view; in QML it is the item the modifier is declared in.
    explicit FocusChangedModifier(QObject* parent = nullptr);
    ~FocusChangedModifier() override;

    bool isListening() const { return m_listening; }

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void focusChanged(bool focused);

private:
    void followView();
    void updateListening();
    void start();
    void stop();
    void applicationStateChanged(Qt::ApplicationState state);
    void focusWindowChanged(QWindow* window);

    bool m_building = false;
    bool m_listening = false;
    QPointer<QQuickItem> m_view;
    QMetaObject::Connection m_viewConnection;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_windowConnection;
    bool m_applicationActive = false;
    bool m_hadFocusWindow = false;
};

} // namespace AppUI
