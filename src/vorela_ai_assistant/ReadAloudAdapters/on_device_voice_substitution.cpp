#include "ReadAloudAdapters/on_device_voice_substitution.h"

#include "SpeechEngines/OnDevice/local_inference_engine.h"

namespace vorela {

namespace {

using speech::LocalInferenceEngine;
using Lists = TextToSpeechVoiceLists;

QString normalizedLocale(const voicekit::VoiceRepresentable& voice)
{
    QString identifier = voice.locale().identifier();
    return identifier.replace(u'_', u'-').toLower();
}

QString folded(const QString& text)
{
    return text.trimmed().toLower();
}

bool isOnDeviceCatalogueVoice(const voicekit::VoiceRepresentable& voice, const QSet<QString>& freeIds,
                              const speech::MLVoiceCatalogMap& catalog)
{
    return LocalInferenceEngine::catalogEntry(voice.id(), catalog)
        && !Lists::isFreeOrSystemVoice(voice.id(), &voice, freeIds);
}

voicekit::VoiceRef referenceVoice(const QString& voiceId, const voicekit::VoiceRef& currentVoice,
                                  const TextToSpeechVoiceLists& lists)
{
    if (voicekit::VoiceRef found = OnDeviceVoiceSubstitution::voice(voiceId, lists))
        return found;
    return currentVoice;
}

// Rules that make a voice playable without looking at the lists' other voices.
bool playsOnDeviceItself(const QString& voiceId, const voicekit::VoiceRef& reference, const QSet<QString>& freeIds,
                         const speech::MLVoiceCatalogMap& catalog)
{
    return LocalInferenceEngine::catalogEntry(voiceId, catalog)
        || (reference && LocalInferenceEngine::tessalineVoice(*reference, catalog))
        || Lists::isFreeOrSystemVoice(voiceId, reference.get(), freeIds);
}

} // namespace

voicekit::VoiceRef OnDeviceVoiceSubstitution::voice(const QString& text, const TextToSpeechVoiceLists& lists)
{
    for (const voicekit::VoiceRef& candidate : lists.all())
        if (candidate->id() == text || candidate->alternateVoiceID() == text)
            return candidate;
    return nullptr;
}

bool OnDeviceVoiceSubstitution::isPlayableOnDevice(const QString& voiceId, const voicekit::VoiceRef& currentVoice,
                                                   const TextToSpeechVoiceLists& lists, const Catalog& catalog)
{
    const voicekit::VoiceRef reference = referenceVoice(voiceId, currentVoice, lists);
    const QSet<QString> freeIds = lists.freeIds();
    if (playsOnDeviceItself(voiceId, reference, freeIds, catalog))
        return true;
    if (!reference)
        return false;
    return onDeviceTwin(reference, voiceId, lists.all(), freeIds, catalog) != nullptr;
}

voicekit::VoiceRef OnDeviceVoiceSubstitution::onDeviceTwin(const voicekit::VoiceRef& reference, const QString& voiceId,
                                                           const voicekit::VoiceList& allVoices,
                                                           const QSet<QString>& freeIds, const Catalog& catalog)
{
    const QString referenceKey = reference ? reference->alternateVoiceID() : QString();
    for (const voicekit::VoiceRef& candidate : allVoices) {
        if (!isOnDeviceCatalogueVoice(*candidate, freeIds, catalog))
            continue;
        const QString key = candidate->alternateVoiceID();
        if (candidate->id() == voiceId || key == voiceId || (!referenceKey.isEmpty() && referenceKey == key))
            return candidate;
        if (reference && folded(candidate->name()) == folded(reference->name())
            && folded(candidate->provider()) == folded(reference->provider())
            && normalizedLocale(*candidate) == normalizedLocale(*reference))
            return candidate;
    }
    return nullptr;
}

voicekit::VoiceRef OnDeviceVoiceSubstitution::firstOnDeviceVoice(const QStringList& ids,
                                                                 const voicekit::VoiceList& allVoices,
                                                                 const QSet<QString>& freeIds, const Catalog& catalog)
{
    for (const QString& id : ids)
        for (const voicekit::VoiceRef& candidate : allVoices)
            if (candidate->id() == id && isOnDeviceCatalogueVoice(*candidate, freeIds, catalog))
                return candidate;
    return nullptr;
}

voicekit::VoiceRef OnDeviceVoiceSubstitution::systemVoiceMatching(const voicekit::VoiceRepresentable& reference,
                                                                  const voicekit::VoiceList& allVoices,
                                                                  const QSet<QString>& freeIds, bool exactLocale)
{
    const QString locale = normalizedLocale(reference);
    const QString language = Lists::voiceLanguageCode(reference);
    for (const voicekit::VoiceRef& candidate : allVoices) {
        if (candidate->id() == reference.id() || !Lists::isFreeOrSystemVoice(candidate->id(), candidate.get(), freeIds))
            continue;
        if (exactLocale ? normalizedLocale(*candidate) == locale : Lists::voiceLanguageCode(*candidate) == language)
            return candidate;
    }
    return nullptr;
}

std::optional<QString> OnDeviceVoiceSubstitution::onDeviceSubstituteId(const QString& voiceId,
                                                                       const voicekit::VoiceRef& currentVoice,
                                                                       const TextToSpeechVoiceLists& lists,
                                                                       const Catalog& catalog)
{
    const voicekit::VoiceRef reference = referenceVoice(voiceId, currentVoice, lists);
    const QSet<QString> freeIds = lists.freeIds();
    if (playsOnDeviceItself(voiceId, reference, freeIds, catalog))
        return std::nullopt;
    const voicekit::VoiceList all = lists.all();
    auto idOf = [](const voicekit::VoiceRef& voice) -> std::optional<QString> {
        if (voice)
            return voice->id();
        return std::nullopt;
    };
    if (!reference)
        return idOf(firstOnDeviceVoice(Lists::fallbackVoiceIds(nullptr), all, freeIds, catalog));
    if (onDeviceTwin(reference, voiceId, all, freeIds, catalog))
        return std::nullopt;
    const QString language = Lists::voiceLanguageCode(*reference);
    const bool english = language == QStringLiteral("en");
    if (english) {
        if (const std::optional<QString> preferred = Lists::preferredFallbackVoiceId(*reference))
            if (voicekit::VoiceRef found = firstOnDeviceVoice({*preferred}, all, freeIds, catalog))
                return found->id();
    }
    const QString locale = normalizedLocale(*reference);
    const auto pass = [&](bool sameLocale, bool sameGender) -> voicekit::VoiceRef {
        for (const voicekit::VoiceRef& candidate : all) {
            if (candidate->id() == reference->id() || !isOnDeviceCatalogueVoice(*candidate, freeIds, catalog))
                continue;
            const bool place = sameLocale ? normalizedLocale(*candidate) == locale
                                          : Lists::voiceLanguageCode(*candidate) == language;
            if (place && (!sameGender || candidate->gender() == reference->gender()))
                return candidate;
        }
        return nullptr;
    };
    for (const auto& [sameLocale, sameGender] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}})
        if (voicekit::VoiceRef found = pass(sameLocale, sameGender))
            return found->id();
    if (english)
        if (voicekit::VoiceRef found = firstOnDeviceVoice(Lists::fallbackVoiceIds(reference.get()), all, freeIds,
                                                          catalog))
            return found->id();
    for (const bool exact : {true, false})
        if (voicekit::VoiceRef found = systemVoiceMatching(*reference, all, freeIds, exact))
            return found->id();
    return std::nullopt;
}

voicekit::VoiceRef OnDeviceVoiceSubstitution::onDeviceSubstitute(const QString& voiceId,
                                                                 const voicekit::VoiceRef& currentVoice,
                                                                 const TextToSpeechVoiceLists& lists,
                                                                 const Catalog& catalog)
{
    if (const std::optional<QString> id = onDeviceSubstituteId(voiceId, currentVoice, lists, catalog))
        if (voicekit::VoiceRef found = voice(*id, lists))
            return found;
    const voicekit::VoiceRef reference = referenceVoice(voiceId, currentVoice, lists);
    return firstOnDeviceVoice(Lists::fallbackVoiceIds(reference.get()), lists.all(), lists.freeIds(), catalog);
}

voicekit::VoiceRef OnDeviceVoiceSubstitution::standIn(const QString& voiceId, const voicekit::VoiceRef& intentVoice,
                                                      const TextToSpeechVoiceLists& lists, const Catalog& catalog)
{
    if (isPlayableOnDevice(voiceId, intentVoice, lists, catalog))
        return nullptr;
    voicekit::VoiceRef substitute = onDeviceSubstitute(voiceId, intentVoice, lists, catalog);
    if (substitute && substitute->id() == voiceId)
        return nullptr;
    return substitute;
}

} // namespace vorela
