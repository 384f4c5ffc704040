// A provider without a catalogue: its observables stay empty.
#pragma once

#include "VoiceKit/voice_providers.h"

namespace voicekit {

class EmptyVoiceObservableProvider final : public VoiceObservableProviding
{
public:
    // Each ignores its arguments: item "*", no collections, no filter (priority language "en").
    QCoro::Task<std::shared_ptr<VoiceObservable>> voiceObservable() override;
    QCoro::Task<std::shared_ptr<VoiceObservable>> voiceObservable(QString itemID) override;
    QCoro::Task<std::shared_ptr<VoiceObservable>> voiceObservable(QString itemID, VoiceFilter filter) override;
    QCoro::Task<std::shared_ptr<VoiceSectionsObservable>> voiceSectionsObservable(
        QString itemID, QList<VoiceCollection> collections, vms::Language priorityLanguage,
        std::optional<VoiceFilter> filter) override;
};

} // namespace voicekit
