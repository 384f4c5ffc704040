#include "Telemetry/CrashReporting/crashlytics_service.h"

#include "Foundation/bundle.h"
#include "Foundation/actor.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/shutdown.h"

namespace vorela {

namespace {

QString loggerLabel()
{
    const QString identifier = fdn::Bundle::identifier();
    return (identifier.isEmpty() ? QStringLiteral("com.vorela.ai-assistant") : identifier)
        + QStringLiteral(".CrashlyticsService");
}

// Resolves the wait when the client answers; a client that drops its completion unanswered
// counts as "no reports", so the waiting task ends instead of staying suspended for good.
class CheckAnswer
{
public:
    CheckAnswer(fdn::OneShot<bool> answer, fdn::Logger logger)
        : m_answer(std::move(answer))
        , m_logger(std::move(logger))
    {
    }
    CheckAnswer(const CheckAnswer&) = delete;
    CheckAnswer& operator=(const CheckAnswer&) = delete;
    ~CheckAnswer()
    {
        if (m_answer.resolve(false))
            m_logger.warning(QStringLiteral("The unsent crash report check ended without an answer"));
    }
    // Only the first answer counts.
    void deliver(bool hasUnsentReports) const { m_answer.resolve(hasUnsentReports); }

private:
    fdn::OneShot<bool> m_answer;
    fdn::Logger m_logger;
};

// Asks the client and waits for its answer through `answer`.
void askForUnsentReports(Platform::CrashlyticsClient& crashlytics, const fdn::OneShot<bool>& answer,
                         const fdn::Logger& logger)
{
    auto check = std::make_shared<CheckAnswer>(answer, logger);
    crashlytics.checkForUnsentReports(
        [check = std::move(check)](bool hasUnsentReports) { check->deliver(hasUnsentReports); });
}

// Runs on the main thread. A cancelled wait sends nothing.
QCoro::Task<void> checkAndSendUnsentReports(std::shared_ptr<Platform::CrashlyticsClient> crashlytics,
                                            fdn::Logger logger, std::stop_token token)
{
    fdn::OneShot<bool> answer;
    askForUnsentReports(*crashlytics, answer, logger);
    // Resumes on the main thread whichever thread the client answers on.
    const std::optional<bool> hasUnsentReports = co_await answer.wait(std::move(token));
    if (hasUnsentReports.value_or(false))
        crashlytics->sendUnsentReports();
}

} // namespace

CrashlyticsService::CrashlyticsService(std::shared_ptr<Platform::CrashlyticsClient> crashlytics)
    : m_crashlytics(std::move(crashlytics))
    , m_logger(loggerLabel())
    , m_checks(fdn::mainExecutor())
{
    m_crashlytics->setCrashlyticsCollectionEnabled(true);
}

fdn::AnyTask CrashlyticsService::beginCheck()
{
    std::lock_guard lock(m_lock);
    if (m_isShutDown)
        return {};
    m_checks.removeFinished();
    auto check = [crashlytics = m_crashlytics, logger = m_logger](std::stop_token token) {
        return checkAndSendUnsentReports(crashlytics, logger, std::move(token));
    };
    return m_checks.spawn(std::move(check));
}

QCoro::Task<void> CrashlyticsService::start()
{
    // The check runs on the main thread; awaiting its end brings a caller on another thread
    // back to its own.
    const fdn::AnyTask check = beginCheck();
    co_await check.finished();
}

QCoro::Task<void> CrashlyticsService::shutdown()
{
    {
        std::lock_guard lock(m_lock);
        m_isShutDown = true;
    }
    m_checks.cancelAll();
    co_await m_checks.waitAll();
}

} // namespace vorela
