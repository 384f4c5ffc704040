#pragma once

// Tables are declared in code; this turns a declaration into SQLite DDL text. Every name is
// written as a quoted identifier.

#include "DatabaseKit/sql.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace DatabaseKit {

enum class ColumnType { text, integer, real, blob };

QString rawValue(ColumnType type);
// Exactly "TEXT", "INTEGER", "REAL" or "BLOB".
std::optional<ColumnType> columnTypeFromRawValue(QStringView raw);

struct TableColumn
{
    QString name;
    ColumnType type = ColumnType::text;
    bool isPrimaryKey = false;
    bool isNullable = false;
    bool isUnique = false;
    // An SQL expression written into the DDL as it stands, e.g. "0" or "'processedSTT'".
    std::optional<SQL> defaultValue;

    friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

struct TableIndex
{
    QStringList columns;
    bool isUnique = false;

    friend bool operator==(const TableIndex&, const TableIndex&) = default;
};

// Options of one column; a column is NOT NULL unless declared nullable.
struct ColumnOptions
{
    bool primaryKey = false;
    bool nullable = false;
    bool unique = false;
    std::optional<SQL> defaultValue = std::nullopt;
};

class TableSchemaBuilder
{
public:
    TableSchemaBuilder& column(const QString& name, ColumnType type, ColumnOptions options = {});
    TableSchemaBuilder& index(const QStringList& columns, bool unique = false);
    TableSchemaBuilder& index(const QString& column, bool unique = false);

    const QList<TableColumn>& columns() const { return m_columns; }
    const QList<TableIndex>& indexes() const { return m_indexes; }

private:
    QList<TableColumn> m_columns;
    QList<TableIndex> m_indexes;
};

namespace SchemaSQL {

SQL columnDefinition(const TableColumn& column);
SQL createTable(const QString& table, const QList<TableColumn>& columns);
// "idx_" + table + "_" + columns joined with "_", unquoted.
QString indexName(const QString& table, const QStringList& columns);
SQL createIndex(const QString& table, const TableIndex& index);
SQL addColumn(const QString& table, const QString& column, ColumnType type, bool nullable,
              const std::optional<SQL>& defaultValue);
SQL dropTableIfExists(const QString& table);

} // namespace SchemaSQL

} // namespace DatabaseKit
