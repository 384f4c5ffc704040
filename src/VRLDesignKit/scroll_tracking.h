#pragma once
// Scroll phases of a view that scrolls by drag, flick and wheel: dragging from a gesture's
// begin to its end, decelerating from any move until the offset settles (checked every 0.1 s on
// the clock), zooming clamped to 1...4, and scroll progress both ways. Main thread.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointF>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace VRLDesignKit {

// Progress of an offset along one axis: 1 when the document fits, else offset / (document - view),
// not limited to 0...1.
double scrollProgress(double documentLength, double viewLength, double offset);
// The vertical offset for a progress, or none when there is no room to scroll (max <= min).
std::optional<double> offsetForProgress(double progress, double contentHeight, double frameHeight, double topInset,
                                        double bottomInset);
// The magnification after a pinch step: clamped to at most 4, then at least 1; NaN gives 1.
double clampedMagnification(double current, double step);

class ScrollTracker : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(VRLScrollTracker)
    Q_PROPERTY(bool dragging READ isDragging NOTIFY draggingChanged)
    Q_PROPERTY(bool decelerating READ isDecelerating NOTIFY deceleratingChanged)
    Q_PROPERTY(double magnification READ magnification NOTIFY magnificationChanged)

public:
    enum class WheelPhase { none, began, changed, ended };
    Q_ENUM(WheelPhase)

    explicit ScrollTracker(QObject* parent = nullptr);
    ScrollTracker(fdn::Clock& clock, QObject* parent = nullptr);
    ~ScrollTracker() override;

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    double magnification() const { return m_magnification; }

    // The visible region moved to `offset`.
    Q_INVOKABLE void offsetChanged(QPointF offset);
    // A wheel or drag gesture's phase and its momentum phase.
    Q_INVOKABLE void wheel(WheelPhase phase, WheelPhase momentumPhase = WheelPhase::none);
    Q_INVOKABLE void magnify(double step);
    Q_INVOKABLE static double progress(double documentLength, double viewLength, double offset)
    {
        return scrollProgress(documentLength, viewLength, offset);
    }
    // Undefined when there is no room to scroll.
    Q_INVOKABLE static QVariant offsetForProgress(double progress, double contentHeight, double frameHeight,
                                                  double topInset, double bottomInset);

    // Made by QML: from here on it checks on its engine's clock.
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void draggingChanged();
    void deceleratingChanged();
    void magnificationChanged();
    // Sent a turn of the event loop after the move.
    void didScroll();
    void willBeginDragging();
    void didEndDragging(bool willDecelerate);
    void didEndDecelerating();
    void willBeginZooming();
    void didEndZooming(double scale);

private:
    void scheduleStopCheck();
    void checkIfScrollingStopped();

    // Null when QML made it, until its engine is known.
    fdn::Clock* m_clock = nullptr;
    bool m_dragging = false;
    bool m_decelerating = false;
    double m_magnification = 1.0;
    QPointF m_offset;
    std::optional<QPointF> m_previousOffset;
    fdn::TaskHandle<void> m_stopTimer;
};

} // namespace VRLDesignKit
