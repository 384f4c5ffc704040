#include "Updates/update_required_modal.h"

namespace vorela::updates {

UpdateRequiredModalPresenter::UpdateRequiredModalPresenter(UpdateAvailabilitySurfaceBridge& bridge,
                                                           UpdateAvailabilityViewModel& viewModel,
                                                           std::function<void()> contactSupport, QObject* parent)
    : QObject(parent)
    , m_bridge(&bridge)
    , m_viewModel(&viewModel)
    , m_contactSupport(std::move(contactSupport))
{
    connect(&bridge, &HomeFlow::HomeUpdateAvailabilityProviding::bannerStateChanged, this,
            &UpdateRequiredModalPresenter::refresh);
    refresh();
}

void UpdateRequiredModalPresenter::refresh()
{
    if (!m_bridge)
        return;
    const UpdateAvailabilitySurfaceBridge::SurfaceSnapshot snapshot = m_bridge->makeSurfaceSnapshot();
    if (snapshot.modalState) {
        // The card keeps its version and notes: another update's modal gets a card of its own.
        if (m_card && (m_card->whatsNew() != snapshot.whatsNew || m_requiredVersion != snapshot.requiredVersion))
            m_card.reset();
        if (m_card) {
            m_card->setState(*snapshot.modalState);
        } else {
            const QPointer<UpdateAvailabilityViewModel> viewModel = m_viewModel;
            const std::function<void()> contactSupport = m_contactSupport;
            m_requiredVersion = snapshot.requiredVersion;
            m_card = std::make_unique<AppUI::UpdateRequiredModalModel>(
                *snapshot.modalState, snapshot.requiredVersion, snapshot.whatsNew,
                [viewModel] {
                if (viewModel)
                    viewModel->performPrimaryAction();
                },
                [contactSupport] {
                if (contactSupport)
                    contactSupport();
            });
            Q_EMIT cardChanged();
        }
    }
    const bool shown = snapshot.modalState.has_value();
    if (shown != m_shown) {
        m_shown = shown;
        Q_EMIT shownChanged();
    }
}

} // namespace vorela::updates
