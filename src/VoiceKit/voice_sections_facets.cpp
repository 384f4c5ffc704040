// The sections' facets (genders, timbres, ages, content types); apart from the collection observation
// and the queued rebuilds so that no translation unit grows too slow to compile.
#include "VoiceKit/voice_sections_observable.h"

#include "VMSCore/display_names.h"

#include <QSet>

#include <algorithm>

namespace voicekit {
namespace {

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

} // namespace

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

} // namespace voicekit
