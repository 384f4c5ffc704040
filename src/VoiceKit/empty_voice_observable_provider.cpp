#include "VoiceKit/empty_voice_observable_provider.h"

#include "VoiceKit/voice_sections_observable.h"

namespace voicekit {

QCoro::Task<std::shared_ptr<VoiceObservable>> EmptyVoiceObservableProvider::voiceObservable()
{
    co_return VoiceObservable::placeholder();
}

QCoro::Task<std::shared_ptr<VoiceObservable>> EmptyVoiceObservableProvider::voiceObservable(QString)
{
    co_return VoiceObservable::placeholder();
}

QCoro::Task<std::shared_ptr<VoiceObservable>> EmptyVoiceObservableProvider::voiceObservable(QString, VoiceFilter)
{
    co_return VoiceObservable::placeholder();
}

QCoro::Task<std::shared_ptr<VoiceSectionsObservable>> EmptyVoiceObservableProvider::voiceSectionsObservable(
    QString, QList<VoiceCollection>, vms::Language, std::optional<VoiceFilter>)
{
    co_return VoiceSectionsObservable::placeholder();
}

} // namespace voicekit
