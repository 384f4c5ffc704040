#include "OnboardingFlow/Screens/volume_meter.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace OnboardingFlow {

double VolumeMeterSmoothing::target(double level)
{
    const double x = level - 0.02;
    // Written so that NaN fails the test and counts as silence.
    if (!(x >= 0))
        return 0;
    return std::min(18 * x, 1.0);
}

int VolumeMeterSmoothing::litBars(double smoothed)
{
    return int(std::clamp(std::lround(smoothed * barCount), 0L, long(barCount)));
}

QRectF VolumeMeterSmoothing::barRect(QSizeF size, int index)
{
    const double originX = (size.width() - blockWidth) * 0.5;
    const double originY = (size.height() - barHeight) * 0.5;
    return {originX + barPitch * index, originY, barWidth, barHeight};
}

int VolumeMeterSmoothing::advance(double level)
{
    m_smoothed += (target(level) - m_smoothed) * 0.35;
    return litBars(m_smoothed);
}

OnboardingVolumeMeter::OnboardingVolumeMeter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void OnboardingVolumeMeter::setMeter(AppUI::AudioMeter* meter)
{
    if (meter == m_meter)
        return;
    if (m_meter)
        disconnect(m_meter, nullptr, this, nullptr);
    m_meter = meter;
    if (m_meter)
        connect(m_meter, &AppUI::AudioMeter::averagePowerChanged, this, &OnboardingVolumeMeter::wake);
    Q_EMIT meterChanged();
    wake();
}

void OnboardingVolumeMeter::setActiveColor(const QColor& color)
{
    if (color == m_active)
        return;
    m_active = color;
    Q_EMIT colorsChanged();
    update();
}

void OnboardingVolumeMeter::setInactiveColor(const QColor& color)
{
    if (color == m_inactive)
        return;
    m_inactive = color;
    Q_EMIT colorsChanged();
    update();
}

double OnboardingVolumeMeter::level() const
{
    return m_meter ? m_meter->averagePower() : 0.0;
}

bool OnboardingVolumeMeter::isAnimating() const
{
    return m_shown && !m_smoothing.isSettled(level());
}

void OnboardingVolumeMeter::wake()
{
    if (!isAnimating())
        return;
    // A display without vsync would repaint at once: the next step waits for its sixtieth.
    const auto sinceStep = m_lastStep ? std::chrono::steady_clock::now() - *m_lastStep : minimumStep;
    if (sinceStep >= minimumStep) {
        update();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(minimumStep - sinceStep);
    QTimer::singleShot(wait, Qt::PreciseTimer, this, [this] {
        if (isAnimating())
            update();
    });
}

void OnboardingVolumeMeter::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change != ItemSceneChange && change != ItemVisibleHasChanged)
        return;
    const bool shown = window() && isVisible();
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Each appearance rises from empty.
    if (change == ItemSceneChange && value.window) {
        m_smoothing.reset();
        m_lastStep.reset();
        m_lit = 0;
    }
    if (shown)
        update();
}

void OnboardingVolumeMeter::paint(QPainter* painter)
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_lastStep || now - *m_lastStep >= minimumStep) {
        m_lastStep = now;
        m_lit = m_smoothing.advance(level());
    }
    ++m_drawnFrames;
    painter->setPen(Qt::NoPen);
    const double radius = VolumeMeterSmoothing::barWidth / 2;
    for (int index = 0; index < VolumeMeterSmoothing::barCount; ++index) {
        painter->setBrush(index < m_lit ? m_active : m_inactive);
        painter->drawRoundedRect(VolumeMeterSmoothing::barRect(size(), index), radius, radius);
    }
}

QSGNode* OnboardingVolumeMeter::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data)
{
    QSGNode* result = QQuickPaintedItem::updatePaintNode(node, data);
    // Painting may run on the render thread: the next frame is asked for on the item's own.
    QMetaObject::invokeMethod(
        this,
        [this] {
        Q_EMIT framePainted();
        wake();
        },
        Qt::QueuedConnection);
    return result;
}

} // namespace OnboardingFlow
