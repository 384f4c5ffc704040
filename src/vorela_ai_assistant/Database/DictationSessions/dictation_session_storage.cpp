#include "Database/DictationSessions/dictation_session_storage.h"

#include "Database/DictationSessions/held_history_rows.h"
#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sql.h"
#include "Foundation/attempt.h"
#include "Foundation/log.h"

#include <mutex>

namespace vorela {

using Store = DatabaseKit::DatabaseStore<DictationSession>;
using DatabasePtr = std::shared_ptr<DatabaseKit::DatabaseManager>;

struct DatabaseDictationSessionStorage::Turns
{
    // The turn before the caller's, to await, and the caller's own, to resolve when it ends.
    std::pair<fdn::OneShot<bool>, fdn::OneShot<bool>> take()
    {
        fdn::OneShot<bool> mine;
        std::lock_guard lock(mutex);
        fdn::OneShot<bool> previous = last.value_or(fdn::OneShot<bool>());
        if (!last)
            previous.resolve(true);
        last = mine;
        return {previous, mine};
    }

    std::mutex mutex;
    std::optional<fdn::OneShot<bool>> last;
};

namespace {

using Turns = DatabaseDictationSessionStorage::Turns;

// Ends a turn however its operation ends, a destroyed one included.
class TurnEnd
{
public:
    explicit TurnEnd(fdn::OneShot<bool> mine) : m_mine(std::move(mine)) {}
    ~TurnEnd() { m_mine.resolve(true); }
    TurnEnd(const TurnEnd&) = delete;
    TurnEnd& operator=(const TurnEnd&) = delete;

private:
    fdn::OneShot<bool> m_mine;
};

template<typename Op>
QCoro::Task<void> writeInTurn(std::shared_ptr<Turns> turns, DatabasePtr database, Op op)
{
    auto turn = turns->take();
    const TurnEnd end(turn.second);
    co_await turn.first.wait();
    std::exception_ptr failure;
    try {
        std::shared_ptr<Store> store = co_await database->store<DictationSession>();
        co_await op(*store);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw DictationStorageError::databaseError(failure);
}

template<typename R, typename Op>
QCoro::Task<R> readInTurn(std::shared_ptr<Turns> turns, DatabasePtr database, Op op)
{
    auto turn = turns->take();
    const TurnEnd end(turn.second);
    co_await turn.first.wait();
    std::exception_ptr failure;
    R result{};
    try {
        std::shared_ptr<Store> store = co_await database->store<DictationSession>();
        result = co_await op(*store);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw DictationStorageError::databaseError(failure);
    co_return result;
}

DatabaseKit::SQL statusCondition()
{
    using namespace DatabaseKit::literals;
    return "status = ?"_sql;
}

} // namespace

DatabaseDictationSessionStorage::DatabaseDictationSessionStorage(
    std::shared_ptr<DatabaseKit::DatabaseManager> database,
    std::shared_ptr<DictationAudioFileStorageProtocol> audioFileStorage)
    : m_database(std::move(database))
    , m_audioFileStorage(std::move(audioFileStorage))
    , m_turns(std::make_shared<Turns>())
{
}

QCoro::Task<void> DatabaseDictationSessionStorage::insertSession(DictationSession session)
{
    auto op = [session = std::move(session)](Store& store) { return store.insert(session); };
    return writeInTurn(m_turns, m_database, std::move(op));
}

QCoro::Task<void> DatabaseDictationSessionStorage::updateSession(DictationSession session)
{
    auto op = [session = std::move(session)](Store& store) { return store.update(session); };
    return writeInTurn(m_turns, m_database, std::move(op));
}

QCoro::Task<void> DatabaseDictationSessionStorage::upsertSession(DictationSession session)
{
    auto op = [session = std::move(session)](Store& store) { return store.upsert(session); };
    return writeInTurn(m_turns, m_database, std::move(op));
}

QCoro::Task<std::optional<DictationSession>> DatabaseDictationSessionStorage::loadSession(QUuid id)
{
    auto op = [id](Store& store) { return store.fetch(id); };
    return readInTurn<std::optional<DictationSession>>(m_turns, m_database, std::move(op));
}

QCoro::Task<QList<DictationSession>> DatabaseDictationSessionStorage::loadSessions(DictationSession::Status status)
{
    auto op = [status](Store& store) {
        DatabaseKit::SQLArguments arguments;
        arguments.append(DatabaseKit::SQLArgument(fdn::rawValue(status)));
        return store.fetchWhere(statusCondition(), std::move(arguments));
    };
    return readInTurn<QList<DictationSession>>(m_turns, m_database, std::move(op));
}

QCoro::Task<void> DatabaseDictationSessionStorage::deleteSession(QUuid id)
{
    auto op = [id](Store& store) { return store.delete_(id); };
    return writeInTurn(m_turns, m_database, std::move(op));
}

QCoro::Task<void> NoOpDictationSessionStorage::insertSession(DictationSession)
{
    co_return;
}

QCoro::Task<void> NoOpDictationSessionStorage::updateSession(DictationSession)
{
    co_return;
}

QCoro::Task<void> NoOpDictationSessionStorage::upsertSession(DictationSession)
{
    co_return;
}

QCoro::Task<std::optional<DictationSession>> NoOpDictationSessionStorage::loadSession(QUuid)
{
    co_return std::nullopt;
}

QCoro::Task<QList<DictationSession>> NoOpDictationSessionStorage::loadSessions(DictationSession::Status)
{
    co_return QList<DictationSession>();
}

QCoro::Task<void> NoOpDictationSessionStorage::deleteSession(QUuid)
{
    co_return;
}

UnavailableDictationSessionStorage::UnavailableDictationSessionStorage(std::exception_ptr openFailure, QString userId)
    : m_openFailure(std::move(openFailure))
    , m_userId(std::move(userId))
{
}

DictationSessionStorage& UnavailableDictationSessionStorage::stored(const OpenedPtr& database)
{
    if (m_storedIn != database) {
        m_storedIn = database;
        m_stored = std::make_shared<DatabaseDictationSessionStorage>(database, nullptr);
    }
    return *m_stored;
}

template<typename Write>
QCoro::Task<void> UnavailableDictationSessionStorage::writeOrHold(OpenedPtr database, DictationSession session,
                                                                  Write write)
{
    std::exception_ptr failure;
    try {
        co_await write(stored(database), session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationSessionStorage"))
        .error(QStringLiteral("The opened database refused a dictation's row; it is held again: ")
               + DatabaseKit::errorDescription(failure));
    HeldHistoryRows::process().refusedBy(m_userId, database);
    HeldHistoryRows::process().holdDictation(m_userId, session);
}

QCoro::Task<void> UnavailableDictationSessionStorage::insertSession(DictationSession session)
{
    if (OpenedPtr database = HeldHistoryRows::process().holdDictation(m_userId, session))
        co_await writeOrHold(database, session, [](DictationSessionStorage& s, DictationSession row) {
            return s.insertSession(std::move(row));
        });
}

QCoro::Task<void> UnavailableDictationSessionStorage::updateSession(DictationSession session)
{
    if (OpenedPtr database = HeldHistoryRows::process().updateDictation(m_userId, session))
        co_await writeOrHold(database, session, [](DictationSessionStorage& s, DictationSession row) {
            return s.updateSession(std::move(row));
        });
}

QCoro::Task<void> UnavailableDictationSessionStorage::upsertSession(DictationSession session)
{
    if (OpenedPtr database = HeldHistoryRows::process().holdDictation(m_userId, session))
        co_await writeOrHold(database, session, [](DictationSessionStorage& s, DictationSession row) {
            return s.upsertSession(std::move(row));
        });
}

QCoro::Task<std::optional<DictationSession>> UnavailableDictationSessionStorage::loadSession(QUuid id)
{
    if (OpenedPtr database = HeldHistoryRows::process().opened(m_userId)) {
        auto loadCall = [&] { return stored(database).loadSession(id); };
        std::optional<DictationSession> found;
        auto loaded = co_await fdn::attempt(loadCall);
        if (!std::move(loaded).into(found))
            co_return found;
    }
    co_return HeldHistoryRows::process().dictation(m_userId, id);
}

QCoro::Task<QList<DictationSession>> UnavailableDictationSessionStorage::loadSessions(DictationSession::Status status)
{
    if (OpenedPtr database = HeldHistoryRows::process().opened(m_userId)) {
        auto loadCall = [&] { return stored(database).loadSessions(status); };
        QList<DictationSession> found;
        auto loaded = co_await fdn::attempt(loadCall);
        if (!std::move(loaded).into(found))
            co_return found;
    }
    co_return HeldHistoryRows::process().dictations(m_userId, status);
}

QCoro::Task<void> UnavailableDictationSessionStorage::deleteSession(QUuid id)
{
    if (OpenedPtr database = HeldHistoryRows::process().dropDictation(m_userId, id)) {
        auto deleteCall = [&] { return stored(database).deleteSession(id); };
        if (const std::exception_ptr failure = co_await fdn::attempt(deleteCall))
            fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationSessionStorage"))
                .error(QStringLiteral("The opened database refused a dictation's deletion: ")
                       + DatabaseKit::errorDescription(failure));
    }
}

} // namespace vorela
