#pragma once
// The pill's level meter: nine thin bars that follow a smoothed input level with a gentle
// per-bar wobble while capture is live, and a dot scanner while it connects. The smoothing
// advances once per drawn frame; after 0.4 s of silence the meter pauses so an idle pill asks for
// no frames. Main thread; the scanner and the pause run on an fdn clock.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QRectF>
#include <QSizeF>

#include <array>
#include <chrono>
#include <functional>

namespace DictationFlow {

struct WaveIndicatorMode
{
    enum class Kind { recording, connecting };

    static WaveIndicatorMode recording(double level) { return {Kind::recording, level}; }
    static WaveIndicatorMode connecting() { return {Kind::connecting, 0}; }

    Kind kind = Kind::recording;
    // The raw input level; 0.04 or more fills the scale. Meaningful for `recording` only.
    double level = 0;

    // A NaN level equals nothing, so it is always a change.
    friend bool operator==(const WaveIndicatorMode& a, const WaveIndicatorMode& b)
    {
        return a.kind == b.kind && (a.kind == Kind::connecting || a.level == b.level);
    }
};

class WaveAnimationState
{
public:
    static constexpr int barCount = 9;
    static constexpr double barWidth = 2.5;
    static constexpr double barPitch = 5;
    static constexpr double drawingWidth = (barCount - 1) * barPitch + barWidth;
    static constexpr double minimumBarHeight = 2.5;
    static constexpr double cornerRadius = 1.25;
    static constexpr double levelGain = 25;
    static constexpr double smoothing = 0.4;
    static constexpr double activeThreshold = 0.03;
    static constexpr double heightScale = 13.5;
    static constexpr std::array<double, barCount> weights{0.5, 0.7, 0.85, 1.0, 1.0, 1.0, 0.85, 0.7, 0.5};
    static constexpr double silenceLevel = 0.002;
    static constexpr std::chrono::milliseconds quietSpell{400};
    static constexpr std::chrono::milliseconds scannerStartDelay{100};
    static constexpr std::chrono::milliseconds scannerStep{70};

    struct Bar
    {
        QRectF rect;
        // Drawn in the full colour, else at half opacity.
        bool bright = false;
    };
    using Frame = std::array<Bar, barCount>;

    // `onPausedChanged` runs with the new value when the meter pauses or wants frames again.
    explicit WaveAnimationState(WaveIndicatorMode mode, fdn::Clock& clock = fdn::defaultClock(),
                                std::function<void(bool)> onPausedChanged = {});
    ~WaveAnimationState();
    WaveAnimationState(const WaveAnimationState&) = delete;
    WaveAnimationState& operator=(const WaveAnimationState&) = delete;

    const WaveIndicatorMode& mode() const { return m_mode; }
    // While not shown only the mode is kept.
    void setMode(const WaveIndicatorMode& mode);
    void appear();
    // Stops the scanner and a pending pause.
    void disappear();

    // One drawn frame in a canvas of `size` at `now`: the bars, centred, and the smoothing
    // advanced by one step while recording.
    Frame drawFrame(QSizeF size, fdn::ContinuousInstant now);

    bool isPaused() const { return m_isPaused; }
    double smoothedLevel() const { return m_smoothedLevel; }
    const std::array<double, barCount>& barHeights() const { return m_barHeights; }
    int highlightIndex() const { return m_highlightIndex; }

    // The level as a share of the scale: 0 to 1; NaN and negative count as silence.
    static double target(double level);
    // Bar `index`'s wobble at `seconds` since the meter appeared: 0.6 to 1.
    static double wobble(int index, double seconds);

private:
    void handleModeChange(const WaveIndicatorMode& from, const WaveIndicatorMode& to);
    void updatePauseState(const WaveIndicatorMode& mode);
    void startDotScanner();
    void stopDotScanner();
    void advanceHighlight();
    void resetBars() { m_barHeights.fill(minimumBarHeight); }
    void setPaused(bool paused);

    WaveIndicatorMode m_mode;
    fdn::Clock& m_clock;
    std::function<void(bool)> m_onPausedChanged;
    fdn::ContinuousInstant m_startDate;
    bool m_appeared = false;
    bool m_isPaused = false;
    double m_smoothedLevel = 0;
    std::array<double, barCount> m_barHeights;
    int m_highlightIndex = 0;
    bool m_highlightForward = true;
    fdn::TaskHandle<void> m_processingTask;
    fdn::TaskHandle<void> m_settleTask;
    // Tasks check it after every sleep: they never touch a state that is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace DictationFlow
