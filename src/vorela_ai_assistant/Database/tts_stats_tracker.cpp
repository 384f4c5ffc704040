#include "Database/tts_stats_tracker.h"

#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "DatabaseKit/database_kit_error.h"
#include "Dictation/dictation_statistics_support.h"
#include "Foundation/clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/actor.h"

#include <QPointer>

namespace vorela {

TTSStatsTracker::TTSStatsTracker(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                 std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                                 QObject* parent)
    : QObject(parent)
    , m_databaseAccessor(std::move(databaseAccessor))
    , m_currentUser(std::move(currentUser))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.TTSStatsTracker"))
{
    startChangeListener();
}

TTSStatsTracker::~TTSStatsTracker()
{
    m_statsChangeTask.cancel();
}

QString TTSStatsTracker::currentStatsUserID() const
{
    return vorela::currentStatsUserID(*m_currentUser);
}

void TTSStatsTracker::startChangeListener()
{
    fdn::MainActor::assertIsolated();
    // Notifications queue up in arrival order; each one is followed by one full load before
    // the next is taken. The listener holds the tracker weakly.
    auto [stream, continuation] = fdn::makeStream<int>();
    fdn::NotificationToken observer = fdn::NotificationCenter::defaultCenter().addObserver(
        storedSessionStatsDidChangeNotification(), nullptr,
        [sink = continuation](const fdn::Notification&) { sink.yield(0); });
    QPointer<TTSStatsTracker> tracker(this);
    m_statsChangeTask = fdn::spawn(fdn::mainExecutor(),
                                   [tracker, stream = std::make_shared<fdn::AsyncStream<int>>(std::move(stream)),
                                    observer = std::make_shared<fdn::NotificationToken>(std::move(observer))](
                                       std::stop_token stop) -> QCoro::Task<void> {
                                       for (;;) {
                                           const std::optional<int> notification = co_await stream->next(stop);
                                           if (!notification || !tracker)
                                               co_return;
                                           co_await tracker->loadStats();
                                       }
                                   });
}

void TTSStatsTracker::applyTotals(const Totals& totals)
{
    fdn::MainActor::assertIsolated();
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
    fdn::MainActor::assertIsolated();
    QPointer<TTSStatsTracker> self(this);
    const qint64 generation = ++m_loadGeneration;
    const qint64 mutations = m_mutationGeneration;
    const QString userId = currentStatsUserID();

    QList<TTSStatsRecord> rows;
    std::exception_ptr failure;
    try {
        auto database = co_await m_databaseAccessor->currentUserDatabase();
        auto store = co_await database->store<TTSStatsRecord>();
        rows = co_await store->fetchAll();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        if (m_loadGeneration != generation)
            co_return;
        if (m_lastLoadedUserId != currentStatsUserID()) {
            applyTotals({});
            m_lastLoadedUserId.reset();
        }
        FDN_LOG(m_logger, fdn::LogLevel::error,
                QLatin1String("Failed to load TTS stats: ") + DatabaseKit::errorDescription(failure));
        co_return;
    }

    const QDateTime weekStart = currentWeekStart(fdn::defaultClock().wallNow());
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

    if (m_loadGeneration != generation || m_mutationGeneration != mutations || currentStatsUserID() != userId) {
        FDN_LOG(m_logger, fdn::LogLevel::info, "Discarded a superseded TTS stats snapshot");
        co_return;
    }
    applyTotals(sums);
    m_lastLoadedUserId = userId;
    FDN_LOG(m_logger, fdn::LogLevel::info,
            QLatin1String("Loaded TTS stats from ") + QString::number(rows.size()) + QLatin1String(" sessions: ")
                + QString::number(sums.words) + QLatin1String(" words total, ") + QString::number(sums.weekWords)
                + QLatin1String(" this week"));
}

QCoro::Task<void> TTSStatsTracker::recordSession(std::optional<QUuid> sessionId, qint64 wordCount,
                                                 double wallClockDurationSeconds, double speedRate)
{
    QPointer<TTSStatsTracker> self(this);
    TTSStatsRecord record;
    record.id = QUuid::createUuid();
    record.sessionId = sessionId;
    record.wordCount = wordCount;
    record.wallClockDurationSeconds = wallClockDurationSeconds;
    record.speedRate = speedRate;
    record.recordedAt = fdn::defaultClock().wallNow();
    const qint64 generation = m_loadGeneration;

    std::exception_ptr failure;
    try {
        auto database = co_await m_databaseAccessor->currentUserDatabase();
        auto store = co_await database->store<TTSStatsRecord>();
        co_await store->insert(record);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        FDN_LOG(m_logger, fdn::LogLevel::error,
                QLatin1String("Failed to insert TTS stats record: ") + DatabaseKit::errorDescription(failure));
        co_return;
    }

    ++m_mutationGeneration;
    fdn::NotificationCenter::defaultCenter().post(storedSessionStatsDidChangeNotification());
    if (m_loadGeneration != generation) {
        co_await loadStats();
        co_return;
    }
    // Added in place, so the totals move at once; the new row always counts for this week.
    const double speedProduct = speedRate * wallClockDurationSeconds;
    m_totalWords += wordCount;
    m_wordsThisWeek += wordCount;
    m_totalWallClockSeconds += wallClockDurationSeconds;
    m_weeklyWallClockSeconds += wallClockDurationSeconds;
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
