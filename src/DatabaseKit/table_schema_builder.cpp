#include "DatabaseKit/table_schema_builder.h"

namespace DatabaseKit {

namespace {

SQL typeSQL(ColumnType type)
{
    switch (type) {
    case ColumnType::text:
        return "TEXT"_sql;
    case ColumnType::integer:
        return "INTEGER"_sql;
    case ColumnType::real:
        return "REAL"_sql;
    case ColumnType::blob:
        return "BLOB"_sql;
    }
    return "TEXT"_sql;
}

} // namespace

QString rawValue(ColumnType type)
{
    return typeSQL(type).text();
}

std::optional<ColumnType> columnTypeFromRawValue(QStringView raw)
{
    for (ColumnType type : {ColumnType::text, ColumnType::integer, ColumnType::real, ColumnType::blob}) {
        if (raw == rawValue(type))
            return type;
    }
    return std::nullopt;
}

TableSchemaBuilder& TableSchemaBuilder::column(const QString& name, ColumnType type, ColumnOptions options)
{
    m_columns.append(
        TableColumn{name, type, options.primaryKey, options.nullable, options.unique, std::move(options.defaultValue)});
    return *this;
}

TableSchemaBuilder& TableSchemaBuilder::index(const QStringList& columns, bool unique)
{
    m_indexes.append(TableIndex{columns, unique});
    return *this;
}

TableSchemaBuilder& TableSchemaBuilder::index(const QString& column, bool unique)
{
    return index(QStringList{column}, unique);
}

namespace SchemaSQL {

SQL columnDefinition(const TableColumn& column)
{
    SQL sql = SQL::identifier(column.name) + " "_sql + typeSQL(column.type);
    if (column.isPrimaryKey)
        sql += " PRIMARY KEY"_sql;
    if (!column.isNullable)
        sql += " NOT NULL"_sql;
    if (column.isUnique)
        sql += " UNIQUE"_sql;
    if (column.defaultValue)
        sql += " DEFAULT "_sql + *column.defaultValue;
    return sql;
}

SQL createTable(const QString& table, const QList<TableColumn>& columns)
{
    QList<SQL> definitions;
    definitions.reserve(columns.size());
    for (const TableColumn& column : columns)
        definitions.append(columnDefinition(column));
    return "CREATE TABLE "_sql + SQL::identifier(table) + " ("_sql + SQL::join(definitions, ", "_sql) + ")"_sql;
}

QString indexName(const QString& table, const QStringList& columns)
{
    return QStringLiteral("idx_") + table + QLatin1Char('_') + columns.join(QLatin1Char('_'));
}

SQL createIndex(const QString& table, const TableIndex& index)
{
    QList<SQL> columns;
    columns.reserve(index.columns.size());
    for (const QString& column : index.columns)
        columns.append(SQL::identifier(column));
    return "CREATE "_sql + (index.isUnique ? "UNIQUE "_sql : SQL()) + "INDEX IF NOT EXISTS "_sql
        + SQL::identifier(indexName(table, index.columns)) + " ON "_sql + SQL::identifier(table) + " ("_sql
        + SQL::join(columns, ", "_sql) + ")"_sql;
}

SQL addColumn(const QString& table, const QString& column, ColumnType type, bool nullable,
              const std::optional<SQL>& defaultValue)
{
    SQL sql = "ALTER TABLE "_sql + SQL::identifier(table) + " ADD COLUMN "_sql + SQL::identifier(column) + " "_sql
        + typeSQL(type);
    if (!nullable)
        sql += " NOT NULL"_sql;
    if (defaultValue)
        sql += " DEFAULT "_sql + *defaultValue;
    return sql;
}

SQL dropTableIfExists(const QString& table)
{
    return "DROP TABLE IF EXISTS "_sql + SQL::identifier(table);
}

} // namespace SchemaSQL

} // namespace DatabaseKit
