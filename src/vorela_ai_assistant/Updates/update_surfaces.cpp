#include "Updates/update_surfaces.h"

namespace vorela::updates {

namespace {

bool isPending(const UpdateAvailabilityState& state)
{
    return state.state != UpdateAvailabilityState::Case::hidden && state.display.has_value();
}

bool isMandatoryPending(const UpdateAvailabilityState& state)
{
    return isPending(state) && state.display->isMandatory;
}

std::optional<AppUI::AppUpdateAvailabilityState> shown(const UpdateAvailabilityState& state)
{
    using C = UpdateAvailabilityState::Case;
    switch (state.state) {
    case C::available:
        return AppUI::AppUpdateAvailabilityState{AppUI::AppUpdateAvailabilityState::Available{state.display->version}};
    case C::downloading:
        return AppUI::AppUpdateAvailabilityState{AppUI::AppUpdateAvailabilityState::Downloading{std::nullopt}};
    case C::stagedAwaitingRelaunch:
        return AppUI::AppUpdateAvailabilityState{AppUI::AppUpdateAvailabilityState::ReadyToRelaunch{}};
    case C::failed:
        return AppUI::AppUpdateAvailabilityState{AppUI::AppUpdateAvailabilityState::Failed{}};
    case C::hidden:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

UpdateActionKind updateActionKind(const AutoUpdateStatus& status)
{
    switch (status.status) {
    case AutoUpdateStatus::Case::available:
        return UpdateActionKind::installUpdate;
    case AutoUpdateStatus::Case::readyToRelaunch:
        return UpdateActionKind::restartToInstall;
    case AutoUpdateStatus::Case::failed:
        return UpdateActionKind::retryUpdate;
    default:
        return UpdateActionKind::checkForUpdates;
    }
}

QString actionTitleKey(UpdateActionKind kind)
{
    switch (kind) {
    case UpdateActionKind::installUpdate:
    case UpdateActionKind::retryUpdate:
        return QStringLiteral("settings.update.installUpdate");
    case UpdateActionKind::restartToInstall:
        return QStringLiteral("settings.update.restartToInstall");
    case UpdateActionKind::checkForUpdates:
        return QStringLiteral("settings.general.checkForUpdates");
    }
    return {};
}

UpdateAvailabilityViewModel::UpdateAvailabilityViewModel(AutoUpdateService& updater, QObject* parent)
    : QObject(parent)
    , m_updater(&updater)
{
    connect(&updater, &AutoUpdateService::updateStatusChanged, this, &UpdateAvailabilityViewModel::changed);
}

void UpdateAvailabilityViewModel::setDismissedState(std::optional<UpdateAvailabilityState> state)
{
    if (state == m_dismissed)
        return;
    m_dismissed = std::move(state);
    Q_EMIT changed();
}

void UpdateAvailabilityViewModel::performPrimaryAction()
{
    if (!m_updater)
        return;
    switch (m_updater->updateStatus().status) {
    case AutoUpdateStatus::Case::available:
        m_updater->startUpdateInBackground();
        return;
    case AutoUpdateStatus::Case::readyToRelaunch:
        m_updater->triggerImmediateInstallation();
        return;
    case AutoUpdateStatus::Case::failed:
        setDismissedState(std::nullopt);
        m_updater->startUpdateInBackground();
        return;
    default:
        return;
    }
}

void UpdateAvailabilityViewModel::dismiss()
{
    const UpdateAvailabilityState current = state();
    if (isMandatoryPending(current))
        return;
    setDismissedState(current);
}

UpdateAvailabilitySurfaceBridge::UpdateAvailabilitySurfaceBridge(UpdateAvailabilityViewModel& viewModel,
                                                                 std::function<void()> presentMainWindow)
    : m_viewModel(&viewModel)
    , m_presentMainWindow(std::move(presentMainWindow))
{
    connect(&viewModel, &UpdateAvailabilityViewModel::changed, this,
            &UpdateAvailabilitySurfaceBridge::bannerStateChanged);
}

UpdateAvailabilitySurfaceBridge::SurfaceSnapshot UpdateAvailabilitySurfaceBridge::makeSurfaceSnapshot() const
{
    SurfaceSnapshot snapshot;
    if (!m_viewModel)
        return snapshot;
    const UpdateAvailabilityState state = m_viewModel->state();
    const bool mandatory = isMandatoryPending(state);
    if (!mandatory && m_viewModel->dismissedState() != state)
        snapshot.bannerState = shown(state);
    if (mandatory)
        snapshot.modalState = shown(state);
    if (isPending(state)) {
        snapshot.requiredVersion = state.display->version;
        snapshot.whatsNew = state.display->releaseNotes;
    }
    return snapshot;
}

std::optional<AppUI::AppUpdateAvailabilityState> UpdateAvailabilitySurfaceBridge::bannerState() const
{
    return makeSurfaceSnapshot().bannerState;
}

void UpdateAvailabilitySurfaceBridge::enforceUpdateRequiredModal()
{
    const SurfaceSnapshot snapshot = makeSurfaceSnapshot();
    if (!snapshot.modalState) {
        m_lastPhase.reset();
        return;
    }
    ModalPhase phase = ModalPhase::available;
    const auto& value = snapshot.modalState->value;
    if (std::holds_alternative<AppUI::AppUpdateAvailabilityState::Downloading>(value))
        phase = ModalPhase::downloading;
    else if (std::holds_alternative<AppUI::AppUpdateAvailabilityState::ReadyToRelaunch>(value))
        phase = ModalPhase::readyToRelaunch;
    else if (std::holds_alternative<AppUI::AppUpdateAvailabilityState::Failed>(value))
        phase = ModalPhase::failed;
    if (m_lastPhase == phase)
        return;
    if (m_presentMainWindow)
        m_presentMainWindow();
    m_lastPhase = phase;
}

void UpdateAvailabilitySurfaceBridge::start()
{
    if (m_started)
        return;
    m_started = true;
    enforceUpdateRequiredModal();
    if (m_viewModel)
        connect(m_viewModel, &UpdateAvailabilityViewModel::changed, this,
                &UpdateAvailabilitySurfaceBridge::enforceUpdateRequiredModal);
}

} // namespace vorela::updates
