#pragma once

// The signed-in user's dictation totals: words and seconds over every row of "dictation_stats"
// and over the current calendar week. One row per dictation the result processor records; the
// totals are summed from all rows whenever stored sessions or statistics change. Main thread only.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Database/statistics_records.h"
#include "Database/stats_rows_tracking.h"
#include "Dictation/Contracts/Results/dictation_stats_tracking.h"

#include <QObject>

#include <memory>
#include <optional>

namespace vorela {

class DictationStatsTracker final : public QObject, public DictationStatsTracking
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalWords READ totalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalDurationSeconds READ totalDurationSeconds NOTIFY totalDurationSecondsChanged)
    Q_PROPERTY(qint64 wordsThisWeek READ wordsThisWeek NOTIFY wordsThisWeekChanged)
    Q_PROPERTY(double weeklyDurationSeconds READ weeklyDurationSeconds NOTIFY weeklyDurationSecondsChanged)

public:
    DictationStatsTracker(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                          std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                          QObject* parent = nullptr, fdn::Clock& clock = fdn::defaultClock());
    ~DictationStatsTracker() override;

    QCoro::Task<void> loadStats() override;
    QCoro::Task<void> recordSession(std::optional<QUuid> sessionId, std::int64_t wordCount,
                                    double durationSeconds) override;

    std::int64_t totalWords() const override { return m_totalWords; }
    double totalDurationSeconds() const override { return m_totalDurationSeconds; }
    std::int64_t wordsThisWeek() const override { return m_wordsThisWeek; }
    double weeklyDurationSeconds() const override { return m_weeklyDurationSeconds; }

    std::optional<QString> lastLoadedUserId() const { return m_rows.lastLoadedUserId(); }
    qint64 loadGeneration() const { return m_rows.loadGeneration(); }
    qint64 mutationGeneration() const { return m_rows.mutationGeneration(); }

Q_SIGNALS:
    void totalWordsChanged();
    void totalDurationSecondsChanged();
    void wordsThisWeekChanged();
    void weeklyDurationSecondsChanged();

private:
    struct Totals
    {
        std::int64_t words = 0;
        double seconds = 0;
        std::int64_t weekWords = 0;
        double weekSeconds = 0;
    };

    static Totals sum(const QList<DictationStatsRecord>& rows, const QDateTime& weekStart);
    // Sets each total in order, notifying only those that changed.
    void applyTotals(const Totals& totals);
    void addRow(const DictationStatsRecord& row);

    std::int64_t m_totalWords = 0;
    double m_totalDurationSeconds = 0;
    std::int64_t m_wordsThisWeek = 0;
    double m_weeklyDurationSeconds = 0;

    // Last: its reload may call back into the totals above.
    StatsRowsTracking<DictationStatsRecord, Totals> m_rows;
};

} // namespace vorela
