#pragma once

// Synchronous access to one SQLite connection. Used only on the connection's serial queue:
// by the connection itself, migration contexts, write contexts and record stores.

#include "DatabaseKit/sql.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace DatabaseKit {

class SQLiteStatement
{
public:
    SQLiteStatement(sqlite3* db, sqlite3_stmt* statement, SQL sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    const SQL& sql() const { return m_sql; }
    sqlite3_stmt* handle() const { return m_statement; }
    // Resets the statement and binds one value per placeholder; the count must match.
    void bind(const SQLArguments& arguments);
    // Steps once: true when a row is available.
    bool step();
    SQLRow row() const;
    StringRow stringRow() const;
    // Runs to completion, discarding rows.
    void run();

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    SQL m_sql;
};

class SQLiteDatabase
{
public:
    explicit SQLiteDatabase(sqlite3* handle);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs every statement of `sql`; the arguments are handed out to them in order.
    void execute(const SQL& sql, const SQLArguments& arguments = {});
    // One statement; the number of rows it changed.
    qint64 executeAndReturnChanges(const SQL& sql, const SQLArguments& arguments = {});
    QList<SQLRow> fetchRows(const SQL& sql, const SQLArguments& arguments = {});
    std::optional<SQLRow> fetchOne(const SQL& sql, const SQLArguments& arguments = {});
    // Rows as text: TEXT as it is, BLOB read as UTF-8, INTEGER and REAL as SQLite's text form,
    // NULL columns left out; a later column of the same name wins.
    QList<StringRow> fetchStringRows(const SQL& sql, const SQLArguments& arguments = {});
    // The first column of every row as the same text, NULLs left out: no dictionary per row.
    QStringList fetchStringColumn(const SQL& sql, const SQLArguments& arguments = {});
    bool tableExists(const QString& name);
    // Whether `table` has a column of that name (compared as SQLite compares names, ignoring case).
    bool columnExists(const QString& table, const QString& column);

    // A prepared statement kept for reuse by this connection; valid until the next call
    // that prepares the same text.
    SQLiteStatement& cachedStatement(const SQL& sql);

    sqlite3* handle() const { return m_handle; }
    // Throws the connection's current error as an SQLiteError.
    [[noreturn]] static void throwError(sqlite3* db, int code);

private:
    sqlite3* m_handle;
    QHash<QString, std::shared_ptr<SQLiteStatement>> m_cache;
};

} // namespace DatabaseKit
