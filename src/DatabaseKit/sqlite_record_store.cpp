#include "DatabaseKit/sqlite_record_store.h"

namespace DatabaseKit::detail {

namespace {

QList<SQL> quoted(const QStringList& names)
{
    QList<SQL> result;
    result.reserve(names.size());
    for (const QString& name : names)
        result.append(SQL::identifier(name));
    return result;
}

} // namespace

RecordStoreCore::RecordStoreCore(std::shared_ptr<SQLiteConnection> connection_, const QString& tableName,
                                 const QList<TableColumn>& schemaColumns_, QString typeName_)
    : connection(std::move(connection_))
    , quotedTableName(SQL::identifier(tableName))
    , schemaColumns(schemaColumns_)
    , typeName(std::move(typeName_))
    , encoder(recordEncoder())
    , decoder(recordDecoder())
{
    columnNames.reserve(schemaColumns.size());
    for (const TableColumn& column : schemaColumns)
        columnNames.append(column.name);
}

RecordStoreCore::RecordStoreCore(std::shared_ptr<SQLiteConnection> connection_, const QString& tableName,
                                 const QList<TableColumn>& schemaColumns_, QString typeName_,
                                 QList<qsizetype> (*fieldColumnsOf)(const QList<TableColumn>&, const fdn::JsonEncoder&))
    : RecordStoreCore(std::move(connection_), tableName, schemaColumns_, std::move(typeName_))
{
    fieldColumns = fieldColumnsOf(schemaColumns, encoder);
}

SQL RecordStoreCore::insertSQL(const QStringList& columns) const
{
    return "INSERT INTO "_sql + quotedTableName + " ("_sql + SQL::join(quoted(columns), ", "_sql) + ") VALUES ("_sql
        + SQL::placeholders(columns.size()) + ")"_sql;
}

SQL RecordStoreCore::insertOrIgnoreSQL(const QStringList& columns) const
{
    return "INSERT OR IGNORE INTO "_sql + quotedTableName + " ("_sql + SQL::join(quoted(columns), ", "_sql)
        + ") VALUES ("_sql + SQL::placeholders(columns.size()) + ")"_sql;
}

SQL RecordStoreCore::updateSQL(const QStringList& columns) const
{
    QList<SQL> assignments;
    for (const QString& column : columns)
        assignments.append(SQL::identifier(column) + " = ?"_sql);
    return "UPDATE "_sql + quotedTableName + " SET "_sql + SQL::join(assignments, ", "_sql) + " WHERE \"id\" = ?"_sql;
}

SQL RecordStoreCore::upsertSQL(const QStringList& columns) const
{
    QList<SQL> assignments;
    for (const QString& column : columns) {
        if (column == QLatin1String("id"))
            continue;
        assignments.append(SQL::identifier(column) + " = excluded."_sql + SQL::identifier(column));
    }
    return insertSQL(columns) + " ON CONFLICT(\"id\") DO UPDATE SET "_sql + SQL::join(assignments, ", "_sql);
}

SQL RecordStoreCore::selectWhere(const SQL& condition) const
{
    return "SELECT * FROM "_sql + quotedTableName + " WHERE "_sql + condition;
}

void rethrowAsQueryFailed(const SQL& sql, bool passKitErrors)
{
    const std::exception_ptr error = std::current_exception();
    if (passKitErrors) {
        try {
            std::rethrow_exception(error);
        } catch (const DatabaseKitError&) {
            throw;
        } catch (...) {
        }
    }
    throw DatabaseKitError::queryFailed(sql.text(), error);
}

} // namespace DatabaseKit::detail
