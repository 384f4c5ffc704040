#include "DictationFlow/dictation_waveform_bars.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace DictationFlow {

DictationWaveformBars::DictationWaveformBars(fdn::Clock& clock, QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_clock(clock)
    , m_state(WaveIndicatorMode::recording(0), clock, [this](bool paused) {
        Q_EMIT pausedChanged();
        if (!paused)
            update();
    })
{
    setAntialiasing(true);
}

WaveIndicatorMode DictationWaveformBars::mode() const
{
    return m_connecting ? WaveIndicatorMode::connecting() : WaveIndicatorMode::recording(m_level);
}

void DictationWaveformBars::setLevel(double level)
{
    // A NaN never equals anything, so it always notifies.
    if (level == m_level)
        return;
    m_level = level;
    Q_EMIT levelChanged();
    applyMode();
}

void DictationWaveformBars::setConnecting(bool connecting)
{
    if (connecting == m_connecting)
        return;
    m_connecting = connecting;
    Q_EMIT connectingChanged();
    applyMode();
}

void DictationWaveformBars::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void DictationWaveformBars::applyMode()
{
    m_state.setMode(mode());
    if (!m_state.isPaused())
        update();
}

void DictationWaveformBars::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateShown();
}

void DictationWaveformBars::updateShown()
{
    const bool shown = window() && isVisible();
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown) {
        m_state.appear();
        update();
    } else {
        m_state.disappear();
    }
}

void DictationWaveformBars::paint(QPainter* painter)
{
    const fdn::ContinuousInstant now = m_clock.continuousNow();
    if (!m_lastTick || now - *m_lastTick >= minimumTick || m_state.mode().kind == WaveIndicatorMode::Kind::connecting) {
        m_lastTick = now;
        m_lastFrame = m_state.drawFrame(size(), now);
    }
    ++m_drawnFrames;
    const auto& frame = m_lastFrame;
    QColor dim = m_color;
    dim.setAlphaF(m_color.alphaF() * 0.5F);
    painter->setPen(Qt::NoPen);
    for (const auto& bar : frame) {
        painter->setBrush(bar.bright ? m_color : dim);
        painter->drawRoundedRect(bar.rect, WaveAnimationState::cornerRadius, WaveAnimationState::cornerRadius);
    }
}

QSGNode* DictationWaveformBars::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data)
{
    QSGNode* result = QQuickPaintedItem::updatePaintNode(node, data);
    // Painting may run on the render thread: the next frame is asked for on the item's own.
    if (m_shown && !m_state.isPaused())
        QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
    return result;
}

} // namespace DictationFlow
