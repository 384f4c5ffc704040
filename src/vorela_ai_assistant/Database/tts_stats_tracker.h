#pragma once

// The signed-in user's listening statistics: all-time and this week's words, playing time and
// speed-weighted time. One row per finished reading goes to "tts_stats"; the totals are summed
// from all rows whenever stored sessions or statistics change. Main thread only.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Database/statistics_records.h"
#include "Database/stats_rows_tracking.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorela {

class TTSStatsTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalWords READ totalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalWallClockSeconds READ totalWallClockSeconds NOTIFY totalWallClockSecondsChanged)
    Q_PROPERTY(double totalSpeedDurationProduct READ totalSpeedDurationProduct NOTIFY totalSpeedDurationProductChanged)
    Q_PROPERTY(qint64 wordsThisWeek READ wordsThisWeek NOTIFY wordsThisWeekChanged)
    Q_PROPERTY(double weeklyWallClockSeconds READ weeklyWallClockSeconds NOTIFY weeklyWallClockSecondsChanged)
    Q_PROPERTY(
        double weeklySpeedDurationProduct READ weeklySpeedDurationProduct NOTIFY weeklySpeedDurationProductChanged)

public:
    TTSStatsTracker(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser, QObject* parent = nullptr,
                    fdn::Clock& clock = fdn::defaultClock());
    ~TTSStatsTracker() override;

    qint64 totalWords() const { return m_totalWords; }
    double totalWallClockSeconds() const { return m_totalWallClockSeconds; }
    double totalSpeedDurationProduct() const { return m_totalSpeedDurationProduct; }
    qint64 wordsThisWeek() const { return m_wordsThisWeek; }
    double weeklyWallClockSeconds() const { return m_weeklyWallClockSeconds; }
    double weeklySpeedDurationProduct() const { return m_weeklySpeedDurationProduct; }

    std::optional<QString> lastLoadedUserId() const { return m_rows.lastLoadedUserId(); }
    qint64 loadGeneration() const { return m_rows.loadGeneration(); }
    qint64 mutationGeneration() const { return m_rows.mutationGeneration(); }

    // Recomputes the totals from every stored row. Never fails to the caller.
    QCoro::Task<void> loadStats();
    // Stores one listening interval and adds it to the totals. Never fails to the caller.
    QCoro::Task<void> recordSession(std::optional<QUuid> sessionId, qint64 wordCount, double wallClockDurationSeconds,
                                    double speedRate);

Q_SIGNALS:
    void totalWordsChanged();
    void totalWallClockSecondsChanged();
    void totalSpeedDurationProductChanged();
    void wordsThisWeekChanged();
    void weeklyWallClockSecondsChanged();
    void weeklySpeedDurationProductChanged();

private:
    struct Totals
    {
        qint64 words = 0;
        double seconds = 0;
        double speedProduct = 0;
        qint64 weekWords = 0;
        double weekSeconds = 0;
        double weekSpeedProduct = 0;
    };

    // Sets each total, notifying only those that changed.
    void applyTotals(const Totals& totals);
    void addRow(const TTSStatsRecord& row);

    qint64 m_totalWords = 0;
    double m_totalWallClockSeconds = 0;
    double m_totalSpeedDurationProduct = 0;
    qint64 m_wordsThisWeek = 0;
    double m_weeklyWallClockSeconds = 0;
    double m_weeklySpeedDurationProduct = 0;

    // Last: its reload may call back into the totals above.
    StatsRowsTracking<TTSStatsRecord, Totals> m_rows;
};

} // namespace vorela
