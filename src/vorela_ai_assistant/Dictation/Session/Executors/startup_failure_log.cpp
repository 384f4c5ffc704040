#include "Dictation/Session/Executors/startup_failure_log.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "DictationSession/dictation_session_logger.h"
#include "DictationSession/session_values.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <chrono>
#include <memory>

namespace vorela {

namespace {

QString unqualified(const QString& name)
{
    const qsizetype at = name.lastIndexOf(QStringLiteral("::"));
    return at < 0 ? name : name.mid(at + 2);
}

SessionLogEntry errorEntry(const QString& message, const SessionLogMetadata& metadata, fdn::Clock& clock)
{
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(clock.wallNow().toMSecsSinceEpoch()));
    return SessionLogEntry{now, SessionLogCategory::error, message, metadata};
}

} // namespace

QString launchErrorDescription(const std::exception_ptr& error)
{
    return SessionErrorValue(error).text();
}

QString launchErrorTypeName(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return unqualified(errorTypeName(e));
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

QUuid writeStartupFailureLog(const std::exception_ptr& error, const std::optional<QString>& signedInUserId)
{
    fdn::Clock& clock = fdn::SystemClock::instance();
    const QUuid failSessionId = QUuid::createUuid();
    QString folder;
    try {
        folder = DictationFolders::forUser(signedInUserId.value_or(QStringLiteral("anonymous"))).logs;
    } catch (const std::exception& e) {
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.SessionLauncher"))
            .warning(QStringLiteral("No folder for the startup failure log: ") + QString::fromUtf8(e.what()));
        return failSessionId;
    }
    auto logger = std::make_shared<DictationSessionLogger>(
        failSessionId, std::make_shared<DictationSessionLogStorage>(folder),
        DictationSessionLogger::standardFlushThreshold, DictationSessionLogger::standardFlushInterval,
        DictationSessionLogger::standardBufferLimit, clock);
    const SessionLogMetadata metadata{{QStringLiteral("error"), launchErrorDescription(error)},
                                      {QStringLiteral("errorType"), launchErrorTypeName(error)}};
    logger->enqueue(errorEntry(QStringLiteral("Caught startup error"), metadata, clock));
    logger->writeSessionLogHeader();
    logger->enqueue(errorEntry(QStringLiteral("Startup failed before recording began"), metadata, clock));
    fdn::spawn(fdn::mainExecutor(), [logger]() -> QCoro::Task<void> { co_await logger->finalize(); });
    return failSessionId;
}

} // namespace vorela
