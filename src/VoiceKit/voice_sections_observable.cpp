#include "VoiceKit/voice_sections_observable.h"

#include "VMSCore/display_names.h"

#include <QSet>

#include <algorithm>

namespace voicekit {
namespace {

QStringList customIDs(const QList<VoiceCollection>& collections)
{
    QStringList ids;
    for (const VoiceCollection& collection : collections) {
        if (collection.kind == VoiceCollection::Kind::custom)
            ids.append(collection.customID);
    }
    return ids;
}

// The first voice of each id, in order.
VoiceList withoutRepeatedIDs(const VoiceList& voices)
{
    VoiceList unique;
    QSet<QString> seen;
    for (const VoiceRef& voice : voices) {
        if (!voice)
            continue;
        const QString id = voice->voiceID();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        unique.append(voice);
    }
    return unique;
}

// Duplicates (by raw value) removed keeping the first, then a stable sort by display name.
template<typename T>
QList<T> sortedByDisplayName(const QList<T>& values, const vms::Locale& locale)
{
    std::vector<std::pair<QString, T>> named;
    QSet<QString> seen;
    for (const T& value : values) {
        if (seen.contains(value.rawValue))
            continue;
        seen.insert(value.rawValue);
        named.emplace_back(vms::localizedDisplayName(value, locale), value);
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> sorted;
    for (auto& entry : named)
        sorted.append(std::move(entry.second));
    return sorted;
}

vms::Language english()
{
    return vms::Language(QStringLiteral("en"));
}

} // namespace

QCoro::Task<void> VoiceSectionsObservable::Request::perform()
{
    VoiceList list = voices ? voices() : VoiceList();
    if (!action)
        co_return;
    auto work = action(std::move(list), priorityLanguage);
    co_await std::move(work);
}

std::shared_ptr<VoiceSectionsObservable> VoiceSectionsObservable::create(QString itemID,
                                                                         QList<VoiceCollection> collections,
                                                                         vms::Language priorityLanguage,
                                                                         std::optional<VoiceFilter> filter,
                                                                         fdn::Executor& queueExecutor)
{
    auto observable = std::make_shared<VoiceSectionsObservable>(Passkey{}, std::move(itemID), std::move(collections),
                                                                std::move(priorityLanguage), std::move(filter),
                                                                queueExecutor);
    fdn::mainExecutor().post([weak = observable->weak_from_this()] {
        if (auto self = weak.lock()) {
            self->makeCollectionSections();
            self->observeCollections();
        }
    });
    return observable;
}

VoiceSectionsObservable::VoiceSectionsObservable(Passkey, QString itemID, QList<VoiceCollection> collections,
                                                 vms::Language priorityLanguage, std::optional<VoiceFilter> filter,
                                                 fdn::Executor& queueExecutor)
    : VoiceObservable(std::move(itemID), customIDs(collections), std::move(filter))
    , m_priorityLanguage(std::move(priorityLanguage))
    , m_involvedVoiceCollections(std::move(collections))
    , m_queue(std::make_unique<UpdateQueue<Request>>(queueExecutor))
{
}

VoiceSectionsObservable::~VoiceSectionsObservable() = default;

std::shared_ptr<VoiceSectionsObservable> VoiceSectionsObservable::placeholder()
{
    return create(QStringLiteral("*"), {}, english(), std::nullopt);
}

void VoiceSectionsObservable::setPriorityLanguage(vms::Language language)
{
    if (language == m_priorityLanguage)
        return;
    m_priorityLanguage = std::move(language);
    scheduleLanguageSectionsUpdate(std::nullopt);
}

VoiceList VoiceSectionsObservable::lastKnownVoices() const
{
    QMutexLocker lock(&m_lastKnown->mutex);
    return m_lastKnown->voices;
}

VoiceListPublisher VoiceSectionsObservable::publisher(const VoiceCollection& collection)
{
    switch (collection.kind) {
    case VoiceCollection::Kind::defaultVoices:
        return voicesPublisher();
    case VoiceCollection::Kind::free:
        return freeVoicesPublisher();
    case VoiceCollection::Kind::recent:
        return recentVoicesPublisher();
    case VoiceCollection::Kind::featured:
        return featuredVoicesPublisher();
    case VoiceCollection::Kind::personal:
        return personalVoicesPublisher();
    case VoiceCollection::Kind::favorite:
        return favoriteVoicesPublisher();
    case VoiceCollection::Kind::custom:
        break;
    }
    return [collections = collectionsPublisher(),
            id = collection.customID](std::function<void(const VoiceList&)> handler) {
        return collections([handler = std::move(handler), id](const VoiceCollections& all) { handler(all.value(id)); });
    };
}

void VoiceSectionsObservable::makeCollectionSections()
{
    CollectionSectionList sections;
    for (const VoiceCollection& collection : m_involvedVoiceCollections) {
        if (collection.kind == VoiceCollection::Kind::custom)
            sections.append(std::make_shared<const VoiceCollectionSection>(collection.customID));
    }
    assign(m_collectionSections, std::move(sections));
}

void VoiceSectionsObservable::observeCollections()
{
    if (m_involvedVoiceCollections.isEmpty())
        return;
    const std::weak_ptr<VoiceSectionsObservable> weak = weak_from_this();

    QList<VoiceCollection> plain;
    for (const VoiceCollection& collection : m_involvedVoiceCollections) {
        if (collection.kind != VoiceCollection::Kind::custom)
            plain.append(collection);
    }
    if (plain.isEmpty()) {
        fdn::mainExecutor().post([weak] {
            if (auto self = weak.lock())
                self->scheduleLanguageSectionsUpdate(VoiceList());
        });
    } else {
        // The latest list of each collection; the merge waits until every one has delivered.
        struct Merge
        {
            QList<std::optional<VoiceList>> latest;
            std::optional<VoiceList> previous;
        };
        auto merge = std::make_shared<Merge>();
        merge->latest.resize(plain.size());
        for (qsizetype i = 0; i < plain.size(); ++i) {
            auto deliver = [merge, i, weak](const VoiceList& list) {
                merge->latest[i] = list;
                VoiceList all;
                for (const auto& latest : std::as_const(merge->latest)) {
                    if (!latest)
                        return;
                    all.append(*latest);
                }
                VoiceList merged = withoutRepeatedIDs(all);
                if (merge->previous && areSameVoices(*merge->previous, merged))
                    return;
                merge->previous = merged;
                fdn::mainExecutor().post([weak, merged = std::move(merged)] {
                    if (auto self = weak.lock())
                        self->scheduleLanguageSectionsUpdate(merged);
                });
            };
            m_cancellables.push_back(publisher(plain[i])(std::move(deliver)));
        }
    }

    for (const VoiceCollection& collection : m_involvedVoiceCollections) {
        if (collection.kind != VoiceCollection::Kind::custom)
            continue;
        auto previous = std::make_shared<std::optional<VoiceList>>();
        auto deliver = [previous, weak, id = collection.customID](const VoiceList& list) {
            if (*previous && areSameVoices(**previous, list))
                return;
            *previous = list;
            fdn::mainExecutor().post([weak, id, list] {
                if (auto self = weak.lock())
                    self->updateCollectionSection(id, list);
            });
        };
        m_cancellables.push_back(publisher(collection)(std::move(deliver)));
    }
}

void VoiceSectionsObservable::updateFacets()
{
    VoiceList shown = voices();
    for (const auto& section : collectionSections()) {
        if (section)
            shown.append(section->voices());
    }
    const vms::Locale locale = currentDisplayLocale();

    bool celebrity = false;
    QList<vms::VMSVoiceGender> genders;
    QList<vms::VMSVoiceTag::Timbre> timbres;
    QList<vms::VMSVoiceTag::Age> ages;
    QList<vms::VMSVoiceTag::ContentType> contentTypes;
    for (const VoiceRef& voice : std::as_const(shown)) {
        if (!voice)
            continue;
        celebrity = celebrity || voice->hasVerifiedBadge();
        if (!genders.contains(voice->gender()))
            genders.append(voice->gender());
        const QList<vms::VMSVoiceTag> tags = voice->tags();
        timbres.append(vms::tag_queries::timbres(tags));
        if (const auto age = vms::tag_queries::age(tags))
            ages.append(*age);
        contentTypes.append(vms::tag_queries::contentTypes(tags));
    }
    std::vector<std::pair<QString, vms::VMSVoiceGender>> namedGenders;
    for (const vms::VMSVoiceGender gender : std::as_const(genders))
        namedGenders.emplace_back(vms::localizedDisplayName(gender, locale), gender);
    std::stable_sort(namedGenders.begin(), namedGenders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    genders.clear();
    for (const auto& entry : namedGenders)
        genders.append(entry.second);

    assign(m_hasCelebrityVoices, celebrity);
    assign(m_hasClonedVoices, !personalVoices().isEmpty());
    assign(m_hasFavoriteVoices, !favoriteVoices().isEmpty());
    assign(m_hasFreeVoices, !freeVoices().isEmpty());
    assign(m_genders, std::move(genders));
    assign(m_timbres, sortedByDisplayName(timbres, locale));
    assign(m_ages, sortedByDisplayName(ages, locale));
    assign(m_contentTypes, sortedByDisplayName(contentTypes, locale));
}

void VoiceSectionsObservable::updateCollectionSection(const QString& id, const VoiceList& list)
{
    updateFacets();
    CollectionSectionList sections = collectionSections();
    for (auto& section : sections) {
        if (section && section->collectionID() == id) {
            section = std::make_shared<const VoiceCollectionSection>(id, list);
            assign(m_collectionSections, std::move(sections));
            return;
        }
    }
}

void VoiceSectionsObservable::scheduleLanguageSectionsUpdate(std::optional<VoiceList> list)
{
    updateFacets();
    Request request;
    if (list) {
        request.voices = [given = std::move(*list)] { return given; };
    } else {
        request.voices = [weak = std::weak_ptr<LastKnown>(m_lastKnown)] {
            const auto lastKnown = weak.lock();
            if (!lastKnown)
                return VoiceList();
            QMutexLocker lock(&lastKnown->mutex);
            return lastKnown->voices;
        };
    }
    request.priorityLanguage = m_priorityLanguage;
    request.action = [weak = weak_from_this()](VoiceList toGroup, vms::Language language) {
        return rebuild(weak, std::move(toGroup), std::move(language));
    };
    m_queue->enqueue(std::move(request));
}

QCoro::Task<void> VoiceSectionsObservable::rebuild(std::weak_ptr<VoiceSectionsObservable> weak, VoiceList list,
                                                   vms::Language language)
{
    auto sections = std::make_shared<const LanguageSections>(makeLanguageSections(list, language));
    auto publish = [weak, list, sections] {
        if (auto self = weak.lock())
            self->applyRebuild(list, *sections);
    };
    co_await fdn::MainActor::isolated(std::move(publish));
}

void VoiceSectionsObservable::applyRebuild(const VoiceList& list, const LanguageSections& sections)
{
    {
        QMutexLocker lock(&m_lastKnown->mutex);
        m_lastKnown->voices = list;
    }
    assign(m_languageSections, sections.sections);
    assign(m_preferredLanguages, sections.preferredLanguages);
    assign(m_otherLanguages, sections.otherLanguages);
}

} // namespace voicekit
