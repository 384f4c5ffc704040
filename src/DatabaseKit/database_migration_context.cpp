#include "DatabaseKit/database_migration_context.h"

namespace DatabaseKit {

void DatabaseMigrationContext::createTable(const QString& name, const std::function<void(TableSchemaBuilder&)>& body)
{
    TableSchemaBuilder builder;
    body(builder);
    db.execute(SchemaSQL::createTable(name, builder.columns()));
    for (const TableIndex& index : builder.indexes())
        createIndex(name, index.columns, index.isUnique);
}

void DatabaseMigrationContext::createIndex(const QString& table, const QStringList& columns, bool unique)
{
    db.execute(SchemaSQL::createIndex(table, TableIndex{columns, unique}));
}

void DatabaseMigrationContext::addColumn(const QString& table, const QString& name, ColumnType type, bool nullable,
                                         const std::optional<SQL>& defaultValue)
{
    db.execute(SchemaSQL::addColumn(table, name, type, nullable, defaultValue));
}

void DatabaseMigrationContext::dropTable(const QString& name)
{
    db.execute(SchemaSQL::dropTableIfExists(name));
}

} // namespace DatabaseKit
