#include "DatabaseKit/sqlite_database.h"

#include "DatabaseKit/database_kit_error.h"

#include <sqlite3.h>

namespace DatabaseKit {

namespace {

constexpr qsizetype kMaxCachedStatements = 64;

// Resets a statement when a use of it ends, so no finished read keeps its snapshot.
class ResetGuard
{
public:
    explicit ResetGuard(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ResetGuard() { sqlite3_reset(m_statement); }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

private:
    sqlite3_stmt* m_statement;
};

QString columnName(sqlite3_stmt* statement, int index)
{
    return QString::fromUtf8(sqlite3_column_name(statement, index));
}

QByteArray columnBytes(sqlite3_stmt* statement, int index)
{
    const void* data = sqlite3_column_blob(statement, index);
    const int size = sqlite3_column_bytes(statement, index);
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

QString columnText(sqlite3_stmt* statement, int index)
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return QString::fromUtf8(data, size);
}

// Prepares the first statement of `text` from `offset`; null when only whitespace or comments
// remain. Sets `offset` past the prepared statement.
sqlite3_stmt* prepareNext(sqlite3* db, const QByteArray& text, int& offset)
{
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData() + offset, int(text.size()) - offset, &statement, &tail);
    if (rc != SQLITE_OK)
        SQLiteDatabase::throwError(db, rc);
    offset = int(tail - text.constData());
    return statement;
}

std::unique_ptr<SQLiteStatement> prepareSingle(sqlite3* db, const SQL& sql)
{
    const QByteArray text = sql.text().toUtf8();
    int offset = 0;
    sqlite3_stmt* statement = prepareNext(db, text, offset);
    if (!statement)
        throw SQLiteError(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("not an SQL statement"));
    return std::make_unique<SQLiteStatement>(db, statement, sql);
}

} // namespace

SQLiteStatement::SQLiteStatement(sqlite3* db, sqlite3_stmt* statement, SQL sql)
    : m_db(db)
    , m_statement(statement)
    , m_sql(std::move(sql))
{
}

SQLiteStatement::~SQLiteStatement()
{
    sqlite3_finalize(m_statement);
}

void SQLiteStatement::bind(const SQLArguments& arguments)
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    const int expected = sqlite3_bind_parameter_count(m_statement);
    if (expected != arguments.size()) {
        throw SQLiteError(SQLITE_RANGE, SQLITE_RANGE,
                          QStringLiteral("wrong number of statement arguments: expected %1, got %2")
                              .arg(expected)
                              .arg(arguments.size()));
    }
    for (int i = 0; i < expected; ++i) {
        const int position = i + 1;
        const int rc = std::visit(
            [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, QString>) {
                const QByteArray utf8 = value.toUtf8();
                return sqlite3_bind_text64(m_statement, position, utf8.constData(), sqlite3_uint64(utf8.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
            } else if constexpr (std::is_same_v<V, qint64>) {
                return sqlite3_bind_int64(m_statement, position, value);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(m_statement, position, value);
            } else if constexpr (std::is_same_v<V, QByteArray>) {
                return sqlite3_bind_blob64(m_statement, position, value.constData(), sqlite3_uint64(value.size()),
                                           SQLITE_TRANSIENT);
            } else {
                return sqlite3_bind_null(m_statement, position);
            }
            },
            arguments[i].bound());
        if (rc != SQLITE_OK)
            SQLiteDatabase::throwError(m_db, rc);
    }
}

bool SQLiteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    SQLiteDatabase::throwError(m_db, rc);
}

SQLRow SQLiteStatement::row() const
{
    SQLRow row;
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        SQLValue::Storage value;
        switch (sqlite3_column_type(m_statement, i)) {
        case SQLITE_INTEGER:
            value = qint64(sqlite3_column_int64(m_statement, i));
            break;
        case SQLITE_FLOAT:
            value = sqlite3_column_double(m_statement, i);
            break;
        case SQLITE_TEXT:
            value = columnText(m_statement, i);
            break;
        case SQLITE_BLOB:
            value = columnBytes(m_statement, i);
            break;
        default:
            break;
        }
        row.append(columnName(m_statement, i), SQLValue(std::move(value)));
    }
    return row;
}

StringRow SQLiteStatement::stringRow() const
{
    StringRow row;
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        if (sqlite3_column_type(m_statement, i) == SQLITE_NULL) {
            row.remove(columnName(m_statement, i));
            continue;
        }
        // Text of any other type: BLOB bytes are taken as UTF-8 (invalid sequences become
        // U+FFFD); numbers as SQLite's own text conversion.
        row.insert(columnName(m_statement, i), columnText(m_statement, i));
    }
    return row;
}

void SQLiteStatement::run()
{
    while (step()) {
    }
}

SQLiteDatabase::SQLiteDatabase(sqlite3* handle) : m_handle(handle) {}

SQLiteDatabase::~SQLiteDatabase()
{
    m_cache.clear();
}

void SQLiteDatabase::throwError(sqlite3* db, int code)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    throw SQLiteError(code & 0xff, extended, message);
}

SQLiteStatement& SQLiteDatabase::cachedStatement(const SQL& sql)
{
    auto it = m_cache.find(sql.text());
    if (it != m_cache.end())
        return **it;
    std::shared_ptr<SQLiteStatement> statement = prepareSingle(m_handle, sql);
    if (m_cache.size() >= kMaxCachedStatements)
        m_cache.clear();
    m_cache.insert(sql.text(), statement);
    return *statement;
}

void SQLiteDatabase::execute(const SQL& sql, const SQLArguments& arguments)
{
    const QByteArray text = sql.text().toUtf8();
    int offset = 0;
    qsizetype used = 0;
    while (offset < text.size()) {
        sqlite3_stmt* raw = prepareNext(m_handle, text, offset);
        if (!raw)
            break;
        SQLiteStatement statement(m_handle, raw, sql);
        const int count = sqlite3_bind_parameter_count(raw);
        if (used + count > arguments.size()) {
            throw SQLiteError(SQLITE_RANGE, SQLITE_RANGE, QStringLiteral("too few statement arguments"));
        }
        statement.bind(arguments.mid(used, count));
        used += count;
        statement.run();
    }
    if (used != arguments.size())
        throw SQLiteError(SQLITE_RANGE, SQLITE_RANGE, QStringLiteral("too many statement arguments"));
}

qint64 SQLiteDatabase::executeAndReturnChanges(const SQL& sql, const SQLArguments& arguments)
{
    SQLiteStatement& statement = cachedStatement(sql);
    ResetGuard reset(statement.handle());
    statement.bind(arguments);
    statement.run();
    return sqlite3_changes64(m_handle);
}

QList<SQLRow> SQLiteDatabase::fetchRows(const SQL& sql, const SQLArguments& arguments)
{
    SQLiteStatement& statement = cachedStatement(sql);
    ResetGuard reset(statement.handle());
    statement.bind(arguments);
    QList<SQLRow> rows;
    while (statement.step())
        rows.append(statement.row());
    return rows;
}

std::optional<SQLRow> SQLiteDatabase::fetchOne(const SQL& sql, const SQLArguments& arguments)
{
    SQLiteStatement& statement = cachedStatement(sql);
    ResetGuard reset(statement.handle());
    statement.bind(arguments);
    if (!statement.step())
        return std::nullopt;
    return statement.row();
}

QList<StringRow> SQLiteDatabase::fetchStringRows(const SQL& sql, const SQLArguments& arguments)
{
    SQLiteStatement& statement = cachedStatement(sql);
    ResetGuard reset(statement.handle());
    statement.bind(arguments);
    QList<StringRow> rows;
    while (statement.step())
        rows.append(statement.stringRow());
    return rows;
}

QStringList SQLiteDatabase::fetchStringColumn(const SQL& sql, const SQLArguments& arguments)
{
    SQLiteStatement& statement = cachedStatement(sql);
    ResetGuard reset(statement.handle());
    statement.bind(arguments);
    QStringList values;
    while (statement.step()) {
        if (sqlite3_column_type(statement.handle(), 0) != SQLITE_NULL)
            values.append(columnText(statement.handle(), 0));
    }
    return values;
}

bool SQLiteDatabase::tableExists(const QString& name)
{
    return fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_sql, {name}).has_value();
}

bool SQLiteDatabase::columnExists(const QString& table, const QString& column)
{
    return fetchOne("SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"_sql, {table, column})
        .has_value();
}

} // namespace DatabaseKit
