#pragma once

// SQL text and values.
//
// Statement text only comes from this program's own constants: `SQL` has no constructor from
// run-time text. A literal becomes SQL through the `_sql` suffix, which is consteval and so
// accepts nothing but a string literal; names are added with `SQL::identifier` (always quoted)
// and numbers with `SQL::integer`. Every value travels separately as an `SQLArgument`.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

namespace DatabaseKit {

class SQL
{
public:
    // The result of the `_sql` literal suffix: a pointer into a string literal.
    struct Literal
    {
        const char* text;
        std::size_t size;
    };

    SQL() = default;
    SQL(Literal literal) : m_text(QString::fromUtf8(literal.text, qsizetype(literal.size))) {}

    // A table, column or index name between double quotes, inner quotes doubled.
    static SQL identifier(QStringView name);
    static SQL integer(qint64 value);
    // "?, ?, ..." with `count` placeholders.
    static SQL placeholders(qsizetype count);
    static SQL join(const QList<SQL>& parts, const SQL& separator);

    SQL& operator+=(const SQL& other)
    {
        m_text += other.m_text;
        return *this;
    }
    friend SQL operator+(SQL a, const SQL& b) { return a += b; }
    friend bool operator==(const SQL& a, const SQL& b) { return a.m_text == b.m_text; }

    const QString& text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    explicit SQL(QString text) : m_text(std::move(text)) {}
    QString m_text;
};

// clang 14 leaves some consteval calls inside templates unfolded, a symbol no object defines:
// its build (fuzzing only) takes the suffix as constexpr; g++ builds keep the guarantee.
#if defined(__clang__) && __clang_major__ < 15
#define DATABASEKIT_SQL_LITERAL constexpr
#else
#define DATABASEKIT_SQL_LITERAL consteval
#endif

inline namespace literals {
DATABASEKIT_SQL_LITERAL SQL::Literal operator""_sql(const char* text, std::size_t size)
{
    return SQL::Literal{text, size};
}
} // namespace literals

// A value for one `?` placeholder. Each kind binds as fixed by the store's conventions:
// text as TEXT, integers as INTEGER, floating point as REAL, booleans as 1 or 0, UUIDs as their
// upper-case text, dates as REAL seconds since 1970; anything else as its text form.
class SQLArgument
{
public:
    using Bound = std::variant<std::monostate, QString, qint64, double, QByteArray>;

    SQLArgument(const QString& text) : m_bound(text) {}
    SQLArgument(QString&& text) : m_bound(std::move(text)) {}
    SQLArgument(const char* text) : m_bound(QString::fromUtf8(text)) {}
    SQLArgument(int value) : m_bound(qint64(value)) {}
    SQLArgument(long value) : m_bound(qint64(value)) {}
    SQLArgument(long long value) : m_bound(qint64(value)) {}
    SQLArgument(unsigned value) : m_bound(qint64(value)) {}
    SQLArgument(double value) : m_bound(value) {}
    SQLArgument(bool value) : m_bound(qint64(value ? 1 : 0)) {}
    SQLArgument(const QUuid& uuid);
    SQLArgument(const QDateTime& date);
    // The fallback for other values: their text form.
    explicit SQLArgument(const QVariant& value) : m_bound(value.toString()) {}
    static SQLArgument null() { return SQLArgument(std::in_place_index<0>); }
    static SQLArgument blob(QByteArray bytes) { return SQLArgument(std::in_place_type<QByteArray>, std::move(bytes)); }

    const Bound& bound() const { return m_bound; }
    friend bool operator==(const SQLArgument& a, const SQLArgument& b) { return a.m_bound == b.m_bound; }

private:
    // The value is built in place: moving a whole variant in makes g++ (with sanitizers, at -O1
    // and above) warn about the alternatives it cannot see are unused.
    explicit SQLArgument(std::in_place_index_t<0> null) : m_bound(null) {}
    SQLArgument(std::in_place_type_t<QByteArray> blob, QByteArray bytes) : m_bound(blob, std::move(bytes)) {}
    Bound m_bound;
};

using SQLArguments = QList<SQLArgument>;

// A value read from a result column.
class SQLValue
{
public:
    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray>;

    SQLValue() = default;
    explicit SQLValue(Storage value) : m_value(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    const qint64* integer() const { return std::get_if<qint64>(&m_value); }
    const double* real() const { return std::get_if<double>(&m_value); }
    const QString* text() const { return std::get_if<QString>(&m_value); }
    const QByteArray* blob() const { return std::get_if<QByteArray>(&m_value); }
    const Storage& storage() const { return m_value; }

    friend bool operator==(const SQLValue& a, const SQLValue& b) { return a.m_value == b.m_value; }

private:
    Storage m_value;
};

// One result row: its columns in result order, names as the statement gave them.
class SQLRow
{
public:
    using Column = std::pair<QString, SQLValue>;

    void append(QString name, SQLValue value) { m_columns.append({std::move(name), std::move(value)}); }
    const QList<Column>& columns() const { return m_columns; }
    // The last column of that name; a null value when there is none.
    SQLValue value(QStringView name) const;

private:
    QList<Column> m_columns;
};

// A row as text: column name to text, NULL columns absent.
using StringRow = QHash<QString, QString>;

} // namespace DatabaseKit
