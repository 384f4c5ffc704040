#include "GrammarPolish/Controller/grammar_polish_instruction_field.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace vorela::grammarpolish {

using namespace std::chrono_literals;

namespace {

// The area of the item inside its window and every clipping ancestor; empty while either is hidden.
QRectF visibleSceneRect(const QQuickItem& item)
{
    const QQuickWindow* window = item.window();
    if (!window || !window->isVisible() || !item.isVisible())
        return {};
    QRectF visible = item.mapRectToScene(item.boundingRect()) & QRectF(0, 0, window->width(), window->height());
    for (const QQuickItem* ancestor = item.parentItem(); ancestor && !visible.isEmpty();
         ancestor = ancestor->parentItem())
        if (ancestor->clip())
            visible &= ancestor->mapRectToScene(ancestor->boundingRect());
    return visible;
}

} // namespace

GrammarPolishInstructionField::GrammarPolishInstructionField(GrammarPolishOverlayPanels& panels, fdn::Clock* clock,
                                                             std::function<WId()> keyboardHolder)
    : m_panels(panels)
    , m_clock(clock)
    , m_keyboardHolder(std::move(keyboardHolder))
{
}

GrammarPolishInstructionField::~GrammarPolishInstructionField()
{
    m_lifeline.release();
}

std::optional<std::chrono::milliseconds> GrammarPolishInstructionField::settleAge() const
{
    if (!m_settleArmedAt)
        return std::nullopt;
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->uptimeNow() - *m_settleArmedAt));
}

void GrammarPolishInstructionField::open(const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    m_panels.viewModel().setIsCustomInstructionVisible(true);
    m_panels.viewModel().setCustomInstructionText(QString());
    GrammarPolishPanel& card = m_panels.panel(GrammarPolishSurface::card);
    card.setGeometry(m_panels.frame(true, anchor).toAlignedRect());
    // The field shows its caret at once: the keys must come with it, or they would still go to
    // the target and replace its selected text. Once given up they go back where they were.
    if (m_keyboardHolder)
        card.setFocusReturnWindow(m_keyboardHolder());
    card.setAllowsKey(true);
    card.raise();
    card.takeKeyboard();
    armSettle();
}

void GrammarPolishInstructionField::close(const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    m_panels.viewModel().setIsCustomInstructionVisible(false);
    disarmSettle();
    m_panels.viewModel().setCustomInstructionText(QString());
    GrammarPolishPanel& card = m_panels.panel(GrammarPolishSurface::card);
    card.setAllowsKey(false);
    card.setGeometry(m_panels.frame(true, anchor).toAlignedRect());
}

void GrammarPolishInstructionField::refocus(int attempt)
{
    if (!m_panels.viewModel().isCustomInstructionVisible())
        return;
    // One chain at a time: a newer change of the card starts it again from its own attempt.
    if (m_refocusWorkItem)
        m_refocusWorkItem->cancel();
    m_refocusWorkItem = m_lifeline.after(0ms, [this, attempt] {
        m_refocusWorkItem.reset();
        tryRefocus(attempt);
    });
}

void GrammarPolishInstructionField::tryRefocus(int attempt)
{
    GrammarPolishPanel* card = m_panels.existing(GrammarPolishSurface::card);
    if (!m_panels.viewModel().isCustomInstructionVisible() || !card)
        return;
    QQuickItem* field = card->activeFocusItem();
    if (!field || !field->inherits("QQuickTextInput"))
        return;
    if (visibleSceneRect(*field).isEmpty()) {
        // The card's layout has not reached the field yet.
        if (attempt <= 19)
            m_refocusWorkItem = m_lifeline.after(30ms, [this, attempt] {
                m_refocusWorkItem.reset();
                refocus(attempt + 1);
            });
        return;
    }
    if (m_panels.viewModel().customInstructionText().isEmpty())
        field->setProperty("cursorPosition", 0);
    // Setting it again restarts the caret's blinking.
    field->setProperty("cursorVisible", false);
    field->setProperty("cursorVisible", true);
}

} // namespace vorela::grammarpolish
