#pragma once
// Doubles of the results neighbours the dictation road calls: each keeps what it is handed, in
// order, and answers what the test set. Main thread.

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"
#include "Dictation/Contracts/Results/dictation_orchestrator_observing.h"
#include "Dictation/Contracts/Results/dictation_retry_orchestrating.h"
#include "Dictation/Contracts/Results/dictation_stats_tracking.h"
#include "Dictation/Contracts/Results/dictation_text_insertion_adapting.h"

#include <vector>

namespace vorela {

// Answers `report` for every receipt; by default a verified success.
class FakeTextInsertionAdapter final : public DictationTextInsertionAdapting
{
public:
    FakeTextInsertionAdapter();
    InsertionReport makeReport(const AccessibilityKit::AXWriteReceipt& receipt,
                               const std::optional<QString>& insertedText) override;

    InsertionReport report;
    std::vector<std::optional<QString>> insertedTexts;
};

// Sums what it records; a load changes nothing and is only counted.
class FakeDictationStatsTracker final : public DictationStatsTracking
{
public:
    struct Recorded
    {
        std::optional<QUuid> sessionId;
        std::int64_t wordCount = 0;
        double durationSeconds = 0;
    };

    QCoro::Task<void> loadStats() override;
    QCoro::Task<void> recordSession(std::optional<QUuid> sessionId, std::int64_t wordCount,
                                    double durationSeconds) override;
    std::int64_t totalWords() const override;
    double totalDurationSeconds() const override;
    std::int64_t wordsThisWeek() const override { return totalWords(); }
    double weeklyDurationSeconds() const override { return totalDurationSeconds(); }

    std::vector<Recorded> recorded;
    int loads = 0;
};

// Every retry returns at once.
class FakeDictationRetryOrchestrator final : public DictationRetryOrchestrating
{
public:
    QCoro::Task<void> retry(QUuid sessionId) override;
    void reset() override { ++resets; }

    std::vector<QUuid> retried;
    int resets = 0;
};

// The test plays the changes: a user change calls the orchestrator's callback, a microphone
// change asks whether the recorder may be warmed and counts the times it was.
class ManualDictationOrchestratorObservers final : public DictationOrchestratorObserving
{
public:
    explicit ManualDictationOrchestratorObservers(DictationOrchestratorObserverInputs inputs);
    void start() override { ++starts; }

    void signedInUserChanged();
    void microphoneChoiceChanged();

    DictationOrchestratorObserverInputs inputs;
    int starts = 0;
    int rewarms = 0;

    // A maker that hands out one of these and keeps a pointer to the last one it made.
    static DictationOrchestratorObserversMaking maker(ManualDictationOrchestratorObservers** made);
};

class RecordingFailureReportService final : public DictationFailureReportServiceProtocol
{
public:
    struct Report
    {
        QUuid sessionId;
        QString userId;
        std::exception_ptr error;
        std::optional<QByteArray> sessionLogData;
        QStringList audioChunkPaths;
        DictationFailureReport::ReportMetadata metadata;
    };

    QCoro::Task<void> reportFailure(QUuid sessionId, QString userId, std::exception_ptr error,
                                    std::optional<QByteArray> sessionLogData, QStringList audioChunkPaths,
                                    DictationFailureReport::ReportMetadata metadata) override;
    QCoro::Task<void> retryPendingUploads() override;
    QCoro::Task<void> startPeriodicRetry() override;
    QCoro::Task<void> stopPeriodicRetry() override;
    QCoro::Task<void> cleanupOldReports() override;

    std::vector<Report> reports;
    int retryPasses = 0;
    bool periodicRetryRunning = false;
    int cleanups = 0;
};

} // namespace vorela
