#include "SettingsPages/auto_update_status.h"

#include "SettingsPages/settings_pages_strings.h"

#include <utility>

namespace vorela::settings_pages {

namespace {

// The key of the status line, and whether the update's version follows it.
std::optional<std::pair<const char*, bool>> statusLineKey(AutoUpdateStatus::Case status)
{
    using Case = AutoUpdateStatus::Case;
    switch (status) {
    case Case::unknown:
        return std::nullopt;
    case Case::checking:
        return std::pair{"settings.update.checking", false};
    case Case::upToDate:
        return std::pair{"settings.update.upToDate", false};
    case Case::feedStale:
        return std::pair{"settings.update.feedStale", false};
    case Case::failed:
        return std::pair{"settings.update.failed", false};
    case Case::available:
        return std::pair{"settings.update.available ", true};
    case Case::skipped:
        return std::pair{"settings.update.skipped ", true};
    case Case::readyToRelaunch:
        return std::pair{"settings.update.readyToRelaunch ", true};
    case Case::downloading:
        return std::pair{"settings.update.downloading ", true};
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> settingsText(const AutoUpdateStatus& status)
{
    const auto key = statusLineKey(status.status);
    if (!key)
        return std::nullopt;
    QString text = settingsString(QString::fromLatin1(key->first));
    if (key->second)
        text.append(status.version);
    return text;
}

std::optional<int> updateActionKind(AutoUpdateStatus::Case status)
{
    using Case = AutoUpdateStatus::Case;
    switch (status) {
    case Case::available:
        return 1;
    case Case::failed:
        return 3;
    case Case::readyToRelaunch:
        return 2;
    case Case::skipped:
    case Case::unknown:
    case Case::upToDate:
    case Case::feedStale:
        return 0;
    case Case::downloading:
    case Case::checking:
        return std::nullopt;
    }
    return std::nullopt;
}

QString actionTitle(int actionKind)
{
    switch (actionKind) {
    case 1:
    case 3:
        return settingsString(QStringLiteral("settings.update.installUpdate"));
    case 2:
        return settingsString(QStringLiteral("settings.update.restartToInstall"));
    default:
        return settingsString(QStringLiteral("settings.general.checkForUpdates"));
    }
}

void runUpdateAction(AutoUpdateServicing& service)
{
    using Case = AutoUpdateStatus::Case;
    switch (service.updateStatus().status) {
    case Case::available:
    case Case::failed:
        service.startUpdateInBackground();
        return;
    case Case::readyToRelaunch:
        service.triggerImmediateInstallation();
        return;
    default:
        service.checkForUpdates();
        return;
    }
}

} // namespace vorela::settings_pages
