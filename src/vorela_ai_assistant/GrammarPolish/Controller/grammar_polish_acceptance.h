#pragma once
// The accept: its checks (nothing under way, a target, only text, a suggestion), the card and
// chevrons hidden before the write, the write by target resolution after a short delay, and
// its reports; the card closes once the write is done, unless nothing could write the field: it
// then comes back saying so, its text there to copy. The write outlives a released part.
// Main thread only.

#include "GrammarPolish/Controller/grammar_polish_card_state.h"
#include "GrammarPolish/Controller/grammar_polish_funnel.h"
#include "GrammarPolish/Controller/grammar_polish_suggestion_requests.h"
#include "GrammarPolish/Target/grammar_polish_target_resolver.h"
#include "GrammarPolish/grammar_polish_overlay_panels.h"

namespace vorela::grammarpolish {

class GrammarPolishAcceptance
{
public:
    struct Services
    {
        std::shared_ptr<GrammarPolishTargetResolving> targetResolver;
        std::shared_ptr<GrammarPolishObservability> observability;
        std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics;
        fdn::Clock* clock = nullptr;
        std::chrono::milliseconds acceptDelay{160};
    };
    struct Hooks
    {
        std::function<QString()> platform;
        std::function<QString(const QString&)> displayedText;
        std::function<void()> hideCard;
    };
    struct Parts
    {
        GrammarPolishCardState& card;
        GrammarPolishOverlayPanels& panels;
        GrammarPolishSuggestionRequests& requests;
        const GrammarPolishFunnel& funnel;
    };

    GrammarPolishAcceptance(Services services, Hooks hooks, Parts parts);
    ~GrammarPolishAcceptance();

    // The suggestion the card shows, into the target.
    void accept();
    const std::optional<GrammarPolishReplaceOutcome>& lastOutcome() const { return m_lastOutcome; }

private:
    QCoro::Task<void> acceptTask(GrammarPolishTarget target, QString replacement, GrammarPolishReplacementSource source,
                                 QString platform, QUuid sessionId, GrammarPolishMode mode);

    Services m_services;
    Hooks m_hooks;
    GrammarPolishCardState& m_card;
    GrammarPolishOverlayPanels& m_panels;
    GrammarPolishSuggestionRequests& m_requests;
    const GrammarPolishFunnel& m_funnel;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    std::optional<fdn::TaskHandle<void>> m_applyTask;
    std::optional<GrammarPolishReplaceOutcome> m_lastOutcome;
    GrammarPolishLifeline<GrammarPolishAcceptance> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
