// The default suggestion asked for before the card opens, kept in the suggestion cache that the
// card's own requests read or join.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "Platform/Pointer/pointer_monitor.h"

namespace vorela::grammarpolish {

using namespace std::chrono_literals;

namespace {

constexpr qsizetype kMaximumPrefetchLength = 500;

bool isBlocked(const GrammarPolishTarget& target)
{
    using Kind = grammar_polish::GrammarPolishAmbientContentProbeResult::Kind;
    return target.containsNonTextContent || target.exceedsLimit
        || (target.ambientContentProbeResult.kind == Kind::unavailable
            && target.ambientContentProbeResult.blocksRewrite);
}

qint64 millisecondsBetween(fdn::UptimeInstant start, fdn::UptimeInstant end)
{
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

} // namespace

std::optional<QUuid> GrammarPolishController::analyticsSessionId(const GrammarPolishTarget& target) const
{
    if (m_currentTargetSource == TargetSource::ambientParagraph) {
        const auto entry = m_ambientAnalyticsLedger.constFind(railImpressionKey(target));
        if (entry != m_ambientAnalyticsLedger.constEnd() && entry->suggestionContext)
            return entry->suggestionContext->sessionId;
    }
    if (isShownSelection(target, currentTrigger()))
        return m_currentPolishSessionId;
    return std::nullopt;
}

void GrammarPolishController::scheduleAmbientPrefetch(const GrammarPolishTarget& target, bool immediate)
{
    if (!m_isSignedIn || !m_isRemoteEnabled || !m_isPrefetchRemoteEnabled)
        return;
    if (m_services.pointer && m_services.pointer->pressedButtonsMask() != 0)
        return;
    if (m_failedPrefetchText && *m_failedPrefetchText != target.text)
        m_failedPrefetchText.reset();
    if (isBlocked(target) || target.text.size() > kMaximumPrefetchLength)
        return;
    if (m_prefetchedSelectionText == target.text || m_failedPrefetchText == target.text)
        return;
    if (immediate) {
        cancelPrefetchDebounce();
        startPrefetch(target);
        return;
    }
    if (m_pendingPrefetchText == target.text)
        return;
    if (m_prefetchDebounceWorkItem)
        m_prefetchDebounceWorkItem->cancel();
    m_pendingPrefetchText = target.text;
    m_prefetchDebounceWorkItem = after(350ms, [this, target] {
        m_prefetchDebounceWorkItem.reset();
        m_pendingPrefetchText.reset();
        if (m_services.pointer && m_services.pointer->pressedButtonsMask() != 0)
            return;
        if (m_currentTarget && m_currentTarget->text == target.text)
            startPrefetch(target);
    });
}

void GrammarPolishController::cancelPrefetchDebounce()
{
    if (m_prefetchDebounceWorkItem)
        m_prefetchDebounceWorkItem->cancel();
    m_prefetchDebounceWorkItem.reset();
    m_pendingPrefetchText.reset();
}

void GrammarPolishController::resetSuggestionCacheIfNeeded(const QString& text)
{
    if (m_cachedSelectionText == text)
        return;
    m_suggestionCache.clear();
    m_cachedSelectionText = text;
}

void GrammarPolishController::startPrefetch(const GrammarPolishTarget& target)
{
    if (m_prefetchedSelectionText == target.text)
        return;
    const QString polishText = target.normalizedTextForPolish.value_or(target.text);
    resetSuggestionCacheIfNeeded(polishText);
    const SuggestionCacheKey key{
        polishText,           GrammarPolishMode::improve, m_viewModel->selectedTranslationLanguage(),
        target.contextBefore, target.contextAfter,        std::nullopt,
        std::nullopt};
    m_prefetchedSelectionText = target.text;
    if (m_suggestionCache.contains(key))
        return;
    if (m_prefetchTask)
        m_prefetchTask->cancel();
    m_prefetchCacheKey = key;
    const QString platform = currentHostAppPlatform();
    const std::optional<QUuid> session = analyticsSessionId(target);
    const fdn::UptimeInstant start = m_services.clock->uptimeNow();
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_prefetchTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, key, text = target.text, platform, session, start, provider = m_services.provider,
         observability = m_services.observability,
         clock = m_services.clock](std::stop_token token) -> QCoro::Task<void> {
            if (!weak.lock())
                co_return;
            GrammarPolishKit::GrammarPolishTransformArguments arguments{
                key.text, key.mode, key.language, key.contextBefore, key.contextAfter, std::nullopt, std::nullopt};
            std::optional<GrammarPolishKit::GrammarPolishSuggestion> reply;
            QString errorType;
            bool cancelled = false;
            try {
                QCoro::Task<GrammarPolishKit::GrammarPolishSuggestion> asking = provider->transform(
                    std::move(arguments), false, token);
                reply = co_await std::move(asking);
            } catch (const fdn::CancellationError&) {
                cancelled = true;
            } catch (const GrammarPolishKit::GrammarPolishTransformError& error) {
                errorType = error.code();
            } catch (...) {
                errorType = QStringLiteral("unknown");
            }
            const auto self = weak.lock();
            if (!self || cancelled || token.stop_requested())
                co_return;
            GrammarPolishController& controller = **self;
            if (reply) {
                controller.m_suggestionCache.insert(key, *reply);
                observability->record(QStringLiteral("polishing.prefetch.completed"), TelemetrySeverity::info,
                                      {{"duration_ms", millisecondsBetween(start, clock->uptimeNow())},
                                       {"outcome", "success"},
                                       {"app_family", platform}},
                                      session);
                co_return;
            }
            observability->record(QStringLiteral("polishing.prefetch.failed"), TelemetrySeverity::warning,
                                  {{"error_type", errorType}, {"outcome", "failure"}, {"app_family", platform}},
                                  session);
            controller.m_failedPrefetchText = text;
        });
}

} // namespace vorela::grammarpolish
