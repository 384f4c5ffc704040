#pragma once
// The toast panel: a small capsule at the bottom centre of the screen under the pointer that
// confirms something done on the user's behalf, with undo, dismiss and a countdown ring. Owners
// fill it, place it, fade it in, start its countdown and hide it in answer to its callbacks; it
// never hides itself. It floats above full-screen windows, on every desktop, and never takes the
// focus. Main thread.

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "DictationFlow/pill_toast_view_model.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QPointer>
#include <QQuickView>
#include <QVariantAnimation>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace DictationFlow {

// The screen a toast goes to and where on it. Screens are (full frame, visible frame) pairs in
// the system's order; `primary` indexes the main one, if any.
struct ToastScreen
{
    QRectF frame;
    QRectF visibleFrame;
};
// The toast's top left for `size`: centred on the visible frame of the first screen whose frame
// holds `pointer` (else the primary, else the first), its bottom 40 px above that frame's bottom
// edge. None without screens. Never clamped: a wide toast overhangs both sides.
std::optional<QPointF> toastOrigin(QSizeF size, QPointF pointer, const QList<ToastScreen>& screens,
                                   std::optional<qsizetype> primary);

class PillToastPanel final : public AppUI::FloatingPanel<QQuickView>
{
    Q_OBJECT

public:
    static constexpr double bottomGap = 40;
    static constexpr double dictionaryWordMaxWidth = 200;
    static constexpr std::chrono::milliseconds countdownTick{50};
    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 250;

    // `accessibilityPrefix` opens the toast's accessibility ids; the labels are the undo and
    // dismiss controls' accessible names. `engine` may be null (the forms' engine, else the view's
    // own).
    PillToastPanel(AppUI::PanelForm::Services forms, const QString& accessibilityPrefix,
                   const QString& undoAccessibilityLabel, const QString& dismissAccessibilityLabel,
                   QQmlEngine* engine = nullptr, fdn::Clock& clock = fdn::defaultClock());
    ~PillToastPanel() override;

    // The dictionary's toast ("dictation.dictionary.autoadd"), with undo.
    static std::unique_ptr<PillToastPanel> makeDictionaryAutoAdd(AppUI::PanelForm::Services forms,
                                                                 QQmlEngine* engine = nullptr,
                                                                 fdn::Clock& clock = fdn::defaultClock());
    // The punctuation nudge's toast ("dictation.punctuation.nudge"), without undo. Shows nothing.
    static std::unique_ptr<PillToastPanel> showPunctuationNudge(AppUI::PanelForm::Services forms,
                                                                QQmlEngine* engine = nullptr,
                                                                fdn::Clock& clock = fdn::defaultClock());

    PillToastViewModel& viewModel() { return m_model; }

    QString message() const { return m_model.message(); }
    void setMessage(const QString& message) { m_model.setMessage(message); }
    bool showsUndo() const { return m_model.showsUndo(); }
    void setShowsUndo(bool showsUndo) { m_model.setShowsUndo(showsUndo); }
    double dismissProgress() const { return m_model.dismissProgress(); }
    void setDismissProgress(double progress) { m_model.setDismissProgress(progress); }
    void setOnUndo(PillToastViewModel::Callback callback) { m_model.setOnUndo(std::move(callback)); }
    void setOnDismiss(PillToastViewModel::Callback callback) { m_model.setOnDismiss(std::move(callback)); }
    void setOnHintLink(PillToastViewModel::Callback callback) { m_model.setOnHintLink(std::move(callback)); }
    void setHint(std::optional<QString> prefix, std::optional<QString> linkTitle)
    {
        m_model.setHint(std::move(prefix), std::move(linkTitle));
    }
    // The message "dictation.dictionary.autoadd.title %@" for `word`, and the title that cuts only
    // the word at 200 px. Shows nothing.
    void showDictionaryWordAdded(const QString& word);

    // Sizes the panel to its content and puts it at the bottom centre of the screen under the
    // pointer. Without screens nothing changes.
    void updateFrame();
    // Fades in over 0.15 s unless already visible.
    void fadeIn();
    // Fades out over 0.25 s, then hides.
    void fadeOut();
    // Restarts the countdown: the ring runs from 0 to 1 over `duration` in 50 ms steps, then
    // `onExpired` runs once (even when the panel has gone by then).
    void show(std::chrono::duration<double> duration, std::function<void()> onExpired);
    void cancelCountdown();

    bool hasAppliedInitialFrame() const { return m_hasAppliedInitialFrame; }
    bool isCountdownRunning() const { return m_countdown.isRunning(); }
    // The content's size, the transparent margin included.
    QSizeF contentSize() const;

    // Where the pointer is; tests replace it.
    std::function<QPointF()> pointerLocation;

private:
    void scheduleContentSizeSync();
    void syncFrameToContentSize();

    fdn::Clock& m_clock;
    PillToastViewModel m_model;
    fdn::TaskSlot m_countdown;
    bool m_hasAppliedInitialFrame = false;
    bool m_isContentSizeSyncScheduled = false;
    QPointer<QVariantAnimation> m_fade;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace DictationFlow
