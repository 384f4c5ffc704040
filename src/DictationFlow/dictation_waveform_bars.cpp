#include "DictationFlow/dictation_waveform_bars.h"

#include "VRLDesignKit/engine_clock.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace DictationFlow {

DictationWaveformBars::DictationWaveformBars(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

DictationWaveformBars::DictationWaveformBars(fdn::Clock& clock, QQuickItem* parent) : DictationWaveformBars(parent)
{
    m_clock = &clock;
    state();
}

void DictationWaveformBars::classBegin()
{
    QQuickPaintedItem::classBegin();
    state();
}

fdn::Clock& DictationWaveformBars::clock()
{
    if (!m_clock)
        m_clock = &VRLDesignKit::engineClock(this);
    return *m_clock;
}

WaveAnimationState& DictationWaveformBars::state()
{
    if (!m_state) {
        m_state.emplace(WaveIndicatorMode::recording(0), clock(), [this](bool paused) {
            Q_EMIT pausedChanged();
            if (!paused)
                update();
        });
    }
    return *m_state;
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
    state().setMode(mode());
    if (!state().isPaused())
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
        state().appear();
        update();
    } else {
        state().disappear();
    }
}

void DictationWaveformBars::paint(QPainter* painter)
{
    const fdn::ContinuousInstant now = clock().continuousNow();
    if (!m_lastTick || now - *m_lastTick >= minimumTick || state().mode().kind == WaveIndicatorMode::Kind::connecting) {
        m_lastTick = now;
        m_lastFrame = state().drawFrame(size(), now);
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
    if (m_shown && !isPaused())
        QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
    return result;
}

} // namespace DictationFlow
