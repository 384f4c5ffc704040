#pragma once

// Start-up's side of install attribution: each launch whose status is not final records the
// launch decision; after launch a pending report is sent on a thread of its own, which the
// process's shutdown sequence waits for.

#include "Startup/app_integration.h"

#include "Analytics/analytics_session_values.h"

#include "Foundation/shutdown.h"
#include "Foundation/user_defaults.h"

#include <functional>
#include <memory>

namespace vorela {

class InstallAttributionCoordinator;

class InstallAttributionIntegration final : public AppIntegration
{
public:
    // Resolved only when the coordinator is needed.
    using CoordinatorResolver = std::function<std::shared_ptr<InstallAttributionCoordinator>()>;

    InstallAttributionIntegration(VendorIdentity vendorIdentity, CoordinatorResolver coordinator,
                                  fdn::UserDefaults& defaults,
                                  fdn::ShutdownSequence& shutdown = fdn::ShutdownSequence::process());

    AppIntegrationInitResult onInit() override;
    // Starts the send and returns without waiting for it.
    QCoro::Task<void> onDelayedInit() override;

private:
    void startSend();

    const VendorIdentity m_vendorIdentity;
    CoordinatorResolver m_resolveCoordinator;
    fdn::UserDefaults& m_defaults;
    fdn::ShutdownSequence& m_shutdown;
};

} // namespace vorela
