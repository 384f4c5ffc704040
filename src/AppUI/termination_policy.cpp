#include "AppUI/termination_policy.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWindow>

namespace AppUI {

namespace {

bool quitting = false;

// Marks the time the application spends handling a quit request.
class QuitWatcher final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || quitting)
            return false;
        quitting = true;
        // Handled here, so that the flag covers the closes it makes.
        QObject* application = watched;
        const bool handled = application->event(event);
        quitting = false;
        return handled;
    }
};

class CloseAccepter final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!quitting || event->type() != QEvent::Close || watched != parent())
            return false;
        watched->event(event);
        event->accept();
        return true;
    }
};

void watchQuits()
{
    static QPointer<QuitWatcher> watcher;
    if (watcher || !QCoreApplication::instance())
        return;
    watcher = new QuitWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

void allowAppTermination(QWindow* window)
{
    if (!window)
        return;
    // Not findChild: without a meta-object of its own the filter would match any child (a Quick
    // window's root item) and never be installed.
    for (QObject* child : window->children())
        if (dynamic_cast<CloseAccepter*>(child))
            return;
    watchQuits();
    window->installEventFilter(new CloseAccepter(window));
}

} // namespace AppUI
