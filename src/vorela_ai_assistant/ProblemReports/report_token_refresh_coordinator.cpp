#include "ProblemReports/report_token_refresh_coordinator.h"

#include "Settings/current_user_observing_service.h"

namespace vorela {

QCoro::Task<QString> ReportProblemAuthTokenRefreshCoordinator::refreshIdToken(
    QString key, std::shared_ptr<CurrentUserObservingService> auth)
{
    if (const auto found = m_inFlight.find(key); found != m_inFlight.end()) {
        const fdn::TaskHandle<QString> running = found->second;
        co_return co_await running.value();
    }
    auto refresh = [auth]() -> QCoro::Task<QString> { co_return co_await auth->forceRefreshIdToken(); };
    const fdn::TaskHandle<QString> running = fdn::spawn(fdn::mainExecutor(), std::move(refresh));
    m_inFlight.emplace(key, running);
    QString token;
    try {
        token = co_await running.value();
    } catch (...) {
        m_inFlight.erase(key);
        throw;
    }
    m_inFlight.erase(key);
    co_return token;
}

} // namespace vorela
