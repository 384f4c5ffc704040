#include "AppUI/focus_changed_modifier.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace AppUI {

FocusChangedModifier::FocusChangedModifier(QObject* parent) : QObject(parent)
{
    followView();
}

FocusChangedModifier::~FocusChangedModifier()
{
    QObject::disconnect(m_viewConnection);
    stop();
}

void FocusChangedModifier::classBegin()
{
    // Made by QML: the view is known once the component is complete.
    m_building = true;
    stop();
}

void FocusChangedModifier::componentComplete()
{
    m_building = false;
    followView();
}

void FocusChangedModifier::followView()
{
    QObject::disconnect(m_viewConnection);
    m_view = qobject_cast<QQuickItem*>(parent());
    if (m_view)
        m_viewConnection = connect(m_view, &QQuickItem::windowChanged, this, &FocusChangedModifier::updateListening);
    updateListening();
}

void FocusChangedModifier::updateListening()
{
    if (m_building)
        return;
    const bool shown = m_view ? m_view->window() != nullptr : true;
    if (shown)
        start();
    else
        stop();
}

void FocusChangedModifier::start()
{
    if (m_listening)
        return;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    m_listening = true;
    // Only changes from here on are reported.
    m_applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_hadFocusWindow = QGuiApplication::focusWindow() != nullptr;
    m_stateConnection = connect(application, &QGuiApplication::applicationStateChanged, this,
                                &FocusChangedModifier::applicationStateChanged);
    m_windowConnection = connect(application, &QGuiApplication::focusWindowChanged, this,
                                 &FocusChangedModifier::focusWindowChanged);
}

void FocusChangedModifier::stop()
{
    m_listening = false;
    QObject::disconnect(m_stateConnection);
    QObject::disconnect(m_windowConnection);
}

void FocusChangedModifier::applicationStateChanged(Qt::ApplicationState state)
{
    const bool wasActive = m_applicationActive;
    m_applicationActive = state == Qt::ApplicationActive;
    if (wasActive != m_applicationActive)
        Q_EMIT focusChanged(m_applicationActive);
}

void FocusChangedModifier::focusWindowChanged(QWindow* window)
{
    // Qt announces only the new focus window: a change means the previous one lost it first.
    const bool hadFocusWindow = m_hadFocusWindow;
    m_hadFocusWindow = window != nullptr;
    QPointer<FocusChangedModifier> self(this);
    if (hadFocusWindow)
        Q_EMIT focusChanged(false);
    // The handler may have removed the view from its window, or deleted it.
    if (window && self && m_listening)
        Q_EMIT focusChanged(true);
}

} // namespace AppUI
