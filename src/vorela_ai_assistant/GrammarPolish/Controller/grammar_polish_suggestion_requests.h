#pragma once
// The rewrite requests of the card and the prefetch of the default suggestion before it opens,
// over one suggestion cache that the card's requests read or join. It reports each request to
// analytics and telemetry and hands what came back to the card. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_lifeline.h"
#include "GrammarPolish/Controller/grammar_polish_observability.h"
#include "GrammarPolish/Target/grammar_polish_target.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"
#include "GrammarPolishKit/grammar_polish_providing.h"

#include <QHash>
#include <QUuid>

namespace Platform::Pointer {
class PointerMonitor;
}

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishTarget;

// "0-49", "50-199", "200-499", "500-1999", "2000+" by UTF-16 length.
QString lengthBucket(const QString& text);

class GrammarPolishSuggestionRequests
{
public:
    struct Services
    {
        std::shared_ptr<GrammarPolishKit::GrammarPolishProviding> provider;
        std::shared_ptr<GrammarPolishObservability> observability;
        std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics;
        // Prefetching waits while a button is held.
        Platform::Pointer::PointerMonitor* pointer = nullptr;
        fdn::Clock* clock = nullptr;
    };
    // What it reads of the card and the target, and where its answers go.
    struct Hooks
    {
        std::function<QString()> platform;
        // The suggestion as the target's application will show it.
        std::function<QString(const QString&)> displayedText;
        std::function<GrammarPolishTranslationLanguage()> translationLanguage;
        // The signed-in user, the remote flag and the prefetch flag all allow it.
        std::function<bool()> prefetchAllowed;
        std::function<std::optional<QString>()> currentTargetText;
        std::function<std::optional<QUuid>(const GrammarPolishTarget&)> analyticsSessionId;
        std::function<void(const GrammarPolishKit::GrammarPolishSuggestion&, GrammarPolishMode)> showSuggestion;
        std::function<void(const std::exception*)> showError;
    };
    struct Request
    {
        GrammarPolishMode mode = GrammarPolishMode::improve;
        QString text;
        QString contextBefore;
        QString contextAfter;
        GrammarPolishTranslationLanguage translationLanguage = GrammarPolishTranslationLanguage::englishAmerican;
        std::optional<QString> currentSuggestion;
        std::optional<QString> customInstruction;
        bool forceRefresh = false;
        QUuid sessionId;
    };

    GrammarPolishSuggestionRequests(Services services, Hooks hooks);
    ~GrammarPolishSuggestionRequests();

    // Served from the cache, joined to the prefetch of the same text, or asked live.
    void run(Request request);
    void cancel(const GrammarPolishKit::GrammarPolishCancelReason& reason);
    // Immediately, or once the selection stood still for 350 ms.
    void schedulePrefetch(const GrammarPolishTarget& target, bool immediate);
    void cancelPrefetchDebounce();
    void resetPrefetch();
    // The next chevron prefetches at once (a mouse-up ended the selection).
    void armImmediatePrefetch() { m_pendingImmediatePrefetch = true; }
    bool takeImmediatePrefetch() { return std::exchange(m_pendingImmediatePrefetch, false); }
    // No suggestion of one user is shown to another.
    void forgetSuggestions();

    int inFlightCount() const { return m_inFlightCount; }
    qsizetype cacheSize() const { return m_cache.size(); }
    bool hasRunningPrefetch() const { return m_prefetchTask && !m_prefetchTask->isFinished(); }

private:
    struct CacheKey
    {
        QString text;
        GrammarPolishMode mode = GrammarPolishMode::improve;
        GrammarPolishTranslationLanguage language = GrammarPolishTranslationLanguage::englishAmerican;
        QString contextBefore;
        QString contextAfter;
        std::optional<QString> currentSuggestion;
        std::optional<QString> customInstruction;
        bool operator==(const CacheKey&) const = default;
    };
    friend size_t qHash(const CacheKey& key, size_t seed);
    struct CancelReasonBox
    {
        std::optional<GrammarPolishKit::GrammarPolishCancelReason> reason;
    };
    struct Record;

    void resetCacheIfNeeded(const QString& text);
    void startPrefetch(const GrammarPolishTarget& target);
    QCoro::Task<void> requestTask(std::shared_ptr<Record> record, std::stop_token token);
    void serveCached(const Record& record, const GrammarPolishKit::GrammarPolishSuggestion& suggestion);
    bool isButtonHeld() const;

    Services m_services;
    Hooks m_hooks;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    std::optional<fdn::TaskHandle<void>> m_requestTask;
    std::shared_ptr<CancelReasonBox> m_requestCancelReason;
    int m_inFlightCount = 0;
    QHash<CacheKey, GrammarPolishKit::GrammarPolishSuggestion> m_cache;
    std::optional<QString> m_cachedSelectionText;
    std::optional<QString> m_failedPrefetchText;
    std::optional<fdn::TaskHandle<void>> m_prefetchDebounceWorkItem;
    std::optional<fdn::TaskHandle<void>> m_prefetchTask;
    std::optional<QString> m_prefetchedSelectionText;
    std::optional<QString> m_pendingPrefetchText;
    std::optional<CacheKey> m_prefetchCacheKey;
    bool m_pendingImmediatePrefetch = false;
    GrammarPolishLifeline<GrammarPolishSuggestionRequests> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
