#pragma once
// The microphone test's fifteen-bar level meter: the level smoothed once per drawn frame so the
// bars glide, and a Qt Quick item that draws them, asking for the next frame only while the
// picture can still change, so a silent or hidden meter costs no frames. Main thread (painting
// runs while it is blocked).

#include "AppUI/Controls/audio_meter.h"

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace OnboardingFlow {

class VolumeMeterSmoothing
{
public:
    static constexpr int barCount = 15;
    static constexpr double barWidth = 16;
    static constexpr double barHeight = 46;
    static constexpr double barPitch = 28;
    static constexpr double blockWidth = barPitch * (barCount - 1) + barWidth;

    // 0 up to 0.02 (and for NaN or negative levels), full from 0.02 + 1/18.
    static double target(double level);
    static int litBars(double smoothed);
    // Bar `index` within a canvas of `size`, the block centred (overflowing evenly when small).
    static QRectF barRect(QSizeF size, int index);

    // One drawn frame: the smoothed level moves 35 % of the way to the target; the lit bars.
    int advance(double level);
    // Further frames at this level would light the same bars.
    bool isSettled(double level) const { return litBars(m_smoothed) == litBars(target(level)); }
    double smoothedLevel() const { return m_smoothed; }
    void reset() { m_smoothed = 0; }

private:
    double m_smoothed = 0;
};

class OnboardingVolumeMeter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppUI::AudioMeter* meter READ meter WRITE setMeter NOTIFY meterChanged)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor inactiveColor READ inactiveColor WRITE setInactiveColor NOTIFY colorsChanged)
    Q_PROPERTY(int litBars READ litBars NOTIFY framePainted)
    Q_PROPERTY(int drawnFrames READ drawnFrames NOTIFY framePainted)
    // Further frames would still change the bars.
    Q_PROPERTY(bool animating READ isAnimating NOTIFY framePainted)

public:
    explicit OnboardingVolumeMeter(QQuickItem* parent = nullptr);

    AppUI::AudioMeter* meter() const { return m_meter; }
    void setMeter(AppUI::AudioMeter* meter);
    QColor activeColor() const { return m_active; }
    void setActiveColor(const QColor& color);
    QColor inactiveColor() const { return m_inactive; }
    void setInactiveColor(const QColor& color);
    int litBars() const { return m_lit; }
    int drawnFrames() const { return m_drawnFrames; }
    // Whether the next frame is wanted.
    bool isAnimating() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void meterChanged();
    void colorsChanged();
    void framePainted();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    double level() const;
    void wake();

    // Faster displays repaint in between: the smoothing steps at most 60 times a second (with
    // room for a display's jitter).
    static constexpr std::chrono::microseconds minimumStep{1'000'000 / 60 - 2'000};
    std::optional<std::chrono::steady_clock::time_point> m_lastStep;
    QPointer<AppUI::AudioMeter> m_meter;
    QColor m_active = Qt::blue;
    QColor m_inactive = Qt::gray;
    VolumeMeterSmoothing m_smoothing;
    bool m_shown = false;
    int m_lit = 0;
    int m_drawnFrames = 0;
};

} // namespace OnboardingFlow
