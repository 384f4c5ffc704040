#pragma once
// Shows the microphone check card over the whole window while the view model's
// isShowingMicCheck is set, with the kit's full-window overlay. A click beside the card finishes
// the check (which reports it and clears the flag). `DictationMicCheckPresenter` in QML: place it
// anywhere in the page; it draws nothing itself. Main thread.

#include "AppUI/full_window_overlay.h"
#include "DictationFlow/dictation_main_page_view_model.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace DictationFlow {

class DictationMicCheckPresenter : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        DictationFlow::DictationMainPageViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // The card; made in the window's overlay each time the check opens.
    Q_PROPERTY(QQmlComponent* card READ card WRITE setCard NOTIFY cardChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    explicit DictationMicCheckPresenter(QQuickItem* parent = nullptr);
    ~DictationMicCheckPresenter() override;

    DictationMainPageViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(DictationMainPageViewModel* viewModel);
    QQmlComponent* card() const { return m_card; }
    void setCard(QQmlComponent* card);
    bool isShown() const { return m_overlay && m_overlay->isShown(); }

Q_SIGNALS:
    void viewModelChanged();
    void cardChanged();
    void shownChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void synchronize();

    QPointer<DictationMainPageViewModel> m_viewModel;
    QPointer<QQmlComponent> m_card;
    QPointer<QQmlComponent> m_boundCard;
    QMetaObject::Connection m_showingConnection;
    std::unique_ptr<AppUI::FullWindowOverlayState> m_overlay;
    bool m_wasShown = false;
};

} // namespace DictationFlow
