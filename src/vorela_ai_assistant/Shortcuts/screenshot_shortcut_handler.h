#pragma once
// The last link of the shortcut handler chain: screenshot-to-listen. Keeps a main-thread copy of
// the stored screenshot shortcut so that taking a shortcut never waits.

#include "Shortcuts/shortcut_handler.h"

#include "Settings/current_user_observing_service.h"
#include "ReadAloud/headless_interactor.h"
#include "ShortcutsKit/shortcut_events.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/task.h"

#include <functional>
#include <memory>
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

    // Starts following the stored screenshot shortcut on the next turn of the main loop.
    static std::shared_ptr<ScreenshotShortcutHandler> create(Dependencies dependencies);
    ScreenshotShortcutHandler(Passkey, Dependencies dependencies);
    ~ScreenshotShortcutHandler() override;

    bool canHandle(const ShortcutContext& context) override;
    QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) override;

    const ShortcutsKit::ShortcutSetting& cachedScreenshotSetting() const { return m_cachedScreenshotSetting; }
    // hold fits only holdStarted, tap only tap, doubleTap only doubleTap.
    bool gestureFits(const ShortcutGesture& gesture) const;

private:
    void startObservingShortcutSettings();

    Dependencies m_services;
    ShortcutsKit::ShortcutSetting m_cachedScreenshotSetting;
    std::vector<fdn::AnyTask> m_observeTasks;
};

} // namespace vorela
