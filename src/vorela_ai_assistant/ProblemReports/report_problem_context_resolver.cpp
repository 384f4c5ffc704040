#include "ProblemReports/report_problem_context.h"

#include "Database/database_accessor.h"
#include "DictationSession/dictation_session.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/log.h"

#include <QSet>

namespace vorela {

namespace {

using namespace DatabaseKit::literals;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.ReportProblemContextResolver"));
    return instance;
}

// Built before the awaits: g++ 12 rejects braced argument lists inside a co_await expression.
const DatabaseKit::SQL kRecentFailed = "status = ? AND started_at >= ? ORDER BY started_at DESC LIMIT ?"_sql;
const DatabaseKit::SQL kRecentFinished = "status IN (?, ?) AND started_at >= ? ORDER BY started_at DESC LIMIT ?"_sql;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

ReportProblemContext sessionFallback(const QUuid& sessionId, const QDateTime& now)
{
    return {QUuid::createUuid(),
            QStringLiteral("dictation_session"),
            sessionId,
            now.addSecs(-DictationReportProblemContextResolver::recentSeconds),
            now,
            true,
            {sessionId}};
}

} // namespace

DictationReportProblemContextResolver::DictationReportProblemContextResolver(
    std::shared_ptr<DatabaseAccessor> databaseAccessor, std::function<QDateTime()> now)
    : m_databaseAccessor(std::move(databaseAccessor))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

QCoro::Task<QList<QUuid>> DictationReportProblemContextResolver::resolveGenericStorageArtifactSessionIds(
    QDateTime currentTime)
{
    const QDateTime windowStart = currentTime.addSecs(-recentSeconds);
    QList<QUuid> ids;
    try {
        auto database = co_await m_databaseAccessor->currentUserDatabase();
        auto store = co_await database->store<DictationSession>();
        DatabaseKit::SQLArguments failedArguments;
        failedArguments << DatabaseKit::SQLArgument("failed") << DatabaseKit::SQLArgument(windowStart)
                        << DatabaseKit::SQLArgument(maxArtifactSessions);
        const QList<DictationSession> failed = co_await store->fetchWhere(kRecentFailed, failedArguments);
        DatabaseKit::SQLArguments finishedArguments;
        finishedArguments << DatabaseKit::SQLArgument("failed") << DatabaseKit::SQLArgument("succeeded")
                          << DatabaseKit::SQLArgument(windowStart) << DatabaseKit::SQLArgument(12);
        const QList<DictationSession> finished = co_await store->fetchWhere(kRecentFinished, finishedArguments);
        QSet<QUuid> seen;
        for (const QList<DictationSession>* rows : {&failed, &finished}) {
            for (const DictationSession& session : *rows) {
                if (ids.size() >= maxArtifactSessions)
                    break;
                if (!seen.contains(session.id)) {
                    seen.insert(session.id);
                    ids << session.id;
                }
            }
        }
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Falling back to generic report-problem context without dictation artifacts: ")
                         + QString::fromUtf8(e.what()));
        co_return QList<QUuid>();
    }
    co_return ids;
}

QCoro::Task<ReportProblemContext> DictationReportProblemContextResolver::resolveGenericContext()
{
    const QDateTime now = m_now();
    const QList<QUuid> ids = co_await resolveGenericStorageArtifactSessionIds(now);
    co_return ReportProblemContext{QUuid::createUuid(),
                                   QStringLiteral("app_support"),
                                   std::nullopt,
                                   now.addSecs(-genericWindowSeconds),
                                   now,
                                   !ids.isEmpty(),
                                   ids};
}

QCoro::Task<ReportProblemContext> DictationReportProblemContextResolver::resolveContext(QUuid sessionId)
{
    const QDateTime now = m_now();
    std::optional<DictationSession> session;
    try {
        auto database = co_await m_databaseAccessor->currentUserDatabase();
        auto store = co_await database->store<DictationSession>();
        session = co_await store->fetch(sessionId);
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Falling back to session-scoped report-problem context: ")
                         + QString::fromUtf8(e.what()));
        co_return sessionFallback(sessionId, now);
    }
    if (!session) {
        logger().warning(QStringLiteral("Falling back to session-scoped context without stored session for ")
                         + idText(sessionId));
        co_return sessionFallback(sessionId, now);
    }
    const QDateTime start = session->startedAt.addSecs(-sessionLeadSeconds);
    QDateTime end = now;
    if (session->completedAt)
        end = *session->completedAt;
    else if (session->duration)
        end = session->startedAt.addMSecs(qint64(*session->duration * 1000.0));
    const QDateTime upper = std::min(now, end);
    co_return ReportProblemContext{QUuid::createUuid(),
                                   QStringLiteral("dictation_session"),
                                   session->id,
                                   start,
                                   upper < start ? start : upper,
                                   true,
                                   {session->id}};
}

} // namespace vorela
