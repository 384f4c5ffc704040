#pragma once

// The two plug-ins of the on-device model side: one starts the application-state monitor, the
// other reclaims model storage an older layout of the application left in its data folder.

#include "Startup/app_integration.h"

#include "Foundation/log.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace vorela {

class AppStateMonitoring;

// Main thread.
class ParakeetModelIntegration final : public AppIntegration
{
public:
    explicit ParakeetModelIntegration(std::shared_ptr<AppStateMonitoring> appStateMonitor);

    QCoro::Task<void> onDelayedInit() override;

private:
    std::shared_ptr<AppStateMonitoring> m_appStateMonitor;
};

// Main thread; the clean-up itself runs on a thread of the pool. It keeps no state: whatever it
// failed to remove is tried again at the next launch.
class LegacyModelCleanupIntegration final : public AppIntegration
{
public:
    struct Removal
    {
        QStringList removed;
        // Path and the error's description.
        std::vector<std::pair<QString, QString>> failures;
    };
    // Removes the item at a path: a folder with its contents, a link as the link itself.
    using RemoveItem = std::function<std::error_code(const std::filesystem::path&)>;

    LegacyModelCleanupIntegration();
    LegacyModelCleanupIntegration(fdn::Logger logger, RemoveItem removeItem);

    // Returns at once; the removal runs in the background.
    QCoro::Task<void> onDelayedInit() override;

    // The legacy items of `appDataDirectory`, in removal order.
    static QStringList legacyItems(const QString& appDataDirectory);
    // Removes every item that exists and logs each outcome.
    static void reclaimLegacyStorage(const QString& appDataDirectory, const fdn::Logger& logger,
                                     const RemoveItem& removeItem = removeWithoutFollowingLinks);
    static Removal removeExisting(const QStringList& paths, const RemoveItem& removeItem = removeWithoutFollowingLinks);
    static std::error_code removeWithoutFollowingLinks(const std::filesystem::path& path);

private:
    fdn::Logger m_logger;
    RemoveItem m_removeItem;
};

} // namespace vorela
