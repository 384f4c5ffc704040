// The queued rebuilds of the language sections and the collection sections' updates; apart from the
// collection observation and the facets so that no translation unit grows too slow to compile.
#include "VoiceKit/voice_sections_observable.h"

namespace voicekit {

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
