#pragma once

// What the statistics trackers share: the signed-in user's rows of one table, summed on every
// load. Only the latest started load may write the totals, a load that overlapped a stored row
// is thrown away, and a row stored while a load began is followed by a full reload instead of an
// in-place add. Every posting of the stored-session statistics notification brings one reload,
// in arrival order, on the accessor's notification centre. Main thread only; no operation fails towards its caller.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Database/stored_session_stats.h"
#include "DatabaseKit/database_kit_error.h"
#include "DictationSession/dictation_statistics_support.h"
#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// Called only while the owner lives. Cancel the handle when the owner goes.
fdn::TaskHandle<void> reloadOnStoredSessionStatsChange(fdn::NotificationCenter& center, QPointer<QObject> owner,
                                                       std::function<QCoro::Task<void>()> reload);

// `Totals` has `words` and `weekWords`; a default one is all zeros.
template<typename Record, typename Totals>
class StatsRowsTracking
{
public:
    struct Hooks
    {
        // The sums of `rows`; those recorded at or after `weekStart` count for the week as well.
        std::function<Totals(const QList<Record>& rows, const QDateTime& weekStart)> sum;
        // Sets each total, notifying only those that changed.
        std::function<void(const Totals&)> apply;
        // Adds a stored row to every total, notifying each.
        std::function<void(const Record&)> add;
    };

    // `owner` holds this; `kind` names its statistics in the log lines ("dictation", "TTS");
    // `clock` dates the rows and places the week.
    StatsRowsTracking(QObject* owner, std::shared_ptr<DatabaseAccessor> databaseAccessor,
                      std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                      const QString& loggerLabel, QString kind, Hooks hooks, fdn::Clock& clock)
        : m_clock(clock)
        , m_owner(owner)
        , m_databaseAccessor(std::move(databaseAccessor))
        , m_currentUser(std::move(currentUser))
        , m_kind(std::move(kind))
        , m_hooks(std::move(hooks))
        , m_logger(loggerLabel)
    {
        m_statsChangeTask = reloadOnStoredSessionStatsChange(m_databaseAccessor->notificationCenter(), m_owner,
                                                             [this] { return load(); });
    }
    ~StatsRowsTracking() { m_statsChangeTask.cancel(); }

    std::optional<QString> lastLoadedUserId() const { return m_lastLoadedUserId; }
    qint64 loadGeneration() const { return m_loadGeneration; }
    qint64 mutationGeneration() const { return m_mutationGeneration; }

    QCoro::Task<void> load()
    {
        fdn::MainActor::assertIsolated();
        const QPointer<QObject> owner = m_owner;
        const qint64 generation = ++m_loadGeneration;
        const qint64 mutations = m_mutationGeneration;
        const QString userId = currentStatsUserID(*m_currentUser);

        QList<Record> rows;
        std::exception_ptr failure;
        try {
            auto database = co_await m_databaseAccessor->currentUserDatabase();
            auto store = co_await database->template store<Record>();
            rows = co_await store->fetchAll();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!owner)
            co_return;

        if (failure) {
            if (m_loadGeneration != generation)
                co_return;
            // Another user's totals must not stay on screen.
            if (m_lastLoadedUserId != currentStatsUserID(*m_currentUser)) {
                m_hooks.apply(Totals{});
                m_lastLoadedUserId.reset();
            }
            FDN_LOG(m_logger, fdn::LogLevel::error,
                    QLatin1String("Failed to load ") + m_kind + QLatin1String(" stats: ")
                        + DatabaseKit::errorDescription(failure));
            co_return;
        }

        const Totals sums = m_hooks.sum(rows, currentWeekStart(m_clock.wallNow()));
        if (m_loadGeneration != generation || m_mutationGeneration != mutations
            || currentStatsUserID(*m_currentUser) != userId) {
            FDN_LOG(m_logger, fdn::LogLevel::info,
                    QLatin1String("Discarded a superseded ") + m_kind + QLatin1String(" stats snapshot"));
            co_return;
        }
        m_hooks.apply(sums);
        m_lastLoadedUserId = userId;
        FDN_LOG(m_logger, fdn::LogLevel::info,
                QLatin1String("Loaded ") + m_kind + QLatin1String(" stats from ") + QString::number(rows.size())
                    + QLatin1String(" sessions: ") + QString::number(sums.words) + QLatin1String(" words total, ")
                    + QString::number(sums.weekWords) + QLatin1String(" this week"));
    }

    // `record` gets a new id and the current instant here.
    QCoro::Task<void> record(Record record)
    {
        fdn::MainActor::assertIsolated();
        const QPointer<QObject> owner = m_owner;
        record.id = QUuid::createUuid();
        record.recordedAt = m_clock.wallNow();
        const qint64 generation = m_loadGeneration;

        std::exception_ptr failure;
        try {
            auto database = co_await m_databaseAccessor->currentUserDatabase();
            auto store = co_await database->template store<Record>();
            co_await store->insert(record);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!owner)
            co_return;
        if (failure) {
            FDN_LOG(m_logger, fdn::LogLevel::error,
                    QLatin1String("Failed to insert ") + m_kind + QLatin1String(" stats record: ")
                        + DatabaseKit::errorDescription(failure));
            co_return;
        }

        ++m_mutationGeneration;
        m_databaseAccessor->notificationCenter().post(storedSessionStatsDidChangeNotification());
        if (m_loadGeneration != generation) {
            co_await load();
            co_return;
        }
        // Added in place, so the totals move at once; the new row always counts for this week.
        m_hooks.add(record);
    }

private:
    fdn::Clock& m_clock;
    QPointer<QObject> m_owner;
    std::shared_ptr<DatabaseAccessor> m_databaseAccessor;
    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> m_currentUser;
    QString m_kind;
    Hooks m_hooks;
    std::optional<QString> m_lastLoadedUserId;
    fdn::TaskHandle<void> m_statsChangeTask;
    qint64 m_loadGeneration = 0;
    qint64 m_mutationGeneration = 0;
    fdn::Logger m_logger;
};

} // namespace vorela
