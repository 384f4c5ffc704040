#pragma once
// Reports made for tests, and file helpers.

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QUuid>

namespace vorela::testing {

inline DictationFailureReport sampleReport(QDateTime createdAt = QDateTime(QDate(2025, 1, 31), QTime(12, 34, 56),
                                                                           QTimeZone::utc()))
{
    DictationFailureReport report;
    report.reportId = QUuid::createUuid();
    report.sessionId = QUuid::createUuid();
    report.userId = QStringLiteral("user-1");
    report.createdAt = createdAt;
    report.failureReason = QStringLiteral("The microphone stopped");
    report.errorType = QStringLiteral("DictationSessionError");
    report.metadata.macOSVersion = QStringLiteral("6.1.0");
    report.metadata.appVersion = QStringLiteral("1.2.3");
    report.metadata.buildNumber = QStringLiteral("45");
    report.metadata.engine = QStringLiteral("Vorela Cloud");
    report.metadata.sessionMode = QStringLiteral("processed");
    report.metadata.chunkCount = 2;
    return report;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vorela::testing
