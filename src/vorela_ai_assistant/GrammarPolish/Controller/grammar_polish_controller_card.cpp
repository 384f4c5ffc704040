// The card: opening it with its funnel analytics, rewrite requests with the suggestion cache,
// accepting a suggestion into the other application, and closing the card.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolishKit/grammar_polish_range_math.h"
#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"
#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"
#include "Platform/Pointer/pointer_monitor.h"

#include "Foundation/errors.h"
#include "Foundation/l10n.h"
#include "Foundation/raw_value.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using grammar_polish::GrammarPolishApplyVerdict;
using grammar_polish::GrammarPolishReplacePath;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishAttemptKind;
using GrammarPolishKit::GrammarPolishBlockReason;
using GrammarPolishKit::GrammarPolishCancelReason;
using GrammarPolishKit::GrammarPolishDismissReason;
using GrammarPolishKit::GrammarPolishSuggestion;
using GrammarPolishKit::GrammarPolishTransformError;
using GrammarPolishKit::GrammarPolishTrigger;

namespace {

QString localized(const QString& key, const QString& fallback)
{
    const QString text = fdn::l10n::string(QStringLiteral("GrammarPolish"), key);
    return text == key ? fallback : text;
}

QString blockMessage(GrammarPolishBlockReason reason)
{
    switch (reason) {
    case GrammarPolishBlockReason::inlineObject:
        return localized(QStringLiteral("grammarPolish.error.containsImage"),
                         QStringLiteral("Grammar polish can't rewrite a selection that includes an image, emoji, or "
                                        "other non-text content. Select just the text and try again."));
    case GrammarPolishBlockReason::contentVerificationUnavailable:
        return localized(QStringLiteral("grammarPolish.error.contentVerificationUnavailable"),
                         QStringLiteral("Grammar polish can't safely inspect this paragraph in this app."));
    case GrammarPolishBlockReason::selectionTooLong:
        return fdn::l10n::fillPlaceholders(
            localized(QStringLiteral("grammarPolish.error.tooLong"),
                      QStringLiteral("This selection is too long to polish. Select fewer than %lld characters and "
                                     "try again.")),
            {QString::number(8000)});
    }
    return {};
}

std::optional<GrammarPolishBlockReason> blockReason(const GrammarPolishTarget& target)
{
    if (target.containsNonTextContent)
        return GrammarPolishBlockReason::inlineObject;
    if (target.ambientContentProbeResult.kind
            == grammar_polish::GrammarPolishAmbientContentProbeResult::Kind::unavailable
        && target.ambientContentProbeResult.blocksRewrite)
        return GrammarPolishBlockReason::contentVerificationUnavailable;
    if (target.exceedsLimit)
        return GrammarPolishBlockReason::selectionTooLong;
    return std::nullopt;
}

qint64 millisecondsSince(fdn::UptimeInstant start, fdn::UptimeInstant now)
{
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

QString sessionText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString verdictLabel(const std::optional<GrammarPolishApplyVerdict>& verdict)
{
    if (!verdict)
        return QStringLiteral("not_attempted");
    switch (*verdict) {
    case GrammarPolishApplyVerdict::applied:
        return QStringLiteral("applied");
    case GrammarPolishApplyVerdict::notApplied:
        return QStringLiteral("not_applied");
    case GrammarPolishApplyVerdict::indeterminate:
        return QStringLiteral("indeterminate");
    }
    return QStringLiteral("not_attempted");
}

} // namespace

QString requestErrorMessage(const std::exception* error)
{
    const auto* transform = dynamic_cast<const GrammarPolishTransformError*>(error);
    using Kind = GrammarPolishTransformError::Kind;
    switch (transform ? transform->kind() : Kind::invalidResponse) {
    case Kind::unauthorized:
        return localized(QStringLiteral("grammarPolish.error.unauthorized"),
                         QStringLiteral("You're signed out. Sign in to use polish."));
    case Kind::couldNotRewrite:
        return localized(QStringLiteral("grammarPolish.error.couldNotRewrite"),
                         QStringLiteral("Couldn't generate a rewrite for this text."));
    case Kind::serviceUnavailable:
        return localized(QStringLiteral("grammarPolish.error.unavailable"),
                         QStringLiteral("Polish is temporarily unavailable. Please try again later."));
    case Kind::rateLimited:
        return localized(QStringLiteral("grammarPolish.error.rateLimited"),
                         QStringLiteral("One moment - too many requests. Please try again shortly."));
    case Kind::network:
        return localized(QStringLiteral("grammarPolish.error.network"),
                         QStringLiteral("Check your internet connection and try again."));
    case Kind::timeout:
        return localized(QStringLiteral("grammarPolish.error.timeout"),
                         QStringLiteral("That took too long. Please try again."));
    default:
        return localized(QStringLiteral("grammarPolish.error.generic"),
                         QStringLiteral("Something went wrong while polishing. Please try again."));
    }
}

size_t qHash(const GrammarPolishController::SuggestionCacheKey& key, size_t seed)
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

struct GrammarPolishController::RequestRecord
{
    GrammarPolishMode mode = GrammarPolishMode::improve;
    QUuid sessionId;
    QString sessionText;
    QString platform;
    fdn::UptimeInstant start;
    std::shared_ptr<CancelReasonBox> cancelBox;
    SuggestionCacheKey key;
    std::optional<GrammarPolishTranslationLanguage> analyticsLanguage;
    QString bucket;
    // The prefetch of the same key still running, which the request waits for first.
    std::optional<fdn::TaskHandle<void>> prefetch;
};

GrammarPolishTrigger GrammarPolishController::currentTrigger() const
{
    return m_currentTargetSource == TargetSource::ambientParagraph ? GrammarPolishTrigger::ambientRail
                                                                   : GrammarPolishTrigger::selection;
}

// Opening the card and its funnel.

void GrammarPolishController::openCard(GrammarPolishKit::GrammarPolishEntryPoint entryPoint)
{
    if (m_isPopoverOpen)
        return;
    if (!m_currentTarget) {
        m_services.observability->targetUnresolved(QStringLiteral("open_no_target"), currentHostAppPlatform());
        return;
    }
    cancelPrefetchDebounce();
    settlePendingShownImpression();
    m_isPopoverOpen = true;
    m_viewModel->setChevronMorphProgress(1);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::cardOpened(
        sessionText(m_currentPolishSessionId), currentHostAppPlatform(), entryPoint, m_currentPolishTrigger,
        m_currentRailAnalyticsSample.isIncluded));
    m_viewModel->setPresentation(GrammarPolishPresentation::popover);
    m_viewModel->setIsCustomInstructionVisible(false);
    m_viewModel->setCustomInstructionText(QString());
    m_viewModel->setMeasuredContentHeight(std::nullopt);
    m_viewModel->setEstimatedTextAreaHeight(std::nullopt);
    m_viewModel->setStickyTextAreaFloor(0);
    const GrammarPolishTarget target = *m_currentTarget;
    if (const std::optional<GrammarPolishBlockReason> reason = blockReason(target)) {
        reportBlockedRequest(target, GrammarPolishMode::improve, *reason);
        showBlockedCard(blockMessage(*reason), target.anchor);
        return;
    }
    const QString source = target.normalizedTextForPolish.value_or(target.text);
    m_viewModel->setSourceText(source);
    m_viewModel->setSuggestionText(source);
    m_viewModel->setSelectedMode(GrammarPolishMode::improve);
    m_viewModel->setHeader(GrammarPolishKit::GrammarPolishModes::header(GrammarPolishMode::improve));
    m_viewModel->setErrorMessage(std::nullopt);
    m_viewModel->setErrorAllowsRetry(true);
    m_viewModel->setIsLoading(true);
    polishCurrentTarget(GrammarPolishMode::improve, false);
    QFont font;
    font.setPointSizeF(14);
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, 516, 1e9), Qt::TextWordWrap,
                                                           m_viewModel->suggestionText());
    const int lines = std::max(1, int(std::ceil(bounds.height() / QFontMetricsF(font).lineSpacing())));
    m_viewModel->setEstimatedTextAreaHeight(std::ceil(bounds.height() + 2.0 * (lines - 1)));
    GrammarPolishPanel& card = panel();
    card.setAllowsKey(false);
    orderFront(card, cardFrame(true, target.anchor));
}

void GrammarPolishController::showBlockedCard(const QString& message,
                                              const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    m_viewModel->setIsLoading(false);
    m_viewModel->setSelectedMode(GrammarPolishMode::improve);
    m_viewModel->setHeader(GrammarPolishKit::GrammarPolishModes::header(GrammarPolishMode::improve));
    m_viewModel->setErrorMessage(message);
    m_viewModel->setErrorAllowsRetry(false);
    GrammarPolishPanel& card = panel();
    card.setAllowsKey(false);
    orderFront(card, cardFrame(true, anchor));
}

void GrammarPolishController::reportBlockedRequest(const GrammarPolishTarget& target, GrammarPolishMode mode,
                                                   GrammarPolishBlockReason reason)
{
    const std::optional<GrammarPolishTranslationLanguage> language = mode == GrammarPolishMode::translate
        ? std::optional<GrammarPolishTranslationLanguage>(m_viewModel->selectedTranslationLanguage())
        : std::nullopt;
    const QString platform = currentHostAppPlatform();
    const QString session = sessionText(m_currentPolishSessionId);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::requested(
        session, platform, mode, language, lengthBucket(target.text), GrammarPolishAttemptKind::blocked));
    m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionBlocked(
        session, platform, mode, reason, target.text.count(QChar(0xFFFC)), lengthBucket(target.text)));
}

bool GrammarPolishController::isShownSelection(const GrammarPolishTarget& target, GrammarPolishTrigger trigger) const
{
    std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> identity;
    if (target.ambientContext)
        identity = target.ambientContext->editorIdentity;
    return m_shownSelectionTrigger == trigger && m_shownSelectionText && m_shownSelectionRange == target.selectedRange
        && m_shownSelectionEditorIdentity == identity && *m_shownSelectionText == target.text;
}

void GrammarPolishController::notePendingShownImpression(const GrammarPolishTarget& target)
{
    const GrammarPolishTrigger trigger = currentTrigger();
    const GrammarPolishRailAnalyticsSample sample = trigger == GrammarPolishTrigger::ambientRail
            && m_activeAmbientRailAnalyticsSample
        ? *m_activeAmbientRailAnalyticsSample
        : (m_services.railAnalyticsSampleProvider ? m_services.railAnalyticsSampleProvider()
                                                  : GrammarPolishRailAnalyticsSample{});
    const auto editorOf = [](const GrammarPolishTarget& of) {
        return of.ambientContext ? std::optional(of.ambientContext->editorIdentity) : std::nullopt;
    };
    if (isShownSelection(target, trigger)) {
        clearPendingShownImpression();
        return;
    }
    if (m_suggestionShownSettleWorkItem && m_pendingShownImpression && m_pendingShownImpression->trigger == trigger
        && m_pendingShownImpression->target.selectedRange == target.selectedRange
        && editorOf(m_pendingShownImpression->target) == editorOf(target)
        && m_pendingShownImpression->target.text == target.text)
        return;
    m_pendingShownImpression = PendingSuggestionImpression{target, trigger, sample};
    if (m_suggestionShownSettleWorkItem)
        m_suggestionShownSettleWorkItem->cancel();
    m_suggestionShownSettleWorkItem.reset();
    if (!(m_services.pointer && m_services.pointer->isPrimaryPressed()))
        rearmShownImpressionSettle();
}

void GrammarPolishController::rearmShownImpressionSettle()
{
    if (!m_pendingShownImpression)
        return;
    if (m_suggestionShownSettleWorkItem)
        m_suggestionShownSettleWorkItem->cancel();
    m_suggestionShownSettleWorkItem = after(400ms, [this] { settlePendingShownImpression(); });
}

void GrammarPolishController::clearPendingShownImpression()
{
    if (m_suggestionShownSettleWorkItem)
        m_suggestionShownSettleWorkItem->cancel();
    m_suggestionShownSettleWorkItem.reset();
    m_pendingShownImpression.reset();
}

void GrammarPolishController::clearShownSelection()
{
    m_shownSelectionRange.reset();
    m_shownSelectionText.reset();
    m_shownSelectionEditorIdentity.reset();
    m_shownSelectionTrigger.reset();
    m_currentPolishSessionId = QUuid::createUuid();
    m_currentPolishTrigger = GrammarPolishTrigger::selection;
    m_currentRailAnalyticsSample = {};
    m_services.observability->setActiveSessionId(std::nullopt);
}

void GrammarPolishController::settlePendingShownImpression()
{
    if (m_suggestionShownSettleWorkItem)
        m_suggestionShownSettleWorkItem->cancel();
    m_suggestionShownSettleWorkItem.reset();
    if (!m_pendingShownImpression)
        return;
    const PendingSuggestionImpression impression = std::move(*m_pendingShownImpression);
    m_pendingShownImpression.reset();
    if ((impression.trigger == GrammarPolishTrigger::ambientRail && reuseAmbientSuggestionSession(impression.target))
        || isShownSelection(impression.target, impression.trigger))
        return;
    m_shownSelectionRange = impression.target.selectedRange;
    m_shownSelectionText = impression.target.text;
    m_shownSelectionEditorIdentity.reset();
    if (impression.target.ambientContext)
        m_shownSelectionEditorIdentity = impression.target.ambientContext->editorIdentity;
    m_shownSelectionTrigger = impression.trigger;
    m_currentPolishSessionId = QUuid::createUuid();
    m_currentPolishTrigger = impression.trigger;
    m_currentRailAnalyticsSample = impression.sample;
    m_services.observability->setActiveSessionId(m_currentPolishSessionId);
    if (impression.trigger == GrammarPolishTrigger::ambientRail) {
        const RailImpressionKey key = railImpressionKey(impression.target);
        AmbientLedgerEntry entry = m_ambientAnalyticsLedger.value(key);
        entry.suggestionContext = AmbientSuggestionAnalyticsContext{m_currentPolishSessionId, impression.sample};
        storeAnalyticsLedgerEntry(entry, key);
    }
    const bool shownBefore = m_services.getHasShownPolishBefore && m_services.getHasShownPolishBefore();
    if (!shownBefore && m_services.setHasShownPolishBefore)
        m_services.setHasShownPolishBefore();
    const QString platform = currentHostAppPlatform();
    m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionShown(
        sessionText(m_currentPolishSessionId), platform, GrammarPolishMode::improve,
        lengthBucket(impression.target.text), !shownBefore, impression.trigger, impression.sample.isIncluded));
    m_services.observability->log(
        QStringLiteral("grammar_polish.funnel_context_activated"), TelemetrySeverity::info,
        {{"trigger", fdn::rawValue(impression.trigger)}, {"reused_session", false}, {"app_family", platform}},
        m_currentPolishSessionId);
}

// Requests.

QString GrammarPolishController::modeHeader(GrammarPolishMode mode) const
{
    if (mode == GrammarPolishMode::translate)
        return QStringLiteral("Translate to ")
            + GrammarPolishKit::GrammarPolishTranslationLanguages::displayName(
                   m_viewModel->selectedTranslationLanguage());
    return GrammarPolishKit::GrammarPolishModes::header(mode);
}

void GrammarPolishController::polishCurrentTarget(GrammarPolishMode mode, bool forceRefresh)
{
    if (!m_currentTarget)
        return;
    const GrammarPolishTarget target = *m_currentTarget;
    if (const std::optional<GrammarPolishBlockReason> reason = blockReason(target)) {
        reportBlockedRequest(target, mode, *reason);
        showBlockedCard(blockMessage(*reason), target.anchor);
        return;
    }
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::modeSwitch));
    m_viewModel->setSelectedMode(mode);
    m_viewModel->setHeader(modeHeader(mode));
    m_viewModel->setIsLoading(true);
    m_viewModel->setErrorMessage(std::nullopt);
    m_viewModel->raiseStickyTextAreaFloor();
    repositionCard();
    refocusCustomInstruction(0);
    runPolish(mode, target.normalizedTextForPolish.value_or(target.text), target.contextBefore, target.contextAfter,
              m_viewModel->selectedTranslationLanguage(), std::nullopt, std::nullopt, forceRefresh);
}

void GrammarPolishController::cancelRequest(const GrammarPolishCancelReason& reason)
{
    if (!m_requestTask)
        return;
    if (m_requestCancelReason)
        m_requestCancelReason->reason = reason;
    m_requestTask->cancel();
    m_requestTask.reset();
    m_requestCancelReason.reset();
}

void GrammarPolishController::runPolish(GrammarPolishMode mode, const QString& text, const QString& contextBefore,
                                        const QString& contextAfter,
                                        GrammarPolishTranslationLanguage translationLanguage,
                                        std::optional<QString> currentSuggestion,
                                        std::optional<QString> customInstruction, bool forceRefresh)
{
    m_viewModel->setServerVerdictUnchanged(std::nullopt);
    auto record = std::make_shared<RequestRecord>();
    record->start = m_services.clock->uptimeNow();
    resetSuggestionCacheIfNeeded(text);
    record->mode = mode;
    record->key = SuggestionCacheKey{text,
                                     mode,
                                     translationLanguage,
                                     contextBefore,
                                     contextAfter,
                                     std::move(currentSuggestion),
                                     std::move(customInstruction)};
    record->bucket = lengthBucket(text);
    record->platform = currentHostAppPlatform();
    if (mode == GrammarPolishMode::translate)
        record->analyticsLanguage = translationLanguage;
    record->sessionId = m_currentPolishSessionId;
    record->sessionText = sessionText(m_currentPolishSessionId);
    if (!forceRefresh) {
        if (const auto cached = m_suggestionCache.constFind(record->key); cached != m_suggestionCache.constEnd()) {
            m_services.analytics->track(GrammarPolishAnalyticsEvent::requested(
                record->sessionText, record->platform, mode, record->analyticsLanguage, record->bucket,
                GrammarPolishAttemptKind::cacheHit));
            serveCached(*record, *cached);
            return;
        }
    }
    if (!forceRefresh && m_prefetchCacheKey == record->key && hasRunningPrefetch())
        record->prefetch = m_prefetchTask;
    record->cancelBox = std::make_shared<CancelReasonBox>();
    m_requestCancelReason = record->cancelBox;
    ++m_inFlightRequestCount;
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_requestTask = fdn::spawn(fdn::mainExecutor(), [weak, record](std::stop_token token) -> QCoro::Task<void> {
        const auto self = weak.lock();
        if (!self)
            co_return;
        QCoro::Task<void> request = (**self).requestTask(record, token);
        co_await std::move(request);
    });
}

void GrammarPolishController::serveCached(const RequestRecord& record, const GrammarPolishSuggestion& suggestion)
{
    applySuggestion(suggestion, record.mode);
    m_viewModel->raiseStickyTextAreaFloor();
    repositionCard();
    refocusCustomInstruction(0);
    const bool unchanged = suggestion.isUnchanged.value_or(
        GrammarPolishKit::GrammarPolishNoChange::isUnchanged(record.key.text, displayedText(suggestion.text)));
    m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionGenerated(
        record.sessionText, record.platform, record.mode, record.analyticsLanguage, record.bucket,
        unchanged ? GrammarPolishKit::GrammarPolishCompletionStatus::noChange
                  : GrammarPolishKit::GrammarPolishCompletionStatus::success,
        true, millisecondsSince(record.start, m_services.clock->uptimeNow()), std::nullopt));
}

QCoro::Task<void> GrammarPolishController::requestTask(std::shared_ptr<RequestRecord> record, std::stop_token token)
{
    // Everything after a suspension re-checks that the controller is still there.
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    const std::shared_ptr<GrammarPolishKit::GrammarPolishProviding> provider = m_services.provider;
    const std::shared_ptr<GrammarPolishObservability> observability = m_services.observability;
    fdn::Clock* clock = m_services.clock;
    if (record->prefetch) {
        m_services.analytics->track(GrammarPolishAnalyticsEvent::requested(
            record->sessionText, record->platform, record->mode, record->analyticsLanguage, record->bucket,
            GrammarPolishAttemptKind::prefetchJoin));
        auto joining = record->prefetch->finished();
        co_await std::move(joining);
        const auto joined = weak.lock();
        if (!joined)
            co_return;
        GrammarPolishController& controller = **joined;
        if (token.stop_requested()) {
            const GrammarPolishCancelReason reason = record->cancelBox->reason.value_or(
                GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::unknown));
            controller.m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionCancelled(
                record->sessionText, record->platform, record->mode, reason,
                millisecondsSince(record->start, clock->uptimeNow()), false, true));
            --controller.m_inFlightRequestCount;
            co_return;
        }
        if (const auto cached = controller.m_suggestionCache.constFind(record->key);
            cached != controller.m_suggestionCache.constEnd()) {
            controller.serveCached(*record, *cached);
            --controller.m_inFlightRequestCount;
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
        m_services.analytics->track(GrammarPolishAnalyticsEvent::requested(
            record->sessionText, record->platform, record->mode, record->analyticsLanguage, record->bucket,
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
    GrammarPolishController& controller = **self;
    const fdn::UptimeInstant end = clock->uptimeNow();
    const GrammarPolishCancelReason reason = record->cancelBox->reason.value_or(
        GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::unknown));
    if (cancelled || token.stop_requested()) {
        controller.m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionCancelled(
            record->sessionText, record->platform, record->mode, reason, millisecondsSince(record->start, end),
            reply.has_value(), false));
        --controller.m_inFlightRequestCount;
        co_return;
    }
    if (reply) {
        controller.m_suggestionCache.insert(record->key, *reply);
        controller.applySuggestion(*reply, record->mode);
        controller.m_viewModel->raiseStickyTextAreaFloor();
        controller.repositionCard();
        controller.refocusCustomInstruction(0);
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
            record->key.text, controller.displayedText(reply->text)));
        controller.m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionGenerated(
            record->sessionText, record->platform, record->mode, record->analyticsLanguage, record->bucket,
            unchanged ? GrammarPolishKit::GrammarPolishCompletionStatus::noChange
                      : GrammarPolishKit::GrammarPolishCompletionStatus::success,
            false, millisecondsSince(record->start, end), millisecondsSince(liveStart, end)));
        --controller.m_inFlightRequestCount;
        co_return;
    }
    QString code = QStringLiteral("unknown");
    QString category = QStringLiteral("unknown");
    const std::exception* error = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const GrammarPolishTransformError& transform) {
        code = transform.code();
        category = transform.category();
        controller.m_logger.debug(QStringLiteral("polish failed mode=") + fdn::rawValue(record->mode)
                                  + QStringLiteral(" error=") + code);
        controller.showRequestError(&transform);
    } catch (const std::exception& other) {
        error = &other;
        controller.m_logger.debug(QStringLiteral("polish failed mode=") + fdn::rawValue(record->mode)
                                  + QStringLiteral(" error=unknown"));
        controller.showRequestError(error);
    } catch (...) {
        controller.showRequestError(nullptr);
    }
    controller.m_viewModel->raiseStickyTextAreaFloor();
    controller.repositionCard();
    controller.refocusCustomInstruction(0);
    observability->record(QStringLiteral("polishing.failed"), TelemetrySeverity::error,
                          {{"mode", fdn::rawValue(record->mode)},
                           {"error_type", code},
                           {"duration_ms", millisecondsSince(record->start, end)},
                           {"outcome", "failure"},
                           {"app_family", record->platform}},
                          record->sessionId);
    controller.m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionFailed(
        record->sessionText, record->platform, record->mode, category, code, millisecondsSince(record->start, end)));
    --controller.m_inFlightRequestCount;
}

QString GrammarPolishController::displayedText(const QString& suggestion) const
{
    const AccessibilityKit::AXAppFamily family = m_currentTarget && m_currentTarget->usesElectronTextSanitization
        ? AccessibilityKit::AXAppFamily::electron
        : AccessibilityKit::AXAppFamily::unknown;
    return GrammarPolishKit::GrammarPolishAttachment::rewriteProjection(suggestion, family).text;
}

void GrammarPolishController::applySuggestion(const GrammarPolishSuggestion& suggestion, GrammarPolishMode mode)
{
    const QString shown = displayedText(suggestion.text);
    m_viewModel->setSuggestionText(shown);
    m_viewModel->setServerVerdictUnchanged(suggestion.isUnchanged);
    m_viewModel->setHeader(suggestion.title.value_or(modeHeader(mode)));
    m_viewModel->setIsLoading(false);
    const QString verdict = suggestion.isUnchanged
        ? (*suggestion.isUnchanged ? QStringLiteral("true") : QStringLiteral("false"))
        : QStringLiteral("absent");
    m_logger.info(
        QStringLiteral("polish result mode=%1 language=%2 serverVerdict=%3 diffUnchanged=%4 hasTitle=%5 "
                       "suggestionLength=%6")
            .arg(fdn::rawValue(mode),
                 mode == GrammarPolishMode::translate ? GrammarPolishKit::GrammarPolishTranslationLanguages::code(
                     m_viewModel->selectedTranslationLanguage())
                                                      : QStringLiteral("none"),
                 verdict,
                 GrammarPolishKit::GrammarPolishNoChange::isUnchanged(m_viewModel->sourceText(), shown)
                     ? QStringLiteral("true")
                     : QStringLiteral("false"),
                 suggestion.title ? QStringLiteral("true") : QStringLiteral("false"), QString::number(shown.size())));
}

void GrammarPolishController::showRequestError(const std::exception* error)
{
    m_viewModel->setErrorMessage(requestErrorMessage(error));
    m_viewModel->setErrorAllowsRetry(true);
    m_viewModel->setIsLoading(false);
}

// The card's controls.

void GrammarPolishController::chooseMode(GrammarPolishMode mode)
{
    const GrammarPolishMode previous = m_viewModel->selectedMode();
    if (mode != previous)
        m_services.analytics->track(GrammarPolishAnalyticsEvent::modeSelected(
            sessionText(m_currentPolishSessionId), currentHostAppPlatform(), mode, previous));
    if (mode == GrammarPolishMode::translate && m_viewModel->isCustomInstructionVisible())
        m_viewModel->setIsCustomInstructionVisible(false);
    polishCurrentTarget(mode, false);
}

void GrammarPolishController::copySuggestion()
{
    const QString suggestion = m_viewModel->suggestionText();
    const QString text = GrammarPolishKit::GrammarPolishWhitespace::trimmed(
                             suggestion.isEmpty() ? m_viewModel->sourceText() : suggestion)
                             .toString();
    if (text.isEmpty())
        return;
    if (m_services.copyToClipboard)
        m_services.copyToClipboard(text);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::copied(
        sessionText(m_currentPolishSessionId), currentHostAppPlatform(), m_viewModel->selectedMode()));
    if (m_copyConfirmationResetWorkItem)
        m_copyConfirmationResetWorkItem->cancel();
    m_viewModel->setShowsCopiedConfirmation(true);
    m_copyConfirmationResetWorkItem = after(1500ms, [this] {
        m_copyConfirmationResetWorkItem.reset();
        m_viewModel->setShowsCopiedConfirmation(false);
    });
}

void GrammarPolishController::changeTranslationLanguage(GrammarPolishTranslationLanguage language)
{
    const GrammarPolishTranslationLanguage previous = m_viewModel->selectedTranslationLanguage();
    if (language != previous) {
        m_services.analytics->track(GrammarPolishAnalyticsEvent::translateLanguageChanged(
            sessionText(m_currentPolishSessionId), currentHostAppPlatform(), language, previous));
        m_viewModel->setSelectedTranslationLanguage(language);
    }
    if (m_viewModel->selectedMode() == GrammarPolishMode::translate) {
        m_viewModel->setHeader(modeHeader(GrammarPolishMode::translate));
        polishCurrentTarget(GrammarPolishMode::translate, false);
    }
}

void GrammarPolishController::takeMeasuredContentHeight(double height)
{
    if (!m_isPopoverOpen || m_viewModel->presentation() != GrammarPolishPresentation::popover || !(height > 0))
        return;
    if (const std::optional<double> measured = m_viewModel->measuredContentHeight();
        measured && std::abs(*measured - height) < 1)
        return;
    m_viewModel->setMeasuredContentHeight(height);
    m_viewModel->raiseStickyTextAreaFloor();
    repositionCard();
    refocusCustomInstruction(0);
}

void GrammarPolishController::openCustomInstruction()
{
    if (!m_currentTarget)
        return;
    m_viewModel->setIsCustomInstructionVisible(true);
    m_viewModel->setCustomInstructionText(QString());
    GrammarPolishPanel& card = panel();
    card.setGeometry(cardFrame(true, m_currentTarget->anchor).toAlignedRect());
    // The field shows its caret at once: the keys must come with it, or they would still go to
    // the target and replace its selected text.
    card.setAllowsKey(true);
    card.raise();
    card.takeKeyboard();
    m_customInstructionSettleArmedAt = m_services.clock->uptimeNow();
}

void GrammarPolishController::closeCustomInstruction()
{
    if (!m_currentTarget)
        return;
    m_viewModel->setIsCustomInstructionVisible(false);
    m_customInstructionSettleArmedAt.reset();
    m_viewModel->setCustomInstructionText(QString());
    GrammarPolishPanel& card = panel();
    card.setAllowsKey(false);
    card.setGeometry(cardFrame(true, m_currentTarget->anchor).toAlignedRect());
}

void GrammarPolishController::submitCustomInstruction(const QString& instruction)
{
    if (!m_currentTarget)
        return;
    const GrammarPolishTarget target = *m_currentTarget;
    const QString trimmed = GrammarPolishKit::GrammarPolishWhitespace::trimmed(instruction).toString();
    if (trimmed.isEmpty() || blockReason(target))
        return;
    m_customInstructionSettleArmedAt = m_services.clock->uptimeNow();
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::customInstruction));
    m_viewModel->setIsLoading(true);
    m_viewModel->setErrorMessage(std::nullopt);
    m_viewModel->setCustomInstructionText(QString());
    m_viewModel->raiseStickyTextAreaFloor();
    repositionCard();
    refocusCustomInstruction(0);
    const QString text = target.normalizedTextForPolish.value_or(target.text);
    const QString current = m_viewModel->suggestionText().isEmpty() ? text : m_viewModel->suggestionText();
    runPolish(m_viewModel->selectedMode(), text, target.contextBefore, target.contextAfter,
              m_viewModel->selectedTranslationLanguage(), current, trimmed, false);
}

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

void GrammarPolishController::refocusCustomInstruction(int attempt)
{
    if (!m_viewModel->isCustomInstructionVisible())
        return;
    // One chain at a time: a newer change of the card starts it again from its own attempt.
    if (m_customInstructionRefocusWorkItem)
        m_customInstructionRefocusWorkItem->cancel();
    m_customInstructionRefocusWorkItem = after(0ms, [this, attempt] {
        m_customInstructionRefocusWorkItem.reset();
        tryRefocusCustomInstruction(attempt);
    });
}

void GrammarPolishController::tryRefocusCustomInstruction(int attempt)
{
    if (!m_viewModel->isCustomInstructionVisible() || !m_panel)
        return;
    QQuickItem* field = m_panel->activeFocusItem();
    if (!field || !field->inherits("QQuickTextInput"))
        return;
    if (visibleSceneRect(*field).isEmpty()) {
        // The card's layout has not reached the field yet.
        if (attempt <= 19)
            m_customInstructionRefocusWorkItem = after(30ms, [this, attempt] {
                m_customInstructionRefocusWorkItem.reset();
                refocusCustomInstruction(attempt + 1);
            });
        return;
    }
    if (m_viewModel->customInstructionText().isEmpty())
        field->setProperty("cursorPosition", 0);
    // Setting it again restarts the caret's blinking.
    field->setProperty("cursorVisible", false);
    field->setProperty("cursorVisible", true);
}

// Accepting.

void GrammarPolishController::acceptSuggestion()
{
    const QString platform = currentHostAppPlatform();
    auto refuse = [&](const QString& message, const QString& reason) {
        m_logger.warning(message);
        m_services.observability->targetUnresolved(reason, platform);
    };
    if (m_isApplyingReplacement)
        return refuse(QStringLiteral("Accept skipped because replacement is already in progress"),
                      QStringLiteral("accept_replacement_in_progress"));
    if (!m_currentTarget)
        return refuse(QStringLiteral("Accept skipped because there is no current target"),
                      QStringLiteral("accept_no_target"));
    const GrammarPolishTarget target = *m_currentTarget;
    if (target.containsNonTextContent)
        return refuse(QStringLiteral("Accept skipped because the selection contains an inline image/attachment"),
                      QStringLiteral("accept_contains_attachment"));
    if (target.ambientContentProbeResult.kind
            == grammar_polish::GrammarPolishAmbientContentProbeResult::Kind::unavailable
        && target.ambientContentProbeResult.blocksRewrite)
        return refuse(QStringLiteral("Accept skipped because the ambient paragraph structure could not be verified"),
                      QStringLiteral("accept_content_verification_unavailable"));
    const QString replacement = displayedText(m_viewModel->suggestionText());
    if (GrammarPolishKit::GrammarPolishWhitespace::trimmed(replacement).isEmpty())
        return refuse(QStringLiteral("Accept skipped because suggestion is empty rawSuggestionLength=")
                          + QString::number(m_viewModel->suggestionText().size()),
                      QStringLiteral("accept_empty_suggestion"));
    const bool ambient = m_currentTargetSource == TargetSource::ambientParagraph;
    const GrammarPolishReplacementSource source = ambient ? GrammarPolishReplacementSource::ambientParagraph
                                                          : GrammarPolishReplacementSource::selection;
    const GrammarPolishMode mode = m_viewModel->selectedMode();
    m_logger.info(QStringLiteral("Accept tapped mode=%1 customVisible=%2 source=%3 targetLength=%4 fullTextLength=%5 "
                                 "replacementLength=%6 selectedRange=%7 valueRange=%8")
                      .arg(fdn::rawValue(mode),
                           m_viewModel->isCustomInstructionVisible() ? QStringLiteral("true") : QStringLiteral("false"),
                           ambient ? QStringLiteral("ambient") : QStringLiteral("selection"),
                           QString::number(target.text.size()), QString::number(target.fullText.size()),
                           QString::number(replacement.size()), grammar_polish::rangeDescription(target.selectedRange),
                           grammar_polish::rangeDescription(target.valueRange)));
    m_isApplyingReplacement = true;
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::accepted));
    panel().setAllowsKey(false);
    panel().hide();
    chevronPanel().hide();
    handoffChevronPanel().hide();
    m_logger.info(QStringLiteral("Accept overlay hidden before replacement"));
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    m_applyReplacementTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, target, replacement, source, platform, session = m_currentPolishSessionId, mode]() -> QCoro::Task<void> {
            const auto self = weak.lock();
            if (!self)
                co_return;
            QCoro::Task<void> accepting = (**self).acceptTask(target, replacement, source, platform, session, mode);
            co_await std::move(accepting);
        });
}

QCoro::Task<void> GrammarPolishController::acceptTask(GrammarPolishTarget target, QString replacement,
                                                      GrammarPolishReplacementSource source, QString platform,
                                                      QUuid sessionId, GrammarPolishMode mode)
{
    std::weak_ptr<GrammarPolishController*> weak = m_self;
    // Held for the write: the resolver outlives a controller released meanwhile.
    const std::shared_ptr<GrammarPolishTargetResolving> resolver = m_services.targetResolver;
    const std::shared_ptr<GrammarPolishObservability> observability = m_services.observability;
    const std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> analytics = m_services.analytics;
    try {
        QCoro::Task<void> pause = m_services.clock->sleep(m_services.acceptDelay);
        co_await std::move(pause);
    } catch (const fdn::CancellationError&) {
    }
    if (!weak.lock())
        co_return;
    QCoro::Task<GrammarPolishReplaceOutcome> writing = resolver->replace(std::move(target), replacement, source);
    const GrammarPolishReplaceOutcome outcome = co_await std::move(writing);
    const bool succeeded = outcome.path != GrammarPolishReplacePath::failed;
    const bool fallback = outcome.path == GrammarPolishReplacePath::typing
        || (outcome.path == GrammarPolishReplacePath::paste && outcome.axSetFirst);
    const QString path = grammar_polish::rawValue(outcome.path);
    const QString modeName = fdn::rawValue(mode);
    const QString sourceLabel = source == GrammarPolishReplacementSource::ambientParagraph
        ? QStringLiteral("ambient")
        : QStringLiteral("selection");
    observability->log(QStringLiteral("grammar_polish.replacement_completed"), TelemetrySeverity::info,
                       {{"source", sourceLabel},
                        {"insertion_path", path},
                        {"succeeded", succeeded},
                        {"used_fallback", fallback},
                        {"ax_verification", verdictLabel(outcome.axSetVerdict)},
                        {"app_family", platform}},
                       sessionId);
    if (outcome.axSetVerdict == GrammarPolishApplyVerdict::notApplied
        || outcome.axSetVerdict == GrammarPolishApplyVerdict::indeterminate)
        observability->record(
            QStringLiteral("polishing.apply_mismatch"), TelemetrySeverity::warning,
            {{"mode", modeName},
             {"classification",
              outcome.axSetVerdict == GrammarPolishApplyVerdict::notApplied ? QStringLiteral("ax_set_not_applied")
                                                                            : QStringLiteral("indeterminate")},
             {"app_family", platform}},
            sessionId);
    if (fallback)
        observability->record(QStringLiteral("polishing.insertion_fallback"), TelemetrySeverity::info,
                              {{"mode", modeName}, {"succeeded", succeeded}, {"app_family", platform}}, sessionId);
    observability->record(
        QStringLiteral("polishing.accepted"), TelemetrySeverity::info,
        {{"mode", modeName}, {"insertion_path", path}, {"succeeded", succeeded}, {"app_family", platform}}, sessionId);
    analytics->track(
        GrammarPolishAnalyticsEvent::accepted(sessionText(sessionId), platform, mode, path, succeeded, fallback));
    const auto self = weak.lock();
    if (!self)
        co_return;
    GrammarPolishController& controller = **self;
    controller.m_logger.info(QStringLiteral("Accept replacement finished path=") + path + QStringLiteral(" didApply=")
                             + (succeeded ? QStringLiteral("true") : QStringLiteral("false")));
    controller.m_lastReplaceOutcome = outcome;
    controller.hideCard(controller.m_pendingDismissReason, false);
    controller.m_isApplyingReplacement = false;
}

// Closing.

void GrammarPolishController::dismiss(GrammarPolishDismissReason reason)
{
    if (m_isApplyingReplacement)
        return;
    if (m_currentTarget)
        m_hoverSuppressedSelection = selectionKey(*m_currentTarget);
    m_pendingDismissReason = reason;
    hideCard(reason, false);
}

void GrammarPolishController::hideCard(std::optional<GrammarPolishDismissReason> reason, bool keepingTarget)
{
    ++m_ambientResolutionContextGeneration;
    ++m_ambientTraceAttempt;
    const bool wasOpen = m_isPopoverOpen;
    const QString platform = currentHostAppPlatform();
    const GrammarPolishMode mode = m_viewModel->selectedMode();
    m_pendingDismissReason.reset();
    m_customInstructionSettleArmedAt.reset();
    if (m_hoverOpenWorkItem)
        m_hoverOpenWorkItem->cancel();
    m_hoverOpenWorkItem.reset();
    cancelAmbientRailShownDwell();
    cancelAmbientLayoutRefresh();
    cancelRequest(reason ? GrammarPolishCancelReason::dismissed(*reason)
                         : GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::teardown));
    resetPrefetch();
    clearPendingShownImpression();
    m_ambientHandoffTarget.reset();
    m_isPopoverOpen = false;
    m_viewModel->setIsCustomInstructionVisible(false);
    m_viewModel->setCustomInstructionText(QString());
    if (m_isDisableMenuOpen) {
        m_isDisableMenuOpen = false;
        disableMenuPanel().hide();
    }
    if (m_panel) {
        m_panel->setAllowsKey(false);
        m_panel->hide();
    }
    if (keepingTarget) {
        m_activeAmbientTraceAttempt = m_ambientTraceAttempt;
        cancelPendingAmbientResolve();
    } else {
        observeAmbientElement(std::nullopt);
        setCurrentTarget(std::nullopt);
        m_currentTargetSource.reset();
        m_ambientUnconfirmedReproofCount = 0;
        m_lastAmbientSafetyReproofAt.reset();
        m_activeAmbientRailAnalyticsSample.reset();
        m_activeAmbientTraceAttempt = 0;
        m_didPromoteAmbientTarget = false;
        m_isAmbientMorphArmed = false;
        m_viewModel->setAnimatesChevronMorph(false);
        m_viewModel->setChevronMorphProgress(1);
        if (m_chevronPanel)
            m_chevronPanel->hide();
        m_handoffChevronViewModel->setAnimatesChevronMorph(false);
        m_handoffChevronViewModel->setChevronMorphProgress(0);
        if (m_handoffChevronPanel)
            m_handoffChevronPanel->hide();
    }
    if (wasOpen && reason)
        m_services.analytics->track(
            GrammarPolishAnalyticsEvent::dismissed(sessionText(m_currentPolishSessionId), platform, mode, *reason));
}

} // namespace vorela::grammarpolish
