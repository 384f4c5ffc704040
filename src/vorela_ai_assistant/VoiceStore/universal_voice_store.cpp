#include "universal_voice_store.h"

#include "Foundation/log.h"
#include "Foundation/timing.h"
#include "VoiceKit/mapped_voice_providers.h"

#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>

namespace vorela::voices {

namespace {

Q_LOGGING_CATEGORY(lcVoiceStore, "vorela.voices.store")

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

} // namespace vorela::voices
