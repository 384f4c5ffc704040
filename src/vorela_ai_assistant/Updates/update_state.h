#pragma once
// The update state as values: one offered update, where the cycle stands, and what the update
// surfaces show of it. Copied freely, compared field by field, never stored.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Platform::Updates {
struct UpdateItem;
}

namespace vorela::updates {

struct AutoUpdateInfo
{
    QString version; // what users see
    QString buildNumber;
    bool isMandatory = false;

    static AutoUpdateInfo from(const Platform::Updates::UpdateItem& item);
    friend bool operator==(const AutoUpdateInfo&, const AutoUpdateInfo&) = default;
};

enum class AutoUpdateFailureReason { download, abort };

struct AutoUpdateStatus
{
    // feedStale: the feed lists nothing as new as a build already received (an old copy of it).
    enum class Case {
        unknown,
        checking,
        upToDate,
        available,
        downloading,
        readyToRelaunch,
        skipped,
        failed,
        feedStale
    };
    AutoUpdateStatus() = default;
    AutoUpdateStatus(Case c, std::optional<AutoUpdateInfo> i = std::nullopt,
                     std::optional<AutoUpdateFailureReason> r = std::nullopt)
        : status(c)
        , info(std::move(i))
        , reason(r)
    {
    }
    Case status = Case::unknown;
    // For available, downloading, readyToRelaunch, skipped and failed.
    std::optional<AutoUpdateInfo> info;
    std::optional<AutoUpdateFailureReason> reason; // failed only

    static AutoUpdateStatus with(Case status, AutoUpdateInfo info) { return {status, std::move(info), std::nullopt}; }
    static AutoUpdateStatus failed(AutoUpdateInfo info, AutoUpdateFailureReason reason)
    {
        return {Case::failed, std::move(info), reason};
    }
    friend bool operator==(const AutoUpdateStatus&, const AutoUpdateStatus&) = default;
};

// The framework's install-now callback for a staged update.
struct PendingInstallBlock
{
    std::function<void()> invoke;
};

struct UpdateDisplayInfo
{
    QString version;
    QStringList releaseNotes;
    bool isMandatory = false;
    friend bool operator==(const UpdateDisplayInfo&, const UpdateDisplayInfo&) = default;
};

enum class UpdateFailureKind { download, processing };

struct UpdateAvailabilityState
{
    enum class Case { available, downloading, stagedAwaitingRelaunch, failed, hidden };
    UpdateAvailabilityState() = default;
    UpdateAvailabilityState(Case c, std::optional<UpdateDisplayInfo> d = std::nullopt,
                            std::optional<UpdateFailureKind> f = std::nullopt)
        : state(c)
        , display(std::move(d))
        , failure(f)
    {
    }
    Case state = Case::hidden;
    std::optional<UpdateDisplayInfo> display;
    std::optional<UpdateFailureKind> failure;
    friend bool operator==(const UpdateAvailabilityState&, const UpdateAvailabilityState&) = default;
};

UpdateAvailabilityState availabilityState(const AutoUpdateStatus& status);

// The running build's version and build number; "undefined" when the build has none.
QString currentAppVersion();
QString currentBuildNumber();

// "update_check_result" as product analytics takes it: "Update Check Result".
QString titleCasedEventName(const QString& snakeCase);

} // namespace vorela::updates
