#include "GrammarPolish/grammar_polish_overlay_panels.h"

#include "Foundation/log.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorela::grammarpolish {

GrammarPolishOverlayPanels::GrammarPolishOverlayPanels(std::shared_ptr<GrammarPolishOverlayFactory> overlay,
                                                       std::function<QList<GrammarPolishScreen>()> screens,
                                                       std::function<void(GrammarPolishPanel&)> cardMade,
                                                       GrammarPolishPanelRelease release)
    : m_overlay(std::move(overlay))
    , m_screens(std::move(screens))
    , m_cardMade(std::move(cardMade))
    , m_viewModel(m_overlay->makeViewModel())
    , m_handoffViewModel(m_overlay->makeViewModel())
    , m_release(std::move(release))
    , m_windowRelease({.clock = m_release.clock, .returnFreedHeap = m_release.returnFreedHeap})
{
}

// The panels go before the models they show.
GrammarPolishOverlayPanels::~GrammarPolishOverlayPanels()
{
    m_releaseWait.cancel();
    m_windowRelease.cancel();
}

std::unique_ptr<GrammarPolishPanel>& GrammarPolishOverlayPanels::slot(GrammarPolishSurface surface)
{
    switch (surface) {
    case GrammarPolishSurface::card:
        return m_card;
    case GrammarPolishSurface::chevron:
        return m_chevron;
    case GrammarPolishSurface::handoffChevron:
        return m_handoffChevron;
    case GrammarPolishSurface::disableMenu:
        break;
    }
    return m_disableMenu;
}

const std::unique_ptr<GrammarPolishPanel>& GrammarPolishOverlayPanels::slot(GrammarPolishSurface surface) const
{
    return const_cast<GrammarPolishOverlayPanels*>(this)->slot(surface);
}

GrammarPolishPanel& GrammarPolishOverlayPanels::panel(GrammarPolishSurface surface)
{
    std::unique_ptr<GrammarPolishPanel>& made = slot(surface);
    if (!made) {
        made = m_overlay->makePanel(
            surface, surface == GrammarPolishSurface::handoffChevron ? *m_handoffViewModel : *m_viewModel);
        m_windowRelease.cancel();
        if (surface == GrammarPolishSurface::card && m_cardMade)
            m_cardMade(*made);
        QObject::connect(made.get(), &GrammarPolishPanel::pressed, made.get(), [this] {
            if (m_pressed)
                m_pressed();
        });
        if (m_release.clock)
            QObject::connect(made.get(), &QWindow::visibleChanged, made.get(), [this] { visibilityChanged(); });
    }
    return *made;
}

namespace {

constexpr std::array everySurface{GrammarPolishSurface::card, GrammarPolishSurface::chevron,
                                  GrammarPolishSurface::handoffChevron, GrammarPolishSurface::disableMenu};

} // namespace

bool GrammarPolishOverlayPanels::anyShowing() const
{
    return std::ranges::any_of(everySurface, [this](GrammarPolishSurface surface) { return isShowing(surface); });
}

bool GrammarPolishOverlayPanels::holdsPointer() const
{
    return std::ranges::any_of(everySurface, [this](GrammarPolishSurface surface) {
        const GrammarPolishPanel* made = existing(surface);
        return made && made->holdsPointer();
    });
}

void GrammarPolishOverlayPanels::visibilityChanged()
{
    m_releaseWait.cancel();
    m_releaseWait = {};
    if (anyShowing())
        return;
    m_releaseWait = m_release.clock->after(m_release.after, [this] { release(); });
}

void GrammarPolishOverlayPanels::release()
{
    m_releaseWait = {};
    if (anyShowing())
        return;
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.GrammarPolish"));
    logger.info(QStringLiteral("Grammar polish panels released, unseen for %1 s")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(m_release.after).count()));
    // Hidden windows only: none of them runs a handler of its own now.
    for (std::unique_ptr<GrammarPolishPanel>* made : {&m_card, &m_chevron, &m_handoffChevron, &m_disableMenu})
        m_windowRelease.letGo(std::move(*made));
}

GrammarPolishPanel* GrammarPolishOverlayPanels::existing(GrammarPolishSurface surface) const
{
    return slot(surface).get();
}

bool GrammarPolishOverlayPanels::isShowing(GrammarPolishSurface surface) const
{
    const GrammarPolishPanel* made = existing(surface);
    return made && made->isVisible();
}

bool GrammarPolishOverlayPanels::holds(GrammarPolishSurface surface, QPointF point) const
{
    const GrammarPolishPanel* made = existing(surface);
    return made && QRectF(made->geometry()).contains(point);
}

bool GrammarPolishOverlayPanels::visiblyHolds(GrammarPolishSurface surface, QPointF point) const
{
    return isShowing(surface) && holds(surface, point);
}

void GrammarPolishOverlayPanels::hide(GrammarPolishSurface surface)
{
    if (GrammarPolishPanel* made = existing(surface))
        made->hide();
}

QRectF GrammarPolishOverlayPanels::frame(bool forCard, const GrammarPolishKit::GrammarPolishAnchor& anchor,
                                         const GrammarPolishOverlayViewModel* model) const
{
    const GrammarPolishOverlayViewModel& sized = model ? *model : *m_viewModel;
    const QSizeF size = forCard ? sized.preferredCardSize()
                                : QSizeF(20, std::max(sized.chevronHeight(), sized.railHeight()));
    const QList<GrammarPolishScreen> all = m_screens ? m_screens() : QList<GrammarPolishScreen>{};
    // The engine places in y-up space: flip with the primary screen's height and back.
    const double height = all.isEmpty() ? 0 : all.first().frame.height();
    const QRectF anchorUp = flippedRect(anchor.rect(), height);
    QRectF visibleUp;
    for (const GrammarPolishScreen& screen : all)
        if (flippedRect(screen.frame, height).intersects(anchorUp)) {
            visibleUp = flippedRect(screen.visibleFrame, height);
            break;
        }
    if (visibleUp.isNull() && !all.isEmpty())
        visibleUp = flippedRect(all.first().visibleFrame, height);
    const GrammarPolishKit::GrammarPolishAnchor anchorInSpace = anchor.isSelection()
        ? GrammarPolishKit::GrammarPolishAnchor::selection(anchorUp)
        : GrammarPolishKit::GrammarPolishAnchor::field(anchorUp);
    const QPointF origin = forCard ? GrammarPolishKit::GrammarPolishGeometry::popoverOrigin(anchorUp, size, visibleUp)
                                   : anchorInSpace.chevronOrigin(size, visibleUp);
    const QRectF down = flippedRect(QRectF(origin, size), height);
    auto round = [](double value) { return std::round(value); };
    return QRectF(round(down.x()), round(down.y()), round(down.width()), round(down.height()));
}

void GrammarPolishOverlayPanels::orderFront(GrammarPolishPanel& panel, const QRectF& frame)
{
    panel.setGeometry(frame.toAlignedRect());
    panel.show();
    panel.raise();
}

void GrammarPolishOverlayPanels::repositionCard(const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    if (m_viewModel->presentation() != GrammarPolishPresentation::popover || !isShowing(GrammarPolishSurface::card))
        return;
    const QRect frame = this->frame(true, anchor).toAlignedRect();
    if (frame != m_card->geometry())
        m_card->setGeometry(frame);
}

} // namespace vorela::grammarpolish
