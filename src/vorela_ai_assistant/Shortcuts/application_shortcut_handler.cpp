#include "Shortcuts/application_shortcut_handler.h"

#include "Foundation/bundle.h"

namespace vorela {

ApplicationShortcutHandler::ApplicationShortcutHandler(ShortcutsKit::KeyComboPtr settingsCombo,
                                                       Dependencies dependencies)
    : m_services(std::move(dependencies))
    , m_settingsCombo(std::move(settingsCombo))
{
}

bool ApplicationShortcutHandler::canHandle(const ShortcutContext& context)
{
    if (!m_settingsCombo || !context.sourceApplication)
        return false;
    const QString ownIdentifier = fdn::Bundle::identifier();
    if (ownIdentifier.isEmpty() || *context.sourceApplication != ownIdentifier)
        return false;
    return context.matches(*m_settingsCombo);
}

QCoro::Task<ShortcutDispatchResolution> ApplicationShortcutHandler::handle(ShortcutContext context)
{
    co_return handleNow(context);
}

ShortcutDispatchResolution ApplicationShortcutHandler::handleNow(const ShortcutContext& context)
{
    const QString name = QStringLiteral("settings");
    const QString domain = rawValue(ShortcutDomain::application);
    const QString type = QStringLiteral("tap");
    const ObservabilityScope scope = m_services.observability()->makeScope(TelemetryFeatureArea::shortcuts);
    const TelemetryAttributes attributes = context.actionTelemetryAttributes(
        name, domain, type, QStringLiteral("executed"), QStringLiteral("global_shortcut"), {});
    scope.emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("shortcut.triggered")), TelemetrySeverity::info,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium},
               attributes);
    const std::shared_ptr<MainShellCoordinator> coordinator = m_services.coordinator();
    coordinator->trackSettingsOpened();
    if (const std::shared_ptr<MainWindowController> window = coordinator->mainWindowController())
        window->showWindow();
    coordinator->navigation().navigate(AppRoute::settings, std::nullopt);
    return ShortcutDispatchResolution{name, domain, type, ShortcutDispatchOutcome::accepted, {}};
}

} // namespace vorela
