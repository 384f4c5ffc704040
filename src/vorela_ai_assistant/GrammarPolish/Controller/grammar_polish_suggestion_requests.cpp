#include "GrammarPolish/Controller/grammar_polish_suggestion_requests.h"

#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"
#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "Platform/Pointer/pointer_monitor.h"

#include "Foundation/errors.h"
#include "Foundation/raw_value.h"

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishAttemptKind;
using GrammarPolishKit::GrammarPolishCancelReason;
using GrammarPolishKit::GrammarPolishSuggestion;
using GrammarPolishKit::GrammarPolishTransformError;

namespace {

constexpr qsizetype kMaximumPrefetchLength = 500;

bool isBlocked(const GrammarPolishTarget& target)
{
    using Kind = grammar_polish::GrammarPolishAmbientContentProbeResult::Kind;
    return target.containsNonTextContent || target.exceedsLimit
        || (target.ambientContentProbeResult.kind == Kind::unavailable
            && target.ambientContentProbeResult.blocksRewrite);
}

qint64 millisecondsSince(fdn::UptimeInstant start, fdn::UptimeInstant now)
{
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

QString sessionText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString lengthBucket(const QString& text)
{
    const qsizetype n = text.size();
    if (n <= 49)
        return QStringLiteral("0-49");
    if (n <= 199)
        return QStringLiteral("50-199");
    if (n <= 499)
        return QStringLiteral("200-499");
    if (n < 2000)
        return QStringLiteral("500-1999");
    return QStringLiteral("2000+");
}

size_t qHash(const GrammarPolishSuggestionRequests::CacheKey& key, size_t seed)
{
    seed = qHashMulti(seed, key.text, fdn::rawValue(key.mode),
                      GrammarPolishKit::GrammarPolishTranslationLanguages::code(key.language), key.contextBefore,
                      key.contextAfter);
    for (const std::optional<QString>* optional : {&key.currentSuggestion, &key.customInstruction}) {
        seed = qHashMulti(seed, optional->has_value());
        if (*optional)
            seed = qHashMulti(seed, **optional);
    }
    return seed;
}

struct GrammarPolishSuggestionRequests::Record
{
    GrammarPolishMode mode = GrammarPolishMode::improve;
    QUuid sessionId;
    QString sessionText;
    QString platform;
    fdn::UptimeInstant start;
    std::shared_ptr<CancelReasonBox> cancelBox;
    CacheKey key;
    std::optional<GrammarPolishTranslationLanguage> analyticsLanguage;
    QString bucket;
    // The prefetch of the same key still running, which the request waits for first.
    std::optional<fdn::TaskHandle<void>> prefetch;
};

GrammarPolishSuggestionRequests::GrammarPolishSuggestionRequests(Services services, Hooks hooks)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
{
}

GrammarPolishSuggestionRequests::~GrammarPolishSuggestionRequests()
{
    m_lifeline.release();
}

bool GrammarPolishSuggestionRequests::isButtonHeld() const
{
    return m_services.pointer && m_services.pointer->pressedButtonsMask() != 0;
}

void GrammarPolishSuggestionRequests::forgetSuggestions()
{
    m_cache.clear();
    m_cachedSelectionText.reset();
    m_failedPrefetchText.reset();
}

void GrammarPolishSuggestionRequests::cancel(const GrammarPolishCancelReason& reason)
{
    if (!m_requestTask)
        return;
    if (m_requestCancelReason)
        m_requestCancelReason->reason = reason;
    m_requestTask->cancel();
    m_requestTask.reset();
    m_requestCancelReason.reset();
}

void GrammarPolishSuggestionRequests::run(Request request)
{
    auto record = std::make_shared<Record>();
    record->start = m_services.clock->uptimeNow();
    resetCacheIfNeeded(request.text);
    const GrammarPolishMode mode = request.mode;
    record->mode = mode;
    record->key = CacheKey{request.text,
                           mode,
                           request.translationLanguage,
                           request.contextBefore,
                           request.contextAfter,
                           std::move(request.currentSuggestion),
                           std::move(request.customInstruction)};
    record->bucket = lengthBucket(request.text);
    record->platform = m_hooks.platform();
    if (mode == GrammarPolishMode::translate)
        record->analyticsLanguage = request.translationLanguage;
    record->sessionId = request.sessionId;
    record->sessionText = sessionText(request.sessionId);
    if (!request.forceRefresh) {
        if (const auto cached = m_cache.constFind(record->key); cached != m_cache.constEnd()) {
            m_services.analytics->track(GrammarPolishAnalyticsEvent::requested(
                record->sessionText, record->platform, mode, record->analyticsLanguage, record->bucket,
                GrammarPolishAttemptKind::cacheHit));
            serveCached(*record, *cached);
            return;
        }
    }
    if (!request.forceRefresh && m_prefetchCacheKey == record->key && hasRunningPrefetch())
        record->prefetch = m_prefetchTask;
    record->cancelBox = std::make_shared<CancelReasonBox>();
    m_requestCancelReason = record->cancelBox;
    ++m_inFlightCount;
    m_requestTask = fdn::spawn(fdn::mainExecutor(), [weak = m_lifeline.weak(), record](std::stop_token token) {
        return runWhileAlive(weak, [record, token](GrammarPolishSuggestionRequests& requests) {
            return requests.requestTask(record, token);
        });
    });
}

void GrammarPolishSuggestionRequests::serveCached(const Record& record, const GrammarPolishSuggestion& suggestion)
{
    m_hooks.showSuggestion(suggestion, record.mode);
    const bool unchanged = suggestion.isUnchanged.value_or(
        GrammarPolishKit::GrammarPolishNoChange::isUnchanged(record.key.text, m_hooks.displayedText(suggestion.text)));
    m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionGenerated(
        record.sessionText, record.platform, record.mode, record.analyticsLanguage, record.bucket,
        unchanged ? GrammarPolishKit::GrammarPolishCompletionStatus::noChange
                  : GrammarPolishKit::GrammarPolishCompletionStatus::success,
        true, millisecondsSince(record.start, m_services.clock->uptimeNow()), std::nullopt));
}

QCoro::Task<void> GrammarPolishSuggestionRequests::requestTask(std::shared_ptr<Record> record, std::stop_token token)
{
    // Everything after a suspension re-checks that the requests are still there.
    std::weak_ptr<GrammarPolishSuggestionRequests*> weak = m_lifeline.weak();
    const std::shared_ptr<GrammarPolishKit::GrammarPolishProviding> provider = m_services.provider;
    const std::shared_ptr<GrammarPolishObservability> observability = m_services.observability;
    const std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics = m_services.analytics;
    fdn::Clock* clock = m_services.clock;
    if (record->prefetch) {
        analytics->track(GrammarPolishAnalyticsEvent::requested(record->sessionText, record->platform, record->mode,
                                                                record->analyticsLanguage, record->bucket,
                                                                GrammarPolishAttemptKind::prefetchJoin));
        auto joining = record->prefetch->finished();
        co_await std::move(joining);
        const auto joined = weak.lock();
        if (!joined)
            co_return;
        GrammarPolishSuggestionRequests& requests = **joined;
        if (token.stop_requested()) {
            const GrammarPolishCancelReason reason = record->cancelBox->reason.value_or(
                GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::unknown));
            analytics->track(GrammarPolishAnalyticsEvent::suggestionCancelled(
                record->sessionText, record->platform, record->mode, reason,
                millisecondsSince(record->start, clock->uptimeNow()), false, true));
            --requests.m_inFlightCount;
            co_return;
        }
        if (const auto cached = requests.m_cache.constFind(record->key); cached != requests.m_cache.constEnd()) {
            requests.serveCached(*record, *cached);
            --requests.m_inFlightCount;
            co_return;
        }
    }
    const fdn::UptimeInstant liveStart = clock->uptimeNow();
    TelemetryAttributes started{
        {"mode", fdn::rawValue(record->mode)}, {"length_bucket", record->bucket}, {"app_family", record->platform}};
    if (record->analyticsLanguage)
        started.emplace("language",
                        GrammarPolishKit::GrammarPolishTranslationLanguages::code(*record->analyticsLanguage));
    observability->record(QStringLiteral("polishing.started"), TelemetrySeverity::info, started, record->sessionId);
    if (!record->prefetch)
        analytics->track(GrammarPolishAnalyticsEvent::requested(record->sessionText, record->platform, record->mode,
                                                                record->analyticsLanguage, record->bucket,
                                                                GrammarPolishAttemptKind::live));
    GrammarPolishKit::GrammarPolishTransformArguments arguments{record->key.text,
                                                                record->key.mode,
                                                                record->key.language,
                                                                record->key.contextBefore,
                                                                record->key.contextAfter,
                                                                record->key.currentSuggestion,
                                                                record->key.customInstruction};
    std::optional<GrammarPolishSuggestion> reply;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        QCoro::Task<GrammarPolishSuggestion> asking = provider->transform(std::move(arguments), true, token);
        reply = co_await std::move(asking);
    } catch (const fdn::CancellationError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    const auto self = weak.lock();
    if (!self)
        co_return;
    GrammarPolishSuggestionRequests& requests = **self;
    const fdn::UptimeInstant end = clock->uptimeNow();
    const GrammarPolishCancelReason reason = record->cancelBox->reason.value_or(
        GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::unknown));
    if (cancelled || token.stop_requested()) {
        analytics->track(GrammarPolishAnalyticsEvent::suggestionCancelled(
            record->sessionText, record->platform, record->mode, reason, millisecondsSince(record->start, end),
            reply.has_value(), false));
        --requests.m_inFlightCount;
        co_return;
    }
    if (reply) {
        requests.m_cache.insert(record->key, *reply);
        requests.m_hooks.showSuggestion(*reply, record->mode);
        TelemetryAttributes completed{{"mode", fdn::rawValue(record->mode)},
                                      {"length_bucket", record->bucket},
                                      {"duration_ms", millisecondsSince(liveStart, end)},
                                      {"outcome", "success"},
                                      {"app_family", record->platform}};
        if (record->analyticsLanguage)
            completed.emplace("language",
                              GrammarPolishKit::GrammarPolishTranslationLanguages::code(*record->analyticsLanguage));
        observability->record(QStringLiteral("polishing.completed"), TelemetrySeverity::info, completed,
                              record->sessionId);
        const bool unchanged = reply->isUnchanged.value_or(GrammarPolishKit::GrammarPolishNoChange::isUnchanged(
            record->key.text, requests.m_hooks.displayedText(reply->text)));
        analytics->track(GrammarPolishAnalyticsEvent::suggestionGenerated(
            record->sessionText, record->platform, record->mode, record->analyticsLanguage, record->bucket,
            unchanged ? GrammarPolishKit::GrammarPolishCompletionStatus::noChange
                      : GrammarPolishKit::GrammarPolishCompletionStatus::success,
            false, millisecondsSince(record->start, end), millisecondsSince(liveStart, end)));
        --requests.m_inFlightCount;
        co_return;
    }
    QString code = QStringLiteral("unknown");
    QString category = QStringLiteral("unknown");
    try {
        std::rethrow_exception(failure);
    } catch (const GrammarPolishTransformError& transform) {
        code = transform.code();
        category = transform.category();
        requests.m_logger.debug(QStringLiteral("polish failed mode=") + fdn::rawValue(record->mode)
                                + QStringLiteral(" error=") + code);
        requests.m_hooks.showError(&transform);
    } catch (const std::exception& other) {
        requests.m_logger.debug(QStringLiteral("polish failed mode=") + fdn::rawValue(record->mode)
                                + QStringLiteral(" error=unknown"));
        requests.m_hooks.showError(&other);
    } catch (...) {
        requests.m_hooks.showError(nullptr);
    }
    observability->record(QStringLiteral("polishing.failed"), TelemetrySeverity::error,
                          {{"mode", fdn::rawValue(record->mode)},
                           {"error_type", code},
                           {"duration_ms", millisecondsSince(record->start, end)},
                           {"outcome", "failure"},
                           {"app_family", record->platform}},
                          record->sessionId);
    analytics->track(GrammarPolishAnalyticsEvent::suggestionFailed(
        record->sessionText, record->platform, record->mode, category, code, millisecondsSince(record->start, end)));
    --requests.m_inFlightCount;
}

// Prefetch.

void GrammarPolishSuggestionRequests::schedulePrefetch(const GrammarPolishTarget& target, bool immediate)
{
    if (!m_hooks.prefetchAllowed() || isButtonHeld())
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
    m_prefetchDebounceWorkItem = m_lifeline.after(350ms, [this, target] {
        m_prefetchDebounceWorkItem.reset();
        m_pendingPrefetchText.reset();
        if (isButtonHeld())
            return;
        if (m_hooks.currentTargetText() == target.text)
            startPrefetch(target);
    });
}

void GrammarPolishSuggestionRequests::cancelPrefetchDebounce()
{
    cancelTask(m_prefetchDebounceWorkItem);
    m_pendingPrefetchText.reset();
}

void GrammarPolishSuggestionRequests::resetPrefetch()
{
    cancelPrefetchDebounce();
    m_pendingImmediatePrefetch = false;
    cancelTask(m_prefetchTask);
    m_prefetchCacheKey.reset();
    m_prefetchedSelectionText.reset();
}

void GrammarPolishSuggestionRequests::resetCacheIfNeeded(const QString& text)
{
    if (m_cachedSelectionText == text)
        return;
    m_cache.clear();
    m_cachedSelectionText = text;
}

void GrammarPolishSuggestionRequests::startPrefetch(const GrammarPolishTarget& target)
{
    if (m_prefetchedSelectionText == target.text)
        return;
    const QString polishText = target.normalizedTextForPolish.value_or(target.text);
    resetCacheIfNeeded(polishText);
    const CacheKey key{polishText,           GrammarPolishMode::improve, m_hooks.translationLanguage(),
                       target.contextBefore, target.contextAfter,        std::nullopt,
                       std::nullopt};
    m_prefetchedSelectionText = target.text;
    if (m_cache.contains(key))
        return;
    if (m_prefetchTask)
        m_prefetchTask->cancel();
    m_prefetchCacheKey = key;
    const QString platform = m_hooks.platform();
    const std::optional<QUuid> session = m_hooks.analyticsSessionId(target);
    const fdn::UptimeInstant start = m_services.clock->uptimeNow();
    m_prefetchTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak = m_lifeline.weak(), key, text = target.text, platform, session, start, provider = m_services.provider,
         observability = m_services.observability,
         clock = m_services.clock](std::stop_token token) -> QCoro::Task<void> {
            if (!weak.lock())
                co_return;
            GrammarPolishKit::GrammarPolishTransformArguments arguments{
                key.text, key.mode, key.language, key.contextBefore, key.contextAfter, std::nullopt, std::nullopt};
            std::optional<GrammarPolishSuggestion> reply;
            QString errorType;
            bool cancelled = false;
            try {
                QCoro::Task<GrammarPolishSuggestion> asking = provider->transform(std::move(arguments), false, token);
                reply = co_await std::move(asking);
            } catch (const fdn::CancellationError&) {
                cancelled = true;
            } catch (const GrammarPolishTransformError& error) {
                errorType = error.code();
            } catch (...) {
                errorType = QStringLiteral("unknown");
            }
            const auto self = weak.lock();
            if (!self || cancelled || token.stop_requested())
                co_return;
            if (reply) {
                (**self).m_cache.insert(key, *reply);
                observability->record(QStringLiteral("polishing.prefetch.completed"), TelemetrySeverity::info,
                                      {{"duration_ms", millisecondsSince(start, clock->uptimeNow())},
                                       {"outcome", "success"},
                                       {"app_family", platform}},
                                      session);
                co_return;
            }
            observability->record(QStringLiteral("polishing.prefetch.failed"), TelemetrySeverity::warning,
                                  {{"error_type", errorType}, {"outcome", "failure"}, {"app_family", platform}},
                                  session);
            (**self).m_failedPrefetchText = text;
        });
}

} // namespace vorela::grammarpolish
