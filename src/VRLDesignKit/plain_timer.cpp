#include "VRLDesignKit/plain_timer.h"

namespace VRLDesignKit {

PlainTimer::PlainTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_timer.isSingleShot())
            Q_EMIT runningChanged();
        Q_EMIT triggered();
    });
}

void PlainTimer::setInterval(int interval)
{
    if (interval == m_timer.interval())
        return;
    // A running timer counts the new interval from now, as QML's does.
    m_timer.setInterval(interval);
    if (m_timer.isActive())
        m_timer.start();
    Q_EMIT intervalChanged();
}

void PlainTimer::setRunning(bool running)
{
    if (running == m_timer.isActive())
        return;
    if (running)
        m_timer.start();
    else
        m_timer.stop();
    Q_EMIT runningChanged();
}

void PlainTimer::setRepeat(bool repeat)
{
    if (repeat == repeats())
        return;
    m_timer.setSingleShot(!repeat);
    Q_EMIT repeatChanged();
}

void PlainTimer::start()
{
    setRunning(true);
}

void PlainTimer::stop()
{
    setRunning(false);
}

void PlainTimer::restart()
{
    const bool was = m_timer.isActive();
    m_timer.start();
    if (!was)
        Q_EMIT runningChanged();
}

} // namespace VRLDesignKit
