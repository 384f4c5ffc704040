#pragma once
// The application's one owner of the floating dictation pill and of the panels beside it: it
// follows the dictation state, the user's pill settings, accessibility trust, the screens and the
// dock; decides when the pill shows and with which tooltip; places it on the pointer's screen
// clear of the desktop's panels or where the user dragged it; and turns the pill's buttons into
// requests to the orchestrator, the main window and the desktop's settings. Main thread.
// The service keeps the state handling, when to show and hide, and the wiring; its parts
// (pill_*.h) own the screens, the place watch, the glide and fades, the show and hide over time,
// the dragged origin, the session facts, the buttons, the placement feed, the desktop's notices,
// the settings follow and the Escape watch.

#include "Dictation/Pill/dictation_pill_decision.h"
#include "Dictation/Pill/dictation_pill_periphery.h"
#include "Dictation/Pill/dictation_pill_platform.h"
#include "Dictation/Pill/pill_button_actions.h"
#include "Dictation/Pill/pill_custom_origin.h"
#include "Dictation/Pill/pill_desktop_notices.h"
#include "Dictation/Pill/pill_escape_watch.h"
#include "Dictation/Pill/pill_fade_transitions.h"
#include "Dictation/Pill/pill_panel_motion.h"
#include "Dictation/Pill/pill_placement_feed.h"
#include "Dictation/Pill/pill_position_monitor.h"
#include "Dictation/Pill/pill_screen_geometry.h"
#include "Dictation/Pill/pill_session_facts.h"
#include "Dictation/Pill/pill_settings_watch.h"

#include "DictationFlow/dictation_pill_panel.h"
#include "DictationFlow/microphone_warning_panel.h"
#include "DictationFlow/pill_position_bounds.h"
#include "Foundation/clock.h"
#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "MainShellContracts/main_shell_coordinator.h"
#include "Platform/Notifications/desktop_notifications.h"

#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace AccessibilityKit {
class AccessibilityTrust;
}

namespace Platform::Keyboard {
class KeyboardLayer;
}

namespace ShortcutsKit {
class KeyCodeTransformer;
}

namespace vorela {

class AudioInputCaptureStateCache;
class DictationUserSettings;

// What the post-onboarding education holds of the pill.
class PillEducationControlProtocol
{
public:
    virtual ~PillEducationControlProtocol() = default;
    virtual void setEducationMode(bool enabled) = 0;
    virtual void setPillModeOverride(std::optional<DictationFlow::DictationPillMode> mode) = 0;
    // The current placement first (none while the pill is hidden), then every change.
    virtual fdn::AsyncStream<std::optional<PillPlacement>> placementUpdates() = 0;
};

class DictationPillServiceProtocol : public PillEducationControlProtocol
{
public:
    virtual void startObserving() = 0;
    virtual void stopObserving() = 0;
    virtual void setOnboardingHostActive(bool active) = 0;
};

struct DictationPillServices
{
    std::shared_ptr<PillDictationControl> dictation;
    // The signed-in user's dictation settings (the same object for the process).
    std::function<std::shared_ptr<DictationUserSettings>()> dictationSettings;
    // Labels the instruction's keys.
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels;
    // Which keys set the shortcut off in this session; without it its own keys are shown.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibility;
    // Product analytics under the event's display name.
    std::function<void(const QString& name, const QMap<QString, QString>& properties)> logAnalyticsEvent;
    // Resolved on first use; may answer none while the shell is not built.
    std::function<std::shared_ptr<MainShellCoordinator>()> mainShellCoordinator;
    std::shared_ptr<PillDesktop> desktop;
    std::shared_ptr<PillSystemActions> system;
    PillEscapeMonitorFactory makeEscapeMonitor;
    std::function<std::unique_ptr<DictationFlow::DictationPillPanel>()> makePillPanel;
    std::function<std::unique_ptr<DictationFlow::DictationMicrophoneWarningPanel>()> makeWarningPanel;
    // Whether the selected input device is capturing; may be absent.
    std::shared_ptr<AudioInputCaptureStateCache> captureStateCache;
    fdn::Clock* clock = &fdn::defaultClock();
    // A shown pill takes the keyboard from the user's window (a desktop that focuses every new
    // window): it then never shows, whatever the mode.
    bool takesTheKeyboard = false;
    // Where no pill shows, what it would say at a dictation's end goes here; may be absent.
    std::shared_ptr<Platform::DesktopNotifications> notices;
};

class DictationPillService final : public DictationPillServiceProtocol,
                                   public std::enable_shared_from_this<DictationPillService>
{
    struct Private
    {
    };

public:
    enum class MicrophoneWarningPollingMode { recording, persistentWarning };

    static constexpr qreal defaultBottomGap = PillScreenGeometry::defaultBottomGap;
    static constexpr qreal screenProbeX = PillScreenGeometry::screenProbeX;
    static constexpr qreal screenProbeAboveBottom = PillScreenGeometry::screenProbeAboveBottom;
    static constexpr fdn::Duration fastPositionPeriod = PillPositionMonitor::fastPeriod;
    static constexpr fdn::Duration positionPeriod = PillPositionMonitor::period;
    static constexpr fdn::Duration fadeInDuration = PillFadeTransitions::fadeInDuration;
    static constexpr fdn::Duration fadeOutDuration = PillFadeTransitions::fadeOutDuration;
    static constexpr fdn::Duration fadeFrame = PillPanelMotion::frame;
    // A move within one screen glides there; across screens it jumps.
    static constexpr fdn::Duration moveDuration = PillPanelMotion::moveDuration;
    static constexpr fdn::Duration strandedOriginCheckDelay = std::chrono::seconds(1);
    static constexpr fdn::Duration copyFeedbackDuration = std::chrono::milliseconds(1500);
    static constexpr fdn::Duration dockPreferencesDelay = PillDesktopNotices::workAreaDelay;
    static constexpr fdn::Duration activeSpaceDelay = PillDesktopNotices::activeSpaceDelay;
    static constexpr double warningDrivenMicrophoneSelectionFollowUpWindow = 60.0;

    static std::shared_ptr<DictationPillService> create(DictationPillServices services);
    DictationPillService(Private, DictationPillServices services);
    ~DictationPillService() override;
    DictationPillService(const DictationPillService&) = delete;
    DictationPillService& operator=(const DictationPillService&) = delete;

    // The periphery's behaviour; the service keeps it for its life.
    void setPeriphery(std::unique_ptr<DictationPillPeriphery> periphery);
    DictationPillPeriphery& periphery() { return *m_periphery; }

    // DictationPillServiceProtocol.
    void startObserving() override;
    void stopObserving() override;
    void setOnboardingHostActive(bool active) override;
    void setEducationMode(bool enabled) override;
    void setPillModeOverride(std::optional<DictationFlow::DictationPillMode> mode) override;
    fdn::AsyncStream<std::optional<PillPlacement>> placementUpdates() override
    {
        return m_placements.subscribe(weak_from_this(), [this] { return currentPlacement(); });
    }

    // The panels, made on first use and kept.
    DictationFlow::DictationPillPanel& panel();
    DictationFlow::DictationMicrophoneWarningPanel& warningPanel();
    bool hasPanel() const { return m_panel != nullptr; }
    bool hasWarningPanel() const { return m_warningPanel != nullptr; }
    bool isPanelVisible() const;

    // State read by the periphery and tests.
    bool isObserving() const { return m_isObserving; }
    const DictationFlow::DictationState& currentDictationState() const { return m_currentDictationState; }
    DictationFlow::DictationPillMode pillMode() const { return m_pillMode; }
    const std::optional<DictationFlow::DictationPillMode>& pillModeOverride() const { return m_pillModeOverride; }
    DictationFlow::DictationPillMode effectivePillMode() const;
    bool isOnboardingHostActive() const { return m_isOnboardingHostActive; }
    const std::optional<QUuid>& currentSessionId() const { return m_session.currentSessionId(); }
    const std::optional<QUuid>& reportProblemSessionId() const { return m_session.reportProblemSessionId(); }
    const std::optional<QUuid>& retrySessionId() const { return m_session.retrySessionId(); }
    const std::optional<QString>& pendingCopyText() const { return m_session.pendingCopyText(); }
    const std::optional<QPointF>& customOrigin() const { return m_customOrigin.origin(); }
    const std::optional<quint32>& storedOriginScreenId() const { return m_customOrigin.screenId(); }
    bool isDockAutohideEnabled() const { return m_isDockAutohideEnabled; }
    bool isInFullScreenSpace() const { return m_isInFullScreenSpace; }
    int sessionPillShowCount() const { return m_fades.showCount(); }
    int visibilityTransitionID() const { return m_fades.transitionId(); }
    bool isPanelFadeOutInFlight() const { return m_fades.isFadeOutInFlight(); }
    bool hasEscapeMonitor() const { return m_escapeWatch.isInstalled(); }
    // Whether the pill follows its place: by polling or, when nothing needs polling, by events.
    bool isPositionMonitorRunning() const { return m_positionMonitor.isRunning(); }
    bool isRepositioning() const { return m_motion.isGliding(); }
    const std::optional<DictationFlow::DictationActivationMode>& lastHandledActivationMode() const
    {
        return m_lastHandledActivationMode;
    }
    PillDictationControl& dictation() { return *m_services.dictation; }
    const fdn::Logger& logger() const { return m_logger; }
    fdn::Clock& clock() { return *m_services.clock; }
    std::shared_ptr<MainShellCoordinator> mainShellCoordinator() { return m_buttons.mainShellCoordinator(); }
    void logAnalyticsEvent(const QString& name, const QMap<QString, QString>& properties);

    // Shared with the periphery.
    DictationPillMicrophoneWarningState& microphoneWarningState() { return m_microphoneWarningState; }
    bool isBluetoothTipVisible() const { return m_isBluetoothTipVisible; }
    void setBluetoothTipVisible(bool visible) { m_isBluetoothTipVisible = visible; }
    fdn::TaskSlot& audioLevelTask() { return m_audioLevelTask; }
    const std::shared_ptr<AudioInputCaptureStateCache>& captureStateCache() const
    {
        return m_services.captureStateCache;
    }
    std::optional<MicrophoneWarningPollingMode>& microphoneHealthPollingMode() { return m_microphoneHealthPollingMode; }

    // Accessibility shown by the pill.
    void refreshPillAccessibilityAvailability();
    // Placement and its subscribers.
    std::optional<PillPlacement> currentPlacement() const;
    void emitPlacementIfChanged()
    {
        if (m_placements.hasSubscribers())
            m_placements.publish(currentPlacement());
    }

    // State handling.
    void handleStateChange(const DictationFlow::DictationState& state);
    // Where no pill shows: its word at a dictation's end as a desktop notice.
    void noticeWithoutAPill(const DictationFlow::DictationState& state);
    // `tooltip` as a desktop notification, with its button.
    void noticeOf(const DictationFlow::DictationTooltip& tooltip);
    void refreshVisibility();
    void applyVisibility(const DictationPillDecision::Visibility& visibility);
    void applyStateSideEffects(const DictationFlow::DictationState& state);
    void refreshInstructionText();

    // Positioning and show and hide.
    void show();
    void hide();
    void placePanelImmediately();
    void repositionPanel();
    QPointF defaultOrigin() const;
    QPointF targetOrigin() const;
    std::optional<PillScreen> screen(QPointF containingOrigin) const
    {
        return m_geometry.screen(containingOrigin, panelHeight());
    }
    static quint32 displayID(const PillScreen& screen) { return screen.displayId; }
    void startPositionMonitor() { m_positionMonitor.start(weak_from_this()); }
    void stopPositionMonitor() { m_positionMonitor.stop(); }
    void checkPosition();
    // Whether the place can change with nothing announcing it, so only polling follows it.
    bool positionNeedsPolling() const;
    // A desktop change while the pill follows its place: checks it now, polling on if needed.
    void nudgePositionMonitor() { m_positionMonitor.nudge(weak_from_this()); }
    // With more than one screen: the check runs when the pointer reaches another one.
    void notePointerMoved()
    {
        m_positionMonitor.notePointerMoved(weak_from_this(), m_customOrigin.origin().has_value());
    }
    void installEscapeMonitor() { m_escapeWatch.install(weak_from_this()); }
    void removeEscapeMonitor() { m_escapeWatch.remove(); }
    void persistCustomOrigin(std::vector<double> stored) { m_customOrigin.persist(std::move(stored)); }
    void resetCustomOrigin(DictationFlow::PillPositionResetSource source);
    void scheduleStrandedOriginCheck();
    void discardStrandedCustomOrigin();
    void refreshDockAutohide() { m_isDockAutohideEnabled = m_services.desktop->dockAutohides().value_or(true); }
    void refreshFullScreenSpace();
    void openModelsPage() { m_buttons.openModelsPage(); }
    void openHomePage() { m_buttons.openHomePage(); }

    // The pill's buttons (also run by its panel's callbacks).
    void handleStopTapped() { m_buttons.stop(); }
    void handleCancelTapped() { m_buttons.cancel(); }
    void handleMicTapped() { m_buttons.mic(); }
    void handleUndoTapped() { m_buttons.undo(); }
    void handleOpenSoundSettingsTapped() { m_buttons.openSoundSettings(); }
    void handleOpenSpeechModelSettingsTapped() { m_buttons.openSpeechModelSettings(); }
    void handleOpenSpeechRecognitionSettingsTapped() { m_buttons.openSpeechRecognitionSettings(); }
    void handleCopyTextTapped();
    void handleRestoreClipboardTapped();
    void handleRetryTranscriptionTapped() { m_buttons.retryTranscription(); }
    void handleTryAgainTapped() { m_buttons.tryAgain(); }
    void handleReportProblemTapped() { m_buttons.reportProblem(); }
    void handleDragFinished(QPointF origin);
    void handleFrameMoved(QPointF origin);
    void handleWarningPrimaryAction();
    void handleWarningDismissed();

private:
    void connectPanel(DictationFlow::DictationPillPanel& panel);
    void handleStateEvent(const DictationStateEvent& event);
    void applyPillMode(DictationFlow::DictationPillMode mode);
    void followScreensChange();
    void followWorkAreaChange();
    void followActiveSpaceChange();
    void applyStoredOrigin(const std::vector<double>& stored);
    void setPanelOrigin(QPointF origin);
    void glidePanel(QPointF target);
    void followPillMove(QPointF origin);
    PillFadeTransitions::Opacity panelOpacity();
    QString stateText() const;
    DictationPillDecision decide(const DictationFlow::DictationState& state) const;
    std::optional<DictationFlow::SecureInputCause> lastSecureInputCause() const;
    qreal panelHeight() const;
    QPointF screenProbe(QPointF origin) const { return m_geometry.screenProbe(origin, panelHeight()); }
    // Runs `body(self)` after `delay` on the main thread unless cancelled or the service is gone.
    void startTimer(fdn::TaskSlot& slot, fdn::Duration delay, std::function<void(DictationPillService&)> body);

    DictationPillServices m_services;
    std::unique_ptr<DictationPillPeriphery> m_periphery = std::make_unique<DictationPillPeriphery>();
    const fdn::Logger m_logger{QStringLiteral("DictationPillService")};

    std::unique_ptr<DictationFlow::DictationPillPanel> m_panel;
    std::unique_ptr<DictationFlow::DictationMicrophoneWarningPanel> m_warningPanel;

    PillScreenGeometry m_geometry{m_services.desktop};
    PillSessionFacts m_session{m_logger};
    PillButtonActions m_buttons;
    PillCustomOrigin m_customOrigin{m_services.dictationSettings, m_logger};
    PillPanelMotion m_motion{*m_services.clock};
    PillFadeTransitions m_fades{m_motion};
    PillPositionMonitor m_positionMonitor;
    PillPlacementFeed m_placements;
    bool m_isObserving = false;
    fdn::TaskSlot m_observationTask;
    fdn::TaskSlot m_audioLevelTask;
    std::optional<MicrophoneWarningPollingMode> m_microphoneHealthPollingMode;
    PillEscapeWatch m_escapeWatch;
    PillSettingsWatch m_settingsWatch;
    PillDesktopNotices m_desktopNotices;
    bool m_isDockAutohideEnabled = true;
    bool m_isOnboardingHostActive = false;
    DictationFlow::DictationState m_currentDictationState = DictationFlow::DictationState::idle();
    DictationPillMicrophoneWarningState m_microphoneWarningState;
    fdn::TaskSlot m_transientDisplayTask;
    fdn::TaskSlot m_accessibilityObserveTask;
    fdn::TaskSlot m_strandedOriginCheckTask;
    fdn::TaskSlot m_instructionTask;
    std::optional<DictationFlow::DictationActivationMode> m_lastHandledActivationMode;
    DictationFlow::DictationPillMode m_pillMode = DictationFlow::DictationPillMode::showAlways;
    std::optional<DictationFlow::DictationPillMode> m_pillModeOverride;
    bool m_isBluetoothTipVisible = false;
    bool m_isInFullScreenSpace = false;
};

inline const fdn::Key<DictationPillService> dictationPillServiceKey{
    QStringLiteral("dictationPillService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
