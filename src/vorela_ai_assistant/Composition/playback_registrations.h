#pragma once

// Speech playback in the service container: the one playback service over the four engines
// (cloud request and stream over the shared cloud client, on-device, system voice), the shared
// network monitor and the telemetry service, and the fallback banners that watch it. Both are
// made on first resolve on the main thread; the service warms the cloud token when it is made.

#include "Foundation/container.h"

#include <memory>

namespace vorela::playback {
class AudioServiceProtocol;
class TTSFallbackBannerObserver;
} // namespace vorela::playback

namespace vorela {

std::shared_ptr<playback::AudioServiceProtocol> makeAudioService(fdn::ServiceContainer& container);
std::shared_ptr<playback::TTSFallbackBannerObserver> makeTTSFallbackBannerObserver(fdn::ServiceContainer& container);

// Installs the recipes of "audioService" and "ttsFallbackBannerObserver".
void registerPlaybackServices(fdn::ServiceContainer& container);

} // namespace vorela
