#pragma once

#include "DatabaseKit/sqlite_database.h"
#include "DatabaseKit/table_schema_builder.h"

#include <functional>

namespace DatabaseKit {

// What a migration receives: the connection inside the open's transaction. A new context is made
// for each migration and is valid only during its call. Operations throw the SQLite error
// unchanged.
class DatabaseMigrationContext
{
public:
    explicit DatabaseMigrationContext(SQLiteDatabase& database) : db(database) {}

    // Fails when the table exists; the declared indexes follow, in order.
    void createTable(const QString& name, const std::function<void(TableSchemaBuilder&)>& body);
    void createIndex(const QString& table, const QStringList& columns, bool unique = false);
    void addColumn(const QString& table, const QString& name, ColumnType type, bool nullable,
                   const std::optional<SQL>& defaultValue = std::nullopt);
    void dropTable(const QString& name);
    void executeSQL(const SQL& sql) { db.execute(sql); }
    void execute(const SQL& sql, const SQLArguments& arguments) { db.execute(sql, arguments); }
    QList<StringRow> fetchStringRows(const SQL& sql) { return db.fetchStringRows(sql); }
    bool tableExists(const QString& name) { return db.tableExists(name); }
    bool columnExists(const QString& table, const QString& column) { return db.columnExists(table, column); }

    SQLiteDatabase& db;
};

// A named schema step. The identifier is permanent: once recorded, it never runs again.
struct DatabaseMigration
{
    QString identifier;
    std::function<void(DatabaseMigrationContext&)> migrate;
};

} // namespace DatabaseKit
