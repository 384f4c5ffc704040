#pragma once
// The funnel's session: which suggestion the user was shown (a selection once it stood still for
// 400 ms with the button up, a paragraph's rail once it stayed 250 ms), the session id each
// later report carries, and the ledger that counts each paragraph's rail once and lets a
// paragraph hovered again continue its session. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_lifeline.h"
#include "GrammarPolish/Controller/grammar_polish_observability.h"
#include "GrammarPolish/Target/grammar_polish_target.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include <QHash>
#include <QUuid>

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishTarget;

struct GrammarPolishRailAnalyticsSample
{
    bool isIncluded = true;
    int rateBasisPoints = 10000;
    bool operator==(const GrammarPolishRailAnalyticsSample&) const = default;
};

// Included when the 64-bit FNV-1a of the identity modulo 10000 is below 1000; never when empty.
GrammarPolishRailAnalyticsSample railAnalyticsSample(const QString& identity);

namespace GrammarPolishFingerprint {
// The 64-bit FNV-1a of the UTF-8 bytes, unseeded: the same on every run.
quint64 fnv1a(const QString& text);
} // namespace GrammarPolishFingerprint

class GrammarPolishFunnel
{
public:
    using Trigger = GrammarPolishKit::GrammarPolishTrigger;
    // One paragraph of one editor, so that its rail is counted once.
    struct RailImpressionKey
    {
        std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> editorIdentity;
        quint64 paragraphFingerprint = 0;
        std::optional<int> matchingParagraphOrdinal;
        std::optional<qsizetype> fallbackSelectionLocation;
        std::optional<qsizetype> fallbackValueLocation;
        bool operator==(const RailImpressionKey&) const = default;
    };
    friend size_t qHash(const RailImpressionKey& key, size_t seed);
    static RailImpressionKey railImpressionKey(const GrammarPolishTarget& target);

    struct Services
    {
        std::shared_ptr<GrammarPolishObservability> observability;
        std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics;
        std::function<GrammarPolishRailAnalyticsSample()> railAnalyticsSampleProvider;
        std::function<bool()> getHasShownPolishBefore;
        std::function<void()> setHasShownPolishBefore;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        std::function<QString()> platform;
        std::function<bool()> isPrimaryPressed;
        // The paragraph whose rail shows now, if one does.
        std::function<std::optional<GrammarPolishTarget>()> visibleRail;
    };

    GrammarPolishFunnel(Services services, Hooks hooks);
    ~GrammarPolishFunnel();

    // The selection or paragraph now shown; counted once it settles.
    void notePendingShownImpression(const GrammarPolishTarget& target, Trigger trigger);
    // The settle starts again once the button is up.
    void rearmShownImpressionSettle();
    void settlePendingShownImpression();
    void clearPendingShownImpression();
    // A new session for whatever is shown next.
    void clearShownSelection();
    // Of the ledger for an ambient trigger, else of the shown selection.
    std::optional<QUuid> analyticsSessionId(const GrammarPolishTarget& target, Trigger trigger) const;

    // The rail's sample, drawn as a paragraph's rail shows and kept while it does.
    void drawRailSample();
    void dropRailSample() { m_activeRailSample.reset(); }
    void startRailShownDwell(const GrammarPolishTarget& target);
    void cancelRailShownDwell();
    // The dwell's end, early when the rail is promoted.
    void fireRailShownDwell();
    void recordRailImpression(const GrammarPolishTarget& target);
    // Forgets the ledger and any ambient session.
    void resetRailAnalytics();

    const QUuid& sessionId() const { return m_sessionId; }
    Trigger trigger() const { return m_trigger; }
    const GrammarPolishRailAnalyticsSample& sample() const { return m_sample; }

private:
    struct PendingImpression
    {
        GrammarPolishTarget target;
        Trigger trigger;
        GrammarPolishRailAnalyticsSample sample;
    };
    struct SessionContext
    {
        QUuid sessionId;
        GrammarPolishRailAnalyticsSample sample;
    };
    struct LedgerEntry
    {
        bool didQualifyRailImpression = false;
        std::optional<SessionContext> suggestionContext;
    };
    bool isShownSelection(const GrammarPolishTarget& target, Trigger trigger) const;
    void noteShown(const GrammarPolishTarget& target, Trigger trigger);
    void recordRailImpression(const GrammarPolishTarget& target, const RailImpressionKey& key);
    GrammarPolishRailAnalyticsSample railSample() const;
    void store(const LedgerEntry& entry, const RailImpressionKey& key);
    bool reuseSession(const GrammarPolishTarget& target);

    Services m_services;
    Hooks m_hooks;
    QUuid m_sessionId = QUuid::createUuid();
    Trigger m_trigger = Trigger::selection;
    GrammarPolishRailAnalyticsSample m_sample;
    std::optional<GrammarPolishKit::GrammarPolishUTF16Range> m_shownRange;
    std::optional<QString> m_shownText;
    std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> m_shownEditorIdentity;
    std::optional<Trigger> m_shownTrigger;
    std::optional<PendingImpression> m_pendingImpression;
    std::optional<fdn::TaskHandle<void>> m_shownSettleWorkItem;
    std::optional<GrammarPolishRailAnalyticsSample> m_activeRailSample;
    std::optional<fdn::TaskHandle<void>> m_railShownDwellWorkItem;
    std::optional<GrammarPolishTarget> m_pendingRailShownTarget;
    std::optional<RailImpressionKey> m_pendingRailShownKey;
    QHash<RailImpressionKey, LedgerEntry> m_ledger;
    QList<RailImpressionKey> m_ledgerOrder;
    GrammarPolishLifeline<GrammarPolishFunnel> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
