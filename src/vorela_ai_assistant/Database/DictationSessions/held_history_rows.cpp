#include "Database/DictationSessions/held_history_rows.h"

#include "Database/held_rows_files.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/attempt.h"
#include "Foundation/json.h"
#include "Foundation/log.h"

#include <algorithm>
#include <exception>

namespace vorela {

namespace {

const fdn::Logger& heldLog()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.HeldHistoryRows"));
    return logger;
}

template<typename Row>
void replaceOrAppend(QList<Row>& rows, const Row& row)
{
    const auto same = std::find_if(rows.begin(), rows.end(), [&row](const Row& held) { return held.id == row.id; });
    if (same != rows.end())
        *same = row;
    else
        rows.append(row);
}

template<typename Row>
bool holdsId(const QList<Row>& rows, const QUuid& id)
{
    return std::any_of(rows.begin(), rows.end(), [&id](const Row& held) { return held.id == id; });
}

// How many of `rows`, in order, went in before the first refusal (kept in `failure`).
template<typename Row>
QCoro::Task<qsizetype> storeEach(DatabaseAccessor::DatabasePtr database, QList<Row> rows, std::exception_ptr& failure)
{
    qsizetype stored = 0;
    if (rows.isEmpty() || failure)
        co_return stored;
    try {
        auto store = co_await database->template store<Row>();
        for (const Row& row : rows) {
            co_await store->upsert(row);
            ++stored;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return stored;
}

fdn::JsonEncoder spillEncoder()
{
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::millisecondsSince1970;
    return encoder;
}

const QString dictationsKind = QStringLiteral("dictations");
const QString readingsKind = QStringLiteral("readings");

// `kind`'s rows an earlier process held, added to `held`.
template<typename Row>
void readSpilledKind(const QString& folder, const QString& kind, QHash<QString, HeldHistoryRows::Held>& held,
                     QList<Row> HeldHistoryRows::Held::*rows)
{
    fdn::JsonDecoder decoder;
    decoder.dateStrategy = fdn::JsonDateStrategy::millisecondsSince1970;
    for (const held_rows_files::Spilled& spilled : held_rows_files::read(folder, kind)) {
        try {
            const QList<Row> read = decoder.fromValue<QList<Row>>(spilled.rows);
            for (const Row& row : read)
                replaceOrAppend(held[spilled.userId].*rows, row);
            heldLog().info(QStringLiteral("Holding %1 history row(s) an earlier run could not store").arg(read.size()));
        } catch (const fdn::DecodingError& e) {
            heldLog().error(QStringLiteral("Cannot read held history rows: ") + e.fullDescription());
        }
    }
}

QCoro::Task<DatabaseAccessor::DatabasePtr> openAndStore(DatabaseAccessor::Opener opener, std::function<void()> stored,
                                                        QString userId)
{
    DatabaseAccessor::DatabasePtr database = co_await opener(userId);
    if (co_await HeldHistoryRows::process().storeInto(userId, database) && stored)
        stored();
    co_return database;
}

} // namespace

HeldHistoryRows::HeldHistoryRows(QString spillFolder)
    : m_spillFolder(std::move(spillFolder))
    , m_recordings(m_spillFolder)
{
    readSpilled();
    for (auto held = m_held.cbegin(); held != m_held.cend(); ++held)
        m_recordings.takeBack(held.key(), held->dictations);
    holdUnnamedRecordings();
}

void HeldHistoryRows::holdUnnamedRecordings()
{
    for (const HeldRecordings::Unnamed& recording : m_recordings.takeBackUnnamed()) {
        // As the start-up's sweep keeps a dictation killed mid-way: failed, for Retry on Home.
        DictationSession row;
        row.id = QUuid::createUuid();
        row.startedAt = recording.spilledAt.addMSecs(-qint64(recording.duration * 1000));
        row.status = DictationSession::Status::failed;
        row.audioFilePath = recording.path;
        row.duration = recording.duration;
        row.sampleRate = recording.sampleRate;
        row.channels = recording.channels;
        {
            const std::lock_guard lock(m_mutex);
            m_held[recording.userId].dictations.append(row);
        }
        spill(recording.userId);
    }
}

HeldHistoryRows& HeldHistoryRows::process()
{
    static HeldHistoryRows* const rows = [] { return new HeldHistoryRows(held_rows_files::processFolder()); }();
    return *rows;
}

void HeldHistoryRows::readSpilled()
{
    readSpilledKind(m_spillFolder, dictationsKind, m_held, &Held::dictations);
    readSpilledKind(m_spillFolder, readingsKind, m_held, &Held::readings);
}

void HeldHistoryRows::spill(const QString& userId) const
{
    if (m_spillFolder.isEmpty())
        return;
    const std::lock_guard spilling(m_spillMutex);
    Held held;
    {
        const std::lock_guard lock(m_mutex);
        held = m_held.value(userId);
    }
    held_rows_files::write(m_spillFolder, dictationsKind, userId, spillEncoder().toValue(held.dictations));
    held_rows_files::write(m_spillFolder, readingsKind, userId, spillEncoder().toValue(held.readings));
}

DatabaseAccessor::DatabasePtr HeldHistoryRows::holdDictation(const QString& userId, const DictationSession& session)
{
    {
        const std::lock_guard lock(m_mutex);
        if (DatabaseAccessor::DatabasePtr database = m_opened.value(userId).lock())
            return database;
        replaceOrAppend(m_held[userId].dictations, session);
    }
    spill(userId);
    return nullptr;
}

DatabaseAccessor::DatabasePtr HeldHistoryRows::updateDictation(const QString& userId, const DictationSession& session)
{
    {
        const std::lock_guard lock(m_mutex);
        if (DatabaseAccessor::DatabasePtr database = m_opened.value(userId).lock())
            return database;
        if (holdsId(m_held.value(userId).dictations, session.id) || m_writing.value(userId).contains(session.id))
            replaceOrAppend(m_held[userId].dictations, session);
    }
    spill(userId);
    return nullptr;
}

DatabaseAccessor::DatabasePtr HeldHistoryRows::dropDictation(const QString& userId, QUuid id)
{
    QString recording;
    {
        const std::lock_guard lock(m_mutex);
        if (DatabaseAccessor::DatabasePtr database = m_opened.value(userId).lock())
            return database;
        const auto held = m_held.find(userId);
        if (held != m_held.end())
            held->dictations.removeIf([&id, &recording](const DictationSession& session) {
                if (session.id == id && session.audioFilePath)
                    recording = *session.audioFilePath;
                return session.id == id;
            });
    }
    spill(userId);
    if (!recording.isEmpty())
        m_recordings.drop(userId, recording);
    return nullptr;
}

DatabaseAccessor::DatabasePtr HeldHistoryRows::opened(const QString& userId) const
{
    const std::lock_guard lock(m_mutex);
    return m_opened.value(userId).lock();
}

void HeldHistoryRows::refusedBy(const QString& userId, const DatabaseAccessor::DatabasePtr& database)
{
    const std::lock_guard lock(m_mutex);
    if (m_opened.value(userId).lock() == database)
        m_opened.remove(userId);
}

std::optional<DictationSession> HeldHistoryRows::dictation(const QString& userId, QUuid id) const
{
    const std::lock_guard lock(m_mutex);
    for (const DictationSession& session : m_held.value(userId).dictations)
        if (session.id == id)
            return session;
    return std::nullopt;
}

QList<DictationSession> HeldHistoryRows::dictations(const QString& userId, DictationSession::Status status) const
{
    const std::lock_guard lock(m_mutex);
    QList<DictationSession> found;
    for (const DictationSession& session : m_held.value(userId).dictations)
        if (session.status == status)
            found.append(session);
    return found;
}

void HeldHistoryRows::holdReading(const QString& userId, const TTSSession& reading)
{
    {
        const std::lock_guard lock(m_mutex);
        replaceOrAppend(m_held[userId].readings, reading);
    }
    spill(userId);
}

bool HeldHistoryRows::holdRecording(const QString& userId, const QString& path, const QByteArray& wav)
{
    return m_recordings.hold(userId, path, wav);
}

void HeldHistoryRows::dropRecording(const QString& userId, const QString& path)
{
    m_recordings.drop(userId, path);
}

bool HeldHistoryRows::holdsAny(const QString& userId) const
{
    if (m_recordings.holdsAny(userId))
        return true;
    const std::lock_guard lock(m_mutex);
    const auto held = m_held.constFind(userId);
    return held != m_held.constEnd() && (!held->dictations.isEmpty() || !held->readings.isEmpty());
}

QStringList HeldHistoryRows::heldUsers() const
{
    QStringList users = m_recordings.users();
    const std::lock_guard lock(m_mutex);
    for (auto held = m_held.cbegin(); held != m_held.cend(); ++held)
        if ((!held->dictations.isEmpty() || !held->readings.isEmpty()) && !users.contains(held.key()))
            users.append(held.key());
    return users;
}

QCoro::Task<qsizetype> HeldHistoryRows::keepRecordingsForQuit()
{
    for (const QString& userId : m_recordings.users()) {
        auto writeCall = [&] { return m_recordings.writeAll(userId); };
        if (const std::exception_ptr refused = co_await fdn::attempt(writeCall))
            heldLog().info(QStringLiteral("The data folder still refuses held recordings: ")
                           + DatabaseKit::errorDescription(refused));
    }
    co_return m_recordings.spillFromMemory();
}

HeldHistoryRows::Held HeldHistoryRows::take(const QString& userId, const DatabaseAccessor::DatabasePtr& database,
                                            bool first)
{
    const std::lock_guard lock(m_mutex);
    // Another store under way writes what is held after its round, and names the opened database.
    if (first && m_writing.contains(userId))
        return {};
    Held mine = m_held.take(userId);
    if (mine.dictations.isEmpty() && mine.readings.isEmpty()) {
        m_writing.remove(userId);
        m_opened.insert(userId, database);
        return mine;
    }
    QSet<QUuid>& writing = m_writing[userId];
    writing.clear();
    for (const DictationSession& session : mine.dictations)
        writing.insert(session.id);
    return mine;
}

void HeldHistoryRows::putBack(const QString& userId, const Held& unstored)
{
    {
        const std::lock_guard lock(m_mutex);
        m_writing.remove(userId);
        Held& held = m_held[userId];
        for (const DictationSession& session : unstored.dictations)
            if (!holdsId(held.dictations, session.id))
                held.dictations.append(session);
        for (const TTSSession& reading : unstored.readings)
            if (!holdsId(held.readings, reading.id))
                held.readings.append(reading);
    }
    spill(userId);
}

QCoro::Task<bool> HeldHistoryRows::storeInto(QString userId, DatabaseAccessor::DatabasePtr database)
{
    // A stored row names a recording that is in its place.
    auto writeRecordingsCall = [&] { return m_recordings.writeAll(userId); };
    if (const std::exception_ptr refused = co_await fdn::attempt(writeRecordingsCall)) {
        heldLog().error(QStringLiteral("Failed to write the recordings held while the data folder was full; kept "
                                       "for later with their rows: ")
                        + DatabaseKit::errorDescription(refused));
        co_return false;
    }
    qsizetype stored = 0;
    std::exception_ptr failure;
    // Forms held while a round was written come in the next one.
    for (Held mine = take(userId, database, true); !mine.dictations.isEmpty() || !mine.readings.isEmpty();
         mine = take(userId, database, false)) {
        const qsizetype count = mine.dictations.size() + mine.readings.size();
        const qsizetype dictations = co_await storeEach(database, mine.dictations, failure);
        const qsizetype readings = co_await storeEach(database, mine.readings, failure);
        stored += dictations + readings;
        if (failure) {
            putBack(userId, {mine.dictations.mid(dictations), mine.readings.mid(readings)});
            heldLog().error(QStringLiteral("Failed to store %1 history row(s) held while the database would not "
                                           "open; kept for later: ")
                                .arg(count - dictations - readings)
                            + DatabaseKit::errorDescription(failure));
            break;
        }
        spill(userId);
    }
    if (stored > 0)
        heldLog().info(QStringLiteral("Stored %1 history row(s) held while the database would not open").arg(stored));
    co_return stored > 0;
}

DatabaseAccessor::Opener HeldHistoryRows::storingHeldRows(DatabaseAccessor::Opener opener, std::function<void()> stored)
{
    return [opener = std::move(opener), stored = std::move(stored)](QString userId) {
        return openAndStore(opener, stored, std::move(userId));
    };
}

} // namespace vorela
