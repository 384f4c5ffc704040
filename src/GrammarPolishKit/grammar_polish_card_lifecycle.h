#pragma once
// Whether an open suggestion card survives a change in the host application, and whether a
// pointer move schedules or cancels opening it on hover. Constant tables; any thread.

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include <QString>

namespace GrammarPolishKit {

namespace GrammarPolishCardLifecycle {

class Event
{
public:
    enum class Kind {
        fieldValueChanged,
        scrolled,
        targetAppDeactivated,
        focusedElementDestroyed,
        windowChanged,
        screenLayoutChanged,
    };

    // `matchesSnapshot`: the new value still matches the one the suggestion was made for.
    static Event fieldValueChanged(bool matchesSnapshot) { return {Kind::fieldValueChanged, matchesSnapshot}; }
    // `insideOverlay`: the scroll happened in the grammar polish overlay itself.
    static Event scrolled(bool insideOverlay) { return {Kind::scrolled, insideOverlay}; }
    static Event targetAppDeactivated() { return {Kind::targetAppDeactivated, false}; }
    static Event focusedElementDestroyed() { return {Kind::focusedElementDestroyed, false}; }
    static Event windowChanged() { return {Kind::windowChanged, false}; }
    static Event screenLayoutChanged() { return {Kind::screenLayoutChanged, false}; }

    Kind kind() const { return m_kind; }
    // The carried Boolean; false for the cases that carry none.
    bool flag() const { return m_flag; }

    GrammarPolishDismissReason dismissReason() const;
    // As logged: "fieldValueChanged(matchesSnapshot: false)", "windowChanged".
    QString description() const;

    bool operator==(const Event&) const = default;

private:
    Event(Kind kind, bool flag) : m_kind(kind), m_flag(flag) {}

    Kind m_kind;
    bool m_flag;
};

enum class Action { dismiss, keep };

// While the card is closed or a replacement is being written, nothing dismisses it.
Action action(const Event& event, bool popoverOpen, bool applyingReplacement);

} // namespace GrammarPolishCardLifecycle

namespace GrammarPolishHoverIntent {

enum class Decision { scheduleOpen, cancelPending, ignore };

// The two blocking conditions: the card is already shown, and hover opening is suppressed for the
// current selection.
Decision decide(bool pointerOnTarget, bool hoverOpeningAllowed, bool alreadyShown, bool suppressedForSelection);

} // namespace GrammarPolishHoverIntent

} // namespace GrammarPolishKit
