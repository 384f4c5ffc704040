// The observable behind a sectioned voice picker: the plain lists, grouped into language and
// collection sections, plus the facets the picker offers as filter chips. Main thread; the
// grouping runs on the object's update queue.
#pragma once

#include "VMSCore/voice.h"
#include "VMSCore/voice_tag.h"
#include "VoiceKit/section_update_queue.h"
#include "VoiceKit/voice_observable.h"
#include "VoiceKit/voice_section_values.h"

#include <QMutex>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voicekit {

class VoiceSectionsObservable final : public VoiceObservable,
                                      public std::enable_shared_from_this<VoiceSectionsObservable>
{
    struct Passkey
    {
    };

public:
    // One pending rebuild of the language sections.
    struct Request
    {
        // Called when the request runs, on the queue.
        std::function<VoiceList()> voices;
        vms::Language priorityLanguage;
        std::function<QCoro::Task<void>(VoiceList, vms::Language)> action;

        QCoro::Task<void> perform();
    };

    // Starts building the collection sections and watching the lists on the next main-loop turn.
    // `queueExecutor` runs the grouping (tests pass the main executor).
    static std::shared_ptr<VoiceSectionsObservable> create(QString itemID, QList<VoiceCollection> collections,
                                                           vms::Language priorityLanguage,
                                                           std::optional<VoiceFilter> filter,
                                                           fdn::Executor& queueExecutor = sectionUpdateExecutor());
    VoiceSectionsObservable(Passkey, QString itemID, QList<VoiceCollection> collections, vms::Language priorityLanguage,
                            std::optional<VoiceFilter> filter, fdn::Executor& queueExecutor);
    ~VoiceSectionsObservable() override;

    // For no item ("*"), no collections, priority language "en", no filter.
    static std::shared_ptr<VoiceSectionsObservable> placeholder();

    const CollectionSectionList& collectionSections() const { return m_collectionSections.get(); }
    ValuePublisher<CollectionSectionList> collectionSectionsPublisher() { return publisher(m_collectionSections); }
    const LanguageSectionList& languageSections() const { return m_languageSections.get(); }
    ValuePublisher<LanguageSectionList> languageSectionsPublisher() { return publisher(m_languageSections); }
    const QList<vms::Language>& preferredLanguages() const { return m_preferredLanguages.get(); }
    ValuePublisher<QList<vms::Language>> preferredLanguagesPublisher() { return publisher(m_preferredLanguages); }
    const QList<vms::Language>& otherLanguages() const { return m_otherLanguages.get(); }
    ValuePublisher<QList<vms::Language>> otherLanguagesPublisher() { return publisher(m_otherLanguages); }
    bool hasCelebrityVoices() const { return m_hasCelebrityVoices.get(); }
    ValuePublisher<bool> hasCelebrityVoicesPublisher() { return publisher(m_hasCelebrityVoices); }
    bool hasClonedVoices() const { return m_hasClonedVoices.get(); }
    ValuePublisher<bool> hasClonedVoicesPublisher() { return publisher(m_hasClonedVoices); }
    bool hasFavoriteVoices() const { return m_hasFavoriteVoices.get(); }
    ValuePublisher<bool> hasFavoriteVoicesPublisher() { return publisher(m_hasFavoriteVoices); }
    bool hasFreeVoices() const { return m_hasFreeVoices.get(); }
    ValuePublisher<bool> hasFreeVoicesPublisher() { return publisher(m_hasFreeVoices); }
    const QList<vms::VMSVoiceGender>& genders() const { return m_genders.get(); }
    ValuePublisher<QList<vms::VMSVoiceGender>> gendersPublisher() { return publisher(m_genders); }
    const QList<vms::VMSVoiceTag::Timbre>& timbres() const { return m_timbres.get(); }
    ValuePublisher<QList<vms::VMSVoiceTag::Timbre>> timbresPublisher() { return publisher(m_timbres); }
    const QList<vms::VMSVoiceTag::Age>& ages() const { return m_ages.get(); }
    ValuePublisher<QList<vms::VMSVoiceTag::Age>> agesPublisher() { return publisher(m_ages); }
    const QList<vms::VMSVoiceTag::ContentType>& contentTypes() const { return m_contentTypes.get(); }
    ValuePublisher<QList<vms::VMSVoiceTag::ContentType>> contentTypesPublisher() { return publisher(m_contentTypes); }

    const vms::Language& priorityLanguage() const { return m_priorityLanguage; }
    // A different language regroups the last grouped list with it first.
    void setPriorityLanguage(vms::Language language);
    const QList<VoiceCollection>& involvedVoiceCollections() const { return m_involvedVoiceCollections; }
    // The merged list of the last completed rebuild.
    VoiceList lastKnownVoices() const;

    // The list one collection shows; a custom collection missing from `collections` is empty.
    VoiceListPublisher publisher(const VoiceCollection& collection);

private:
    using VoiceObservable::publisher;

    // Written on the main thread, read by requests on the queue.
    struct LastKnown
    {
        mutable QMutex mutex;
        VoiceList voices;
    };

    void makeCollectionSections();
    void observeCollections();
    void updateFacets();
    void updateCollectionSection(const QString& id, const VoiceList& list);
    void scheduleLanguageSectionsUpdate(std::optional<VoiceList> list);
    void applyRebuild(const VoiceList& list, const LanguageSections& sections);
    static QCoro::Task<void> rebuild(std::weak_ptr<VoiceSectionsObservable> weak, VoiceList list,
                                     vms::Language language);

    Published<CollectionSectionList> m_collectionSections;
    Published<LanguageSectionList> m_languageSections;
    Published<QList<vms::Language>> m_preferredLanguages;
    Published<QList<vms::Language>> m_otherLanguages;
    Published<bool> m_hasCelebrityVoices{false};
    Published<bool> m_hasClonedVoices{false};
    Published<bool> m_hasFavoriteVoices{false};
    Published<bool> m_hasFreeVoices{false};
    Published<QList<vms::VMSVoiceGender>> m_genders;
    Published<QList<vms::VMSVoiceTag::Timbre>> m_timbres;
    Published<QList<vms::VMSVoiceTag::Age>> m_ages;
    Published<QList<vms::VMSVoiceTag::ContentType>> m_contentTypes;

    vms::Language m_priorityLanguage;
    const QList<VoiceCollection> m_involvedVoiceCollections;
    std::shared_ptr<LastKnown> m_lastKnown = std::make_shared<LastKnown>();
    std::unique_ptr<UpdateQueue<Request>> m_queue;
    std::vector<fdn::Subscription> m_cancellables;
};

} // namespace voicekit
