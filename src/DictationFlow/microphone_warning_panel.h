#pragma once
// The microphone warning panel: the warning card beside the pill, sized to the card. Its owner
// hands it the warning and countdown values, places it, shows and hides it and fades it; the
// panel keeps the card current, sizes itself to it and relays the card's two actions. It floats
// above full-screen windows, on every desktop, never takes the focus, and its card acts on the
// first click. Main thread.

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "DictationFlow/dictation_setting_value_types.h"

#include <memory>
#include <QObject>
#include <QQuickView>

#include <functional>
#include <optional>

namespace DictationFlow {

// The case name QML uses for `warning` ("mutedInputDevice" and so on).
QString microphoneWarningName(DictationMicrophoneWarning warning);

class DictationMicrophoneWarningPanelModel final : public QObject
{
    Q_OBJECT
    // Empty without a warning.
    Q_PROPERTY(QString warning READ warningName NOTIFY warningChanged)
    Q_PROPERTY(double countdownProgress READ countdownProgress NOTIFY countdownChanged)
    Q_PROPERTY(bool isCountdownPaused READ isCountdownPaused NOTIFY countdownChanged)

public:
    using Action = std::function<void()>;

    explicit DictationMicrophoneWarningPanelModel(QObject* parent = nullptr);

    const std::optional<DictationMicrophoneWarning>& warning() const { return m_warning; }
    void setWarning(std::optional<DictationMicrophoneWarning> warning);
    QString warningName() const { return m_warning ? microphoneWarningName(*m_warning) : QString(); }
    double countdownProgress() const { return m_countdownProgress; }
    void setCountdownProgress(double progress);
    bool isCountdownPaused() const { return m_isCountdownPaused; }
    void setCountdownPaused(bool paused);

    Action onPrimaryAction = [] {};
    Action onDismiss = [] {};

    // The card's clicks.
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void warningChanged();
    void countdownChanged();

private:
    std::optional<DictationMicrophoneWarning> m_warning;
    double m_countdownProgress = 1.0;
    bool m_isCountdownPaused = false;
};

class DictationMicrophoneWarningPanel final : public AppUI::FloatingPanel<QQuickView>
{
    Q_OBJECT

public:
    static constexpr qreal cardPadding = 10;

    // `engine` may be null (the forms' engine, else the view's own).
    explicit DictationMicrophoneWarningPanel(AppUI::PanelForm::Services forms, QQmlEngine* engine = nullptr);

    // Run by the card's primary button and its close control; the owner sets them once.
    std::function<void()> onPrimaryActionTapped;
    std::function<void()> onDismissTapped;

    // The warning the panel is laid out for; none when it holds none.
    const std::optional<DictationMicrophoneWarning>& warning() const { return m_warning; }
    DictationMicrophoneWarningPanelModel& model() { return m_model; }

    // Hands all three to the card; re-sizes the panel (keeping its position) when the warning
    // differs from the one laid out.
    void update(std::optional<DictationMicrophoneWarning> warning, double countdownProgress, bool isCountdownPaused);
    // While a warning is laid out, the countdown values; otherwise nothing (a late tick).
    void updateCountdown(double progress, bool isPaused);

private:
    void layOut(std::optional<DictationMicrophoneWarning> warning);

    DictationMicrophoneWarningPanelModel m_model;
    std::optional<DictationMicrophoneWarning> m_warning;
};

} // namespace DictationFlow
