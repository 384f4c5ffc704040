#include "universal_voice_store.h"

#include "Foundation/log.h"
#include "Foundation/timing.h"
#include "VoiceKit/mapped_voice_providers.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace vorela::voices {

namespace {

Q_LOGGING_CATEGORY(lcVoiceStore, "vorela.voices.store")

const QString batchVoiceID = QStringLiteral("<batch>");

VoiceList toVoices(const QList<vms::VMSVoice>& records)
{
    VoiceList voices;
    voices.reserve(records.size());
    for (const vms::VMSVoice& record : records)
        voices.append(CatalogueVoice::make(record));
    return voices;
}

// A provider of catalogue records seen as a provider of store voices.
class MappedVoiceDomainProviding final : public VoiceDomainProviding<VoiceList>
{
public:
    explicit MappedVoiceDomainProviding(std::shared_ptr<VoiceDomainProviding<QList<vms::VMSVoice>>> base)
        : m_base(std::move(base))
    {
    }

    QCoro::Task<ListPublisher<VoiceList>> voicesPublisher(VoiceDomain domain) override
    {
        ListPublisher<QList<vms::VMSVoice>> records = co_await m_base->voicesPublisher(domain);
        co_return records.map<VoiceList>(toVoices);
    }

private:
    std::shared_ptr<VoiceDomainProviding<QList<vms::VMSVoice>>> m_base;
};

// The first value of a part's publisher, or why there is none.
struct FirstOutcome
{
    enum class Kind { value, noValue, timeout } kind = Kind::value;
    VoiceList list;
};

QString languageOf(const vms::Locale& locale)
{
    return vms::languageCode(locale.language());
}

bool matchesID(const Voice& voice, const QString& id)
{
    return voice->voiceID() == id || voice->alternateVoiceID() == id;
}

} // namespace

ThreadSafeStorage::Dictionary ThreadSafeStorage::all() const
{
    std::shared_lock lock(m_mutex);
    return m_storage;
}

VoiceList ThreadSafeStorage::voices(VoiceDomain domain) const
{
    std::shared_lock lock(m_mutex);
    const auto found = m_storage.find(domain);
    return found == m_storage.end() ? VoiceList() : found->second;
}

std::optional<bool> ThreadSafeStorage::synchronizationStatus(VoiceDomain domain) const
{
    std::shared_lock lock(m_mutex);
    const auto found = m_synchronizationStatus.find(domain);
    return found == m_synchronizationStatus.end() ? std::nullopt : std::optional(found->second);
}

bool ThreadSafeStorage::mutate(const std::function<void(Dictionary&)>& change)
{
    std::unique_lock lock(m_mutex);
    const Dictionary before = m_storage;
    change(m_storage);
    if (before.size() != m_storage.size())
        return true;
    for (const auto& [domain, list] : before) {
        const auto after = m_storage.find(domain);
        if (after == m_storage.end() || !areSameVoices(list, after->second))
            return true;
    }
    return false;
}

void ThreadSafeStorage::setSynchronizationStatus(bool status, VoiceDomain domain)
{
    std::unique_lock lock(m_mutex);
    m_synchronizationStatus[domain] = status;
}

const vms::Locale& processFallbackLocale()
{
    static const vms::Locale locale = [] {
        QStringList languages = QLocale::system().uiLanguages();
        languages.removeAll(QStringLiteral("C"));
        return vms::Locale(languages.isEmpty() ? QStringLiteral("en_US")
                                               : vms::canonicalLocaleIdentifier(languages.front()));
    }();
    return locale;
}

struct UniversalVoiceStore::FirstRead
{
    fdn::OneShot<FirstOutcome> first;
    std::optional<ListPublisher<VoiceList>> publisher;
    fdn::Subscription firstSubscription;
    // The limit ran out before the publisher came: follow it once it does.
    bool followWhenPublished = false;
};

std::shared_ptr<UniversalVoiceStore> UniversalVoiceStore::create(UniversalVoiceStoreSetup setup,
                                                                 fdn::Executor& executor)
{
    auto store = std::make_shared<UniversalVoiceStore>(Passkey{}, std::move(setup), executor);
    fdn::spawn(executor, [store]() -> QCoro::Task<void> {
        store->observeStorageChanges();
        co_await store->setUp();
    });
    return store;
}

UniversalVoiceStore::UniversalVoiceStore(Passkey, UniversalVoiceStoreSetup setup, fdn::Executor& executor)
    : m_setup(std::move(setup))
    , m_actor(executor)
{
}

UniversalVoiceStore::~UniversalVoiceStore() = default;

fdn::Clock& UniversalVoiceStore::clock() const
{
    return m_setup.clock ? *m_setup.clock : fdn::defaultClock();
}

std::shared_ptr<CatalogueStoreAdapter> UniversalVoiceStore::catalogueStore() const
{
    std::lock_guard lock(m_providersMutex);
    if (!m_vmsStore) {
        auto tokens = m_setup.makeTokenProvider ? m_setup.makeTokenProvider() : nullptr;
        m_vmsStore = std::make_shared<CatalogueStoreAdapter>(m_setup.makeCatalogueStore(std::move(tokens)));
    }
    return m_vmsStore;
}

std::shared_ptr<FreeVoicesProvider> UniversalVoiceStore::freeVoicesProvider() const
{
    std::lock_guard lock(m_providersMutex);
    if (!m_freeVoicesProvider) {
        auto system = m_setup.systemVoices ? m_setup.systemVoices : makeEspeakSystemVoices();
        m_freeVoicesProvider = std::make_shared<FreeVoicesProvider>(
            catalogLocales(), m_setup.voiceSamplePromptPerLocale, std::move(system), m_setup.freeVoicesBackground);
    }
    return m_freeVoicesProvider;
}

std::shared_ptr<VoiceDomainProviding<VoiceList>> UniversalVoiceStore::provider(Domain domain) const
{
    if (domain == Domain::free)
        return freeVoicesProvider();
    return std::make_shared<MappedVoiceDomainProviding>(catalogueStore());
}

QCoro::Task<void> UniversalVoiceStore::setUp()
{
    m_domainCancellables.clear();
    co_await readFirst(Domain::defaultDomain);
    co_await readFirst(Domain::featured);
    co_await readFirst(Domain::free);
}

QCoro::Task<void> UniversalVoiceStore::readFirst(Domain domain)
{
    auto read = std::make_shared<FirstRead>();
    auto source = provider(domain);
    std::weak_ptr<UniversalVoiceStore> weak = weak_from_this();
    // Getting the publisher counts against the limit: the catalogue store's start may not end.
    fdn::spawn(m_actor.executor(), [read, source, domain, weak]() -> QCoro::Task<void> {
        ListPublisher<VoiceList> publisher = co_await source->voicesPublisher(domain);
        read->publisher = publisher;
        fdn::OneShot<FirstOutcome> first = read->first;
        read->firstSubscription = publisher.subscribe(
            [first](const VoiceList& list) {
            first.resolve(FirstOutcome{FirstOutcome::Kind::value, list});
            },
            [first] {
            first.resolve(FirstOutcome{FirstOutcome::Kind::noValue, {}});
        });
        if (read->followWhenPublished) {
            read->firstSubscription.cancel();
            if (auto self = weak.lock())
                self->subscribeToLaterLists(domain, publisher);
        }
    });
    fdn::OneShot<FirstOutcome> first = read->first;
    auto timer = clock().after(m_setup.firstReadLimit, [first] {
        first.resolve(FirstOutcome{FirstOutcome::Kind::timeout, {}});
    });
    const std::optional<FirstOutcome> outcome = co_await first.wait();
    timer.cancel();
    read->firstSubscription.cancel();
    if (outcome->kind != FirstOutcome::Kind::value) {
        qCWarning(lcVoiceStore) << "First read of" << rawValue(domain) << "ended without a list:"
                                << (outcome->kind == FirstOutcome::Kind::timeout ? "timeout" : "noValue");
    }
    m_lastDelivered[domain] = outcome->list;
    store(domain, outcome->list);
    if (read->publisher)
        subscribeToLaterLists(domain, *read->publisher);
    else
        read->followWhenPublished = true;
}

void UniversalVoiceStore::subscribeToLaterLists(Domain domain, const ListPublisher<VoiceList>& publisher)
{
    std::weak_ptr<UniversalVoiceStore> weak = weak_from_this();
    std::weak_ptr<fdn::Executor> executor = m_actor.executor().shared_from_this();
    m_domainCancellables.push_back(publisher.subscribe([weak, executor, domain](const VoiceList& list) {
        if (auto target = executor.lock()) {
            target->post([weak, domain, list] {
                if (auto self = weak.lock())
                    self->applyLaterList(domain, list);
            });
        }
    }));
}

void UniversalVoiceStore::applyLaterList(Domain domain, VoiceList list)
{
    // Lists equal to the one before are dropped, the current one included (the first read stored it).
    const auto previous = m_lastDelivered.find(domain);
    if (previous != m_lastDelivered.end() && areSameVoices(previous->second, list))
        return;
    m_lastDelivered[domain] = list;
    store(domain, std::move(list));
}

void UniversalVoiceStore::store(Domain domain, VoiceList list)
{
    const bool changed = m_storage->mutate([&](ThreadSafeStorage::Dictionary& all) { all[domain] = list; });
    if (changed)
        m_storage->didChange.send(std::monostate{});
    m_storage->setSynchronizationStatus(true, domain);
    resumeWaiters(domain);
}

QCoro::Task<void> UniversalVoiceStore::onceReady(Domain domain)
{
    fdn::OneShot<bool> waiter;
    m_readyContinuations[domain].push_back(waiter);
    co_await waiter.wait();
}

void UniversalVoiceStore::resumeWaiters(Domain domain)
{
    const auto found = m_readyContinuations.find(domain);
    if (found == m_readyContinuations.end())
        return;
    std::vector<fdn::OneShot<bool>> waiters = std::move(found->second);
    m_readyContinuations.erase(found);
    for (const auto& waiter : waiters)
        waiter.resolve(true);
}

QCoro::Task<void> UniversalVoiceStore::onceAllDomainsRead()
{
    auto self = shared_from_this();
    auto work = [self]() -> QCoro::Task<void> {
        for (Domain domain : allVoiceDomains) {
            const std::optional<bool> status = self->m_storage->synchronizationStatus(domain);
            if (status.value_or(false))
                continue;
            co_await self->onceReady(domain);
        }
    };
    co_await m_actor.isolated(std::move(work));
}

void UniversalVoiceStore::observeStorageChanges()
{
    std::weak_ptr<UniversalVoiceStore> weak = weak_from_this();
    std::weak_ptr<fdn::Executor> executor = m_actor.executor().shared_from_this();
    m_cancellables.push_back(m_storage->didChange.subscribe([weak, executor](const std::monostate&) {
        auto target = executor.lock();
        if (!target)
            return;
        fdn::spawn(*target, [weak]() -> QCoro::Task<void> {
            if (auto self = weak.lock())
                co_await self->refreshObservables();
        });
    }));
}

QCoro::Task<void> UniversalVoiceStore::refreshObservables()
{
    std::vector<std::shared_ptr<voicekit::VoiceObservable>> live;
    for (auto it = m_voiceObservables.begin(); it != m_voiceObservables.end();) {
        if (auto observable = it->second.lock()) {
            live.push_back(std::move(observable));
            ++it;
        } else {
            it = m_voiceObservables.erase(it);
        }
    }
    for (const auto& observable : live)
        co_await populate(observable);
}

namespace {

bool isDisplayable(const Voice& voice)
{
    return voicekit::isSystemVoice(voice.get()) || voice->avatarURL().has_value();
}

// On the main executor: the lists an observable shows of one snapshot.
void assignLists(voicekit::VoiceObservable& observable, const ThreadSafeStorage::Dictionary& snapshot)
{
    const auto shown = [&](VoiceDomain domain) {
        voicekit::VoiceList list;
        const auto found = snapshot.find(domain);
        if (found == snapshot.end())
            return list;
        for (const Voice& voice : found->second) {
            if (!isDisplayable(voice))
                continue;
            if (observable.filter() && !(*observable.filter())(*voice))
                continue;
            list.append(voice);
        }
        return list;
    };
    voicekit::VoiceList featured = shown(VoiceDomain::featured);
    if (!voicekit::areSameVoices(featured, observable.featuredVoices()))
        observable.setFeaturedVoices(std::move(featured));
    voicekit::VoiceList free = shown(VoiceDomain::free);
    if (!voicekit::areSameVoices(free, observable.freeVoices()))
        observable.setFreeVoices(std::move(free));
    voicekit::VoiceList main = shown(VoiceDomain::defaultDomain);
    if (!voicekit::areSameVoices(main, observable.voices()))
        observable.setVoices(std::move(main));
}

std::shared_ptr<voicekit::VoiceObservable> makePlainObservable(QString itemID,
                                                               std::optional<voicekit::VoiceFilter> filter)
{
    return std::make_shared<voicekit::VoiceObservable>(std::move(itemID), QStringList(), std::move(filter));
}

} // namespace

QCoro::Task<void> UniversalVoiceStore::populate(std::shared_ptr<voicekit::VoiceObservable> observable)
{
    co_await onceAllDomainsRead();
    auto snapshot = std::make_shared<const ThreadSafeStorage::Dictionary>(m_storage->all());
    auto assign = [observable, snapshot] { assignLists(*observable, *snapshot); };
    fdn::Actor main(fdn::mainExecutor());
    co_await main.isolated(std::move(assign));
}

QCoro::Task<void> UniversalVoiceStore::registerObservable(std::shared_ptr<voicekit::VoiceObservable> observable)
{
    auto self = shared_from_this();
    auto work = [self, observable]() -> QCoro::Task<void> {
        co_await self->populate(observable);
        self->m_voiceObservables.emplace(QUuid::createUuid().toString(QUuid::WithoutBraces), observable);
    };
    co_await m_actor.isolated(std::move(work));
}

QCoro::Task<std::shared_ptr<voicekit::VoiceObservable>> UniversalVoiceStore::voiceObservable()
{
    return voiceObservable(QStringLiteral("*"));
}

QCoro::Task<std::shared_ptr<voicekit::VoiceObservable>> UniversalVoiceStore::voiceObservable(QString itemID)
{
    std::shared_ptr<voicekit::VoiceObservable> observable = makePlainObservable(std::move(itemID), std::nullopt);
    co_await registerObservable(observable);
    co_return observable;
}

QCoro::Task<std::shared_ptr<voicekit::VoiceObservable>> UniversalVoiceStore::voiceObservable(
    QString itemID, voicekit::VoiceFilter filter)
{
    std::shared_ptr<voicekit::VoiceObservable> observable = makePlainObservable(std::move(itemID), std::move(filter));
    co_await registerObservable(observable);
    co_return observable;
}

QCoro::Task<std::shared_ptr<voicekit::VoiceSectionsObservable>> UniversalVoiceStore::voiceSectionsObservable(
    QString itemID, QList<voicekit::VoiceCollection> collections, vms::Language priorityLanguage,
    std::optional<voicekit::VoiceFilter> filter)
{
    fdn::Executor& queue = m_setup.sectionsExecutor ? *m_setup.sectionsExecutor : voicekit::sectionUpdateExecutor();
    std::shared_ptr<voicekit::VoiceSectionsObservable> observable = voicekit::VoiceSectionsObservable::create(
        std::move(itemID), std::move(collections), std::move(priorityLanguage), std::move(filter), queue);
    co_await registerObservable(observable);
    co_return observable;
}

voicekit::SignalPublisher UniversalVoiceStore::changesPublisher()
{
    struct Debounced
    {
        Debounced(fdn::Duration delay, fdn::Clock& clock, std::function<void()> handler)
            : debouncer(delay, clock)
            , handler(std::move(handler))
        {
        }
        fdn::Debouncer debouncer;
        std::function<void()> handler;
    };
    return [storage = m_storage, delay = m_setup.changesDebounce, clock = &clock()](std::function<void()> handler) {
        auto state = std::make_shared<Debounced>(delay, *clock, std::move(handler));
        std::weak_ptr<Debounced> weak = state;
        bool replay = true;
        auto changes = std::make_shared<fdn::Subscription>(
            storage->didChange.subscribe([weak, replay](const std::monostate&) mutable {
                if (std::exchange(replay, false))
                    return;
                fdn::mainExecutor().post([weak] {
                    if (auto debounced = weak.lock()) {
                        debounced->debouncer.schedule([weak] {
                            if (auto current = weak.lock())
                                current->handler();
                        });
                    }
                });
            }));
        return fdn::Subscription([changes, state]() mutable {
            changes->cancel();
            // The debouncer belongs to the main executor; it is dropped there.
            fdn::mainExecutor().post([state = std::move(state)] { state->debouncer.cancel(); });
        });
    };
}

voicekit::SignalPublisher UniversalVoiceStore::voicesDidChangePublisher()
{
    return [storage = m_storage](std::function<void()> handler) {
        return storage->didChange.subscribe([handler = std::move(handler)](const std::monostate&) { handler(); });
    };
}

voicekit::SignalPublisher UniversalVoiceStore::voicesReadyPublisher()
{
    OneShotPublisher<bool> ready;
    fdn::spawn(m_actor.executor(), [weak = weak_from_this(), ready]() mutable -> QCoro::Task<void> {
        if (auto self = weak.lock())
            co_await self->onceAllDomainsRead();
        ready.fulfil(true);
    });
    return [publisher = ready.publisher()](std::function<void()> handler) {
        return publisher.subscribe([handler = std::move(handler)](const bool&) { handler(); });
    };
}

bool UniversalVoiceStore::isReady() const
{
    return std::all_of(allVoiceDomains.begin(), allVoiceDomains.end(),
                       [this](Domain domain) { return m_storage->synchronizationStatus(domain).has_value(); });
}

QCoro::Task<void> UniversalVoiceStore::waitUntilReady()
{
    return onceAllDomainsRead();
}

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
