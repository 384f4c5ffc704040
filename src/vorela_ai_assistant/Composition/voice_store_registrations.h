#pragma once

// The voice lists in the service container: the one unified voice store and the telemetry of
// its catalogue refreshes. The store starts reading its catalogue parts when first resolved.

#include "Foundation/container.h"

#include <memory>

namespace vorela::voices {
class UniversalVoiceStore;
class VoiceCatalogObservability;
} // namespace vorela::voices

namespace vorela {

std::shared_ptr<voices::UniversalVoiceStore> makeVoiceStore(fdn::ServiceContainer& container);
std::shared_ptr<voices::VoiceCatalogObservability> makeVoiceCatalogObservability(fdn::ServiceContainer& container);

inline const fdn::Key<voices::UniversalVoiceStore> voiceStoreKey{QStringLiteral("voiceStore"), fdn::Lifetime::shared,
                                                                 fdn::ThreadRule::main, makeVoiceStore};

inline const fdn::Key<voices::VoiceCatalogObservability> voiceCatalogObservabilityKey{
    QStringLiteral("voiceCatalogObservability"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeVoiceCatalogObservability};

} // namespace vorela
