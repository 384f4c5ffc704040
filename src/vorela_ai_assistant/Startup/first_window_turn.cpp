#include "Startup/first_window_turn.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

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

} // namespace vorela
