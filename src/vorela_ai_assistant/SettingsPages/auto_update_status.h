#pragma once
// What the settings page needs of the updater: its status and the three actions.

#include <QObject>
#include <QString>

#include <optional>

namespace vorela::settings_pages {

struct AutoUpdateStatus
{
    enum class Case {
        available,
        skipped,
        readyToRelaunch,
        downloading,
        failed,
        unknown,
        checking,
        upToDate,
        feedStale
    };
    Case status = Case::unknown;
    QString version; // for the cases that carry an update

    friend bool operator==(const AutoUpdateStatus&, const AutoUpdateStatus&) = default;
};

// The status line of the settings page; none for unknown.
std::optional<QString> settingsText(const AutoUpdateStatus& status);
// 0 check, 1 install, 2 restart to install, 3 install again; none while busy.
std::optional<int> updateActionKind(AutoUpdateStatus::Case status);
// The localized button title of an action kind.
QString actionTitle(int actionKind);

class AutoUpdateServicing : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual AutoUpdateStatus updateStatus() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void startUpdateInBackground() = 0;
    // False when no pending install is held (nothing happens then).
    virtual bool triggerImmediateInstallation() = 0;

Q_SIGNALS:
    void updateStatusChanged();
};

// Runs the update button's action for the status read now.
void runUpdateAction(AutoUpdateServicing& service);

} // namespace vorela::settings_pages
