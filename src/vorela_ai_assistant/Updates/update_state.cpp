#include "Updates/update_state.h"

#include "Platform/Updates/update_feed.h"

#include "Foundation/bundle.h"

namespace vorela::updates {

AutoUpdateInfo AutoUpdateInfo::from(const Platform::Updates::UpdateItem& item)
{
    return {item.displayVersion, item.version, item.critical};
}

UpdateAvailabilityState availabilityState(const AutoUpdateStatus& status)
{
    using S = AutoUpdateStatus::Case;
    using A = UpdateAvailabilityState::Case;
    if (!status.info)
        return {};
    const UpdateDisplayInfo display{status.info->version, {}, status.info->isMandatory};
    switch (status.status) {
    case S::available:
        return {A::available, display, std::nullopt};
    case S::downloading:
        return {A::downloading, display, std::nullopt};
    case S::readyToRelaunch:
        return {A::stagedAwaitingRelaunch, display, std::nullopt};
    case S::failed:
        return {A::failed, display,
                status.reason == AutoUpdateFailureReason::download ? UpdateFailureKind::download
                                                                   : UpdateFailureKind::processing};
    case S::skipped:
    case S::unknown:
    case S::checking:
    case S::upToDate:
    case S::feedStale:
        return {};
    }
    return {};
}

QString currentAppVersion()
{
    const QString version = fdn::Bundle::version();
    return version.isEmpty() ? QStringLiteral("undefined") : version;
}

QString currentBuildNumber()
{
    const QString build = fdn::Bundle::buildNumber();
    return build.isEmpty() ? QStringLiteral("undefined") : build;
}

QString titleCasedEventName(const QString& snakeCase)
{
    QStringList words = snakeCase.split(QLatin1Char('_'));
    for (QString& word : words)
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

} // namespace vorela::updates
