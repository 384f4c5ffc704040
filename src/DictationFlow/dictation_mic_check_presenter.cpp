#include "DictationFlow/dictation_mic_check_presenter.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace DictationFlow {

namespace {

// The overlay makes its card in the engine's root context; the page's card must see the page
// (its view model), so it is made in the context where it was written.
class CreationContextComponent final : public QQmlComponent
{
public:
    CreationContextComponent(QQmlEngine* engine, QQmlComponent* inner, QObject* parent)
        : QQmlComponent(engine, parent)
        , m_inner(inner)
    {
    }
    QObject* create(QQmlContext* context) override
    {
        if (!m_inner)
            return nullptr;
        QQmlContext* own = m_inner->creationContext();
        return m_inner->create(own ? own : context);
    }

private:
    QPointer<QQmlComponent> m_inner;
};

} // namespace

DictationMicCheckPresenter::DictationMicCheckPresenter(QQuickItem* parent)
    : QQuickItem(parent)
    , m_overlay(std::make_unique<AppUI::FullWindowOverlayState>())
{
    m_overlay->setPresentedChanged([this](bool presented) {
        // Only a click beside the card writes false from inside.
        if (!presented && m_viewModel && m_viewModel->isShowingMicCheck())
            m_viewModel->finishMicCheck();
        synchronize();
    });
}

DictationMicCheckPresenter::~DictationMicCheckPresenter()
{
    m_overlay.reset();
}

void DictationMicCheckPresenter::setViewModel(DictationMainPageViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    disconnect(m_showingConnection);
    m_viewModel = viewModel;
    if (viewModel)
        m_showingConnection = connect(viewModel, &DictationMainPageViewModel::isShowingMicCheckChanged, this,
                                      &DictationMicCheckPresenter::synchronize);
    Q_EMIT viewModelChanged();
    synchronize();
}

void DictationMicCheckPresenter::setCard(QQmlComponent* card)
{
    if (m_card == card)
        return;
    m_card = card;
    delete m_boundCard;
    Q_EMIT cardChanged();
    synchronize();
}

void DictationMicCheckPresenter::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange || !m_overlay)
        return;
    if (data.window)
        synchronize();
    else
        m_overlay->disappear();
}

void DictationMicCheckPresenter::synchronize()
{
    if (!m_overlay)
        return;
    QQmlEngine* engine = qmlEngine(this);
    if (window() && m_card && engine) {
        if (!m_boundCard)
            m_boundCard = new CreationContextComponent(engine, m_card, this);
        QPointer<DictationMicCheckPresenter> self(this);
        m_overlay->setHost(AppUI::quickOverlaySurfaceFactory(
            window(), m_boundCard,
            [self] {
            if (self && self->m_overlay)
                self->m_overlay->backgroundClicked();
            },
            true));
    }
    const bool showing = m_viewModel && m_viewModel->isShowingMicCheck();
    if (m_overlay->isPresented() != showing)
        m_overlay->setPresented(showing);
    if (m_wasShown != isShown()) {
        m_wasShown = isShown();
        Q_EMIT shownChanged();
    }
}

} // namespace DictationFlow
