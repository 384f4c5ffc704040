#include "VRLDesignKit/scroll_tracking.h"

#include "VRLDesignKit/engine_clock.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace VRLDesignKit {

double scrollProgress(double documentLength, double viewLength, double offset)
{
    if (viewLength >= documentLength)
        return 1.0;
    return offset / (documentLength - viewLength);
}

std::optional<double> offsetForProgress(double progress, double contentHeight, double frameHeight, double topInset,
                                        double bottomInset)
{
    const double max = contentHeight - frameHeight + bottomInset;
    const double min = -topInset;
    if (!(max > min) || !std::isfinite(progress))
        return std::nullopt;
    return progress * (max + topInset) - topInset;
}

double clampedMagnification(double current, double step)
{
    const double m = current + step;
    if (std::isnan(m))
        return 1.0;
    return std::max(std::min(m, 4.0), 1.0);
}

ScrollTracker::ScrollTracker(QObject* parent) : QObject(parent) {}

ScrollTracker::ScrollTracker(fdn::Clock& clock, QObject* parent) : QObject(parent), m_clock(&clock) {}

ScrollTracker::~ScrollTracker()
{
    m_stopTimer.cancel();
}

void ScrollTracker::classBegin()
{
    if (!m_clock)
        m_clock = &engineClock(this);
}

void ScrollTracker::offsetChanged(QPointF offset)
{
    m_offset = offset;
    QMetaObject::invokeMethod(this, &ScrollTracker::didScroll, Qt::QueuedConnection);
    scheduleStopCheck();
    if (!m_decelerating) {
        m_decelerating = true;
        Q_EMIT deceleratingChanged();
    }
}

void ScrollTracker::wheel(WheelPhase phase, WheelPhase momentumPhase)
{
    if (phase == WheelPhase::began) {
        if (m_dragging)
            return;
        m_dragging = true;
        Q_EMIT draggingChanged();
        Q_EMIT willBeginDragging();
    } else if ((phase == WheelPhase::ended || momentumPhase == WheelPhase::ended) && m_dragging) {
        m_dragging = false;
        Q_EMIT draggingChanged();
        Q_EMIT didEndDragging(false);
    }
}

void ScrollTracker::magnify(double step)
{
    Q_EMIT willBeginZooming();
    const double m = clampedMagnification(m_magnification, step);
    if (m != m_magnification) {
        m_magnification = m;
        Q_EMIT magnificationChanged();
    }
    Q_EMIT didEndZooming(m);
}

QVariant ScrollTracker::offsetForProgress(double progress, double contentHeight, double frameHeight, double topInset,
                                          double bottomInset)
{
    const std::optional<double> y = VRLDesignKit::offsetForProgress(progress, contentHeight, frameHeight, topInset,
                                                                    bottomInset);
    return y ? QVariant(*y) : QVariant();
}

void ScrollTracker::scheduleStopCheck()
{
    m_stopTimer.cancel();
    fdn::Clock& clock = m_clock ? *m_clock : engineClock(this);
    m_stopTimer = clock.after(std::chrono::milliseconds(100), [this] {
        checkIfScrollingStopped();
        scheduleStopCheck();
    });
}

void ScrollTracker::checkIfScrollingStopped()
{
    if (!m_previousOffset || std::abs(m_offset.x() - m_previousOffset->x()) >= 0.1
        || std::abs(m_offset.y() - m_previousOffset->y()) >= 0.1) {
        m_previousOffset = m_offset;
        return;
    }
    if (m_decelerating) {
        m_decelerating = false;
        Q_EMIT deceleratingChanged();
        Q_EMIT didEndDecelerating();
    }
}

} // namespace VRLDesignKit
