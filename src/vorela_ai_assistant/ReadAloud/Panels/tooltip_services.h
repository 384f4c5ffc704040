#pragma once
// The speed tooltip, shown after each speed change, and the latency tooltip, shown when a read
// request's first audio was heard. Each owns one panel, made on first use, and one animator.

#include "ReadAloud/Panels/floating_tooltip_panel.h"
#include "PerceivedLatency/latency_tracker.h"

#include <QLocale>

#include <functional>
#include <memory>

namespace vorela::readaloud {

// "1.5×" in the locale's digits, at most two fraction digits; "300 WPM" (rate × 200).
QString speedTooltipText(float speed, bool showWPM, const QLocale& locale = QLocale());
// Whole milliseconds, truncated: "842ms".
QString latencyTooltipText(double milliseconds);

class SpeedTooltipPanel final : public FloatingTooltipPanel
{
    Q_OBJECT

public:
    explicit SpeedTooltipPanel(AppUI::PanelForm::Services forms);

    float displayedSpeed() const { return m_displayedSpeed; }
    bool showWPM() const { return m_showWPM; }
    QString text() const;
    // Each refreshes the content and the position.
    void setDisplayedSpeed(float speed);
    void setShowWPM(bool showWPM);

private:
    void refresh();

    float m_displayedSpeed = 1.0f;
    bool m_showWPM = false;
};

class LatencyTooltipPanel final : public FloatingTooltipPanel
{
    Q_OBJECT

public:
    explicit LatencyTooltipPanel(AppUI::PanelForm::Services forms);

    double displayedLatency() const { return m_displayedLatency; }
    QString text() const;
    void setDisplayedLatency(double milliseconds);

private:
    double m_displayedLatency = 0;
};

class SpeedTooltipServiceProtocol
{
public:
    virtual ~SpeedTooltipServiceProtocol() = default;
    virtual void show(float speed, bool showWPM) = 0;
};

class LatencyTooltipServiceProtocol
{
public:
    virtual ~LatencyTooltipServiceProtocol() = default;
};

// Reads the user's switch at each event (PlaybackPreferences::showSpeedTooltip and
// showLatencyTooltip in the application).
using TooltipSwitch = std::function<bool()>;

class SpeedTooltipService final : public QObject, public SpeedTooltipServiceProtocol
{
    Q_OBJECT

public:
    static constexpr double visibleSeconds = 1.5;

    SpeedTooltipService(TooltipSwitch showSpeedTooltip, AppUI::PanelForm::Services forms,
                        fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);
    ~SpeedTooltipService() override;

    void show(float speed, bool showWPM) override;

    SpeedTooltipPanel* panel() const { return m_panel.get(); }
    TooltipAnimator& animator() { return m_animator; }

private:
    AppUI::PanelForm::Services m_forms;
    std::unique_ptr<SpeedTooltipPanel> m_panel;
    TooltipAnimator m_animator;
    TooltipSwitch m_showSpeedTooltip;
};

// Works from its subscriptions alone: read-aloud latencies show the tooltip, a dictation start
// hides it.
class LatencyTooltipService final : public QObject, public LatencyTooltipServiceProtocol
{
    Q_OBJECT

public:
    static constexpr double visibleSeconds = 10;

    LatencyTooltipService(TooltipSwitch showLatencyTooltip, LatencyTrackerCore& readAloud,
                          DictationLatencyTracker& dictation, AppUI::PanelForm::Services forms,
                          fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);
    ~LatencyTooltipService() override;

    LatencyTooltipPanel* panel() const { return m_panel.get(); }
    TooltipAnimator& animator() { return m_animator; }

private:
    LatencyTooltipPanel& ensurePanel();
    void latencyMeasured(double milliseconds);
    void dictationStarted();

    AppUI::PanelForm::Services m_forms;
    std::unique_ptr<LatencyTooltipPanel> m_panel;
    TooltipAnimator m_animator;
    TooltipSwitch m_showLatencyTooltip;
};

} // namespace vorela::readaloud
