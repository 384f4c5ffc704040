#include "Database/tts_stats_tracker.h"

namespace vorela {

TTSStatsTracker::TTSStatsTracker(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                 std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                                 QObject* parent, fdn::Clock& clock)
    : QObject(parent)
    , m_rows(
          this, std::move(databaseAccessor), std::move(currentUser),
          QStringLiteral("com.vorela.ai-assistant.TTSStatsTracker"), QStringLiteral("TTS"),
          {[](const QList<TTSStatsRecord>& rows, const QDateTime& weekStart) {
    Totals sums;
    for (const TTSStatsRecord& row : rows) {
        const double speedProduct = row.speedRate * row.wallClockDurationSeconds;
        sums.words += row.wordCount;
        sums.seconds += row.wallClockDurationSeconds;
        sums.speedProduct += speedProduct;
        if (row.recordedAt >= weekStart) {
            sums.weekWords += row.wordCount;
            sums.weekSeconds += row.wallClockDurationSeconds;
            sums.weekSpeedProduct += speedProduct;
        }
    }
    return sums;
           },
           [this](const Totals& totals) { applyTotals(totals); }, [this](const TTSStatsRecord& row) { addRow(row); }},
          clock)
{
}

TTSStatsTracker::~TTSStatsTracker() = default;

void TTSStatsTracker::applyTotals(const Totals& totals)
{
    const auto assign = [this](auto& field, auto value, void (TTSStatsTracker::*changed)()) {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    };
    assign(m_totalWords, totals.words, &TTSStatsTracker::totalWordsChanged);
    assign(m_totalWallClockSeconds, totals.seconds, &TTSStatsTracker::totalWallClockSecondsChanged);
    assign(m_totalSpeedDurationProduct, totals.speedProduct, &TTSStatsTracker::totalSpeedDurationProductChanged);
    assign(m_wordsThisWeek, totals.weekWords, &TTSStatsTracker::wordsThisWeekChanged);
    assign(m_weeklyWallClockSeconds, totals.weekSeconds, &TTSStatsTracker::weeklyWallClockSecondsChanged);
    assign(m_weeklySpeedDurationProduct, totals.weekSpeedProduct, &TTSStatsTracker::weeklySpeedDurationProductChanged);
}

QCoro::Task<void> TTSStatsTracker::loadStats()
{
    return m_rows.load();
}

QCoro::Task<void> TTSStatsTracker::recordSession(std::optional<QUuid> sessionId, qint64 wordCount,
                                                 double wallClockDurationSeconds, double speedRate)
{
    TTSStatsRecord record;
    record.sessionId = sessionId;
    record.wordCount = wordCount;
    record.wallClockDurationSeconds = wallClockDurationSeconds;
    record.speedRate = speedRate;
    return m_rows.record(std::move(record));
}

void TTSStatsTracker::addRow(const TTSStatsRecord& row)
{
    const double speedProduct = row.speedRate * row.wallClockDurationSeconds;
    m_totalWords += row.wordCount;
    m_wordsThisWeek += row.wordCount;
    m_totalWallClockSeconds += row.wallClockDurationSeconds;
    m_weeklyWallClockSeconds += row.wallClockDurationSeconds;
    m_totalSpeedDurationProduct += speedProduct;
    m_weeklySpeedDurationProduct += speedProduct;
    Q_EMIT totalWordsChanged();
    Q_EMIT wordsThisWeekChanged();
    Q_EMIT totalWallClockSecondsChanged();
    Q_EMIT weeklyWallClockSecondsChanged();
    Q_EMIT totalSpeedDurationProductChanged();
    Q_EMIT weeklySpeedDurationProductChanged();
}

} // namespace vorela
