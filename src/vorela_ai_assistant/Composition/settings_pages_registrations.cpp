#include "Composition/settings_pages_registrations.h"
#include "Composition/update_registrations.h"

#include "AppUI/playback_speed_text.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Startup/app_relaunching.h"
#include "Composition/app_ui_adapters.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/main_shell_registrations.h"

#include "Analytics/analytics_service.h"
#include "MainShell/main_content_view_model.h"
#include "PermissionAssistant/permission_assistant.h"
#include "Playback/audio_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/launch_at_login_service.h"
#include "Settings/playback_preferences.h"
#include "SettingsPages/auto_update_status.h"
#include "SettingsPages/settings_pages.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Platform/Browser/system_web_browser.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"
#include "Foundation/user_defaults_key.h"

#include <QQuickItem>

#include <cmath>

namespace vorela {

using settings_pages::SettingsViewModel;

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger log(QStringLiteral("com.vorela.ai-assistant.SettingsPagesRegistrations"));
    return log;
}

// Over the application's own autostart entry; one for the process.
const fdn::Key<LaunchAtLoginService> launchAtLoginServiceKey{
    QStringLiteral("launchAtLoginService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<LaunchAtLoginService>(); }};

// The page's view of the one update service.
std::shared_ptr<settings_pages::AutoUpdateServicing> autoUpdateService(fdn::ServiceContainer& container)
{
    return makeSettingsUpdater(container);
}

SettingsViewModel* modelOf(const MainContentContext& context, fdn::ServiceContainer& container)
{
    if (auto* model = context.viewModel.findChild<SettingsViewModel*>(QString(), Qt::FindDirectChildrenOnly))
        return model;
    return makeSettingsViewModel(container, &context.viewModel);
}

} // namespace

SettingsViewModel* makeSettingsViewModel(fdn::ServiceContainer& container, QObject* parent)
{
    settings_pages::SettingsViewModelServices services;
    // The adapter the shared UI's "userAccount" entry makes.
    services.userAccount = makeUserAccountAdapter(container);
    services.autoUpdateService = autoUpdateService(container);
    services.playbackPreferences = container.resolve(playbackPreferencesKey);
    services.launchAtLoginService = container.resolve(launchAtLoginServiceKey);
    services.loginItem = LaunchAtLoginService::mainApplicationLoginItem();
    services.analyticsService = container.resolve(analyticsServiceKey);
    services.appObservability = container.resolve(appObservabilityKey);
    services.sentryService = container.resolve(sentryServiceKey);
    services.audioService = container.resolve(playback::audioServiceKey);
    services.accessibilityMonitor = container.resolve(accessibilityMonitorKey);
    services.currentUserObserver = container.resolve(currentUserObserverKey);
    services.standardDefaults = container.resolve(fdn::standardDefaultsKey).get();
    services.speedText = [](float rate, bool asWordsPerMinute) {
        return AppUI::menuBarSpeedText(rate, asWordsPerMinute);
    };
    return new SettingsViewModel(std::move(services), parent);
}

std::optional<QString> webApplicationHost()
{
    const QString host = fdn::Bundle::optionalConfigValue(QStringLiteral("WEB_APP_HOST")).value_or(QString());
    if (!settings_pages::accountSettingsURL(host)) {
        logger().error(QStringLiteral("WEB_APP_HOST is not a bare host name; the account web page stays closed"));
        return std::nullopt;
    }
    return host;
}

void registerSettingsPagesServices(fdn::ServiceContainer& container)
{
    const std::optional<QString> host = webApplicationHost();
    const std::shared_ptr<MainShellSlotMakers> makers = container.resolve(mainShellSlotMakersKey);
    fdn::ServiceContainer* services = &container;

    makers->slots.settings = [services](const MainContentContext& context) -> QQuickItem* {
        return settings_pages::createSettingsPage(context.engine, context.parent, *modelOf(context, *services));
    };
    makers->slots.account = [services, host](const MainContentContext& context) -> QQuickItem* {
        const auto open = [host] {
            const auto url = host ? settings_pages::accountSettingsURL(*host) : std::nullopt;
            if (!url)
                return;
            static Platform::SystemWebBrowser browser;
            if (!browser.open(*url))
                logger().error(QStringLiteral("The account settings page could not be opened"));
        };
        return settings_pages::createAccountPage(context.engine, context.parent, *modelOf(context, *services), open);
    };
    makers->slots.spokenLanguagesRow = [services](const MainContentContext& context) -> QQmlComponent* {
        return settings_pages::createSpokenLanguagesRowComponent(context.engine, context.parent,
                                                                 *modelOf(context, *services));
    };
    makers->slots.accessibilitySheet = [services](const MainContentContext& context) -> QQuickItem* {
        return settings_pages::createAccessibilitySheet(context.engine, context.parent,
                                                        accessibilitySheetActions(*services));
    };
}

settings_pages::AccessibilitySheetState::Actions accessibilitySheetActions(fdn::ServiceContainer& container)
{
    const std::shared_ptr<AccessibilityPermissionGate> gate = container.resolve(accessibilityPermissionGateKey);
    fdn::ServiceContainer* services = &container;
    settings_pages::AccessibilitySheetState::Actions actions;
    actions.isPresented = [gate] { return gate->isPresented(); };
    actions.shouldOfferRelaunch = [gate] { return gate->shouldOfferRelaunch(); };
    actions.grant = [gate] { gate->requestGrant(); };
    actions.relaunch = [services] { services->resolve(appRelauncherKey)->relaunch(); };
    actions.watch = [gate](std::function<void()> onChange) { return gate->watch(std::move(onChange)); };
    return actions;
}

} // namespace vorela
