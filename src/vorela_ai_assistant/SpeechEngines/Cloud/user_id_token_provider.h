// The signed-in user's ID token for the clients of the services that accept it: the voice
// catalogue client and the cloud speech token exchange. Holds nothing; instances are alike.
#pragma once

#include "SpeechEngines/Cloud/http_service.h"

#include "VMSNetworking/token_providing.h"

#include <functional>
#include <memory>

namespace vorela {
class CurrentUserObservingService;
}

namespace vorela::speech {

class UserIDTokenProvider final : public TokenProviding, public VMSNetworking::TokenProviding
{
public:
    using CurrentUserObserverSource = std::function<std::shared_ptr<CurrentUserObservingService>()>;

    // The current-user observer is asked for on every call.
    explicit UserIDTokenProvider(CurrentUserObserverSource currentUserObserver);

    // The ID token exactly as the identity side gives it (no scheme word); its errors pass
    // through unchanged. Runs on the main thread.
    QCoro::Task<QString> fetchToken() override;

private:
    CurrentUserObserverSource m_currentUserObserver;
};

} // namespace vorela::speech
