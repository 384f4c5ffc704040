// The store's observables and change publishers; apart from the storage and first reads and from
// the voice look-ups so that no translation unit grows too slow to compile.
#include "universal_voice_store.h"

#include "Foundation/timing.h"

#include <QUuid>

#include <algorithm>

namespace vorela::voices {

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

} // namespace vorela::voices
