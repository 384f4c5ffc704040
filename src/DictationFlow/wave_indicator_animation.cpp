#include "DictationFlow/wave_indicator_animation.h"

#include <algorithm>
#include <cmath>

namespace DictationFlow {

WaveAnimationState::WaveAnimationState(WaveIndicatorMode mode, fdn::Clock& clock,
                                       std::function<void(bool)> onPausedChanged)
    : m_mode(mode)
    , m_clock(clock)
    , m_onPausedChanged(std::move(onPausedChanged))
    , m_startDate(clock.continuousNow())
{
    resetBars();
}

WaveAnimationState::~WaveAnimationState()
{
    *m_alive = false;
    m_processingTask.cancel();
    m_settleTask.cancel();
}

double WaveAnimationState::target(double level)
{
    if (std::isnan(level))
        return 0;
    return std::clamp(level * levelGain, 0.0, 1.0);
}

double WaveAnimationState::wobble(int index, double seconds)
{
    const double i = index;
    return 0.6 + 0.4 * (std::sin(1.3 * i + (0.8 * i + 1.5) * seconds) + 1) / 2;
}

void WaveAnimationState::setMode(const WaveIndicatorMode& mode)
{
    if (mode == m_mode)
        return;
    const WaveIndicatorMode old = m_mode;
    m_mode = mode;
    // Out of sight nothing runs; appearing starts what the mode needs.
    if (!m_appeared) {
        if (mode.kind == WaveIndicatorMode::Kind::connecting && old.kind == WaveIndicatorMode::Kind::recording)
            resetBars();
        return;
    }
    handleModeChange(old, mode);
    updatePauseState(mode);
}

void WaveAnimationState::appear()
{
    m_appeared = true;
    if (m_mode.kind == WaveIndicatorMode::Kind::connecting)
        startDotScanner();
    updatePauseState(m_mode);
}

void WaveAnimationState::disappear()
{
    m_appeared = false;
    stopDotScanner();
    m_settleTask.cancel();
    m_settleTask = {};
}

WaveAnimationState::Frame WaveAnimationState::drawFrame(QSizeF size, fdn::ContinuousInstant now)
{
    Frame frame;
    const double left = (size.width() - drawingWidth) / 2;
    if (m_mode.kind == WaveIndicatorMode::Kind::connecting) {
        const double y = (size.height() - minimumBarHeight) / 2;
        for (int i = 0; i < barCount; ++i)
            frame[i] = {QRectF(left + barPitch * i, y, barWidth, minimumBarHeight), i == m_highlightIndex};
        return frame;
    }
    const double t = std::chrono::duration<double>(now - m_startDate).count();
    m_smoothedLevel += (target(m_mode.level) - m_smoothedLevel) * smoothing;
    const bool active = m_smoothedLevel > activeThreshold;
    for (int i = 0; i < barCount; ++i) {
        const double goal = active ? wobble(i, t) * weights[i] * m_smoothedLevel * heightScale + minimumBarHeight
                                   : minimumBarHeight;
        double& height = m_barHeights[i];
        height += (goal - height) * smoothing;
        frame[i] = {QRectF(left + barPitch * i, (size.height() - height) / 2, barWidth, height), active};
    }
    return frame;
}

void WaveAnimationState::handleModeChange(const WaveIndicatorMode& from, const WaveIndicatorMode& to)
{
    if (to.kind == WaveIndicatorMode::Kind::recording) {
        stopDotScanner();
    } else if (from.kind == WaveIndicatorMode::Kind::recording) {
        resetBars();
        stopDotScanner();
        startDotScanner();
    }
}

void WaveAnimationState::updatePauseState(const WaveIndicatorMode& mode)
{
    // NaN is not above the threshold: it counts as silence.
    if (mode.kind == WaveIndicatorMode::Kind::connecting || mode.level > silenceLevel) {
        m_settleTask.cancel();
        m_settleTask = {};
        setPaused(false);
        return;
    }
    if (m_isPaused || m_settleTask.isValid())
        return;
    m_settleTask = fdn::spawn([this, alive = m_alive, &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleepContinuous(quietSpell, token);
        if (token.stop_requested() || !*alive)
            co_return;
        m_smoothedLevel = 0;
        resetBars();
        m_settleTask = {};
        setPaused(true);
    });
}

void WaveAnimationState::startDotScanner()
{
    if (m_processingTask.isValid())
        return;
    m_highlightIndex = -1;
    m_highlightForward = true;
    m_processingTask = fdn::spawn(
        [this, alive = m_alive, &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleepContinuous(scannerStartDelay, token);
            if (token.stop_requested() || !*alive)
                co_return;
            m_highlightIndex = 0;
            for (;;) {
                co_await clock.sleepContinuous(scannerStep, token);
                if (token.stop_requested() || !*alive)
                    co_return;
                advanceHighlight();
            }
        });
}

void WaveAnimationState::stopDotScanner()
{
    m_processingTask.cancel();
    m_processingTask = {};
}

void WaveAnimationState::advanceHighlight()
{
    if (m_highlightForward) {
        if (m_highlightIndex > barCount - 2) {
            m_highlightForward = false;
            --m_highlightIndex;
        } else {
            ++m_highlightIndex;
        }
    } else if (m_highlightIndex <= 0) {
        m_highlightForward = true;
        ++m_highlightIndex;
    } else {
        --m_highlightIndex;
    }
}

void WaveAnimationState::setPaused(bool paused)
{
    if (paused == m_isPaused)
        return;
    m_isPaused = paused;
    if (m_onPausedChanged)
        m_onPausedChanged(paused);
}

} // namespace DictationFlow
