#pragma once
// The dictation link of the shortcut handler chain: hold-to-dictate, hands-free and paste last
// transcript, turned into requests to the dictation orchestrator or a paste into the focused
// field. Keeps main-thread copies of the three settings so that taking a shortcut never waits.

#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"
#include "Shortcuts/dictation_shortcut_neighbours.h"
#include "Shortcuts/shortcut_handler.h"

#include "Settings/current_user_observing_service.h"
#include "Screenshot/screenshot_neighbours.h"
#include "ShortcutsKit/shortcut_events.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// Main thread.
class DictationShortcutHandler final : public ShortcutHandler
{
    struct Passkey
    {
    };

public:
    // Writes a text into the focused field of the frontmost application.
    using TextWriter = std::function<QCoro::Task<InsertionReport>(QString text)>;

    // Asked for at each use: the orchestrator and the history come with the dictation road, after
    // the handler.
    struct Dependencies
    {
        std::function<std::shared_ptr<CurrentUserObservingService>()> currentUser;
        std::function<std::shared_ptr<AppObservability>()> observability;
        std::function<std::shared_ptr<DictationOrchestrator>()> orchestrator;
        std::function<std::shared_ptr<TranscriptionHistoryReader>()> transcriptionHistory;
        std::function<std::shared_ptr<screenshot::MenuBarMenuDismissing>()> menuDismisser;
        // Pastes the last transcript.
        TextWriter writer;
    };

    // Starts following the user's shortcut settings on the next turns of the main loop.
    static std::shared_ptr<DictationShortcutHandler> create(Dependencies dependencies,
                                                            std::shared_ptr<fdn::LogHandler> logHandler = nullptr);
    DictationShortcutHandler(Passkey, Dependencies dependencies, std::shared_ptr<fdn::LogHandler> logHandler);
    ~DictationShortcutHandler() override;

    bool canHandle(const ShortcutContext& context) override;
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override;
    // A key other than a modifier pressed while a modifier-only dictation key is held makes that
    // press the user's own shortcut: the dictation it started gives way to it (the orchestrator
    // keeps what was said for Undo), and the rest of the press does nothing.
    void noticeOtherShortcut(const ShortcutContext& context) override;

    const ShortcutsKit::ShortcutSetting& cachedHandsFreeShortcut() const { return m_cachedHandsFreeShortcut; }
    const ShortcutsKit::ShortcutSetting& cachedPasteLastTranscriptShortcut() const
    {
        return m_cachedPasteLastTranscriptShortcut;
    }
    const ShortcutsKit::ShortcutSetting& cachedHoldToDictateShortcut() const { return m_cachedHoldToDictateShortcut; }
    bool isPasteLastTranscriptInFlight() const { return m_isPasteLastTranscriptInFlight; }

    // Whether `setting` fires for the context: the combination and the gesture both fit it.
    static bool matches(const ShortcutContext& context, const ShortcutsKit::ShortcutSetting& setting);
    // Whether the hold session may pass to hands-free when the hold key is let go.
    bool canHandOffToHandsFree(const ShortcutContext& context) const;

private:
    // A press of a modifier-only dictation key, from its start until its release.
    struct ModifierKeyPress
    {
        PreparedPress press;
        bool startedDictation = false;
    };

    ShortcutDispatchResolution handleNow(const ShortcutContext& context);
    ShortcutDispatchResolution dispatchNow(const ShortcutContext& context);
    // Whether the context is the press of a modifier-only combination of one of the settings.
    bool isModifierOnlyDictationKey(const ShortcutContext& context) const;
    // Whether the context is one of the three settings' combinations, whatever its gesture.
    bool isDictationCombination(const ShortcutContext& context) const;
    ShortcutDispatchResolution handleHandsFreeEvent(const ShortcutContext& context);
    ShortcutDispatchResolution handleHoldToDictateEvent(const ShortcutContext& context);
    ShortcutDispatchResolution handlePasteLastTranscript(const ShortcutContext& context);
    void beginDictation(DictationActivationMode mode);
    bool acceptChordOrigin(const ShortcutContext& context);
    void startStopTask();
    void recordTriggered(const ShortcutContext& context, const QString& name, const QString& activationType,
                         const TelemetryAttributes& extra = {});
    void startObservingShortcutSettings();
    QCoro::Task<void> performPasteLastTranscript();
    QCoro::Task<std::optional<QString>> resolveLastTranscript();
    QString coordinatorState() const;

    Dependencies m_services;
    fdn::Logger m_logger;
    ShortcutsKit::ShortcutSetting m_cachedHandsFreeShortcut;
    ShortcutsKit::ShortcutSetting m_cachedPasteLastTranscriptShortcut;
    ShortcutsKit::ShortcutSetting m_cachedHoldToDictateShortcut;
    std::vector<fdn::AnyTask> m_observeTasks;
    std::optional<std::pair<QString, QDateTime>> m_lastFiredChordOrigin;
    bool m_isPasteLastTranscriptInFlight = false;
    std::optional<ModifierKeyPress> m_modifierKeyPress;
    // A press another key cut into: its later gestures do nothing.
    std::optional<PreparedPress> m_cutInPress;
};

} // namespace vorela
