#pragma once

// The cloud speech client in the service container: one AudioAPI for the process, wired from the
// build's AUDIO_API_BASE_URL to a token exchange that uses the signed-in user's ID token, on one
// shared network session. The speech playback service takes it from here; nothing is made at
// launch.

#include "Foundation/container.h"

#include <memory>

class QNetworkAccessManager;

namespace vorela::speech {
class AudioAPI;
class UserIDTokenProvider;
} // namespace vorela::speech

namespace vorela {

// Stops the program with "Invalid AUDIO_API_BASE_URL: '<value>'" when the value is not a URL.
std::shared_ptr<speech::AudioAPI> makeAudioAPI(fdn::ServiceContainer& container);
std::shared_ptr<QNetworkAccessManager> makeSpeechNetworkSession(fdn::ServiceContainer& container);

// The process's network session for the cloud speech service.
inline const fdn::Key<QNetworkAccessManager> speechNetworkSessionKey{
    QStringLiteral("speechNetworkSession"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeSpeechNetworkSession};

// The cloud speech client of the playback service's cloud engines; it warms its token when the
// playback service is made.
inline const fdn::Key<speech::AudioAPI> audioAPIKey{QStringLiteral("audioAPI"), fdn::Lifetime::shared,
                                                    fdn::ThreadRule::main, makeAudioAPI};

} // namespace vorela
