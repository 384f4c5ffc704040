#include "Composition/main_shell_registrations.h"

#include "Composition/announcement_registrations.h"

#include "Composition/dictation_registrations.h"
#include "Composition/home_registrations.h"
#include "Composition/listening_page_registrations.h"

#include "Analytics/analytics_service.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Dictation/Adapters/dictation_dictionary_service_adapter.h"
#include "Dictation/Adapters/dictation_flow_integration.h"
#include "Dictation/Adapters/dictation_settings_service_adapter.h"
#include "Dictation/Results/Statistics/app_dictation_stats_service.h"
#include "MainShell/main_shell.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/notification_center_key.h"

#include "Platform/Workspace/window_stacking.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace vorela {

namespace {

// The process of the window in front, where the display tells (X11).
std::optional<qint64> frontProcess()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    return Platform::activeWindowProcess();
}

} // namespace

std::shared_ptr<MainShell> makeMainShell(fdn::ServiceContainer& container,
                                         std::function<void(std::function<void()>)> scheduleFirstWindow)
{
    const std::shared_ptr<MainShellSlotMakers> makers = container.resolve(mainShellSlotMakersKey);
    MainShell::Dependencies dependencies;
    dependencies.analytics = container.resolve(analyticsServiceKey);
    dependencies.center = container.resolve(fdn::notificationCenterKey);
    dependencies.dictationIntegration = [&container](AppNavigationModel& navigation) {
        DictationFlow::DictationFlow::Services services{
            makeDictationAudioServiceAdapter(container), makeDictationSettingsServiceAdapter(container),
            std::make_shared<DictationDictionaryServiceAdapter>(container.resolve(databaseAccessorKey)),
            makeDictationAnalyticsAdapter(container),
            std::make_shared<AppDictationStatsService>(container.resolve(dictationStatsTrackerKey))};
        return DictationFlowIntegration::make(
            navigation, std::move(services),
            container.resolve(currentUserObserverKey)->preferencesInteractor()->dictation());
    };
    dependencies.slots = makers->slots;
    dependencies.homeIntegration = [&container] { return makeHomeFlowIntegration(container); };
    dependencies.requestListeningHistoryScroll = requestListeningHistoryScroll;
    dependencies.openListeningVoicePicker = openListeningVoicePicker;
    dependencies.reportProblem = makers->reportProblem;
    dependencies.isGrammarPolishAvailable = makers->isGrammarPolishAvailable;
    dependencies.grammarPolishAvailability = makers->grammarPolishAvailability;
    dependencies.scheduleFirstWindow = std::move(scheduleFirstWindow);
    // Someone else's window in front that was not there as we started: the person turned to it.
    dependencies.firstWindowMayTakeFocus = [front = frontProcess()] {
        const std::optional<qint64> now = frontProcess();
        return !now || *now == QCoreApplication::applicationPid() || now == front;
    };
    MainShellAnnouncementHooks announcements = makeAnnouncementHooks(container);
    dependencies.onStarted = announcements.started;
    dependencies.windowRevealed = announcements.windowRevealed;
    dependencies.contentTearingDown = announcements.contentTearingDown;
    std::shared_ptr<MainShell> shell = MainShell::make(std::move(dependencies));
    announcements.bind(shell);
    return shell;
}

} // namespace vorela
