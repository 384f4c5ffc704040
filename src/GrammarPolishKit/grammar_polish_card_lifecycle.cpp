#include "grammar_polish_card_lifecycle.h"

namespace GrammarPolishKit {

namespace GrammarPolishCardLifecycle {

GrammarPolishDismissReason Event::dismissReason() const
{
    switch (m_kind) {
    case Kind::fieldValueChanged:
        return GrammarPolishDismissReason::fieldValueChanged;
    case Kind::scrolled:
        return GrammarPolishDismissReason::scrolled;
    case Kind::targetAppDeactivated:
        return GrammarPolishDismissReason::targetAppDeactivated;
    case Kind::focusedElementDestroyed:
        return GrammarPolishDismissReason::focusedElementDestroyed;
    case Kind::windowChanged:
        return GrammarPolishDismissReason::windowChanged;
    case Kind::screenLayoutChanged:
        return GrammarPolishDismissReason::screenLayoutChanged;
    }
    return GrammarPolishDismissReason::targetChanged;
}

QString Event::description() const
{
    const auto flagText = [this] { return m_flag ? QStringLiteral("true") : QStringLiteral("false"); };
    switch (m_kind) {
    case Kind::fieldValueChanged:
        return QStringLiteral("fieldValueChanged(matchesSnapshot: %1)").arg(flagText());
    case Kind::scrolled:
        return QStringLiteral("scrolled(insideOverlay: %1)").arg(flagText());
    case Kind::targetAppDeactivated:
        return QStringLiteral("targetAppDeactivated");
    case Kind::focusedElementDestroyed:
        return QStringLiteral("focusedElementDestroyed");
    case Kind::windowChanged:
        return QStringLiteral("windowChanged");
    case Kind::screenLayoutChanged:
        return QStringLiteral("screenLayoutChanged");
    }
    return {};
}

Action action(const Event& event, bool popoverOpen, bool applyingReplacement)
{
    if (!popoverOpen || applyingReplacement)
        return Action::keep;
    switch (event.kind()) {
    case Event::Kind::fieldValueChanged:
    case Event::Kind::scrolled:
        return event.flag() ? Action::keep : Action::dismiss;
    case Event::Kind::targetAppDeactivated:
    case Event::Kind::focusedElementDestroyed:
    case Event::Kind::windowChanged:
    case Event::Kind::screenLayoutChanged:
        return Action::dismiss;
    }
    return Action::dismiss;
}

} // namespace GrammarPolishCardLifecycle

namespace GrammarPolishHoverIntent {

Decision decide(bool pointerOnTarget, bool hoverOpeningAllowed, bool alreadyShown, bool suppressedForSelection)
{
    if (!pointerOnTarget)
        return Decision::cancelPending;
    if (hoverOpeningAllowed && !alreadyShown && !suppressedForSelection)
        return Decision::scheduleOpen;
    return Decision::ignore;
}

} // namespace GrammarPolishHoverIntent

} // namespace GrammarPolishKit
