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

} // namespace voicekit
