#pragma once

// What the statistics trackers share: the signed-in user's rows of one table, summed on every
// load. Only the latest started load may write the totals, a load that overlapped a stored row
// is thrown away, and a row stored while a load began is followed by a full reload instead of an
// in-place add. Every posting of the stored-session statistics notification brings one reload,
// in arrival order, on the accessor's notification centre. A row the database cannot take (a full
// disk, a database that would not open) counts in the totals at once and is stored by a later
// load; a copy in `held_rows_files` keeps it through a quit, for the next process to count and
// store. Main thread only; no operation fails towards its caller.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Database/held_rows_files.h"
#include "Database/stored_session_stats.h"
#include "DatabaseKit/database_kit_error.h"
#include "DictationSession/dictation_statistics_support.h"
#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/json.h"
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
        , m_heldFolder(held_rows_files::processFolder())
        , m_logger(loggerLabel)
    {
        readHeld();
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
        bool storedLate = false;
        std::exception_ptr failure;
        try {
            auto database = co_await m_databaseAccessor->currentUserDatabase();
            auto store = co_await database->template store<Record>();
            storedLate = co_await storeUnstored(*store, userId, owner);
            rows = co_await store->fetchAll();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!owner)
            co_return;
        if (storedLate) {
            // The reload this brings sums what is stored now.
            ++m_mutationGeneration;
            m_databaseAccessor->notificationCenter().post(storedSessionStatsDidChangeNotification());
        }

        if (failure) {
            if (m_loadGeneration != generation)
                co_return;
            // Another user's totals must not stay on screen; this user's rows not yet stored do.
            if (m_lastLoadedUserId != currentStatsUserID(*m_currentUser)) {
                m_hooks.apply(
                    m_hooks.sum(unstoredOf(currentStatsUserID(*m_currentUser)), currentWeekStart(m_clock.wallNow())));
                m_lastLoadedUserId.reset();
            }
            FDN_LOG(m_logger, fdn::LogLevel::error,
                    QLatin1String("Failed to load ") + m_kind + QLatin1String(" stats: ")
                        + DatabaseKit::errorDescription(failure));
            co_return;
        }

        const Totals sums = m_hooks.sum(rows + unstoredOf(userId), currentWeekStart(m_clock.wallNow()));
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
        const QString userId = currentStatsUserID(*m_currentUser);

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
            // Counted now, stored by a later load.
            m_unstored.append({userId, record});
            keepHeld(userId);
        } else {
            m_databaseAccessor->notificationCenter().post(storedSessionStatsDidChangeNotification());
        }

        ++m_mutationGeneration;
        if (m_loadGeneration != generation) {
            co_await load();
            co_return;
        }
        // Added in place, so the totals move at once; the new row always counts for this week.
        if (currentStatsUserID(*m_currentUser) == userId)
            m_hooks.add(record);
    }

private:
    struct UnstoredRow
    {
        QString userId;
        Record record;
    };

    QList<Record> unstoredOf(const QString& userId) const
    {
        QList<Record> rows;
        for (const UnstoredRow& row : m_unstored)
            if (row.userId == userId)
                rows.append(row.record);
        return rows;
    }

    // Stores `userId`'s rows not yet stored; whether any went in. Each is written under the id it
    // was counted with, so a row stored twice is still one row; one the store refuses waits on.
    template<typename Store>
    QCoro::Task<bool> storeUnstored(Store& store, QString userId, QPointer<QObject> owner)
    {
        QList<UnstoredRow> mine;
        // Taken out while they are written, so that a load meanwhile does not write them as well.
        m_unstored.removeIf([&](const UnstoredRow& row) {
            if (row.userId != userId)
                return false;
            mine.append(row);
            return true;
        });
        bool storedAny = false;
        for (qsizetype index = 0; index < mine.size(); ++index) {
            std::exception_ptr failure;
            try {
                co_await store.upsert(mine.at(index).record);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!owner)
                co_return false;
            if (failure) {
                m_unstored.append(mine.mid(index));
                FDN_LOG(m_logger, fdn::LogLevel::error,
                        QLatin1String("Failed to store ") + QString::number(mine.size() - index) + QLatin1String(" ")
                            + m_kind + QLatin1String(" stats record(s) kept for later: ")
                            + DatabaseKit::errorDescription(failure));
                break;
            }
            storedAny = true;
        }
        if (!mine.isEmpty())
            keepHeld(userId);
        if (storedAny)
            FDN_LOG(m_logger, fdn::LogLevel::info,
                    QLatin1String("Stored ") + m_kind + QLatin1String(" stats record(s) kept for later"));
        co_return storedAny;
    }

    QString heldKind() const { return QStringLiteral("stats-") + m_kind.toLower(); }

    static fdn::JsonEncoder heldEncoder()
    {
        fdn::JsonEncoder encoder;
        encoder.dateStrategy = fdn::JsonDateStrategy::millisecondsSince1970;
        return encoder;
    }

    // The rows an earlier process could not store count, and go in, as this one's would.
    void readHeld()
    {
        fdn::JsonDecoder decoder;
        decoder.dateStrategy = fdn::JsonDateStrategy::millisecondsSince1970;
        for (const held_rows_files::Spilled& spilled : held_rows_files::read(m_heldFolder, heldKind())) {
            try {
                for (const Record& record : decoder.fromValue<QList<Record>>(spilled.rows))
                    m_unstored.append({spilled.userId, record});
            } catch (const fdn::DecodingError& e) {
                FDN_LOG(m_logger, fdn::LogLevel::error,
                        QLatin1String("Cannot read held ") + m_kind + QLatin1String(" stats records: ")
                            + e.fullDescription());
            }
        }
    }

    // Writes `userId`'s rows not yet stored to their file, or removes it once none is left.
    void keepHeld(const QString& userId) const
    {
        held_rows_files::write(m_heldFolder, heldKind(), userId, heldEncoder().toValue(unstoredOf(userId)));
    }

    fdn::Clock& m_clock;
    QPointer<QObject> m_owner;
    std::shared_ptr<DatabaseAccessor> m_databaseAccessor;
    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> m_currentUser;
    QString m_kind;
    Hooks m_hooks;
    const QString m_heldFolder;
    std::optional<QString> m_lastLoadedUserId;
    QList<UnstoredRow> m_unstored;
    fdn::TaskHandle<void> m_statsChangeTask;
    qint64 m_loadGeneration = 0;
    qint64 m_mutationGeneration = 0;
    fdn::Logger m_logger;
};

} // namespace vorela
