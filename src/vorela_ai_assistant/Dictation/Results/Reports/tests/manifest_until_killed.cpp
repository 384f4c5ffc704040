// Rewrites one report's manifest, alternating between two versions, until it is killed.
// Arguments: the base folder and the report id. Prints "ready" once the first write is done.

#include "Dictation/Results/Reports/dictation_report_storage.h"

#include "Foundation/task.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdio>

namespace {

QCoro::Task<void> rewriteUntilKilled(QString folder, QUuid reportId)
{
    vorela::DictationReportStorage storage(folder);
    vorela::DictationFailureReport report;
    report.reportId = reportId;
    report.sessionId = reportId;
    report.userId = QStringLiteral("user-1");
    report.createdAt = QDateTime(QDate(2025, 1, 31), QTime(12, 0), QTimeZone::utc());
    // Long enough that a write takes a while.
    report.failureReason = QString(200000, QLatin1Char('x'));
    report.errorType = QStringLiteral("Killed");
    QStringList noAudio;
    QCoro::Task<void> create = storage.createReport(report, std::nullopt, noAudio);
    co_await std::move(create);
    std::puts("ready");
    std::fflush(stdout);
    for (std::int64_t round = 1;; ++round) {
        report.uploadAttempts = round % 2;
        report.failureReason = QString(200000 + 100000 * static_cast<int>(round % 2), QLatin1Char('x'));
        QCoro::Task<void> update = storage.updateReport(report);
        co_await std::move(update);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QUuid reportId = QUuid::fromString(QString::fromLatin1(argv[2]));
    auto task = fdn::spawn([folder, reportId] { return rewriteUntilKilled(folder, reportId); });
    return QCoreApplication::exec();
}
