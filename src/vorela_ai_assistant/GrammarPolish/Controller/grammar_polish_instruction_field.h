#pragma once
// The card's instruction field: opening it with the keyboard (its caret never shows without the
// keys), closing it, its caret put back after each change of the card, and the 400 ms after it
// opened or was submitted, in which the window changes are its own. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_lifeline.h"
#include "GrammarPolish/grammar_polish_overlay_panels.h"

namespace vorela::grammarpolish {

class GrammarPolishInstructionField
{
public:
    // `keyboardHolder`: the window that has the keyboard now, which gets it back once the field
    // gives it up (0: none); none where the desktop gives it back by itself.
    GrammarPolishInstructionField(GrammarPolishOverlayPanels& panels, fdn::Clock* clock,
                                  std::function<WId()> keyboardHolder = {});
    ~GrammarPolishInstructionField();

    void open(const GrammarPolishKit::GrammarPolishAnchor& anchor);
    void close(const GrammarPolishKit::GrammarPolishAnchor& anchor);
    void armSettle() { m_settleArmedAt = m_clock->uptimeNow(); }
    void disarmSettle() { m_settleArmedAt.reset(); }
    // Since the settle was armed, while it is.
    std::optional<std::chrono::milliseconds> settleAge() const;
    bool isSettling() const
    {
        const std::optional<std::chrono::milliseconds> age = settleAge();
        return age && *age < std::chrono::milliseconds(400);
    }
    // On the next turn, and again every 30 ms while the field has no visible area yet (attempts 0
    // to 20); a newer call starts the chain again.
    void refocus(int attempt);
    bool hasScheduledRefocus() const { return m_refocusWorkItem.has_value(); }

private:
    void tryRefocus(int attempt);

    GrammarPolishOverlayPanels& m_panels;
    fdn::Clock* m_clock;
    std::function<WId()> m_keyboardHolder;
    std::optional<fdn::UptimeInstant> m_settleArmedAt;
    std::optional<fdn::TaskHandle<void>> m_refocusWorkItem;
    GrammarPolishLifeline<GrammarPolishInstructionField> m_lifeline{this, m_clock};
};

} // namespace vorela::grammarpolish
