#include "GrammarPolish/Controller/grammar_polish_acceptance.h"

#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include "Foundation/errors.h"
#include "Foundation/l10n.h"
#include "Foundation/raw_value.h"

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishApplyVerdict;
using grammar_polish::GrammarPolishReplacePath;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishCancelReason;

namespace {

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

// What the card says as it comes back from a failed write; none where the write succeeded.
std::optional<QString> unwrittenReason(const GrammarPolishReplaceOutcome& outcome)
{
    if (outcome.path != GrammarPolishReplacePath::failed)
        return std::nullopt;
    using grammar_polish::GrammarPolishWriteFailure;
    std::pair<QString, QString> said{QStringLiteral("grammarPolish.error.cannotInsert"),
                                     QStringLiteral("Couldn't insert here. Copy the text instead.")};
    // The words of a link, an emphasis or a block, as the user sees them (not too many to read at
    // once).
    const auto naming = [&](const QString& key, const QString& english) {
        constexpr qsizetype shownWords = 40;
        const QString words = outcome.lostWords.size() > shownWords
            ? outcome.lostWords.left(shownWords).trimmed() + QStringLiteral("\u2026")
            : outcome.lostWords;
        const QString translated = fdn::l10n::string(QStringLiteral("GrammarPolish"), key);
        return (translated == key ? english : translated).arg(words);
    };
    if (outcome.losesElements && !outcome.lostWords.isEmpty())
        return naming(
            QStringLiteral("grammarPolish.error.losesElementsWords"),
            QStringLiteral("Inserting would change \u201C%1\u201D and lose its link or formatting. Copy it instead."));
    if (!outcome.losesElements && !outcome.unwritable && outcome.failure == GrammarPolishWriteFailure::changesFormatting
        && !outcome.lostWords.isEmpty())
        return naming(QStringLiteral("grammarPolish.error.changesFormattingWords"),
                      QStringLiteral("Inserting would change how \u201C%1\u201D is formatted. Copy it instead."));
    if (outcome.losesElements) {
        said = {QStringLiteral("grammarPolish.error.losesElements"),
                QStringLiteral("Inserting would lose a link or formatting. Copy it instead.")};
    } else if (!outcome.unwritable) {
        switch (outcome.failure) {
        case GrammarPolishWriteFailure::textChanged:
            said = {QStringLiteral("grammarPolish.error.textChanged"),
                    QStringLiteral("The text changed since this rewrite. Copy it instead.")};
            break;
        case GrammarPolishWriteFailure::joinsOrSplitsBlocks:
            said = {QStringLiteral("grammarPolish.error.joinsOrSplitsBlocks"),
                    QStringLiteral("Inserting would join or split paragraphs. Copy it instead.")};
            break;
        case GrammarPolishWriteFailure::changesFormatting:
            said = {QStringLiteral("grammarPolish.error.changesFormatting"),
                    QStringLiteral("Inserting would change how the paragraphs are formatted. Copy it instead.")};
            break;
        case GrammarPolishWriteFailure::unconfirmed:
            said = {QStringLiteral("grammarPolish.error.unconfirmed"),
                    QStringLiteral("Couldn't tell whether it was inserted. Check the text, or copy it.")};
            break;
        case GrammarPolishWriteFailure::other:
            break;
        }
    }
    const QString translated = fdn::l10n::string(QStringLiteral("GrammarPolish"), said.first);
    return translated == said.first ? said.second : translated;
}

} // namespace

GrammarPolishAcceptance::GrammarPolishAcceptance(Services services, Hooks hooks, Parts parts)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
    , m_card(parts.card)
    , m_panels(parts.panels)
    , m_requests(parts.requests)
    , m_funnel(parts.funnel)
{
}

GrammarPolishAcceptance::~GrammarPolishAcceptance()
{
    m_lifeline.release();
}

void GrammarPolishAcceptance::accept()
{
    const QString platform = m_hooks.platform();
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
    const QString replacement = m_hooks.displayedText(m_panels.viewModel().suggestionText());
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
    m_requests.cancel(GrammarPolishCancelReason(GrammarPolishCancelReason::Kind::accepted));
    GrammarPolishPanel& card = m_panels.panel(GrammarPolishSurface::card);
    card.setAllowsKey(false);
    card.hide();
    m_panels.hide(GrammarPolishSurface::chevron);
    m_panels.hide(GrammarPolishSurface::handoffChevron);
    m_logger.info(QStringLiteral("Accept overlay hidden before replacement"));
    const std::weak_ptr<GrammarPolishAcceptance*> weak = m_lifeline.weak();
    m_applyTask = fdn::spawn(fdn::mainExecutor(),
                             [weak, target, replacement, source, platform, session = m_funnel.sessionId(), mode] {
        return runWhileAlive(
            weak, [target, replacement, source, platform, session, mode](GrammarPolishAcceptance& acceptance) {
                return acceptance.acceptTask(target, replacement, source, platform, session, mode);
            });
    });
}

QCoro::Task<void> GrammarPolishAcceptance::acceptTask(GrammarPolishTarget target, QString replacement,
                                                      GrammarPolishReplacementSource source, QString platform,
                                                      QUuid sessionId, GrammarPolishMode mode)
{
    const std::weak_ptr<GrammarPolishAcceptance*> weak = m_lifeline.weak();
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
    GrammarPolishAcceptance& acceptance = **self;
    acceptance.m_logger.info(QStringLiteral("Accept replacement finished path=") + path + QStringLiteral(" didApply=")
                             + (succeeded ? QStringLiteral("true") : QStringLiteral("false")));
    acceptance.m_lastOutcome = outcome;
    acceptance.m_card.isApplyingReplacement = false;
    if (const std::optional<QString> reason = unwrittenReason(outcome); reason && acceptance.m_card.target) {
        // No failed write closes the card unsaid: it comes back saying why, the text there to
        // copy.
        acceptance.m_logger.warning(QStringLiteral("Accept wrote nothing; the card comes back to copy losesElements=")
                                    + (outcome.losesElements ? QStringLiteral("true") : QStringLiteral("false"))
                                    + QStringLiteral(" unwritable=")
                                    + (outcome.unwritable ? QStringLiteral("true") : QStringLiteral("false")));
        acceptance.m_panels.viewModel().setHeader(*reason);
        acceptance.m_panels.viewModel().setInsertRefused(true);
        GrammarPolishOverlayPanels& panels = acceptance.m_panels;
        panels.orderFront(panels.panel(GrammarPolishSurface::card),
                          panels.frame(true, acceptance.m_card.target->anchor));
        co_return;
    }
    acceptance.m_hooks.hideCard();
}

} // namespace vorela::grammarpolish
