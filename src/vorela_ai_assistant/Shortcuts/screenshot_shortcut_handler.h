#pragma once
// The last link of the shortcut handler chain: screenshot-to-listen. Keeps a main-thread copy of
// the stored screenshot shortcut so that taking a shortcut never waits.

#include "Shortcuts/shortcut_handler.h"

#include "Settings/current_user_observing_service.h"
#include "ReadAloud/headless_interactor.h"
#include "ShortcutsKit/shortcut_events.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

// Main thread.
class ScreenshotShortcutHandler final : public ShortcutHandler
{
    struct Passkey
    {
    };

public:
    // Asked for at each use: the read-aloud interactor is made at the first read, after the
    // handler.
    struct Dependencies
    {
        std::function<std::shared_ptr<readaloud::HeadlessInteracting>()> interactor;
        std::function<std::shared_ptr<CurrentUserObservingService>()> currentUser;
        std::function<std::shared_ptr<AppObservability>()> observability;
    };

    // Starts following the stored screenshot shortcut on the next turn of the main loop; a press
    // that ended waits on `clock` for its tap.
    static std::shared_ptr<ScreenshotShortcutHandler> create(Dependencies dependencies,
                                                             fdn::Clock& clock = fdn::defaultClock());
    ScreenshotShortcutHandler(Passkey, Dependencies dependencies, fdn::Clock& clock);
    ~ScreenshotShortcutHandler() override;

    // A tap's press and release come here too: the press prepares the capture.
    bool canHandle(const ShortcutContext& context) override;
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override;
    // Any other key pressed while ours is down: that press will not capture.
    void noticeOtherShortcut(const ShortcutContext& context) override;

    const ShortcutsKit::ShortcutSetting& cachedScreenshotSetting() const { return m_cachedScreenshotSetting; }
    // hold fits only holdStarted, tap only tap, doubleTap only doubleTap.
    bool gestureFits(const ShortcutGesture& gesture) const;

private:
    void startObservingShortcutSettings();
    // The press of a tap shortcut prepares the capture; its tap shows it, any other end drops it.
    void followPreparedPress(const ShortcutContext& context);
    void dropPreparedPress();

    Dependencies m_services;
    fdn::Clock& m_clock;
    ShortcutsKit::ShortcutSetting m_cachedScreenshotSetting;
    std::vector<fdn::AnyTask> m_observeTasks;
    std::optional<PreparedPress> m_preparedPress;
    // A press another key cut into: its tap captures nothing.
    std::optional<PreparedPress> m_cancelledPress;
    fdn::AnyTask m_preparedPressEnd;
};

} // namespace vorela
