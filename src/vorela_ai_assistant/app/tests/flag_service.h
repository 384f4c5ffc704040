// The flag service's stand-in at the build configuration's address, answering the local features
// document (grammar polish, its rail and its prefetch on): the program runs with polish on, as a
// user's does. Inside `scripts/headless-desktop --own-network` (every desktop test's) the
// configuration's port is free.
#pragma once

#include "OnlineServiceStandIns/LocalServices/local_services.h"
#include "OnlineServiceStandIns/feature_flags_fake.h"

#include "Foundation/bundle.h"

#include <QUrl>

#include <memory>
#include <stdexcept>

namespace vorela::e2e {

class ReachableFlagService
{
public:
    ReachableFlagService()
    {
        const QUrl address(fdn::Bundle::configValue(QStringLiteral("GROWTHBOOK_CLIENT_CDN")));
        if (address.host() != QLatin1String("127.0.0.1") || address.port() <= 0)
            return;
        try {
            m_flags = std::make_unique<Platform::ServiceFakes::FeatureFlagsFake>(
                fdn::Bundle::configValue(QStringLiteral("GROWTHBOOK_CLIENT_ID")),
                Platform::ServiceFakes::LoopbackPorts{quint16(address.port())});
        } catch (const std::runtime_error&) {
            // The port is another run's: unreachable, and the caller says so.
            return;
        }
        m_flags->setKeepsRequests(false);
        const QString key = fdn::Bundle::configValue(QStringLiteral("GROWTHBOOK_ENCRYPTION_KEY"));
        if (key.isEmpty())
            m_flags->setFeatures(Platform::ServiceFakes::LocalServices::localFeatures());
        else
            m_flags->setEncryptedFeatures(Platform::ServiceFakes::LocalServices::localFeatures(), key);
    }

    // Listening at the configured address.
    bool reachable() const { return m_flags != nullptr; }

private:
    std::unique_ptr<Platform::ServiceFakes::FeatureFlagsFake> m_flags;
};

} // namespace vorela::e2e
