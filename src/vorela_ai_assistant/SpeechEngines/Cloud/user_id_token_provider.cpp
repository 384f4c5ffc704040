#include "SpeechEngines/Cloud/user_id_token_provider.h"

#include "Settings/current_user_observing_service.h"

#include "Foundation/executor.h"

namespace vorela::speech {

UserIDTokenProvider::UserIDTokenProvider(fdn::ServiceContainer& container) : m_container(&container) {}

QCoro::Task<QString> UserIDTokenProvider::fetchToken()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    const std::shared_ptr<CurrentUserObservingService> observer = m_container->resolve(currentUserObserverKey);
    const QString token = co_await observer->fetchIdToken();
    co_return token;
}

} // namespace vorela::speech
