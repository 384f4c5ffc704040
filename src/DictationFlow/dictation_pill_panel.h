#pragma once
// The floating window that carries the dictation pill. It bypasses the window manager (above
// full-screen windows, on every desktop, never focused, exactly where put), lets the pointer fall
// through except over the pill's interactive area, and forwards its owner's inputs to the pill's
// view model. Its owner shows and hides it, animates its opacity, stores the custom place and
// places it; the panel only re-clamps itself after a change of the pill's look and moves while
// the user drags it. Main thread.

#include "DictationFlow/dictation_pill_view_model.h"
#include "DictationFlow/pill_hit_test.h"
#include "DictationFlow/pill_position_bounds.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "AppUI/pointer_hover.h"
#include "Foundation/log.h"
#include "Platform/Pointer/pointer_monitor.h"

#include <memory>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>

namespace DictationFlow {

// The screens the clamp chooses from (Qt space); the default reads QGuiApplication's.
struct PillScreens
{
    QList<AppUI::ScreenFrames> screens;
    std::optional<AppUI::ScreenFrames> mainScreen;

    static PillScreens current();
};

class DictationPillPanel : public AppUI::FloatingPanel<AppUI::FirstClickHostView>
{
    Q_OBJECT

public:
    // Shows a menu of one item at a global point and calls `closed` once it is gone, with
    // whether the item was chosen. The default pops up a QMenu (when the program has widgets).
    using MenuPresenter =
        std::function<void(QPoint at, const QString& title, bool enabled, std::function<void(bool chosen)> closed)>;
    using ScreenSource = std::function<PillScreens()>;

    static constexpr unsigned moveLogSampleInterval = 50;

    DictationPillPanel(Platform::Pointer::PointerMonitor& pointer, AppUI::PanelForm::Services forms,
                       fdn::Clock& clock = fdn::defaultClock());
    ~DictationPillPanel() override;

    DictationPillViewModel& viewModel() { return m_viewModel; }
    const DictationPillViewModel& viewModel() const { return m_viewModel; }

    // Forwarding properties.
    const DictationState& dictationState() const { return m_viewModel.dictationState(); }
    // A dictation starting while the pointer rests on the pill ends the hover first.
    void setDictationState(const DictationState& state);
    void setActivationMode(DictationActivationMode mode) { m_viewModel.setActivationMode(mode); }
    void setCaptureLive(bool live) { m_viewModel.setCaptureLive(live); }
    void setAudioLevel(float level) { m_viewModel.setAudioLevel(level); }
    void setAccessibilityGranted(bool granted) { m_viewModel.setAccessibilityGranted(granted); }
    void setCurrentTooltip(const std::optional<DictationTooltip>& tooltip) { m_viewModel.presentTooltip(tooltip); }
    void setOnCurrentTooltipChanged(std::function<void()> callback)
    {
        m_viewModel.setCallback(DictationPillViewModel::Callback::onCurrentTooltipChanged, std::move(callback));
    }
    void setCanReportProblem(bool can) { m_viewModel.setCanReportProblem(can); }
    void setEducationMode(bool on) { m_viewModel.setEducationMode(on); }
    bool isDragging() const { return m_viewModel.isDragging(); }
    void setInstruction(const QString& prefix, const QStringList& shortcutKeys, const QString& suffix);

    // Owner's callbacks; an unset one is skipped.
    std::function<void()> onStopTapped;
    std::function<void()> onCancelTapped;
    std::function<void()> onMicTapped;
    std::function<void()> onUndoTapped;
    std::function<void()> onCopyTextTapped;
    std::function<void()> onRestoreClipboardTapped;
    std::function<void()> onOpenSoundSettingsTapped;
    std::function<void()> onOpenSpeechModelSettingsTapped;
    std::function<void()> onOpenSpeechRecognitionSettingsTapped;
    std::function<void()> onRetryTranscriptionTapped;
    std::function<void()> onTryAgainTapped;
    std::function<void()> onReportProblemTapped;
    // The drop origin of a drag (clamped without the dock); the panel stays where the drag left it.
    std::function<void(QPointF)> onDragFinished;
    // After every actual change of the panel's origin.
    std::function<void(QPointF)> onFrameMoved;
    std::function<void()> onResetPositionRequested;
    // Only enables the menu's reset item.
    bool hasCustomPosition = false;

    void setMenuPresenter(MenuPresenter presenter) { m_menuPresenter = std::move(presenter); }
    void setScreenSource(ScreenSource source) { m_screens = std::move(source); }
    void setDockRectLookup(PillPositionBounds::DockRectLookup lookup) { m_dockRect = std::move(lookup); }

    // The instruction's three localised texts.
    static const QString& instructionPrefix();
    static const QString& instructionSuffix();
    static const QString& instructionUnset();

    QPointF clampedOrigin(QPointF proposed, PillPositionBounds::DockHandling handling) const;
    bool containsScreenPoint(QPointF global) const;
    // What a pointer at `global` would do to click-through and hover now.
    PillPassthrough passthroughDecision(QPointF global) const;
    // Moves exactly there, never clamped; reports an actual move. Origins are those of the pill's
    // 400 x 94 box; a tooltip taller than its room grows the window above the box, and one with
    // no room above on the screen goes below the box.
    void setFrameOrigin(QPointF origin);
    // The origin last set: the window system's report of a move comes later, and nothing else
    // moves a window that bypasses the window manager.
    QPointF frameOrigin() const { return QPointF(m_frameOrigin); }
    bool ignoresPointer() const { return flags().testFlag(Qt::WindowTransparentForInput); }
    bool isPresentingPositionMenu() const { return m_isPresentingPositionMenu; }
    const std::optional<PillDragTracker>& dragTracker() const { return m_dragTracker; }

    void presentPositionMenuIfPossible();
    void repositionForCurrentLayout();
    void updateMousePassthrough();
    void endHover();
    void beginDrag(QSizeF translation);
    void finishDragSession();
    void dragDidEnd();
    // Leaves a usable window that no longer follows the pointer.
    void teardown();

protected:
    bool event(QEvent* event) override;

private:
    void installMouseMonitors();
    void removeDragMonitors();
    void onGlobalMove(QPoint position);
    void onLocalMove();
    void dragMoved(QPointF pointer);
    void setIgnoresPointer(bool ignores);
    void moveTo(QPointF origin);
    void pushCursor(Qt::CursorShape shape);
    void popCursor();
    void scheduleReposition();
    // Grows the window for the tooltip, above the box or, where the screen leaves no room, below.
    Q_SLOT void followViewHeight();
    bool tooltipGoesBelow() const;
    // The window as it is now: the box and what a tall tooltip grows above or below it.
    QRectF windowFrame() const;

    Platform::Pointer::PointerMonitor& m_pointer;
    DictationPillViewModel m_viewModel;
    fdn::Logger m_logger{QStringLiteral("DictationFlow.DictationPillPanel")};
    MenuPresenter m_menuPresenter;
    ScreenSource m_screens;
    PillPositionBounds::DockRectLookup m_dockRect;

    QMetaObject::Connection m_globalMouseMonitor;
    bool m_localMouseMonitor = false;
    bool m_rightClickMonitor = false;
    unsigned m_globalMouseMoveSampleCounter = 0;
    unsigned m_localMouseMoveSampleCounter = 0;
    bool m_dragEventMonitor = false;
    QMetaObject::Connection m_dragGlobalEventMonitor;
    std::optional<PillDragTracker> m_dragTracker;
    bool m_isPresentingPositionMenu = false;
    bool m_repositionPending = false;
    int m_pushedCursors = 0;
    QPoint m_frameOrigin;
    // How far the window rises above the box for a tall tooltip.
    int m_growth = 0;
    bool m_tooltipBelow = false;
    // The freshest pointer location known: from the desktop monitor, or from our own events,
    // which may be ahead of it while the pointer is over the panel.
    QPointF m_pointerLocation;
};

} // namespace DictationFlow
