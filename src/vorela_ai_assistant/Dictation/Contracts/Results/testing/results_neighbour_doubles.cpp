#include "Dictation/Contracts/Results/testing/results_neighbour_doubles.h"

namespace vorela {

FakeTextInsertionAdapter::FakeTextInsertionAdapter()
{
    report.success = true;
    report.analyticsSuccess = true;
    report.verified = true;
    report.outcome = InsertionOutcome::verified;
}

InsertionReport FakeTextInsertionAdapter::makeReport(const AccessibilityKit::AXWriteReceipt&,
                                                     const std::optional<QString>& insertedText)
{
    insertedTexts.push_back(insertedText);
    return report;
}

QCoro::Task<void> FakeDictationStatsTracker::loadStats()
{
    ++loads;
    co_return;
}

QCoro::Task<void> FakeDictationStatsTracker::recordSession(std::optional<QUuid> sessionId, std::int64_t wordCount,
                                                           double durationSeconds)
{
    recorded.push_back({sessionId, wordCount, durationSeconds});
    co_return;
}

std::int64_t FakeDictationStatsTracker::totalWords() const
{
    std::int64_t words = 0;
    for (const Recorded& row : recorded)
        words += row.wordCount;
    return words;
}

double FakeDictationStatsTracker::totalDurationSeconds() const
{
    double seconds = 0;
    for (const Recorded& row : recorded)
        seconds += row.durationSeconds;
    return seconds;
}

QCoro::Task<void> FakeDictationRetryOrchestrator::retry(QUuid sessionId)
{
    retried.push_back(sessionId);
    co_return;
}

ManualDictationOrchestratorObservers::ManualDictationOrchestratorObservers(DictationOrchestratorObserverInputs inputs)
    : inputs(std::move(inputs))
{
}

void ManualDictationOrchestratorObservers::signedInUserChanged()
{
    if (inputs.onAuthUserChanged)
        inputs.onAuthUserChanged();
}

void ManualDictationOrchestratorObservers::microphoneChoiceChanged()
{
    if (inputs.isIdleForRewarm && inputs.isIdleForRewarm())
        ++rewarms;
}

DictationOrchestratorObserversMaking ManualDictationOrchestratorObservers::maker(
    ManualDictationOrchestratorObservers** made)
{
    return [made](DictationOrchestratorObserverInputs inputs) -> std::unique_ptr<DictationOrchestratorObserving> {
        auto observers = std::make_unique<ManualDictationOrchestratorObservers>(std::move(inputs));
        if (made)
            *made = observers.get();
        return observers;
    };
}

QCoro::Task<void> RecordingFailureReportService::reportFailure(QUuid sessionId, QString userId,
                                                               std::exception_ptr error,
                                                               std::optional<QByteArray> sessionLogData,
                                                               QStringList audioChunkPaths,
                                                               DictationFailureReport::ReportMetadata metadata)
{
    reports.push_back({sessionId, std::move(userId), std::move(error), std::move(sessionLogData),
                       std::move(audioChunkPaths), std::move(metadata)});
    co_return;
}

QCoro::Task<void> RecordingFailureReportService::retryPendingUploads()
{
    ++retryPasses;
    co_return;
}

QCoro::Task<void> RecordingFailureReportService::startPeriodicRetry()
{
    periodicRetryRunning = true;
    co_return;
}

QCoro::Task<void> RecordingFailureReportService::stopPeriodicRetry()
{
    periodicRetryRunning = false;
    co_return;
}

QCoro::Task<void> RecordingFailureReportService::cleanupOldReports()
{
    ++cleanups;
    co_return;
}

} // namespace vorela
