#include "Telemetry/CrashReporting/crashlytics_service.h"

#include "Foundation/bundle.h"
#include "Foundation/actor.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"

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
    CheckAnswer(fdn::OneShot<bool> answer, fdn::Logger logger) : m_answer(std::move(answer)), m_logger(std::move(logger)) {}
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
void askForUnsentReports(Platform::CrashlyticsClient& crashlytics, const fdn::OneShot<bool>& answer, const fdn::Logger& logger)
{
    auto check = std::make_shared<CheckAnswer>(answer, logger);
    crashlytics.checkForUnsentReports([check = std::move(check)](bool hasUnsentReports) { check->deliver(hasUnsentReports); });
}

// Runs on the main thread.
QCoro::Task<void> checkAndSendUnsentReports(std::shared_ptr<Platform::CrashlyticsClient> crashlytics, fdn::Logger logger)
{
    fdn::OneShot<bool> answer;
    askForUnsentReports(*crashlytics, answer, logger);
    // Resumes on the main thread whichever thread the client answers on.
    const std::optional<bool> hasUnsentReports = co_await answer.wait();
    if (hasUnsentReports.value_or(false))
        crashlytics->sendUnsentReports();
}

} // namespace

CrashlyticsService& CrashlyticsService::shared()
{
    static CrashlyticsService* const instance = new CrashlyticsService(Platform::CrashlyticsClient::shared());
    return *instance;
}

CrashlyticsService::CrashlyticsService(std::shared_ptr<Platform::CrashlyticsClient> crashlytics)
    : m_crashlytics(std::move(crashlytics))
    , m_logger(loggerLabel())
{
    m_crashlytics->setCrashlyticsCollectionEnabled(true);
}

QCoro::Task<void> CrashlyticsService::start()
{
    // Through the main actor rather than a bare hop, so a caller on another thread gets the
    // end back on its own thread.
    return fdn::MainActor::isolated(
        [crashlytics = m_crashlytics, logger = m_logger] { return checkAndSendUnsentReports(crashlytics, logger); });
}

} // namespace vorela
