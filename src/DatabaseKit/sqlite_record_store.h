#pragma once

// Typed access to the table of one record type.
//
// Conditions (`fetchWhere`, `deleteWhere`, `countWhere`) are SQL made from this program's own
// literals (`"status = ?"_sql`); every value goes through the argument list. Callers may add
// their own ORDER BY and LIMIT after the condition.

#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/record_coding.h"
#include "DatabaseKit/sqlite_connection.h"
#include "DatabaseKit/storable_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace DatabaseKit {

template<typename R>
class DatabaseStore
{
public:
    using Record = R;
    virtual ~DatabaseStore() = default;

    virtual QCoro::Task<void> insert(R record) = 0;
    // Never writes "id"; a record that is not stored changes nothing.
    virtual QCoro::Task<void> update(R record) = 0;
    virtual QCoro::Task<void> upsert(R record) = 0;
    // One transaction; rows that break a uniqueness constraint are skipped.
    virtual QCoro::Task<void> bulkInsert(QList<R> records) = 0;
    virtual QCoro::Task<void> delete_(QUuid id) = 0;
    virtual QCoro::Task<std::optional<R>> fetch(QUuid id) = 0;
    virtual QCoro::Task<QList<R>> fetchAll() = 0;
    virtual QCoro::Task<QList<R>> fetchAll(QString orderedBy, bool ascending) = 0;
    virtual QCoro::Task<QList<R>> fetchWhere(SQL condition, SQLArguments arguments) = 0;
    virtual QCoro::Task<void> deleteWhere(SQL condition, SQLArguments arguments) = 0;
    virtual QCoro::Task<qint64> count() = 0;
    virtual QCoro::Task<qint64> countWhere(SQL condition, SQLArguments arguments) = 0;
};

namespace detail {

// What a store knows of its table, fixed at creation and shared by its running operations.
struct RecordStoreCore
{
    RecordStoreCore(std::shared_ptr<SQLiteConnection> connection, const QString& tableName,
                    const QList<TableColumn>& schemaColumns, QString typeName);
    // For a record coded by its listed fields.
    RecordStoreCore(std::shared_ptr<SQLiteConnection> connection, const QString& tableName,
                    const QList<TableColumn>& schemaColumns, QString typeName,
                    QList<qsizetype> (*fieldColumnsOf)(const QList<TableColumn>&, const fdn::JsonEncoder&));

    SQL insertSQL(const QStringList& columns) const;
    SQL insertOrIgnoreSQL(const QStringList& columns) const;
    SQL updateSQL(const QStringList& columns) const;
    SQL upsertSQL(const QStringList& columns) const;
    SQL selectWhere(const SQL& condition) const;

    std::shared_ptr<SQLiteConnection> connection;
    SQL quotedTableName;
    QList<TableColumn> schemaColumns;
    QStringList columnNames;
    QString typeName;
    fdn::JsonEncoder encoder;
    fdn::JsonDecoder decoder;
    // Empty when the record has a JSON coding of its own.
    QList<qsizetype> fieldColumns;
};

// Rethrows the exception in flight: DatabaseKitErrors unchanged when `passKitErrors`, anything
// else as queryFailed with the statement's text.
[[noreturn]] void rethrowAsQueryFailed(const SQL& sql, bool passKitErrors);

} // namespace detail

template<StorableRecord R>
class SQLiteRecordStore final : public DatabaseStore<R>
{
public:
    explicit SQLiteRecordStore(std::shared_ptr<SQLiteConnection> connection) : m_core(makeCore(std::move(connection)))
    {
    }

    const SQL& quotedTableName() const { return m_core->quotedTableName; }
    const QList<TableColumn>& schemaColumns() const { return m_core->schemaColumns; }

    QCoro::Task<void> insert(R record) override
    {
        auto core = m_core;
        const RecordRow row = encode(*core, record);
        const SQL sql = core->insertSQL(row.columns);
        co_await writeChecked(core, sql, row.values);
    }

    QCoro::Task<void> update(R record) override
    {
        auto core = m_core;
        RecordRow row = encode(*core, record);
        if (const qsizetype idColumn = row.columns.indexOf(QLatin1String("id")); idColumn >= 0) {
            row.columns.removeAt(idColumn);
            row.values.removeAt(idColumn);
        }
        const SQL sql = core->updateSQL(row.columns);
        row.values.append(SQLArgument(QUuid(record.id)));
        co_await writeChecked(core, sql, row.values);
    }

    QCoro::Task<void> upsert(R record) override
    {
        auto core = m_core;
        const RecordRow row = encode(*core, record);
        const SQL sql = core->upsertSQL(row.columns);
        co_await writeChecked(core, sql, row.values);
    }

    QCoro::Task<void> bulkInsert(QList<R> records) override
    {
        if (records.isEmpty())
            co_return;
        auto core = m_core;
        RecordRow first = encode(*core, records.first());
        const SQL sql = core->insertOrIgnoreSQL(first.columns);
        try {
            auto work =
                [core = core.get(), sql, first = std::move(first), records = std::move(records)](SQLiteDatabase& db) {
                SQLiteStatement& statement = db.cachedStatement(sql);
                for (qsizetype i = 0; i < records.size(); ++i) {
                    statement.bind(i == 0 ? first.values : encode(*core, records[i]).values);
                    statement.run();
                }
            };
            co_await core->connection->write(std::move(work));
        } catch (...) {
            detail::rethrowAsQueryFailed(sql, true);
        }
    }

    QCoro::Task<void> delete_(QUuid id) override
    {
        auto core = m_core;
        const SQL sql = "DELETE FROM "_sql + core->quotedTableName + " WHERE \"id\" = ?"_sql;
        SQLArguments arguments;
        arguments.append(SQLArgument(id));
        co_await writeWrapped(core, sql, std::move(arguments));
    }

    QCoro::Task<std::optional<R>> fetch(QUuid id) override
    {
        auto core = m_core;
        const SQL sql = core->selectWhere("\"id\" = ?"_sql);
        try {
            auto work = [core = core.get(), sql, id](SQLiteDatabase& db) -> std::optional<R> {
                const auto row = db.fetchOne(sql, {SQLArgument(id)});
                if (!row)
                    return std::nullopt;
                return decode(*core, *row);
            };
            co_return co_await core->connection->read(std::move(work));
        } catch (...) {
            detail::rethrowAsQueryFailed(sql, true);
        }
    }

    QCoro::Task<QList<R>> fetchAll() override
    {
        auto core = m_core;
        co_return co_await fetchRecords(core, "SELECT * FROM "_sql + core->quotedTableName, SQLArguments());
    }

    QCoro::Task<QList<R>> fetchAll(QString orderedBy, bool ascending) override
    {
        auto core = m_core;
        const SQL sql = "SELECT * FROM "_sql + core->quotedTableName + " ORDER BY "_sql + SQL::identifier(orderedBy)
            + (ascending ? " ASC"_sql : " DESC"_sql);
        co_return co_await fetchRecords(core, sql, SQLArguments());
    }

    QCoro::Task<QList<R>> fetchWhere(SQL condition, SQLArguments arguments) override
    {
        auto core = m_core;
        co_return co_await fetchRecords(core, core->selectWhere(condition), std::move(arguments));
    }

    QCoro::Task<void> deleteWhere(SQL condition, SQLArguments arguments) override
    {
        auto core = m_core;
        const SQL sql = "DELETE FROM "_sql + core->quotedTableName + " WHERE "_sql + condition;
        co_await writeWrapped(core, sql, std::move(arguments));
    }

    QCoro::Task<qint64> count() override
    {
        auto core = m_core;
        co_return co_await countRows(core, "SELECT COUNT(*) FROM "_sql + core->quotedTableName, SQLArguments());
    }

    QCoro::Task<qint64> countWhere(SQL condition, SQLArguments arguments) override
    {
        auto core = m_core;
        co_return co_await countRows(core,
                                     "SELECT COUNT(*) FROM "_sql + core->quotedTableName + " WHERE "_sql + condition,
                                     std::move(arguments));
    }

private:
    // Each operation keeps the core alive in its own frame while it awaits; the work sent to the
    // queue only borrows it, so the connection is never released on its own queue.
    using Core = std::shared_ptr<const detail::RecordStoreCore>;

    static QList<TableColumn> schemaColumnsOf()
    {
        TableSchemaBuilder builder;
        R::defineSchema(builder);
        return builder.columns();
    }

    static Core makeCore(std::shared_ptr<SQLiteConnection> connection)
    {
        if constexpr (fdn::json_detail::HasJsonFields<R>) {
            return std::make_shared<const detail::RecordStoreCore>(
                std::move(connection), R::tableName(), schemaColumnsOf(), typeName(typeid(R)), &fieldColumns<R>);
        } else {
            return std::make_shared<const detail::RecordStoreCore>(std::move(connection), R::tableName(),
                                                                   schemaColumnsOf(), typeName(typeid(R)));
        }
    }

    // A record of listed fields skips its JSON form: the same values without a JSON object per
    // record, which was most of a bulk write's time.
    static RecordRow encode(const detail::RecordStoreCore& core, const R& record)
    {
        if constexpr (fdn::json_detail::HasJsonFields<R>) {
            try {
                return RecordRow{core.columnNames,
                                 valuesFromFields(record, core.fieldColumns, core.schemaColumns, core.encoder)};
            } catch (...) {
                throw DatabaseKitError::encodingFailed(core.typeName, std::current_exception());
            }
        } else {
            QJsonValue json;
            try {
                json = fdn::JsonCoding<R>::encode(record, core.encoder);
            } catch (...) {
                throw DatabaseKitError::encodingFailed(core.typeName, std::current_exception());
            }
            return rowFromJson(json, core.schemaColumns, core.typeName);
        }
    }

    static R decode(const detail::RecordStoreCore& core, const SQLRow& row)
    {
        try {
            return fdn::JsonCoding<R>::decode(jsonFromRow(row), core.decoder);
        } catch (...) {
            throw DatabaseKitError::decodingFailed(core.typeName, std::current_exception());
        }
    }

    // Operations 1 to 3: DatabaseKitErrors pass through.
    static QCoro::Task<void> writeChecked(Core core, SQL sql, SQLArguments values)
    {
        try {
            auto work = [sql, values](SQLiteDatabase& db) { db.executeAndReturnChanges(sql, values); };
            co_await core->connection->write(std::move(work));
        } catch (...) {
            detail::rethrowAsQueryFailed(sql, true);
        }
    }

    // Deletes: every error becomes queryFailed.
    static QCoro::Task<void> writeWrapped(Core core, SQL sql, SQLArguments values)
    {
        try {
            auto work = [sql, values](SQLiteDatabase& db) { db.executeAndReturnChanges(sql, values); };
            co_await core->connection->write(std::move(work));
        } catch (...) {
            detail::rethrowAsQueryFailed(sql, false);
        }
    }

    static QCoro::Task<QList<R>> fetchRecords(Core core, SQL sql, SQLArguments arguments)
    {
        try {
            auto work = [core = core.get(), sql, arguments](SQLiteDatabase& db) {
                const QList<SQLRow> rows = db.fetchRows(sql, arguments);
                QList<R> records;
                records.reserve(rows.size());
                for (const SQLRow& row : rows)
                    records.append(decode(*core, row));
                return records;
            };
            co_return co_await core->connection->read(std::move(work));
        } catch (...) {
            detail::rethrowAsQueryFailed(sql, true);
        }
    }

    static QCoro::Task<qint64> countRows(Core core, SQL sql, SQLArguments arguments)
    {
        try {
            auto work = [sql, arguments](SQLiteDatabase& db) -> qint64 {
                const auto row = db.fetchOne(sql, arguments);
                if (!row || row->columns().isEmpty())
                    return 0;
                const qint64* value = row->columns().first().second.integer();
                return value ? *value : 0;
            };
            co_return co_await core->connection->read(std::move(work));
        } catch (...) {
            detail::rethrowAsQueryFailed(sql, false);
        }
    }

    Core m_core;
};

} // namespace DatabaseKit
