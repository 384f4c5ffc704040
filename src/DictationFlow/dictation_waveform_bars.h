#pragma once
// The pill's level meter as a Qt Quick item: draws the nine bars of WaveAnimationState, advancing
// its smoothing once per rendered frame, and asks for the next frame only while the meter is not
// paused, so a quiet pill costs no frames. Main thread (painting runs while it is blocked).

#include "DictationFlow/wave_indicator_animation.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace DictationFlow {

class DictationWaveformBars : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The raw input level; 0.04 or more fills the scale.
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    // Capture is not live yet: the dot scanner.
    Q_PROPERTY(bool connecting READ isConnecting WRITE setConnecting NOTIFY connectingChanged)
    // The bright colour (the design kit's commonAlwaysWhite); dim bars take it at half opacity.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)

public:
    explicit DictationWaveformBars(QQuickItem* parent = nullptr);
    DictationWaveformBars(fdn::Clock& clock, QQuickItem* parent);

    double level() const { return m_level; }
    void setLevel(double level);
    bool isConnecting() const { return m_connecting; }
    void setConnecting(bool connecting);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool isPaused() const { return m_state && m_state->isPaused(); }
    // Frames painted so far.
    int drawnFrames() const { return m_drawnFrames; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void levelChanged();
    void connectingChanged();
    void colorChanged();
    void pausedChanged();

protected:
    // Made by QML: from here on it runs on its engine's clock.
    void classBegin() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    fdn::Clock& clock();
    WaveAnimationState& state();
    WaveIndicatorMode mode() const;
    void applyMode();
    void updateShown();

    // Null when QML made it, until its engine is known.
    fdn::Clock* m_clock = nullptr;
    // Faster displays repaint in between: the smoothing steps at most 60 times a second (with
    // room for a display's jitter).
    static constexpr fdn::Duration minimumTick = std::chrono::microseconds(1'000'000 / 60 - 2'000);
    std::optional<fdn::ContinuousInstant> m_lastTick;
    WaveAnimationState::Frame m_lastFrame;
    double m_level = 0;
    bool m_connecting = false;
    QColor m_color = Qt::white;
    bool m_shown = false;
    int m_drawnFrames = 0;
    // Made with the clock, once it is known.
    std::optional<WaveAnimationState> m_state;
};

} // namespace DictationFlow
