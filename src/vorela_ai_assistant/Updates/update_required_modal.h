#pragma once
// The update-required modal over the main window's content: shown while the surfaces hold a
// modal state (a mandatory update), its card following each change of it. The card's primary
// action is the surfaces' choice by status; contacting support opens the report dialog without a
// dictation session. Main thread only.

#include "Updates/update_surfaces.h"

#include "AppUI/update_required_modal_model.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vorela::updates {

class UpdateRequiredModalPresenter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // The card's model; null until a modal state first arrives.
    Q_PROPERTY(QObject* card READ card NOTIFY cardChanged)

public:
    UpdateRequiredModalPresenter(UpdateAvailabilitySurfaceBridge& bridge, UpdateAvailabilityViewModel& viewModel,
                                 std::function<void()> contactSupport, QObject* parent = nullptr);

    bool shown() const { return m_shown; }
    QObject* card() const { return m_card.get(); }
    AppUI::UpdateRequiredModalModel* cardModel() const { return m_card.get(); }

Q_SIGNALS:
    void shownChanged();
    void cardChanged();

private:
    void refresh();

    QPointer<UpdateAvailabilitySurfaceBridge> m_bridge;
    QPointer<UpdateAvailabilityViewModel> m_viewModel;
    std::function<void()> m_contactSupport;
    std::unique_ptr<AppUI::UpdateRequiredModalModel> m_card;
    QString m_requiredVersion;
    bool m_shown = false;
};

} // namespace vorela::updates
