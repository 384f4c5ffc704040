#include "Startup/on_device_model_integrations.h"

#include "Analytics/app_state_monitor.h"

#include "Foundation/paths.h"
#include "Foundation/thread_pool.h"
#include "LoggingSupport/logging_bootstrap.h"

#include <QFileInfo>

namespace vorela {

ParakeetModelIntegration::ParakeetModelIntegration(std::shared_ptr<AppStateMonitoring> appStateMonitor)
    : m_appStateMonitor(std::move(appStateMonitor))
{
}

QCoro::Task<void> ParakeetModelIntegration::onDelayedInit()
{
    m_appStateMonitor->start();
    co_return;
}

LegacyModelCleanupIntegration::LegacyModelCleanupIntegration()
    : LegacyModelCleanupIntegration(
        fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("LegacyModelCleanup"))),
        removeWithoutFollowingLinks)
{
}

LegacyModelCleanupIntegration::LegacyModelCleanupIntegration(fdn::Logger logger, RemoveItem removeItem)
    : m_logger(std::move(logger))
    , m_removeItem(std::move(removeItem))
{
}

QCoro::Task<void> LegacyModelCleanupIntegration::onDelayedInit()
{
    // Read here: the folder may be redirected for the main thread's sake.
    const QString folder = fdn::paths::appDataDirectory();
    fdn::startInThreadPool(
        [folder, logger = m_logger, removeItem = m_removeItem] { reclaimLegacyStorage(folder, logger, removeItem); });
    co_return;
}

QStringList LegacyModelCleanupIntegration::legacyItems(const QString& appDataDirectory)
{
    // Only fixed names inside our own folder; the generic models folder directly under the data
    // folder may belong to another program and is left alone.
    return {appDataDirectory + QStringLiteral("/AIModels"), appDataDirectory + QStringLiteral("/models-manifest.json")};
}

void LegacyModelCleanupIntegration::reclaimLegacyStorage(const QString& appDataDirectory, const fdn::Logger& logger,
                                                         const RemoveItem& removeItem)
{
    if (appDataDirectory.isEmpty())
        return;
    const Removal removal = removeExisting(legacyItems(appDataDirectory), removeItem);
    for (const QString& path : removal.removed)
        logger.info(QStringLiteral("Reclaimed legacy model storage: ") + QFileInfo(path).fileName());
    for (const auto& [path, error] : removal.failures)
        logger.warning(QStringLiteral("Failed to reclaim ") + QFileInfo(path).fileName() + QStringLiteral(": ") + error
                       + QStringLiteral(" — will retry next launch"));
}

LegacyModelCleanupIntegration::Removal LegacyModelCleanupIntegration::removeExisting(const QStringList& paths,
                                                                                     const RemoveItem& removeItem)
{
    Removal removal;
    for (const QString& path : paths) {
        const std::filesystem::path item(path.toStdString());
        std::error_code statusError;
        // The item itself, not what a link points at: a dangling link exists too.
        const auto status = std::filesystem::symlink_status(item, statusError);
        if (status.type() == std::filesystem::file_type::not_found)
            continue;
        if (statusError)
            removal.failures.emplace_back(path, QString::fromStdString(statusError.message()));
        else if (const std::error_code error = removeItem(item))
            removal.failures.emplace_back(path, QString::fromStdString(error.message()));
        else
            removal.removed.push_back(path);
    }
    return removal;
}

std::error_code LegacyModelCleanupIntegration::removeWithoutFollowingLinks(const std::filesystem::path& path)
{
    // Removes links as links, at the top and inside folders alike.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return error;
}

} // namespace vorela
