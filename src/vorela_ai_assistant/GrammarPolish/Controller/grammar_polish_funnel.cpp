#include "GrammarPolish/Controller/grammar_polish_funnel.h"

#include "GrammarPolish/Controller/grammar_polish_suggestion_requests.h"

#include "Foundation/raw_value.h"

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;

namespace {

constexpr qsizetype kLedgerCapacity = 256;

std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> editorOf(const GrammarPolishTarget& target)
{
    return target.ambientContext ? std::optional(target.ambientContext->editorIdentity) : std::nullopt;
}

} // namespace

quint64 GrammarPolishFingerprint::fnv1a(const QString& text)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

GrammarPolishRailAnalyticsSample railAnalyticsSample(const QString& identity)
{
    if (identity.isEmpty())
        return {false, 1000};
    return {GrammarPolishFingerprint::fnv1a(identity) % 10000 < 1000, 1000};
}

size_t qHash(const GrammarPolishFunnel::RailImpressionKey& key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.editorIdentity.has_value());
    if (key.editorIdentity) {
        seed = combine(seed, key.editorIdentity->processIdentifier);
        seed = combine(seed, key.editorIdentity->token);
    }
    seed = combine(seed, key.paragraphFingerprint);
    for (const std::optional<qsizetype>& value :
         {key.matchingParagraphOrdinal ? std::optional<qsizetype>(*key.matchingParagraphOrdinal) : std::nullopt,
          key.fallbackSelectionLocation, key.fallbackValueLocation}) {
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    }
    return seed;
}

GrammarPolishFunnel::RailImpressionKey GrammarPolishFunnel::railImpressionKey(const GrammarPolishTarget& target)
{
    RailImpressionKey key;
    key.editorIdentity = editorOf(target);
    key.paragraphFingerprint = GrammarPolishFingerprint::fnv1a(target.text);
    if (target.ambientParagraphIdentity)
        key.matchingParagraphOrdinal = target.ambientParagraphIdentity->matchingParagraphOrdinal;
    if (!key.matchingParagraphOrdinal) {
        if (target.selectedRange)
            key.fallbackSelectionLocation = target.selectedRange->location;
        if (target.valueRange)
            key.fallbackValueLocation = target.valueRange->location;
    }
    return key;
}

GrammarPolishFunnel::GrammarPolishFunnel(Services services, Hooks hooks)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
{
}

GrammarPolishFunnel::~GrammarPolishFunnel()
{
    m_lifeline.release();
}

GrammarPolishRailAnalyticsSample GrammarPolishFunnel::railSample() const
{
    if (m_activeRailSample)
        return *m_activeRailSample;
    return m_services.railAnalyticsSampleProvider ? m_services.railAnalyticsSampleProvider()
                                                  : GrammarPolishRailAnalyticsSample{};
}

bool GrammarPolishFunnel::isShownSelection(const GrammarPolishTarget& target, Trigger trigger) const
{
    return m_shownTrigger == trigger && m_shownText && m_shownRange == target.selectedRange
        && m_shownEditorIdentity == editorOf(target) && *m_shownText == target.text;
}

std::optional<QUuid> GrammarPolishFunnel::analyticsSessionId(const GrammarPolishTarget& target, Trigger trigger) const
{
    if (trigger == Trigger::ambientRail) {
        const auto entry = m_ledger.constFind(railImpressionKey(target));
        if (entry != m_ledger.constEnd() && entry->suggestionContext)
            return entry->suggestionContext->sessionId;
    }
    if (isShownSelection(target, trigger))
        return m_sessionId;
    return std::nullopt;
}

void GrammarPolishFunnel::notePendingShownImpression(const GrammarPolishTarget& target, Trigger trigger)
{
    const GrammarPolishRailAnalyticsSample sample = trigger == Trigger::ambientRail && m_activeRailSample
        ? *m_activeRailSample
        : (m_services.railAnalyticsSampleProvider ? m_services.railAnalyticsSampleProvider()
                                                  : GrammarPolishRailAnalyticsSample{});
    if (isShownSelection(target, trigger)) {
        clearPendingShownImpression();
        return;
    }
    if (m_shownSettleWorkItem && m_pendingImpression && m_pendingImpression->trigger == trigger
        && m_pendingImpression->target.selectedRange == target.selectedRange
        && editorOf(m_pendingImpression->target) == editorOf(target) && m_pendingImpression->target.text == target.text)
        return;
    m_pendingImpression = PendingImpression{target, trigger, sample};
    cancelTask(m_shownSettleWorkItem);
    if (!m_hooks.isPrimaryPressed())
        rearmShownImpressionSettle();
}

void GrammarPolishFunnel::rearmShownImpressionSettle()
{
    if (!m_pendingImpression)
        return;
    if (m_shownSettleWorkItem)
        m_shownSettleWorkItem->cancel();
    m_shownSettleWorkItem = m_lifeline.after(400ms, [this] { settlePendingShownImpression(); });
}

void GrammarPolishFunnel::clearPendingShownImpression()
{
    cancelTask(m_shownSettleWorkItem);
    m_pendingImpression.reset();
}

void GrammarPolishFunnel::noteShown(const GrammarPolishTarget& target, Trigger trigger)
{
    m_shownRange = target.selectedRange;
    m_shownText = target.text;
    m_shownEditorIdentity = editorOf(target);
    m_shownTrigger = trigger;
}

void GrammarPolishFunnel::clearShownSelection()
{
    m_shownRange.reset();
    m_shownText.reset();
    m_shownEditorIdentity.reset();
    m_shownTrigger.reset();
    m_sessionId = QUuid::createUuid();
    m_trigger = Trigger::selection;
    m_sample = {};
    m_services.observability->setActiveSessionId(std::nullopt);
}

void GrammarPolishFunnel::settlePendingShownImpression()
{
    cancelTask(m_shownSettleWorkItem);
    if (!m_pendingImpression)
        return;
    const PendingImpression impression = std::move(*m_pendingImpression);
    m_pendingImpression.reset();
    if ((impression.trigger == Trigger::ambientRail && reuseSession(impression.target))
        || isShownSelection(impression.target, impression.trigger))
        return;
    noteShown(impression.target, impression.trigger);
    m_sessionId = QUuid::createUuid();
    m_trigger = impression.trigger;
    m_sample = impression.sample;
    m_services.observability->setActiveSessionId(m_sessionId);
    if (impression.trigger == Trigger::ambientRail) {
        const RailImpressionKey key = railImpressionKey(impression.target);
        LedgerEntry entry = m_ledger.value(key);
        entry.suggestionContext = SessionContext{m_sessionId, impression.sample};
        store(entry, key);
    }
    const bool shownBefore = m_services.getHasShownPolishBefore && m_services.getHasShownPolishBefore();
    if (!shownBefore && m_services.setHasShownPolishBefore)
        m_services.setHasShownPolishBefore();
    const QString platform = m_hooks.platform();
    m_services.analytics->track(GrammarPolishAnalyticsEvent::suggestionShown(
        m_sessionId.toString(QUuid::WithoutBraces).toUpper(), platform, GrammarPolishMode::improve,
        lengthBucket(impression.target.text), !shownBefore, impression.trigger, impression.sample.isIncluded));
    m_services.observability->log(
        QStringLiteral("grammar_polish.funnel_context_activated"), TelemetrySeverity::info,
        {{"trigger", fdn::rawValue(impression.trigger)}, {"reused_session", false}, {"app_family", platform}},
        m_sessionId);
}

bool GrammarPolishFunnel::reuseSession(const GrammarPolishTarget& target)
{
    const auto entry = m_ledger.constFind(railImpressionKey(target));
    if (entry == m_ledger.constEnd() || !entry->suggestionContext)
        return false;
    const SessionContext context = *entry->suggestionContext;
    noteShown(target, Trigger::ambientRail);
    m_sessionId = context.sessionId;
    m_trigger = Trigger::ambientRail;
    m_sample = context.sample;
    m_services.observability->setActiveSessionId(context.sessionId);
    m_services.observability->log(
        QStringLiteral("grammar_polish.funnel_context_activated"), TelemetrySeverity::info,
        {{"trigger", "ambient_rail"}, {"reused_session", true}, {"app_family", m_hooks.platform()}}, context.sessionId);
    return true;
}

// The rail impression.

void GrammarPolishFunnel::drawRailSample()
{
    if (m_services.railAnalyticsSampleProvider)
        m_activeRailSample = m_services.railAnalyticsSampleProvider();
}

void GrammarPolishFunnel::startRailShownDwell(const GrammarPolishTarget& target)
{
    cancelRailShownDwell();
    const RailImpressionKey key = railImpressionKey(target);
    if (const auto entry = m_ledger.constFind(key); entry != m_ledger.constEnd() && entry->didQualifyRailImpression)
        return;
    m_pendingRailShownTarget = target;
    m_pendingRailShownKey = key;
    m_railShownDwellWorkItem = m_lifeline.after(250ms, [this] { fireRailShownDwell(); });
}

void GrammarPolishFunnel::cancelRailShownDwell()
{
    cancelTask(m_railShownDwellWorkItem);
    m_pendingRailShownTarget.reset();
    m_pendingRailShownKey.reset();
}

void GrammarPolishFunnel::fireRailShownDwell()
{
    cancelTask(m_railShownDwellWorkItem);
    const std::optional<GrammarPolishTarget> target = std::exchange(m_pendingRailShownTarget, std::nullopt);
    const std::optional<RailImpressionKey> key = std::exchange(m_pendingRailShownKey, std::nullopt);
    if (!target || !key)
        return;
    if (const std::optional<GrammarPolishTarget> shown = m_hooks.visibleRail();
        shown && railImpressionKey(*shown) == *key)
        recordRailImpression(*target, *key);
}

void GrammarPolishFunnel::recordRailImpression(const GrammarPolishTarget& target)
{
    recordRailImpression(target, railImpressionKey(target));
}

void GrammarPolishFunnel::recordRailImpression(const GrammarPolishTarget& target, const RailImpressionKey& key)
{
    LedgerEntry entry = m_ledger.value(key);
    if (entry.didQualifyRailImpression)
        return;
    entry.didQualifyRailImpression = true;
    store(entry, key);
    const GrammarPolishRailAnalyticsSample sample = railSample();
    if (!sample.isIncluded)
        return;
    m_services.analytics->track(GrammarPolishAnalyticsEvent::railShown(
        m_hooks.platform(), lengthBucket(target.text), QString::number(sample.rateBasisPoints / 10000.0)));
}

void GrammarPolishFunnel::store(const LedgerEntry& entry, const RailImpressionKey& key)
{
    if (!m_ledger.contains(key))
        m_ledgerOrder.append(key);
    m_ledger.insert(key, entry);
    if (m_ledgerOrder.size() > kLedgerCapacity)
        m_ledger.remove(m_ledgerOrder.takeFirst());
}

void GrammarPolishFunnel::resetRailAnalytics()
{
    cancelRailShownDwell();
    m_ledger.clear();
    m_ledgerOrder.clear();
    m_activeRailSample.reset();
    if (m_pendingImpression && m_pendingImpression->trigger == Trigger::ambientRail)
        clearPendingShownImpression();
    if (m_shownTrigger == Trigger::ambientRail)
        clearShownSelection();
}

} // namespace vorela::grammarpolish
