#pragma once
// What the user sees of the update status outside the update windows: the action title of the
// tray and the settings page, the Home banner (with the user's dismissal, kept in memory), and
// the update-required modal of a mandatory update, which brings the main window forward each
// time it enters a new phase. Changes arrive by the service's signal. Main thread only.

#include "Updates/auto_update_service.h"

#include "AppUI/shared_model_types.h"
#include "HomeFlow/home_service_contracts.h"

#include <QObject>
#include <QPointer>

namespace vorela::updates {

enum class UpdateActionKind { checkForUpdates, installUpdate, restartToInstall, retryUpdate };
UpdateActionKind updateActionKind(const AutoUpdateStatus& status);
// "settings.general.checkForUpdates", "settings.update.installUpdate" or "settings.update.restartToInstall".
QString actionTitleKey(UpdateActionKind kind);

class UpdateAvailabilityViewModel final : public QObject
{
    Q_OBJECT

public:
    explicit UpdateAvailabilityViewModel(AutoUpdateService& updater, QObject* parent = nullptr);

    UpdateAvailabilityState state() const { return availabilityState(m_updater->updateStatus()); }
    const std::optional<UpdateAvailabilityState>& dismissedState() const { return m_dismissed; }
    void setDismissedState(std::optional<UpdateAvailabilityState> state);
    void performPrimaryAction();
    void dismiss();

Q_SIGNALS:
    // The status or the dismissal changed.
    void changed();

private:
    QPointer<AutoUpdateService> m_updater;
    std::optional<UpdateAvailabilityState> m_dismissed;
};

class UpdateAvailabilitySurfaceBridge final : public HomeFlow::HomeUpdateAvailabilityProviding
{
    Q_OBJECT

public:
    enum class ModalPhase { available, downloading, readyToRelaunch, failed };
    struct SurfaceSnapshot
    {
        std::optional<AppUI::AppUpdateAvailabilityState> bannerState;
        std::optional<AppUI::AppUpdateAvailabilityState> modalState;
        QString requiredVersion;
        QStringList whatsNew;
    };

    UpdateAvailabilitySurfaceBridge(UpdateAvailabilityViewModel& viewModel, std::function<void()> presentMainWindow);

    void start();
    SurfaceSnapshot makeSurfaceSnapshot() const;
    void enforceUpdateRequiredModal();
    const std::optional<ModalPhase>& lastEnforcedModalPhase() const { return m_lastPhase; }

    std::optional<AppUI::AppUpdateAvailabilityState> bannerState() const override;
    void performPrimaryAction() override { m_viewModel->performPrimaryAction(); }
    void dismissBanner() override { m_viewModel->dismiss(); }

private:
    QPointer<UpdateAvailabilityViewModel> m_viewModel;
    std::function<void()> m_presentMainWindow;
    bool m_started = false;
    std::optional<ModalPhase> m_lastPhase;
};

} // namespace vorela::updates
