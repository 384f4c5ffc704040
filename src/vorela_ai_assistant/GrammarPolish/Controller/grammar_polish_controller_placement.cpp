// Where the card and the chevrons go: the engine's placement in y-up space over Qt's screens.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolish/grammar_polish_panel.h"
#include "GrammarPolishKit/grammar_polish_geometry.h"

#include <cmath>

namespace vorela::grammarpolish {

QList<GrammarPolishScreen> GrammarPolishController::screens() const
{
    return m_services.screens ? m_services.screens() : QList<GrammarPolishScreen>{};
}

QRectF GrammarPolishController::cardFrame(bool forCard, const GrammarPolishKit::GrammarPolishAnchor& anchor,
                                          const GrammarPolishOverlayViewModel* model) const
{
    const GrammarPolishOverlayViewModel& sized = model ? *model : *m_viewModel;
    const QSizeF size = forCard ? sized.preferredCardSize()
                                : QSizeF(20, std::max(sized.chevronHeight(), sized.railHeight()));
    const QList<GrammarPolishScreen> all = screens();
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

void GrammarPolishController::orderFront(GrammarPolishPanel& panel, const QRectF& frame)
{
    panel.setGeometry(frame.toAlignedRect());
    panel.show();
    panel.raise();
}

void GrammarPolishController::repositionCard()
{
    if (!m_isPopoverOpen || m_viewModel->presentation() != GrammarPolishPresentation::popover || !m_panel
        || !m_panel->isVisible() || !m_currentTarget)
        return;
    const QRect frame = cardFrame(true, m_currentTarget->anchor).toAlignedRect();
    if (frame != m_panel->geometry())
        m_panel->setGeometry(frame);
}

} // namespace vorela::grammarpolish
