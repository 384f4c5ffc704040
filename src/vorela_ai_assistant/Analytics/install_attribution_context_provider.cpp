#include "Analytics/install_attribution_context_provider.h"

#include "Analytics/analytics_service_device_values.h"
#include "Analytics/install_attribution_coordinator.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_defaults_store.h"

#include "Foundation/actor.h"
#include "Foundation/user_defaults.h"
#include "Platform/ProcessInfo/process_info_source.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimeZone>

namespace vorela {
namespace {

std::optional<QSizeF> mainScreenSize()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.isEmpty())
            return std::nullopt;
        screen = screens.first();
    }
    return QSizeF(screen->geometry().size());
}

} // namespace

AppInstallAttributionLaunchContextProvider::Sources AppInstallAttributionLaunchContextProvider::applicationSources(
    std::function<std::shared_ptr<AnalyticsService>()> analyticsService,
    std::function<AuthenticationModule::UserPtr()> currentUser, std::function<VendorIdentity()> vendorIdentity)
{
    Sources sources;
    sources.analyticsService = std::move(analyticsService);
    sources.currentUser = std::move(currentUser);
    sources.vendorIdentity = std::move(vendorIdentity);
    sources.screenSize = &mainScreenSize;
    sources.operatingSystemVersion = [] { return Platform::systemProcessInfo().operatingSystemVersion(); };
    sources.cpuCores = [] { return Platform::systemProcessInfo().processorCount(); };
    sources.timeZoneIdentifier = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
    sources.localeIdentifier = &currentLocaleIdentifier;
    sources.bundle = &AppBundleInfo::main;
    return sources;
}

AppInstallAttributionLaunchContextProvider::AppInstallAttributionLaunchContextProvider(Sources sources)
    : m_sources(std::move(sources))
{
}

bool AppInstallAttributionLaunchContextProvider::onboardingCompleted(const QString& userId)
{
    const std::optional<QString> name = UserDefaultsStore::suiteName(userId);
    if (!name)
        return false;
    const std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(*name);
    return suite && suite->boolValue(QStringLiteral("onboarding.fullFlowCompleted"));
}

InstallAttributionLaunchContext AppInstallAttributionLaunchContextProvider::makeLaunchContext()
{
    fdn::MainActor::assertIsolated();
    InstallAttributionLaunchContext context;

    const AuthenticationModule::UserPtr user = m_sources.currentUser();
    context.signals.hasSignedInUser = user != nullptr;
    context.signals.onboardingCompleted = (user && onboardingCompleted(user->uid()))
        || onboardingCompleted(UserDefaultsStore::anonymousUserId);

    InstallAttributionInputs& inputs = context.inputs;
    inputs.operatingSystemVersion = m_sources.operatingSystemVersion();
    inputs.screenSize = m_sources.screenSize();
    inputs.cpuCores = m_sources.cpuCores();
    inputs.timeZoneIdentifier = m_sources.timeZoneIdentifier();
    inputs.locale = m_sources.localeIdentifier();
    inputs.appVersion = readAppVersion(m_sources.bundle());
    inputs.vendorId = m_sources.vendorIdentity().id;
    // Read under the analytics service's lock; empty without a backend.
    inputs.segmentAnonymousId = m_sources.analyticsService()->anonymousId();
    if (user)
        inputs.userId = user->uid();
    return context;
}

} // namespace vorela
