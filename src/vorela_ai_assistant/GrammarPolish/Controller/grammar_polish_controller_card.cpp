// The card: opening it with its funnel analytics, its requests and controls, accepting a
// suggestion into the other application, and closing the card.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "GrammarPolishKit/grammar_polish_rewrite_projection.h"
#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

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
using Surface = GrammarPolishSurface;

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

// Opening the card and its funnel.

void GrammarPolishController::openCard(GrammarPolishKit::GrammarPolishEntryPoint entryPoint)
{
    if (m_card.isPopoverOpen)
        return;
    if (!m_card.target) {
        m_services.observability->targetUnresolved(QStringLiteral("open_no_target"), currentHostAppPlatform());
        return;
    }
    m_requests.cancelPrefetchDebounce();
    m_funnel.settlePendingShownImpression();
    m_card.isPopoverOpen = true;
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.setChevronMorphProgress(1);
    m_services.analytics->track(
        GrammarPolishAnalyticsEvent::cardOpened(sessionText(m_funnel.sessionId()), currentHostAppPlatform(), entryPoint,
                                                m_funnel.trigger(), m_funnel.sample().isIncluded));
    model.setPresentation(GrammarPolishPresentation::popover);
    model.setIsCustomInstructionVisible(false);
    model.setCustomInstructionText(QString());
    model.setMeasuredContentHeight(std::nullopt);
    model.setEstimatedTextAreaHeight(std::nullopt);
    model.setStickyTextAreaFloor(0);
    const GrammarPolishTarget target = *m_card.target;
    if (const std::optional<GrammarPolishBlockReason> reason = blockReason(target)) {
        reportBlockedRequest(target, GrammarPolishMode::improve, *reason);
        showBlockedCard(blockMessage(*reason), target.anchor);
        return;
    }
    const QString source = target.normalizedTextForPolish.value_or(target.text);
    model.setSourceText(source);
    model.setSuggestionText(source);
    model.setSelectedMode(GrammarPolishMode::improve);
    model.setHeader(GrammarPolishKit::GrammarPolishModes::header(GrammarPolishMode::improve));
    model.setErrorMessage(std::nullopt);
    model.setErrorAllowsRetry(true);
    model.setIsLoading(true);
    polishCurrentTarget(GrammarPolishMode::improve, false);
    QFont font;
    font.setPointSizeF(14);
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, 516, 1e9), Qt::TextWordWrap,
                                                           model.suggestionText());
    const int lines = std::max(1, int(std::ceil(bounds.height() / QFontMetricsF(font).lineSpacing())));
    model.setEstimatedTextAreaHeight(std::ceil(bounds.height() + 2.0 * (lines - 1)));
    GrammarPolishPanel& card = panel();
    card.setAllowsKey(false);
    m_panels.orderFront(card, cardFrame(target.anchor));
}

void GrammarPolishController::showBlockedCard(const QString& message,
                                              const GrammarPolishKit::GrammarPolishAnchor& anchor)
{
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.setIsLoading(false);
    model.setSelectedMode(GrammarPolishMode::improve);
    model.setHeader(GrammarPolishKit::GrammarPolishModes::header(GrammarPolishMode::improve));
    model.setErrorMessage(message);
    model.setErrorAllowsRetry(false);
    GrammarPolishPanel& card = panel();
    card.setAllowsKey(false);
    m_panels.orderFront(card, cardFrame(anchor));
}

void GrammarPolishController::reportBlockedRequest(const GrammarPolishTarget& target, GrammarPolishMode mode,
                                                   GrammarPolishBlockReason reason)
{
    const std::optional<GrammarPolishTranslationLanguage> language = mode == GrammarPolishMode::translate
        ? std::optional<GrammarPolishTranslationLanguage>(m_panels.viewModel().selectedTranslationLanguage())
        : std::nullopt;
    const QString platform = currentHostAppPlatform();
    const QString session = sessionText(m_funnel.sessionId());
    m_services.analytics->track(GrammarPolishAnalyticsEvent::requested(
        session, platform, mode, language, lengthBucket(target.text), GrammarPolishAttemptKind::blocked));
    m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionBlocked(
        session, platform, mode, reason, target.text.count(QChar(0xFFFC)), lengthBucket(target.text)));
}

// Requests.

QString GrammarPolishController::modeHeader(GrammarPolishMode mode) const
{
    if (mode == GrammarPolishMode::translate)
        return QStringLiteral("Translate to ")
            + GrammarPolishKit::GrammarPolishTranslationLanguages::displayName(
                   m_panels.viewModel().selectedTranslationLanguage());
    return GrammarPolishKit::GrammarPolishModes::header(mode);
}

void GrammarPolishController::polishCurrentTarget(GrammarPolishMode mode, bool forceRefresh)
{
    if (!m_card.target)
        return;
    const GrammarPolishTarget target = *m_card.target;
    if (const std::optional<GrammarPolishBlockReason> reason = blockReason(target)) {
        reportBlockedRequest(target, mode, *reason);
        showBlockedCard(blockMessage(*reason), target.anchor);
        return;
    }
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::modeSwitch));
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.setSelectedMode(mode);
    model.setHeader(modeHeader(mode));
    model.setIsLoading(true);
    model.setErrorMessage(std::nullopt);
    afterCardContentChanged();
    runPolish(mode, target.normalizedTextForPolish.value_or(target.text), target.contextBefore, target.contextAfter,
              std::nullopt, std::nullopt, forceRefresh);
}

void GrammarPolishController::runPolish(GrammarPolishMode mode, const QString& text, const QString& contextBefore,
                                        const QString& contextAfter, std::optional<QString> currentSuggestion,
                                        std::optional<QString> customInstruction, bool forceRefresh)
{
    m_panels.viewModel().setServerVerdictUnchanged(std::nullopt);
    m_requests.run({mode, text, contextBefore, contextAfter, m_panels.viewModel().selectedTranslationLanguage(),
                    std::move(currentSuggestion), std::move(customInstruction), forceRefresh, m_funnel.sessionId()});
}

void GrammarPolishController::afterCardContentChanged()
{
    m_panels.viewModel().raiseStickyTextAreaFloor();
    repositionCard();
    refocusCustomInstruction(0);
}

QString GrammarPolishController::displayedText(const QString& suggestion) const
{
    const AccessibilityKit::AXAppFamily family = m_card.target && m_card.target->usesElectronTextSanitization
        ? AccessibilityKit::AXAppFamily::electron
        : AccessibilityKit::AXAppFamily::unknown;
    return GrammarPolishKit::GrammarPolishAttachment::rewriteProjection(suggestion, family).text;
}

void GrammarPolishController::showSuggestion(const GrammarPolishSuggestion& suggestion, GrammarPolishMode mode)
{
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    const QString shown = displayedText(suggestion.text);
    model.setSuggestionText(shown);
    model.setServerVerdictUnchanged(suggestion.isUnchanged);
    model.setHeader(suggestion.title.value_or(modeHeader(mode)));
    model.setIsLoading(false);
    const QString verdict = suggestion.isUnchanged
        ? (*suggestion.isUnchanged ? QStringLiteral("true") : QStringLiteral("false"))
        : QStringLiteral("absent");
    m_logger.info(
        QStringLiteral("polish result mode=%1 language=%2 serverVerdict=%3 diffUnchanged=%4 hasTitle=%5 "
                       "suggestionLength=%6")
            .arg(fdn::rawValue(mode),
                 mode == GrammarPolishMode::translate
                     ? GrammarPolishKit::GrammarPolishTranslationLanguages::code(model.selectedTranslationLanguage())
                     : QStringLiteral("none"),
                 verdict,
                 GrammarPolishKit::GrammarPolishNoChange::isUnchanged(model.sourceText(), shown)
                     ? QStringLiteral("true")
                     : QStringLiteral("false"),
                 suggestion.title ? QStringLiteral("true") : QStringLiteral("false"), QString::number(shown.size())));
    afterCardContentChanged();
}

void GrammarPolishController::showRequestError(const std::exception* error)
{
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    model.setErrorMessage(requestErrorMessage(error));
    model.setErrorAllowsRetry(true);
    model.setIsLoading(false);
    afterCardContentChanged();
}

void GrammarPolishController::repositionCard()
{
    if (m_card.isPopoverOpen && m_card.target)
        m_panels.repositionCard(m_card.target->anchor);
}

// The card's controls.

void GrammarPolishController::chooseMode(GrammarPolishMode mode)
{
    const GrammarPolishMode previous = m_panels.viewModel().selectedMode();
    if (mode != previous)
        m_services.analytics->track(GrammarPolishAnalyticsEvent::modeSelected(
            sessionText(m_funnel.sessionId()), currentHostAppPlatform(), mode, previous));
    if (mode == GrammarPolishMode::translate && m_panels.viewModel().isCustomInstructionVisible())
        m_panels.viewModel().setIsCustomInstructionVisible(false);
    polishCurrentTarget(mode, false);
}

void GrammarPolishController::copySuggestion()
{
    const QString suggestion = m_panels.viewModel().suggestionText();
    const QString text = GrammarPolishKit::GrammarPolishWhitespace::trimmed(
                             suggestion.isEmpty() ? m_panels.viewModel().sourceText() : suggestion)
                             .toString();
    if (text.isEmpty())
        return;
    if (m_services.copyToClipboard)
        m_services.copyToClipboard(text);
    m_services.analytics->track(GrammarPolishAnalyticsEvent::copied(
        sessionText(m_funnel.sessionId()), currentHostAppPlatform(), m_panels.viewModel().selectedMode()));
    if (m_copyConfirmationResetWorkItem)
        m_copyConfirmationResetWorkItem->cancel();
    m_panels.viewModel().setShowsCopiedConfirmation(true);
    m_copyConfirmationResetWorkItem = m_lifeline.after(1500ms, [this] {
        m_copyConfirmationResetWorkItem.reset();
        m_panels.viewModel().setShowsCopiedConfirmation(false);
    });
}

void GrammarPolishController::changeTranslationLanguage(GrammarPolishTranslationLanguage language)
{
    const GrammarPolishTranslationLanguage previous = m_panels.viewModel().selectedTranslationLanguage();
    if (language != previous) {
        m_services.analytics->track(GrammarPolishAnalyticsEvent::translateLanguageChanged(
            sessionText(m_funnel.sessionId()), currentHostAppPlatform(), language, previous));
        m_panels.viewModel().setSelectedTranslationLanguage(language);
    }
    if (m_panels.viewModel().selectedMode() == GrammarPolishMode::translate) {
        m_panels.viewModel().setHeader(modeHeader(GrammarPolishMode::translate));
        polishCurrentTarget(GrammarPolishMode::translate, false);
    }
}

void GrammarPolishController::takeMeasuredContentHeight(double height)
{
    if (!m_card.isPopoverOpen || m_panels.viewModel().presentation() != GrammarPolishPresentation::popover
        || !(height > 0))
        return;
    if (const std::optional<double> measured = m_panels.viewModel().measuredContentHeight();
        measured && std::abs(*measured - height) < 1)
        return;
    m_panels.viewModel().setMeasuredContentHeight(height);
    afterCardContentChanged();
}

void GrammarPolishController::openCustomInstruction()
{
    if (!m_card.target)
        return;
    m_panels.viewModel().setIsCustomInstructionVisible(true);
    m_panels.viewModel().setCustomInstructionText(QString());
    GrammarPolishPanel& card = panel();
    card.setGeometry(cardFrame(m_card.target->anchor).toAlignedRect());
    // The field shows its caret at once: the keys must come with it, or they would still go to
    // the target and replace its selected text.
    card.setAllowsKey(true);
    card.raise();
    card.takeKeyboard();
    m_customInstructionSettleArmedAt = m_services.clock->uptimeNow();
}

void GrammarPolishController::closeCustomInstruction()
{
    if (!m_card.target)
        return;
    m_panels.viewModel().setIsCustomInstructionVisible(false);
    m_customInstructionSettleArmedAt.reset();
    m_panels.viewModel().setCustomInstructionText(QString());
    GrammarPolishPanel& card = panel();
    card.setAllowsKey(false);
    card.setGeometry(cardFrame(m_card.target->anchor).toAlignedRect());
}

void GrammarPolishController::submitCustomInstruction(const QString& instruction)
{
    if (!m_card.target)
        return;
    const GrammarPolishTarget target = *m_card.target;
    const QString trimmed = GrammarPolishKit::GrammarPolishWhitespace::trimmed(instruction).toString();
    if (trimmed.isEmpty() || blockReason(target))
        return;
    m_customInstructionSettleArmedAt = m_services.clock->uptimeNow();
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::customInstruction));
    m_panels.viewModel().setIsLoading(true);
    m_panels.viewModel().setErrorMessage(std::nullopt);
    m_panels.viewModel().setCustomInstructionText(QString());
    afterCardContentChanged();
    const QString text = target.normalizedTextForPolish.value_or(target.text);
    const QString current = m_panels.viewModel().suggestionText().isEmpty() ? text
                                                                            : m_panels.viewModel().suggestionText();
    runPolish(m_panels.viewModel().selectedMode(), text, target.contextBefore, target.contextAfter, current, trimmed,
              false);
}

void GrammarPolishController::restoreCustomInstruction(const QString& instruction)
{
    if (!m_card.isPopoverOpen || !m_card.target || blockReason(*m_card.target))
        return;
    openCustomInstruction();
    m_panels.viewModel().setCustomInstructionText(instruction);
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
    if (!m_panels.viewModel().isCustomInstructionVisible())
        return;
    // One chain at a time: a newer change of the card starts it again from its own attempt.
    if (m_customInstructionRefocusWorkItem)
        m_customInstructionRefocusWorkItem->cancel();
    m_customInstructionRefocusWorkItem = m_lifeline.after(0ms, [this, attempt] {
        m_customInstructionRefocusWorkItem.reset();
        tryRefocusCustomInstruction(attempt);
    });
}

void GrammarPolishController::tryRefocusCustomInstruction(int attempt)
{
    if (!m_panels.viewModel().isCustomInstructionVisible() || !m_panels.existing(Surface::card))
        return;
    QQuickItem* field = m_panels.existing(Surface::card)->activeFocusItem();
    if (!field || !field->inherits("QQuickTextInput"))
        return;
    if (visibleSceneRect(*field).isEmpty()) {
        // The card's layout has not reached the field yet.
        if (attempt <= 19)
            m_customInstructionRefocusWorkItem = m_lifeline.after(30ms, [this, attempt] {
                m_customInstructionRefocusWorkItem.reset();
                refocusCustomInstruction(attempt + 1);
            });
        return;
    }
    if (m_panels.viewModel().customInstructionText().isEmpty())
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
    if (m_card.isApplyingReplacement)
        return refuse(QStringLiteral("Accept skipped because replacement is already in progress"),
                      QStringLiteral("accept_replacement_in_progress"));
    if (!m_card.target)
        return refuse(QStringLiteral("Accept skipped because there is no current target"),
                      QStringLiteral("accept_no_target"));
    const GrammarPolishTarget target = *m_card.target;
    if (target.containsNonTextContent)
        return refuse(QStringLiteral("Accept skipped because the selection contains an inline image/attachment"),
                      QStringLiteral("accept_contains_attachment"));
    if (target.ambientContentProbeResult.kind
            == grammar_polish::GrammarPolishAmbientContentProbeResult::Kind::unavailable
        && target.ambientContentProbeResult.blocksRewrite)
        return refuse(QStringLiteral("Accept skipped because the ambient paragraph structure could not be verified"),
                      QStringLiteral("accept_content_verification_unavailable"));
    const QString replacement = displayedText(m_panels.viewModel().suggestionText());
    if (GrammarPolishKit::GrammarPolishWhitespace::trimmed(replacement).isEmpty())
        return refuse(QStringLiteral("Accept skipped because suggestion is empty rawSuggestionLength=")
                          + QString::number(m_panels.viewModel().suggestionText().size()),
                      QStringLiteral("accept_empty_suggestion"));
    const bool ambient = m_card.showsParagraph();
    const GrammarPolishReplacementSource source = ambient ? GrammarPolishReplacementSource::ambientParagraph
                                                          : GrammarPolishReplacementSource::selection;
    const GrammarPolishMode mode = m_panels.viewModel().selectedMode();
    m_logger.info(
        QStringLiteral("Accept tapped mode=%1 customVisible=%2 source=%3 targetLength=%4 fullTextLength=%5 "
                       "replacementLength=%6 selectedRange=%7 valueRange=%8")
            .arg(fdn::rawValue(mode),
                 m_panels.viewModel().isCustomInstructionVisible() ? QStringLiteral("true") : QStringLiteral("false"),
                 ambient ? QStringLiteral("ambient") : QStringLiteral("selection"), QString::number(target.text.size()),
                 QString::number(target.fullText.size()), QString::number(replacement.size()),
                 grammar_polish::rangeDescription(target.selectedRange),
                 grammar_polish::rangeDescription(target.valueRange)));
    m_card.isApplyingReplacement = true;
    cancelRequest(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::accepted));
    panel().setAllowsKey(false);
    panel().hide();
    chevronPanel().hide();
    handoffChevronPanel().hide();
    m_logger.info(QStringLiteral("Accept overlay hidden before replacement"));
    const std::weak_ptr<GrammarPolishController*> weak = m_lifeline.weak();
    m_applyReplacementTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, target, replacement, source, platform, session = m_funnel.sessionId(), mode]() -> QCoro::Task<void> {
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
    const std::weak_ptr<GrammarPolishController*> weak = m_lifeline.weak();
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
    controller.hideCard(controller.m_card.pendingDismissReason, false);
    controller.m_card.isApplyingReplacement = false;
}

// Closing.

void GrammarPolishController::dismiss(GrammarPolishDismissReason reason)
{
    if (m_card.isApplyingReplacement)
        return;
    if (m_card.target)
        m_rail.suppressHoverOpen(*m_card.target);
    m_card.pendingDismissReason = reason;
    hideCard(reason, false);
}

void GrammarPolishController::hideCard(std::optional<GrammarPolishDismissReason> reason, bool keepingTarget)
{
    m_rail.cardHiding();
    const bool wasOpen = m_card.isPopoverOpen;
    const QString platform = currentHostAppPlatform();
    GrammarPolishOverlayViewModel& model = m_panels.viewModel();
    const GrammarPolishMode mode = model.selectedMode();
    m_card.pendingDismissReason.reset();
    m_customInstructionSettleArmedAt.reset();
    cancelRequest(reason ? GrammarPolishCancelReason::dismissed(*reason)
                         : GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::teardown));
    m_requests.resetPrefetch();
    m_funnel.clearPendingShownImpression();
    m_card.isPopoverOpen = false;
    model.setIsCustomInstructionVisible(false);
    model.setCustomInstructionText(QString());
    m_disable.closeMenu();
    if (GrammarPolishPanel* card = m_panels.existing(Surface::card)) {
        card->setAllowsKey(false);
        card->hide();
    }
    if (!keepingTarget) {
        m_follower.observeElement(std::nullopt);
        setCurrentTarget(std::nullopt);
        m_card.source.reset();
    }
    m_rail.cardHidden(keepingTarget);
    if (wasOpen && reason)
        m_services.analytics->track(
            GrammarPolishAnalyticsEvent::dismissed(sessionText(m_funnel.sessionId()), platform, mode, *reason));
}

} // namespace vorela::grammarpolish
