// The card: opening it with its funnel analytics, its requests and controls, and closing it.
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

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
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

// "Copied" only once the clipboard read back holds the text: a restore of the user's clipboard
// still pending from a write must not leave the card claiming a copy it undid. The references
// are the controller's, reached only while its lifeline holds.
QCoro::Task<void> copyThenConfirm(std::function<QCoro::Task<bool>(QString)> copy, QString text,
                                  const GrammarPolishLifeline<GrammarPolishController>& lifeline,
                                  GrammarPolishOverlayViewModel& model,
                                  std::optional<fdn::TaskHandle<void>>& resetConfirmation)
{
    const std::weak_ptr<GrammarPolishController*> weak = lifeline.weak();
    const bool held = co_await copy(std::move(text));
    if (!held || !weak.lock())
        co_return;
    if (resetConfirmation)
        resetConfirmation->cancel();
    model.setShowsCopiedConfirmation(true);
    resetConfirmation = lifeline.after(1500ms, [&model, &resetConfirmation] {
        resetConfirmation.reset();
        model.setShowsCopiedConfirmation(false);
    });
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
    m_detection.readAgainBeforeOpening();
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
    if (text.isEmpty() || !m_services.copyToClipboard)
        return;
    m_services.analytics->track(GrammarPolishAnalyticsEvent::copied(
        sessionText(m_funnel.sessionId()), currentHostAppPlatform(), m_panels.viewModel().selectedMode()));
    cancelTask(m_copyTask);
    m_copyTask = fdn::spawn(fdn::mainExecutor(), [this, text] {
        return copyThenConfirm(m_services.copyToClipboard, text, m_lifeline, m_panels.viewModel(),
                               m_copyConfirmationResetWorkItem);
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
    if (m_card.target)
        m_instruction.open(m_card.target->anchor);
}

void GrammarPolishController::closeCustomInstruction()
{
    if (m_card.target)
        m_instruction.close(m_card.target->anchor);
}

void GrammarPolishController::submitCustomInstruction(const QString& instruction)
{
    if (!m_card.target)
        return;
    const GrammarPolishTarget target = *m_card.target;
    const QString trimmed = GrammarPolishKit::GrammarPolishWhitespace::trimmed(instruction).toString();
    if (trimmed.isEmpty() || blockReason(target))
        return;
    m_instruction.armSettle();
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

void GrammarPolishController::acceptSuggestion()
{
    m_accept.accept();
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
    m_instruction.disarmSettle();
    m_loan.reset();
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
