#pragma once
// The playback link of the shortcut handler chain: play, pause, the double-tap toggle, and the
// press-and-hold speed steps and sentence skips of a reading in progress. Keeps main-thread
// copies of the playback shortcut settings so that taking a shortcut never waits.

#include "Shortcuts/shortcut_handler.h"

#include "Settings/current_user_observing_service.h"
#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"
#include "ShortcutsKit/shortcut_events.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// How often a held speed or skip shortcut steps again.
struct PlaybackRepeatIntervals
{
    std::chrono::milliseconds speedStep{250};
    std::chrono::milliseconds skipStep{100};
};

// Main thread.
class PlaybackShortcutHandler final : public ShortcutHandler
{
    struct Passkey
    {
    };

public:
    enum class PlaybackAction { play, pause, increaseSpeed, decreaseSpeed, forward, backward, playPause };

    // Asked for at each use: the read-aloud interactor is made at the first read, after the
    // handler.
    struct Dependencies
    {
        std::function<std::shared_ptr<readaloud::HeadlessInteracting>()> interactor;
        std::function<std::shared_ptr<CurrentUserObservingService>()> currentUser;
        std::function<std::shared_ptr<AppObservability>()> observability;
        std::function<std::shared_ptr<playback::AudioServiceProtocol>()> audioService;
    };

    // Starts following the user's playback shortcut settings on the next turn of the main loop.
    // Held keys repeat on `clock`.
    static std::shared_ptr<PlaybackShortcutHandler> create(Dependencies dependencies,
                                                           PlaybackRepeatIntervals intervals = {},
                                                           fdn::Clock& clock = fdn::defaultClock());
    PlaybackShortcutHandler(Passkey, Dependencies dependencies, PlaybackRepeatIntervals intervals, fdn::Clock& clock);
    ~PlaybackShortcutHandler() override;

    bool canHandle(const ShortcutContext& context) override;
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override;
    // Any other key pressed while the read key is down: that press will not read.
    void noticeOtherShortcut(const ShortcutContext& context) override;

    // In the order they are searched; the toggle only while the double-tap option is on. The
    // first entry whose combination matches wins.
    std::vector<std::pair<PlaybackAction, ShortcutsKit::ShortcutSetting>> actionSettingPairs() const;

    bool hasSpeedChangeTask() const { return m_speedChangeTask.isValid() && !m_speedChangeTask.isFinished(); }
    bool hasSkipTask() const { return m_skipTask.isValid() && !m_skipTask.isFinished(); }

private:
    enum class Direction { up, down };

    ShortcutDispatchResolution handleNow(const ShortcutContext& context);
    void startObservingShortcutSettings();
    bool acceptChordOrigin(const ShortcutContext& context, const ShortcutsKit::KeyCombo& keyCombo);
    void emitTriggered(const ShortcutContext& context, const QString& actionName);
    static ShortcutDispatchResolution ignoredResolution(const QString& name, const QString& activationType,
                                                        const QString& reason);
    void startSpeedChangeTask(Direction direction);
    void startSkipTask(Direction direction);
    void stopRepeatTasks();
    // The read key's press prepares the reading; its release reads, any other end drops it.
    void followPreparedPress(const ShortcutContext& context, PlaybackAction action,
                             const ShortcutsKit::KeyCombo& combo);
    void dropPreparedPress();

    Dependencies m_services;
    PlaybackRepeatIntervals m_intervals;
    fdn::Clock& m_clock;
    ShortcutsKit::ShortcutSetting m_cachedPlaySetting;
    ShortcutsKit::ShortcutSetting m_cachedPauseSetting;
    ShortcutsKit::ShortcutSetting m_cachedIncreaseSpeedSetting;
    ShortcutsKit::ShortcutSetting m_cachedDecreaseSpeedSetting;
    ShortcutsKit::ShortcutSetting m_cachedForwardSetting;
    ShortcutsKit::ShortcutSetting m_cachedBackwardSetting;
    ShortcutsKit::ShortcutSetting m_cachedPlayPauseSetting;
    bool m_cachedDoubleTapOptionEnabled = false;
    std::vector<fdn::AnyTask> m_observeTasks;
    fdn::AnyTask m_speedChangeTask;
    fdn::AnyTask m_skipTask;
    std::optional<std::pair<QString, QDateTime>> m_lastFiredChordOrigin;
    std::optional<PreparedPress> m_preparedPress;
    // A read press another key cut into: its release reads nothing.
    std::optional<PreparedPress> m_cancelledPress;
    fdn::AnyTask m_preparedPressEnd;
};

} // namespace vorela
