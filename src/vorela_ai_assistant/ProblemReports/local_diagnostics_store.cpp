#include "ProblemReports/local_diagnostics_store.h"

#include "DatabaseKit/database_kit_error.h"
#include "Foundation/notification_center.h"
#include "Foundation/paths.h"
#include "Foundation/type_name.h"

#include <QDir>
#include <QRandomGenerator>

#include <array>

#include <typeinfo>

namespace vorela {

using DatabaseKit::ColumnType;
using namespace DatabaseKit::literals;

namespace {
// Conditions and their arguments are built before the awaits: g++ 12 rejects braced argument
// lists inside a co_await expression.
const DatabaseKit::SQL kSinceAscending = "timestamp >= ? ORDER BY timestamp ASC"_sql;
const DatabaseKit::SQL kSinceNewest = "timestamp >= ? ORDER BY timestamp DESC LIMIT ?"_sql;
const DatabaseKit::SQL kWindowPage =
    "timestamp >= ? AND timestamp <= ? ORDER BY timestamp ASC, id ASC LIMIT ? OFFSET ?"_sql;
const DatabaseKit::SQL kOlderThan = "timestamp < ?"_sql;
const DatabaseKit::SQL kOldestBeyondCap = "id IN (SELECT id FROM diagnostic_events ORDER BY timestamp ASC LIMIT ?)"_sql;
} // namespace

void DiagnosticEventRecord::defineSchema(DatabaseKit::TableSchemaBuilder& table)
{
    table.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("record_id"), ColumnType::text)
        .column(QStringLiteral("route"), ColumnType::text)
        .column(QStringLiteral("kind"), ColumnType::text)
        .column(QStringLiteral("name"), ColumnType::text)
        .column(QStringLiteral("timestamp"), ColumnType::real)
        .column(QStringLiteral("severity"), ColumnType::text)
        .column(QStringLiteral("privacy_class"), ColumnType::text)
        .column(QStringLiteral("cardinality"), ColumnType::text)
        .column(QStringLiteral("feature_area"), ColumnType::text)
        .column(QStringLiteral("session_id"), ColumnType::text, {.nullable = true})
        .column(QStringLiteral("attributes_json"), ColumnType::text)
        .index(QStringLiteral("timestamp"))
        .index(QStringLiteral("route"))
        .index(QStringLiteral("severity"))
        .index(QStringLiteral("feature_area"))
        .index(QStringLiteral("session_id"));
}

namespace {
// A version-4 UUID from the process's seeded generator: the system source costs a system call
// per UUID, and row ids need uniqueness, not secrecy.
QUuid newRowId()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}
} // namespace

DiagnosticEventRecord DiagnosticEventRecord::fromTelemetryRecord(TelemetryRoute route, const TelemetryRecord& record,
                                                                 const fdn::JsonEncoder& encoder)
{
    std::map<QString, TelemetryValue> attributes;
    for (const auto& [key, value] : record.attributes)
        attributes.emplace(key.rawValue, value);

    DiagnosticEventRecord row;
    row.attributesJson = QString::fromUtf8(encoder.encode(attributes));
    row.id = newRowId();
    row.recordId = record.id;
    row.route = rawValue(route);
    row.kind = rawValue(record.kind);
    row.name = record.name;
    row.timestamp = record.timestamp;
    row.severity = rawValue(record.severity);
    row.privacyClass = rawValue(record.privacyClass);
    row.cardinality = rawValue(record.cardinality);
    row.featureArea = rawValue(record.featureArea);
    row.sessionId = record.sessionId;
    return row;
}

DiagnosticEventSnapshot DiagnosticEventSnapshot::fromRecord(const DiagnosticEventRecord& record,
                                                            const fdn::JsonDecoder& decoder)
{
    DiagnosticEventSnapshot snapshot;
    snapshot.attributes = decoder.decode<std::map<QString, TelemetryValue>>(record.attributesJson.toUtf8());
    snapshot.id = record.id;
    snapshot.recordId = record.recordId;
    snapshot.kind = record.kind;
    snapshot.name = record.name;
    snapshot.timestamp = record.timestamp;
    snapshot.sessionId = record.sessionId;
    snapshot.route = fromRawValue<TelemetryRoute>(record.route).value_or(TelemetryRoute::localDiagnostic);
    snapshot.severity = fromRawValue<TelemetrySeverity>(record.severity).value_or(TelemetrySeverity::info);
    snapshot.privacyClass =
        fromRawValue<TelemetryPrivacyClass>(record.privacyClass).value_or(TelemetryPrivacyClass::none);
    snapshot.cardinality = fromRawValue<TelemetryCardinality>(record.cardinality).value_or(TelemetryCardinality::low);
    snapshot.featureArea = fromRawValue<TelemetryFeatureArea>(record.featureArea).value_or(TelemetryFeatureArea::app);
    return snapshot;
}

QString diagnosticsErrorSummary(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseKit::DatabaseKitError& e) {
        return QStringLiteral("DatabaseKit#%1:DatabaseKitError").arg(int(e.kind()));
    } catch (const fdn::EncodingError&) {
        return QStringLiteral("fdn.json#0:EncodingError");
    } catch (const fdn::DecodingError& e) {
        return QStringLiteral("fdn.json#%1:DecodingError").arg(int(e.kind()));
    } catch (const std::exception& e) {
        const QString type = fdn::typeName(typeid(e));
        return type + QStringLiteral("#0:") + type.section(QStringLiteral("::"), -1);
    } catch (...) {
        return QStringLiteral("unknown#0:unknown");
    }
}

detail::DiagnosticsThreadOwner::~DiagnosticsThreadOwner()
{
    if (ownThread && ownThread->executor().isCurrent())
        fdn::mainExecutor().post([thread = std::move(ownThread)] {});
}

QString LocalDiagnosticsStore::defaultDirectoryURL()
{
    return fdn::paths::appDataDirectory();
}

LocalDiagnosticsStore::LocalDiagnosticsStore(std::shared_ptr<fdn::NotificationCenter> center)
    : LocalDiagnosticsStore(
        {std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.LocalDiagnosticsStore")), nullptr}, nullptr,
        defaultDirectoryURL() + QStringLiteral("/Diagnostics"), fdn::defaultClock(), Limits{}, std::move(center))
{
}

LocalDiagnosticsStore::LocalDiagnosticsStore(std::shared_ptr<fdn::Executor> queue,
                                             std::shared_ptr<fdn::NotificationCenter> center)
    : LocalDiagnosticsStore({nullptr, queue}, queue.get(), defaultDirectoryURL() + QStringLiteral("/Diagnostics"),
                            fdn::defaultClock(), Limits{}, std::move(center))
{
}

LocalDiagnosticsStore::LocalDiagnosticsStore(fdn::Executor& executor, QString directory, fdn::Clock& clock,
                                             Limits limits, std::shared_ptr<fdn::NotificationCenter> center)
    : LocalDiagnosticsStore({nullptr, nullptr}, &executor, std::move(directory), clock, limits, std::move(center))
{
}

LocalDiagnosticsStore::LocalDiagnosticsStore(detail::DiagnosticsThreadOwner owner, fdn::Executor* executor,
                                             QString directory, fdn::Clock& clock, Limits limits,
                                             std::shared_ptr<fdn::NotificationCenter> center)
    : detail::DiagnosticsThreadOwner(std::move(owner))
    , fdn::Actor(ownThread ? ownThread->executor() : *executor)
    , m_logger(QStringLiteral("com.vorela.ai-assistant.telemetry.DiagnosticsStore"))
    , m_databaseManager(std::make_unique<DatabaseKit::SQLiteDatabaseManager>(this->executor()))
    , m_directoryURL(std::move(directory))
    , m_clock(clock)
    , m_limits(limits)
    , m_center(std::move(center))
{
}

LocalDiagnosticsStore::~LocalDiagnosticsStore() = default;

QCoro::Task<void> LocalDiagnosticsStore::appendBatch(TelemetryRoute route, QList<TelemetryRecord> records)
{
    return isolated(
        [this, route, records = std::move(records)]() mutable { return appendIsolated(route, std::move(records)); });
}

namespace {

// The whole statement for one row, all schema columns in schema order.
const DatabaseKit::SQL& insertStatement()
{
    static const DatabaseKit::SQL statement = [] {
        DatabaseKit::TableSchemaBuilder schema;
        DiagnosticEventRecord::defineSchema(schema);
        QList<DatabaseKit::SQL> names;
        for (const auto& column : schema.columns())
            names.append(DatabaseKit::SQL::identifier(column.name));
        return "INSERT INTO "_sql + DatabaseKit::SQL::identifier(DiagnosticEventRecord::tableName()) + " ("_sql
            + DatabaseKit::SQL::join(names, ", "_sql) + ") VALUES ("_sql + DatabaseKit::SQL::placeholders(names.size())
            + ")"_sql;
    }();
    return statement;
}

// The row's values in schema order, bound as the record store binds its JSON form: UUIDs as
// upper-case text, the time as seconds since 1970, an absent session as NULL.
DatabaseKit::SQLArguments rowArguments(const DiagnosticEventRecord& row)
{
    using DatabaseKit::SQLArgument;
    return {SQLArgument(row.id),
            SQLArgument(row.recordId),
            SQLArgument(row.route),
            SQLArgument(row.kind),
            SQLArgument(row.name),
            SQLArgument(row.timestamp),
            SQLArgument(row.severity),
            SQLArgument(row.privacyClass),
            SQLArgument(row.cardinality),
            SQLArgument(row.featureArea),
            row.sessionId ? SQLArgument(*row.sessionId) : SQLArgument::null(),
            SQLArgument(row.attributesJson)};
}

struct BatchOutcome
{
    // The first failure; the rows before it are stored.
    std::exception_ptr failure;
};

} // namespace

QCoro::Task<void> LocalDiagnosticsStore::appendIsolated(TelemetryRoute route, QList<TelemetryRecord> records)
{
    if (records.isEmpty())
        co_return;
    const fdn::WorkUnderWay::Mark underWay = m_batches.mark();
    std::exception_ptr failure;
    try {
        co_await openIfNeeded();
        const qsizetype count = records.size();
        // One transaction per batch, rows one statement each; a failing row ends the batch and
        // the rows before it are committed, as if each had been its own statement.
        auto write = m_databaseManager->writeInTransaction(
            [route, records = std::move(records), encoder = m_encoder](DatabaseKit::SQLiteWriteContext& db) {
            BatchOutcome outcome;
            for (const TelemetryRecord& record : records) {
                try {
                    const DiagnosticEventRecord row = DiagnosticEventRecord::fromTelemetryRecord(route, record,
                                                                                                 encoder);
                    DatabaseKit::SQLiteStatement& statement = db.db.cachedStatement(insertStatement());
                    statement.bind(rowArguments(row));
                    statement.run();
                } catch (...) {
                    outcome.failure = std::current_exception();
                    break;
                }
            }
            return outcome;
        });
        const BatchOutcome outcome = co_await std::move(write);
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        m_writesSincePurge += count;
        if (m_writesSincePurge >= m_limits.writesBetweenPurges) {
            m_writesSincePurge = 0;
            co_await enforceRetention();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_logger.error(QStringLiteral("Failed to persist diagnostics batch: ") + diagnosticsErrorSummary(failure));
        co_return;
    }
    m_center->post(QString::fromLatin1(didChangeNotification));
}

QCoro::Task<QList<DiagnosticEventSnapshot>> LocalDiagnosticsStore::fetchEvents(QDateTime since, qint64 limit,
                                                                               bool ascending)
{
    return isolated([this, since, limit, ascending]() { return fetchIsolated(since, limit, ascending); });
}

QCoro::Task<QList<DiagnosticEventSnapshot>> LocalDiagnosticsStore::fetchIsolated(QDateTime since, qint64 limit,
                                                                                 bool ascending)
{
    {
        co_await openIfNeeded();
        auto store = co_await m_databaseManager->store<DiagnosticEventRecord>();
        const double sinceSeconds = double(since.toMSecsSinceEpoch()) / 1000.0;
        QList<DiagnosticEventRecord> rows;
        if (ascending) {
            DatabaseKit::SQLArguments arguments;
            arguments.append(sinceSeconds);
            auto query = store->fetchWhere(kSinceAscending, std::move(arguments));
            rows = co_await std::move(query);
        } else {
            if (limit < 1)
                co_return QList<DiagnosticEventSnapshot>{};
            DatabaseKit::SQLArguments arguments;
            arguments.append(sinceSeconds);
            arguments.append(static_cast<long long>(limit));
            auto query = store->fetchWhere(kSinceNewest, std::move(arguments));
            rows = co_await std::move(query);
            std::reverse(rows.begin(), rows.end());
        }
        QList<DiagnosticEventSnapshot> snapshots;
        snapshots.reserve(rows.size());
        for (const DiagnosticEventRecord& row : rows)
            snapshots.append(DiagnosticEventSnapshot::fromRecord(row, m_decoder));
        co_return snapshots;
    }
}

QCoro::Task<QList<DiagnosticEventSnapshot>> LocalDiagnosticsStore::fetchEventPage(QDateTime since, QDateTime until,
                                                                                  qint64 offset, qint64 limit)
{
    return isolated([this, since, until, offset, limit]() { return fetchPageIsolated(since, until, offset, limit); });
}

QCoro::Task<QList<DiagnosticEventSnapshot>> LocalDiagnosticsStore::fetchPageIsolated(QDateTime since, QDateTime until,
                                                                                     qint64 offset, qint64 limit)
{
    co_await openIfNeeded();
    auto store = co_await m_databaseManager->store<DiagnosticEventRecord>();
    DatabaseKit::SQLArguments arguments;
    arguments.append(double(since.toMSecsSinceEpoch()) / 1000.0);
    arguments.append(double(until.toMSecsSinceEpoch()) / 1000.0);
    arguments.append(static_cast<long long>(limit));
    arguments.append(static_cast<long long>(offset));
    auto query = store->fetchWhere(kWindowPage, std::move(arguments));
    const QList<DiagnosticEventRecord> rows = co_await std::move(query);
    QList<DiagnosticEventSnapshot> snapshots;
    snapshots.reserve(rows.size());
    for (const DiagnosticEventRecord& row : rows)
        snapshots.append(DiagnosticEventSnapshot::fromRecord(row, m_decoder));
    co_return snapshots;
}

QCoro::Task<void> LocalDiagnosticsStore::openIfNeeded()
{
    return isolated([this]() { return openIsolated(); });
}

QCoro::Task<void> LocalDiagnosticsStore::openIsolated()
{
    {
        if (m_isOpen)
            co_return;
        // A call that arrives while the first open is under way waits for it rather than
        // starting a second open, which the manager would refuse.
        while (m_openInProgress) {
            const fdn::OneShot<bool> pending = *m_openInProgress;
            co_await pending.wait();
            if (m_isOpen)
                co_return;
        }
        const fdn::OneShot<bool> opening;
        m_openInProgress = opening;
        struct Settle
        {
            LocalDiagnosticsStore* store;
            fdn::OneShot<bool> opening;
            ~Settle()
            {
                store->m_openInProgress.reset();
                opening.resolve(store->m_isOpen);
            }
        } settle{this, opening};
        DatabaseKit::DatabaseConfiguration configuration;
        configuration.name = QStringLiteral("diagnostics");
        configuration.directoryURL = m_directoryURL;
        configuration.recordTypes = {DatabaseKit::recordType<DiagnosticEventRecord>()};
        co_await m_databaseManager->openDatabase(configuration);
        m_isOpen = true;
        co_await enforceRetention();
    }
}

QCoro::Task<void> LocalDiagnosticsStore::close()
{
    return isolated([this]() { return closeIsolated(); });
}

QCoro::Task<void> LocalDiagnosticsStore::closeIsolated()
{
    co_await m_batches.ended();
    while (m_openInProgress) {
        const fdn::OneShot<bool> pending = *m_openInProgress;
        co_await pending.wait();
    }
    if (!m_isOpen)
        co_return;
    m_isOpen = false;
    co_await m_databaseManager->closeDatabase();
}

QCoro::Task<void> LocalDiagnosticsStore::enforceRetention()
{
    return isolated([this]() { return retentionIsolated(); });
}

QCoro::Task<void> LocalDiagnosticsStore::retentionIsolated()
{
    {
        auto store = co_await m_databaseManager->store<DiagnosticEventRecord>();
        const QDateTime cutoff = m_clock.wallNow().toLocalTime().addDays(-m_limits.maxAgeDays);
        if (cutoff.isValid()) {
            DatabaseKit::SQLArguments arguments;
            arguments.append(cutoff);
            auto removal = store->deleteWhere(kOlderThan, std::move(arguments));
            co_await std::move(removal);
        }
        const qint64 count = co_await store->count();
        if (count <= m_limits.maxRecordCount)
            co_return;
        DatabaseKit::SQLArguments surplus;
        surplus.append(static_cast<long long>(count - m_limits.maxRecordCount));
        auto removal = store->deleteWhere(kOldestBeyondCap, std::move(surplus));
        co_await std::move(removal);
    }
}

} // namespace vorela
