#include "Database/DictationSessions/held_history_rows.h"

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/json.h"
#include "Foundation/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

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

// One user's held rows as their file holds them, with the data folder they belong to.
struct SpilledRows
{
    QString folder;
    QString userId;
    QList<DictationSession> dictations;
    QList<TTSSession> readings;
};
FDN_JSON_FIELDS(SpilledRows, folder, userId, dictations, readings)

constexpr qint64 largestSpill = qint64(64) << 20;

// The user's data folder; empty for an id that names none.
QString dataFolderOf(const QString& userId)
{
    try {
        return DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId);
    } catch (...) {
        return {};
    }
}

QString spillName(const QString& folder, const QString& userId)
{
    const QByteArray key = (folder + QLatin1Char('\n') + userId).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32))
        + QStringLiteral(".json");
}

fdn::JsonEncoder spillEncoder()
{
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::millisecondsSince1970;
    return encoder;
}

fdn::JsonDecoder spillDecoder()
{
    fdn::JsonDecoder decoder;
    decoder.dateStrategy = fdn::JsonDateStrategy::millisecondsSince1970;
    return decoder;
}

bool writeOwnerOnly(const QString& folder, const QString& name, const QByteArray& bytes, QString& error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make ") + folder;
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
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

HeldHistoryRows::HeldHistoryRows(QString spillFolder) : m_spillFolder(std::move(spillFolder))
{
    readSpilled();
}

HeldHistoryRows& HeldHistoryRows::process()
{
    static HeldHistoryRows* const rows = [] {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return new HeldHistoryRows(runtime.isEmpty() ? QString() : runtime + QStringLiteral("/vorela/held-history"));
    }();
    return *rows;
}

void HeldHistoryRows::readSpilled()
{
    if (m_spillFolder.isEmpty())
        return;
    const QDir folder(m_spillFolder);
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.size() > largestSpill || !file.open(QIODevice::ReadOnly)) {
            heldLog().error(QStringLiteral("Cannot read held history rows in ") + file.fileName());
            continue;
        }
        SpilledRows rows;
        try {
            rows = spillDecoder().decode<SpilledRows>(file.readAll());
        } catch (const fdn::DecodingError& e) {
            // Left as it is: it may hold what the user said.
            heldLog().error(QStringLiteral("Cannot read held history rows in ") + file.fileName() + QStringLiteral(": ")
                            + e.fullDescription());
            continue;
        }
        // Another data folder's rows wait for a process over that folder.
        if (rows.folder.isEmpty() || rows.folder != dataFolderOf(rows.userId))
            continue;
        Held& held = m_held[rows.userId];
        for (const DictationSession& session : rows.dictations)
            replaceOrAppend(held.dictations, session);
        for (const TTSSession& reading : rows.readings)
            replaceOrAppend(held.readings, reading);
        heldLog().info(QStringLiteral("Holding %1 history row(s) an earlier run could not store")
                           .arg(rows.dictations.size() + rows.readings.size()));
    }
}

void HeldHistoryRows::spill(const QString& userId) const
{
    if (m_spillFolder.isEmpty())
        return;
    const std::lock_guard spilling(m_spillMutex);
    SpilledRows rows;
    {
        const std::lock_guard lock(m_mutex);
        const Held held = m_held.value(userId);
        rows.dictations = held.dictations;
        rows.readings = held.readings;
    }
    rows.userId = userId;
    rows.folder = dataFolderOf(userId);
    if (rows.folder.isEmpty())
        return;
    const QString name = spillName(rows.folder, userId);
    if (rows.dictations.isEmpty() && rows.readings.isEmpty()) {
        QFile::remove(QDir(m_spillFolder).filePath(name));
        return;
    }
    QString error;
    if (!writeOwnerOnly(m_spillFolder, name, spillEncoder().encode(rows), error))
        heldLog().error(QStringLiteral("Failed to keep held history rows in ") + m_spillFolder + QStringLiteral(": ")
                        + error);
}

void HeldHistoryRows::holdDictation(const QString& userId, const DictationSession& session)
{
    {
        const std::lock_guard lock(m_mutex);
        replaceOrAppend(m_held[userId].dictations, session);
    }
    spill(userId);
}

void HeldHistoryRows::updateDictation(const QString& userId, const DictationSession& session)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto held = m_held.find(userId);
        if (held != m_held.end() && holdsId(held->dictations, session.id))
            replaceOrAppend(held->dictations, session);
    }
    spill(userId);
}

void HeldHistoryRows::dropDictation(const QString& userId, QUuid id)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto held = m_held.find(userId);
        if (held != m_held.end())
            held->dictations.removeIf([&id](const DictationSession& session) { return session.id == id; });
    }
    spill(userId);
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

bool HeldHistoryRows::holdsAny(const QString& userId) const
{
    const std::lock_guard lock(m_mutex);
    const auto held = m_held.constFind(userId);
    return held != m_held.constEnd() && (!held->dictations.isEmpty() || !held->readings.isEmpty());
}

HeldHistoryRows::Held HeldHistoryRows::take(const QString& userId)
{
    const std::lock_guard lock(m_mutex);
    return m_held.take(userId);
}

void HeldHistoryRows::putBack(const QString& userId, const Held& unstored)
{
    {
        const std::lock_guard lock(m_mutex);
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
    const Held mine = take(userId);
    const qsizetype count = mine.dictations.size() + mine.readings.size();
    if (count == 0)
        co_return false;
    std::exception_ptr failure;
    const qsizetype dictations = co_await storeEach(database, mine.dictations, failure);
    const qsizetype readings = co_await storeEach(database, mine.readings, failure);
    if (failure) {
        putBack(userId, {mine.dictations.mid(dictations), mine.readings.mid(readings)});
        heldLog().error(QStringLiteral("Failed to store %1 history row(s) held while the database would not open; "
                                       "kept for later: ")
                            .arg(count - dictations - readings)
                        + DatabaseKit::errorDescription(failure));
    }
    if (!failure)
        spill(userId);
    if (dictations + readings > 0)
        heldLog().info(QStringLiteral("Stored %1 history row(s) held while the database would not open")
                           .arg(dictations + readings));
    co_return dictations + readings > 0;
}

DatabaseAccessor::Opener HeldHistoryRows::storingHeldRows(DatabaseAccessor::Opener opener, std::function<void()> stored)
{
    return [opener = std::move(opener), stored = std::move(stored)](QString userId) {
        return openAndStore(opener, stored, std::move(userId));
    };
}

} // namespace vorela
