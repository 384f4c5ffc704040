// Catalogue voices and the catalogue store as parts of the voice lists. The catalogue record
// cannot adopt the voice contract itself (the contracts sit above the catalogue's records), so
// `CatalogueVoice` wraps one record and answers the contract from it; the store side is reached
// through `CatalogueStore`, which the real store and test doubles adopt.
#pragma once

#include "VoiceStore/list_publisher.h"
#include "VoiceStore/store_voice.h"

#include "Foundation/actor.h"
#include "VMS/store.h"
#include "VMS/store_voice_observable.h"
#include "VoiceKit/voice_providers.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <memory>

namespace vorela::voices {

class CatalogueVoice final : public StoreVoice
{
public:
    explicit CatalogueVoice(vms::VMSVoice record) : m_record(std::move(record)) {}
    static Voice make(const vms::VMSVoice& record) { return std::make_shared<const CatalogueVoice>(record); }

    const vms::VMSVoice& record() const { return m_record; }

    size_t hashValue() const override;
    QList<vms::VMSVoiceTag> tags() const override { return m_record.tags; }
    QString voiceID() const override { return m_record.id; }
    // provider-name-bcp47 locale, lower-cased: "acme-ann-en-us".
    QString alternateVoiceID() const override;
    QString name() const override { return m_record.name; }
    QString provider() const override { return m_record.provider; }
    vms::Locale locale() const override { return m_record.locale(); }
    vms::VMSVoiceGender gender() const override { return m_record.gender; }
    // The first preview in the locale's language, else the first preview, else none.
    voicekit::VoiceRepresentableSample sample() const override;
    std::optional<QString> description() const override { return m_record.description; }
    std::optional<qint64> intrinsicWpm() const override { return m_record.intrinsicWpm; }
    std::optional<double> rating() const override { return m_record.averageRating(); }
    std::optional<QUrl> avatarURL() const override { return m_record.avatarURL; }
    // No URL for a size without a finite integer form.
    std::optional<QUrl> avatarURL(const QSizeF& size) const override;
    bool isPremium() const override { return true; }
    bool isDownloadable() const override { return false; }
    bool isCloned() const override { return m_record.comesFromPersonalScope(); }
    bool isSafeForBooks() const override { return !m_record.isRealPerson() && !m_record.comesFromPersonalScope(); }
    bool hasVerifiedBadge() const override;
    bool isDownloaded() const override { return false; }
    bool supportsOffline() const override { return false; }

private:
    vms::VMSVoice m_record;
};

// What the voice lists use of the catalogue store. Every member runs on the main executor, where
// the catalogue store lives.
class CatalogueStore
{
public:
    virtual ~CatalogueStore() = default;

    virtual vms::VMSStoreVoiceObservable& observable() = 0;
    virtual QHash<vms::VMSScope, QList<vms::VMSVoice>> voices() const = 0;
    virtual QCoro::Task<void> onceInitialized() = 0;
    virtual QCoro::Task<vms::VMSStore::RefreshOutcome> refreshPublicCatalogIfNeeded(double minimumInterval) = 0;
    virtual QCoro::Task<vms::VMSVoice> createPersonalVoice(vms::VMSCreateVoiceRequest request) = 0;
    virtual QCoro::Task<vms::VMSVoice> editPersonalVoice(vms::VMSVoice voice, vms::VMSEditVoiceRequest request) = 0;
    virtual QCoro::Task<void> removePersonalVoice(vms::VMSVoice voice) = 0;
};

// The catalogue store of the voice catalogue client.
class VMSCatalogueStore final : public CatalogueStore
{
public:
    explicit VMSCatalogueStore(std::shared_ptr<vms::VMSStore> store) : m_store(std::move(store)) {}

    vms::VMSStoreVoiceObservable& observable() override { return m_store->observable(); }
    QHash<vms::VMSScope, QList<vms::VMSVoice>> voices() const override { return m_store->voices(); }
    QCoro::Task<void> onceInitialized() override { return m_store->onceInitialized(); }
    QCoro::Task<vms::VMSStore::RefreshOutcome> refreshPublicCatalogIfNeeded(double minimumInterval) override
    {
        return m_store->refreshPublicCatalogIfNeeded(minimumInterval);
    }
    QCoro::Task<vms::VMSVoice> createPersonalVoice(vms::VMSCreateVoiceRequest request) override
    {
        return m_store->createPersonalVoice(std::move(request));
    }
    QCoro::Task<vms::VMSVoice> editPersonalVoice(vms::VMSVoice voice, vms::VMSEditVoiceRequest request) override
    {
        return m_store->editPersonalVoice(std::move(voice), std::move(request));
    }
    QCoro::Task<void> removePersonalVoice(vms::VMSVoice voice) override
    {
        return m_store->removePersonalVoice(std::move(voice));
    }

private:
    std::shared_ptr<vms::VMSStore> m_store;
};

// The contract of a provider of one or more catalogue parts: a publisher that hands each new
// subscriber the part's list as soon as there is one, then later lists. A part the provider
// does not serve is one empty list.
template<typename T>
class VoiceDomainProviding
{
public:
    using Provided = T;
    virtual ~VoiceDomainProviding() = default;
    virtual QCoro::Task<ListPublisher<T>> voicesPublisher(VoiceDomain domain) = 0;
};

// The catalogue store as a provider of catalogue parts, premium defaults and personal voices.
// Keeps nothing but the store.
class CatalogueStoreAdapter final : public VoiceDomainProviding<QList<vms::VMSVoice>>,
                                    public voicekit::PremiumVoiceDefaultsProviding<vms::VMSVoice>,
                                    public voicekit::PersonalVoiceManaging<vms::VMSVoice>
{
public:
    explicit CatalogueStoreAdapter(std::shared_ptr<CatalogueStore> store)
        : m_store(std::move(store))
        , m_main(fdn::mainExecutor())
    {
    }

    const std::shared_ptr<CatalogueStore>& store() const { return m_store; }

    // Waits for the store's first lists; `default` follows "reader-app", `featured`
    // "reader-app:recommended", `free` is one empty list. Continues on the caller's executor.
    QCoro::Task<ListPublisher<QList<vms::VMSVoice>>> voicesPublisher(VoiceDomain domain) override;

    // Over the current "reader-app" list, on the caller's thread.
    vms::VMSVoice defaultPremiumVoice() const override;
    vms::VMSVoice defaultBookSafeVoice() const override;
    std::optional<vms::VMSVoice> celebrityVoice() const override;
    std::optional<vms::VMSVoice> signatureVoice() const override;

    // Edit and removal find the voice among the personal voices first: URLError
    // resourceUnavailable when it is not there, and the store is not asked.
    QCoro::Task<vms::VMSVoice> createPersonalVoice(vms::VMSCreateVoiceRequest request) override;
    QCoro::Task<vms::VMSVoice> editPersonalVoice(QString id, vms::VMSEditVoiceRequest request) override;
    QCoro::Task<void> removePersonalVoice(QString id) override;

private:
    QCoro::Task<vms::VMSVoice> personalVoice(QString id) const;

    std::shared_ptr<CatalogueStore> m_store;
    // Where the catalogue store lives; the adapter's callers may run elsewhere.
    fdn::Actor m_main;
};

} // namespace vorela::voices
