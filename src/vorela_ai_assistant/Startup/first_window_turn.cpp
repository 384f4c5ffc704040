#include "Startup/first_window_turn.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>

namespace vorela {

void FirstWindowTurn::whenDue(std::function<void()> build)
{
    if (m_come) {
        build();
        return;
    }
    m_waiting.push_back(std::move(build));
}

void FirstWindowTurn::comeWhenIdle()
{
    if (m_come || m_coming)
        return;
    m_coming = true;
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!app || !dispatcher) {
        come();
        return;
    }
    // aboutToBlock comes inside the dispatcher's processing: the window is built on a turn of its
    // own, not inside it.
    std::weak_ptr<FirstWindowTurn> weak = weak_from_this();
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, app,
        [app, weak] {
        QTimer::singleShot(0, app, [weak] {
            if (const std::shared_ptr<FirstWindowTurn> turn = weak.lock())
                turn->come();
        });
        },
        Qt::SingleShotConnection);
}

WindowSchedule FirstWindowTurn::schedule()
{
    std::weak_ptr<FirstWindowTurn> weak = weak_from_this();
    return [weak](std::function<void()> build) {
        if (const std::shared_ptr<FirstWindowTurn> turn = weak.lock())
            turn->whenDue(std::move(build));
        else
            build();
    };
}

void FirstWindowTurn::come()
{
    m_come = true;
    // A window built here may ask for another turn's work: those run at once now.
    for (std::function<void()>& build : std::exchange(m_waiting, {}))
        build();
}

void afterPendingFirstFrame(const std::function<void()>& start)
{
    QQuickWindow* pending = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && quick->property("firstFramePending").toBool())
            pending = quick;
    }
    if (!pending) {
        start();
        return;
    }
    auto once = std::make_shared<std::function<void()>>(start);
    const auto run = [once] {
        if (const std::function<void()> first = std::exchange(*once, {}))
            first();
    };
    QObject::connect(pending, &QQuickWindow::frameSwapped, QCoreApplication::instance(), run,
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A window that never draws (hidden at once, a stalled renderer) holds the start back no longer.
    QTimer::singleShot(std::chrono::seconds(2), QCoreApplication::instance(), run);
}

} // namespace vorela
