#include "ReadAloudAdapters/text_to_speech_voice_lists.h"

#include "SpeechEngines/OnDevice/local_inference_engine.h"
#include "VoiceStore/universal_voice_store.h"

#include "AppUI/voice_avatar_cache.h"
#include "Foundation/container.h"

#include <QRegularExpression>

namespace vorela {

namespace {

void requireMainThread(const char* operation)
{
    if (!fdn::isMainThread())
        qFatal("TextToSpeechVoiceLists::%s called off the main thread", operation);
}

} // namespace

QString maleFallbackVoiceId()
{
    return QStringLiteral("brevard");
}

QString femaleFallbackVoiceId()
{
    return QStringLiteral("velindra");
}

TextToSpeechVoiceLists TextToSpeechVoiceLists::make(const voicekit::VoiceObservable& observable)
{
    requireMainThread("make");
    TextToSpeechVoiceLists lists;
    lists.featured = observable.featuredVoices();
    QSet<QString> featuredIds;
    for (const voicekit::VoiceRef& voice : std::as_const(lists.featured))
        if (voice)
            featuredIds.insert(voice->id());
    for (const voicekit::VoiceRef& voice : observable.voices())
        if (voice && !featuredIds.contains(voice->id()))
            lists.defaultVoices.append(voice);
    lists.free = observable.freeVoices();
    return lists;
}

QCoro::Task<TextToSpeechVoiceLists> TextToSpeechVoiceLists::fromStore(
    std::shared_ptr<voices::UniversalVoiceStore> store)
{
    co_await store->onceAllDomainsRead();
    const std::shared_ptr<voicekit::VoiceObservable> observable = co_await store->voiceObservable(QStringLiteral("*"));
    co_return make(*observable);
}

voicekit::VoiceList TextToSpeechVoiceLists::uniqueVoices(const QList<voicekit::VoiceList>& lists)
{
    requireMainThread("uniqueVoices");
    voicekit::VoiceList out;
    QSet<QString> seen;
    for (const voicekit::VoiceList& list : lists)
        for (const voicekit::VoiceRef& voice : list) {
            if (!voice || seen.contains(voice->id()))
                continue;
            seen.insert(voice->id());
            out.append(voice);
        }
    return out;
}

QSet<QString> TextToSpeechVoiceLists::onDevicePlayableVoiceIds(const TextToSpeechVoiceLists& lists,
                                                               const speech::MLVoiceCatalogMap& catalog)
{
    requireMainThread("onDevicePlayableVoiceIds");
    const QSet<QString> free = lists.freeIds();
    QSet<QString> ids;
    for (const voicekit::VoiceRef& voice : lists.all()) {
        if (speech::LocalInferenceEngine::catalogEntry(voice->id(), catalog)
            || speech::LocalInferenceEngine::tessalineVoice(*voice, catalog)
            || isFreeOrSystemVoice(voice->id(), voice.get(), free))
            ids.insert(voice->id());
    }
    return ids;
}

bool TextToSpeechVoiceLists::isFreeOrSystemVoice(const QString& voiceId, const voicekit::VoiceRepresentable* voice,
                                                 const QSet<QString>& freeIds)
{
    return freeIds.contains(voiceId) || voiceId.startsWith(voicekit::systemVoicePrefix())
        || voicekit::isSystemVoice(voice);
}

QStringList TextToSpeechVoiceLists::fallbackVoiceIds(const voicekit::VoiceRepresentable* voice)
{
    if (voice && voice->gender() == vms::VMSVoiceGender::male)
        return {maleFallbackVoiceId(), femaleFallbackVoiceId()};
    return {femaleFallbackVoiceId(), maleFallbackVoiceId()};
}

std::optional<QString> TextToSpeechVoiceLists::preferredFallbackVoiceId(const voicekit::VoiceRepresentable& voice)
{
    if (voice.gender() == vms::VMSVoiceGender::unspecified)
        return std::nullopt;
    return fallbackVoiceIds(&voice).constFirst();
}

QString TextToSpeechVoiceLists::voiceLanguageCode(const voicekit::VoiceRepresentable& voice)
{
    const vms::Locale locale = voice.locale();
    QString code = locale.identifier().isEmpty() ? QString() : locale.languageCode();
    if (code.isEmpty()) {
        static const QRegularExpression separators(QStringLiteral("[-_]"));
        const QStringList pieces = locale.identifier().split(separators, Qt::SkipEmptyParts);
        code = pieces.isEmpty() ? QString() : pieces.constFirst();
    }
    return code.toLower();
}

void TextToSpeechVoiceLists::preloadAvatar(const QString& voiceId, const TextToSpeechVoiceLists& lists,
                                           AppUI::VoiceAvatarCache& cache)
{
    requireMainThread("preloadAvatar");
    if (voicekit::VoiceRef found = lists.voice(voiceId))
        cache.prefetch({found});
}

voicekit::VoiceRef TextToSpeechVoiceLists::voice(const QString& id) const
{
    for (const voicekit::VoiceList* list : {&featured, &defaultVoices, &free})
        for (const voicekit::VoiceRef& candidate : *list)
            if (candidate && candidate->id() == id)
                return candidate;
    return nullptr;
}

QSet<QString> TextToSpeechVoiceLists::freeIds() const
{
    QSet<QString> ids;
    for (const voicekit::VoiceRef& voice : free)
        if (voice)
            ids.insert(voice->id());
    return ids;
}

} // namespace vorela
