#pragma once

// Gathers, on the main thread, what install attribution needs to know about this launch: whether
// the installation's user is already known (signed in, or through onboarding), and the raw
// device, application and identity values of the report.

#include "Analytics/analytics_service.h"
#include "Analytics/analytics_session_values.h"
#include "Analytics/install_attribution_payload.h"

#include "AuthenticationModule/user.h"
#include "Telemetry/Service/app_environment.h"

#include <functional>
#include <memory>

namespace vorela {

class InstallAttributionLaunchContextProviding
{
public:
    virtual ~InstallAttributionLaunchContextProviding() = default;
    // Main thread; never fails.
    virtual InstallAttributionLaunchContext makeLaunchContext() = 0;
};

class AppInstallAttributionLaunchContextProvider final : public InstallAttributionLaunchContextProviding
{
public:
    // Where each value comes from; the application's are read when the context is made.
    struct Sources
    {
        std::function<std::shared_ptr<AnalyticsService>()> analyticsService;
        std::function<AuthenticationModule::UserPtr()> currentUser;
        std::function<VendorIdentity()> vendorIdentity;
        std::function<std::optional<QSizeF>()> screenSize;
        std::function<Platform::OperatingSystemVersion()> operatingSystemVersion;
        std::function<int()> cpuCores;
        std::function<QString()> timeZoneIdentifier;
        std::function<QString()> localeIdentifier;
        std::function<AppBundleInfo()> bundle;
    };
    // The given analytics service, current user and vendor identity (each asked for when the
    // context is made), the primary screen, the process's machine, the system time zone and locale.
    static Sources applicationSources(std::function<std::shared_ptr<AnalyticsService>()> analyticsService,
                                      std::function<AuthenticationModule::UserPtr()> currentUser,
                                      std::function<VendorIdentity()> vendorIdentity);

    explicit AppInstallAttributionLaunchContextProvider(Sources sources);

    InstallAttributionLaunchContext makeLaunchContext() override;

    // The "onboarding.fullFlowCompleted" flag of that user's defaults suite; false when the suite
    // cannot be opened.
    static bool onboardingCompleted(const QString& userId);

private:
    Sources m_sources;
};

} // namespace vorela
