#include "SpeechEngines/Cloud/user_id_token_provider.h"

#include "Settings/current_user_observing_service.h"

#include "Foundation/executor.h"

namespace vorela::speech {

UserIDTokenProvider::UserIDTokenProvider(CurrentUserObserverSource currentUserObserver)
    : m_currentUserObserver(std::move(currentUserObserver))
{
}

QCoro::Task<QString> UserIDTokenProvider::fetchToken()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    const std::shared_ptr<CurrentUserObservingService> observer = m_currentUserObserver();
    const QString token = co_await observer->fetchIdToken();
    co_return token;
}

} // namespace vorela::speech
