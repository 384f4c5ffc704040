#include "Composition/speech_registrations.h"

#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/audio_server_token_provider.h"
#include "SpeechEngines/Cloud/user_id_token_provider.h"
#include "Settings/current_user_observing_service.h"

#include "Analytics/environment_constants.h"

#include <QNetworkAccessManager>

namespace vorela {

std::shared_ptr<QNetworkAccessManager> makeSpeechNetworkSession(fdn::ServiceContainer&)
{
    return std::make_shared<QNetworkAccessManager>();
}

std::shared_ptr<speech::AudioAPI> makeAudioAPI(fdn::ServiceContainer& container)
{
    const QString value = EnvironmentConstants::audioAPIBaseURL();
    const QUrl baseURL(value, QUrl::StrictMode);
    if (!baseURL.isValid() || baseURL.scheme().isEmpty() || baseURL.host().isEmpty())
        qFatal("Invalid AUDIO_API_BASE_URL: '%s'", qUtf8Printable(value));
    std::shared_ptr<QNetworkAccessManager> session = container.resolve(speechNetworkSessionKey);
    auto idTokens = std::make_shared<speech::UserIDTokenProvider>(
        [c = &container] { return c->resolve(currentUserObserverKey); });
    auto tokens = std::make_shared<speech::AudioServerTokenProvider>(baseURL, session.get(), idTokens);
    auto api = std::make_shared<speech::AudioAPI>(baseURL, session.get(), tokens);
    // The client keeps the session it sends on alive.
    return std::shared_ptr<speech::AudioAPI>(api.get(), [api, session](speech::AudioAPI*) mutable {
        api.reset();
        session.reset();
    });
}

} // namespace vorela
