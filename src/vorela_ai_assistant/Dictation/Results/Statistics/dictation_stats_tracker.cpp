#include "Dictation/Results/Statistics/dictation_stats_tracker.h"

namespace vorela {

DictationStatsTracker::DictationStatsTracker(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                             std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                                             QObject* parent, fdn::Clock& clock)
    : QObject(parent)
    , m_rows(this, std::move(databaseAccessor), std::move(currentUser),
             QStringLiteral("com.vorela.ai-assistant.DictationStatsTracker"), QStringLiteral("dictation"),
             {&DictationStatsTracker::sum, [this](const Totals& totals) { applyTotals(totals); },
              [this](const DictationStatsRecord& row) { addRow(row); }},
             clock)
{
}

DictationStatsTracker::~DictationStatsTracker() = default;

DictationStatsTracker::Totals DictationStatsTracker::sum(const QList<DictationStatsRecord>& rows,
                                                         const QDateTime& weekStart)
{
    Totals sums;
    for (const DictationStatsRecord& row : rows) {
        sums.words += row.wordCount;
        sums.seconds += row.durationSeconds;
        if (row.recordedAt >= weekStart) {
            sums.weekWords += row.wordCount;
            sums.weekSeconds += row.durationSeconds;
        }
    }
    return sums;
}

void DictationStatsTracker::applyTotals(const Totals& totals)
{
    const auto assign = [this](auto& field, auto value, void (DictationStatsTracker::*changed)()) {
        // Unequal for a NaN duration on either side, so that one notifies.
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    };
    assign(m_totalWords, totals.words, &DictationStatsTracker::totalWordsChanged);
    assign(m_totalDurationSeconds, totals.seconds, &DictationStatsTracker::totalDurationSecondsChanged);
    assign(m_wordsThisWeek, totals.weekWords, &DictationStatsTracker::wordsThisWeekChanged);
    assign(m_weeklyDurationSeconds, totals.weekSeconds, &DictationStatsTracker::weeklyDurationSecondsChanged);
}

QCoro::Task<void> DictationStatsTracker::loadStats()
{
    return m_rows.load();
}

QCoro::Task<void> DictationStatsTracker::recordSession(std::optional<QUuid> sessionId, std::int64_t wordCount,
                                                       double durationSeconds)
{
    // Not validated: a session of no words is a row as well.
    DictationStatsRecord record;
    record.sessionId = sessionId;
    record.wordCount = wordCount;
    record.durationSeconds = durationSeconds;
    return m_rows.record(std::move(record));
}

void DictationStatsTracker::addRow(const DictationStatsRecord& row)
{
    m_totalWords += row.wordCount;
    Q_EMIT totalWordsChanged();
    m_totalDurationSeconds += row.durationSeconds;
    Q_EMIT totalDurationSecondsChanged();
    m_wordsThisWeek += row.wordCount;
    Q_EMIT wordsThisWeekChanged();
    m_weeklyDurationSeconds += row.durationSeconds;
    Q_EMIT weeklyDurationSecondsChanged();
}

} // namespace vorela
