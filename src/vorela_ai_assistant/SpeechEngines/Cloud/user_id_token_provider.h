// The signed-in user's ID token for the clients of the services that accept it: the voice
// catalogue client and the cloud speech token exchange. Holds nothing; instances are alike.
#pragma once

#include "SpeechEngines/Cloud/http_service.h"

#include "VMSNetworking/token_providing.h"

#include "Foundation/container.h"

namespace vorela::speech {

class UserIDTokenProvider final : public TokenProviding, public VMSNetworking::TokenProviding
{
public:
    // The current-user observer is resolved from `container` on every call.
    explicit UserIDTokenProvider(fdn::ServiceContainer& container = fdn::ServiceContainer::shared());

    // The ID token exactly as the identity side gives it (no scheme word); its errors pass
    // through unchanged. Runs on the main thread.
    QCoro::Task<QString> fetchToken() override;

private:
    fdn::ServiceContainer* m_container;
};

} // namespace vorela::speech
