// The store's voice look-ups, defaults and catalogue refresh; apart from the storage and first reads
// and from the observables so that no translation unit grows too slow to compile.
#include "universal_voice_store.h"

#include "Foundation/timing.h"
#include "VoiceKit/mapped_voice_providers.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace vorela::voices {

namespace {

const QString batchVoiceID = QStringLiteral("<batch>");

QString languageOf(const vms::Locale& locale)
{
    return vms::languageCode(locale.language());
}

bool matchesID(const Voice& voice, const QString& id)
{
    return voice->voiceID() == id || voice->alternateVoiceID() == id;
}

} // namespace

QList<vms::Locale> UniversalVoiceStore::catalogLocales() const
{
    QList<vms::Locale> locales;
    const VoiceList voices = m_storage->synchronizationStatus(Domain::defaultDomain)
        ? m_storage->voices(Domain::defaultDomain)
        : VoiceList();
    for (const Voice& voice : voices) {
        const vms::Locale locale = voice->locale();
        if (!locales.contains(locale))
            locales.append(locale);
    }
    return locales;
}

VoiceList UniversalVoiceStore::voices(Domain domain) const
{
    if (!m_storage->synchronizationStatus(domain))
        throw voicekit::VoiceLookupError::domainNotReady(rawValue(domain), batchVoiceID);
    return m_storage->voices(domain);
}

Voice UniversalVoiceStore::voice(const QString& id, const Domain& domain) const
{
    if (!m_storage->synchronizationStatus(domain))
        throw voicekit::VoiceLookupError::domainNotReady(rawValue(domain), id);
    for (const Voice& voice : m_storage->voices(domain)) {
        if (matchesID(voice, id))
            return voice;
    }
    throw voicekit::VoiceLookupError::voiceNotFound(id);
}

Voice UniversalVoiceStore::voice(const QString& id) const
{
    return voice(id, QList<Domain>{Domain::defaultDomain, Domain::free});
}

Voice UniversalVoiceStore::voice(const QString& id, const QString&) const
{
    return voice(id);
}

Voice UniversalVoiceStore::voiceOrDefault(const QString& id) const
{
    try {
        return voice(id);
    } catch (const std::exception&) {
        return defaultPremiumVoice();
    }
}

Voice UniversalVoiceStore::voiceOrDefault(const QString& id, const QString&) const
{
    return voiceOrDefault(id);
}

Voice UniversalVoiceStore::offlineVoice(const QString& id, const QString&) const
{
    const Voice requested = voiceOrDefault(id);
    if (requested->supportsOffline())
        return requested;

    VoiceList candidates;
    try {
        for (const Voice& voice : voices(Domain::defaultDomain)) {
            if (voice->supportsOffline())
                candidates.append(voice);
        }
    } catch (const voicekit::VoiceLookupError&) {
    }
    try {
        candidates.append(voices(Domain::free));
    } catch (const voicekit::VoiceLookupError&) {
    }

    const auto first = [&candidates](const auto& matches) -> Voice {
        const auto found = std::find_if(candidates.begin(), candidates.end(), matches);
        return found == candidates.end() ? Voice() : *found;
    };
    if (Voice byID = first([&id](const Voice& voice) { return matchesID(voice, id); }))
        return byID;
    const vms::Locale locale = requested->locale();
    if (Voice byLocale = first([&locale](const Voice& voice) { return voice->locale() == locale; }))
        return byLocale;
    const QString language = languageOf(locale);
    if (Voice byLanguage = first([&language](const Voice& voice) { return languageOf(voice->locale()) == language; }))
        return byLanguage;
    const QString fallback = languageOf(m_setup.fallbackLocale ? m_setup.fallbackLocale() : processFallbackLocale());
    if (Voice byFallback = first([&fallback](const Voice& voice) { return languageOf(voice->locale()) == fallback; }))
        return byFallback;
    return defaultFreeVoice();
}

QList<Voice> UniversalVoiceStore::similarVoices(const QString& voiceID) const
{
    Voice reference;
    VoiceList candidates;
    try {
        reference = voice(voiceID);
        candidates = voices(Domain::defaultDomain);
    } catch (const voicekit::VoiceLookupError&) {
        return {};
    }
    QSet<QString> referenceTags;
    for (const auto& tag : reference->tags())
        referenceTags.insert(tag.identifier());

    std::vector<std::pair<int, Voice>> scored;
    for (const Voice& candidate : candidates) {
        if (candidate->voiceID() == reference->voiceID() || candidate->locale() != reference->locale()
            || candidate->gender() != reference->gender())
            continue;
        QSet<QString> shared;
        for (const auto& tag : candidate->tags()) {
            if (referenceTags.contains(tag.identifier()))
                shared.insert(tag.identifier());
        }
        if (!shared.isEmpty())
            scored.emplace_back(int(shared.size()), candidate);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<Voice> similar;
    for (const auto& [score, candidate] : scored) {
        if (similar.size() == 10)
            break;
        similar.append(candidate);
    }
    return similar;
}

std::shared_ptr<const voicekit::PremiumVoiceDefaultsProviding<Voice>> UniversalVoiceStore::premiumDefaults() const
{
    std::shared_ptr<const voicekit::PremiumVoiceDefaultsProviding<vms::VMSVoice>> catalogue = catalogueStore();
    return voicekit::mapVoices(std::move(catalogue),
                               [](const vms::VMSVoice& record) -> Voice { return CatalogueVoice::make(record); });
}

Voice UniversalVoiceStore::defaultFreeVoice() const
{
    return freeVoicesProvider()->defaultFreeVoice();
}

Voice UniversalVoiceStore::defaultPremiumVoice() const
{
    return premiumDefaults()->defaultPremiumVoice();
}

Voice UniversalVoiceStore::defaultBookSafeVoice() const
{
    return premiumDefaults()->defaultBookSafeVoice();
}

std::optional<Voice> UniversalVoiceStore::celebrityVoice() const
{
    return premiumDefaults()->celebrityVoice();
}

std::optional<Voice> UniversalVoiceStore::signatureVoice() const
{
    return premiumDefaults()->signatureVoice();
}

std::shared_ptr<voicekit::PersonalVoiceManaging<Voice>> UniversalVoiceStore::personalVoices()
{
    std::shared_ptr<voicekit::PersonalVoiceManaging<vms::VMSVoice>> catalogue = catalogueStore();
    return voicekit::mapVoices(std::move(catalogue),
                               [](const vms::VMSVoice& record) -> Voice { return CatalogueVoice::make(record); });
}

void UniversalVoiceStore::refreshCatalog(std::shared_ptr<VoiceCatalogObservability> observability)
{
    fdn::spawn(m_actor.executor(), [weak = weak_from_this(), observability]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->performCatalogRefresh(observability);
    });
}

namespace {

qint64 wholeMilliseconds(fdn::Duration duration)
{
    return std::llround(std::chrono::duration<double, std::milli>(duration).count());
}

void report(VoiceCatalogObservability& observability, const vms::VMSStore::RefreshOutcome& outcome, qint64 durationMs)
{
    using Case = vms::VMSStore::RefreshOutcome::Case;
    switch (outcome.outcome) {
    case Case::updated:
        observability.recordRefreshSucceeded(true, outcome.changedScopes, outcome.voiceCountDelta, durationMs);
        return;
    case Case::unchanged:
        observability.recordRefreshSucceeded(false, 0, 0, durationMs);
        return;
    case Case::failed:
        observability.recordRefreshFailed(outcome.errorType, durationMs);
        return;
    case Case::skippedStartupSync:
        observability.recordRefreshSkipped(QStringLiteral("startup_in_flight"));
        return;
    case Case::skippedFresh:
        observability.recordRefreshSkipped(QStringLiteral("fresh"));
        return;
    case Case::skippedBackoff:
        observability.recordRefreshSkipped(QStringLiteral("backoff"));
        return;
    case Case::joinedInFlight:
        observability.recordRefreshSkipped(QStringLiteral("in_flight"));
        return;
    }
}

} // namespace

QCoro::Task<void> UniversalVoiceStore::performCatalogRefresh(std::shared_ptr<VoiceCatalogObservability> observability)
{
    fdn::Actor main(fdn::mainExecutor());
    if (!observability && m_setup.resolveObservability) {
        auto resolve = m_setup.resolveObservability;
        observability = co_await main.isolated(std::move(resolve));
    }
    if (observability)
        observability->recordRefreshRequested();
    const fdn::UptimeInstant start = clock().uptimeNow();
    auto catalogue = catalogueStore()->store();
    auto refresh = [catalogue] { return catalogue->refreshPublicCatalogIfNeeded(600); };
    const vms::VMSStore::RefreshOutcome outcome = co_await main.isolated(std::move(refresh));
    const qint64 durationMs = wholeMilliseconds(clock().uptimeNow() - start);
    if (observability)
        report(*observability, outcome, durationMs);
}

} // namespace vorela::voices
