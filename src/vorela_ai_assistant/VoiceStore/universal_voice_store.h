// The one place that knows every voice a user can pick: the catalogue's main list (`default`),
// the system's free voices (`free`) and the catalogue's featured list (`featured`). It keeps the
// latest list of each part, answers look-ups and default-voice questions synchronously from any
// thread, and tells the application when the lists change.
//
// The store's own state lives on its executor (the main executor unless told otherwise); the
// lists sit in a lock-guarded storage that any thread reads. Nothing here writes settings: a
// saved voice id the catalogue lacks is answered with the default voice and stays saved.
#pragma once

#include "VoiceStore/catalogue_voice.h"
#include "VoiceStore/free_voices_provider.h"
#include "VoiceStore/store_voice.h"
#include "VoiceStore/voice_catalog_observability.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/value.h"
#include "VMSNetworking/token_providing.h"
#include "VoiceKit/voice_observable.h"
#include "VoiceKit/voice_providers.h"
#include "VoiceKit/voice_sections_observable.h"

#include <QHash>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <variant>
#include <vector>

namespace vorela::voices {

// The lists of the three parts, their read flags and the change signal. Reads wait behind writes.
class ThreadSafeStorage
{
public:
    using Dictionary = std::map<VoiceDomain, VoiceList>;

    Dictionary all() const;
    // Empty when the part has no list.
    VoiceList voices(VoiceDomain domain) const;
    // None until the part has been read once; never goes back.
    std::optional<bool> synchronizationStatus(VoiceDomain domain) const;

    // Applies `change`; true when some part's list is no longer the same voices.
    bool mutate(const std::function<void(Dictionary&)>& change);
    void setSynchronizationStatus(bool status, VoiceDomain domain);

    // One signal to a new subscriber at once, then one per change.
    fdn::CurrentValueSubject<std::monostate> didChange{std::monostate{}};

private:
    mutable std::shared_mutex m_mutex;
    Dictionary m_storage;
    std::map<VoiceDomain, bool> m_synchronizationStatus;
};

struct UniversalVoiceStoreSetup
{
    // The catalogue store, made on first use with a token provider of `makeTokenProvider`.
    std::function<std::shared_ptr<CatalogueStore>(std::shared_ptr<VMSNetworking::TokenProviding>)> makeCatalogueStore;
    std::function<std::shared_ptr<VMSNetworking::TokenProviding>()> makeTokenProvider;
    std::shared_ptr<const SystemVoices> systemVoices;
    FreeVoicesProvider::Background freeVoicesBackground; // empty: the global thread pool
    // Sample prompt per locale key.
    QHash<QString, QString> voiceSamplePromptPerLocale{{QStringLiteral("*"), builtInSamplePrompt()}};
    // A part's first read (the catalogue store's start included) ends with an empty list after it.
    fdn::Duration firstReadLimit = std::chrono::seconds(10);
    fdn::Duration changesDebounce = std::chrono::milliseconds(200);
    fdn::Clock* clock = nullptr; // null: the default clock
    // Made on the main executor when a refresh is given none.
    std::function<std::shared_ptr<VoiceCatalogObservability>()> resolveObservability;
    // The language of last resort of offline substitutes; null: the process-wide fallback locale.
    std::function<vms::Locale()> fallbackLocale;
    // Where sections observables group their voices; null: the shared section update queue.
    fdn::Executor* sectionsExecutor = nullptr;
};

// The process-wide fallback locale: the first preferred language, "en_US" without one.
const vms::Locale& processFallbackLocale();

class UniversalVoiceStore final : public std::enable_shared_from_this<UniversalVoiceStore>,
                                  public voicekit::VoiceDomainLookupProviding<Voice, VoiceDomain>,
                                  public voicekit::SimilarVoicesProviding<Voice>,
                                  public voicekit::VoiceObservableProviding
{
    struct Passkey
    {
    };

public:
    using Voice = vorela::voices::Voice;
    using Domain = VoiceDomain;
    using voicekit::VoiceDomainLookupProviding<vorela::voices::Voice, VoiceDomain>::voice;

    // Starts reading the three parts at once, on `executor`.
    static std::shared_ptr<UniversalVoiceStore> create(UniversalVoiceStoreSetup setup,
                                                       fdn::Executor& executor = fdn::mainExecutor());
    UniversalVoiceStore(Passkey, UniversalVoiceStoreSetup setup, fdn::Executor& executor);
    ~UniversalVoiceStore() override;

    // Change signals without the first one, debounced, delivered on the main executor.
    voicekit::SignalPublisher changesPublisher();
    QCoro::Task<void> onceAllDomainsRead();

    // Distinct locales of the `default` voices in first-seen order.
    QList<vms::Locale> catalogLocales() const;
    VoiceList storedVoices(Domain domain) const { return m_storage->voices(domain); }
    // Throws VoiceLookupError domainNotReady ("<batch>") before the part's first read.
    VoiceList voices(Domain domain) const;

    // Look-ups, defaults and readiness.
    voicekit::SignalPublisher voicesDidChangePublisher() override;
    voicekit::SignalPublisher voicesReadyPublisher() override;
    bool isReady() const override;
    QCoro::Task<void> waitUntilReady() override;
    Voice voiceOrDefault(const QString& id) const override;
    Voice voiceOrDefault(const QString& id, const QString& purpose) const override;
    Voice voice(const QString& id) const override;
    Voice voice(const QString& id, const QString& purpose) const override;
    Voice offlineVoice(const QString& id, const QString& purpose) const override;
    Voice voice(const QString& id, const Domain& domain) const override;
    Voice defaultFreeVoice() const override;
    Voice defaultPremiumVoice() const override;
    Voice defaultBookSafeVoice() const override;
    std::optional<Voice> celebrityVoice() const override;
    std::optional<Voice> signatureVoice() const override;
    Voice defaultVoice() const override { return defaultPremiumVoice(); }
    // Up to ten `default` voices of the same locale and gender sharing tags, most shared first.
    QList<Voice> similarVoices(const QString& voiceID) const override;

    // Observable lists, returned once every part has been read, filled with the displayable voices
    // (system voices and voices with an avatar) and kept current while the caller holds them.
    QCoro::Task<std::shared_ptr<voicekit::VoiceObservable>> voiceObservable() override;
    QCoro::Task<std::shared_ptr<voicekit::VoiceObservable>> voiceObservable(QString itemID) override;
    QCoro::Task<std::shared_ptr<voicekit::VoiceObservable>> voiceObservable(QString itemID,
                                                                            voicekit::VoiceFilter filter) override;
    QCoro::Task<std::shared_ptr<voicekit::VoiceSectionsObservable>> voiceSectionsObservable(
        QString itemID, QList<voicekit::VoiceCollection> collections, vms::Language priorityLanguage,
        std::optional<voicekit::VoiceFilter> filter) override;
    // Assigns the observable its featured, free and main lists where they changed, on the main
    // executor, once every part has been read.
    QCoro::Task<void> populate(std::shared_ptr<voicekit::VoiceObservable> observable);

    // Personal voices, through the catalogue store.
    std::shared_ptr<voicekit::PersonalVoiceManaging<Voice>> personalVoices();

    // Refreshes the public catalogue in a task of its own and reports the attempt and its
    // outcome; `observability` null: the registered one. Returns at once.
    void refreshCatalog(std::shared_ptr<VoiceCatalogObservability> observability = nullptr);
    // The task behind refreshCatalog(), for callers that wait.
    QCoro::Task<void> performCatalogRefresh(std::shared_ptr<VoiceCatalogObservability> observability);

    // Made on first use, each once.
    std::shared_ptr<CatalogueStoreAdapter> catalogueStore() const;
    std::shared_ptr<FreeVoicesProvider> freeVoicesProvider() const;

private:
    struct FirstRead;

    QCoro::Task<void> setUp();
    QCoro::Task<void> readFirst(Domain domain);
    std::shared_ptr<VoiceDomainProviding<VoiceList>> provider(Domain domain) const;
    void subscribeToLaterLists(Domain domain, const ListPublisher<VoiceList>& publisher);
    void applyLaterList(Domain domain, VoiceList list);
    void store(Domain domain, VoiceList list);
    QCoro::Task<void> onceReady(Domain domain);
    void resumeWaiters(Domain domain);
    void observeStorageChanges();
    QCoro::Task<void> registerObservable(std::shared_ptr<voicekit::VoiceObservable> observable);
    QCoro::Task<void> refreshObservables();
    fdn::Clock& clock() const;
    std::shared_ptr<const voicekit::PremiumVoiceDefaultsProviding<Voice>> premiumDefaults() const;

    const UniversalVoiceStoreSetup m_setup;
    fdn::Actor m_actor;
    const std::shared_ptr<ThreadSafeStorage> m_storage = std::make_shared<ThreadSafeStorage>();

    // On the executor.
    std::map<Domain, std::vector<fdn::OneShot<bool>>> m_readyContinuations;
    std::map<Domain, VoiceList> m_lastDelivered;
    std::map<QString, std::weak_ptr<voicekit::VoiceObservable>> m_voiceObservables;
    std::vector<fdn::Subscription> m_cancellables;
    std::vector<fdn::Subscription> m_domainCancellables;
    fdn::TaskSlot m_setUpTask;

    // Any thread.
    mutable std::mutex m_providersMutex;
    mutable std::shared_ptr<CatalogueStoreAdapter> m_vmsStore;
    mutable std::shared_ptr<FreeVoicesProvider> m_freeVoicesProvider;
};

} // namespace vorela::voices
