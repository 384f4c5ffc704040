#include "DatabaseKit/sql.h"

namespace DatabaseKit {

SQL SQL::identifier(QStringView name)
{
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += QLatin1Char('"');
    for (QChar c : name) {
        if (c == QLatin1Char('"'))
            quoted += QLatin1Char('"');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return SQL(std::move(quoted));
}

SQL SQL::integer(qint64 value)
{
    return SQL(QString::number(value));
}

SQL SQL::placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        text += QLatin1Char('?');
    }
    return SQL(std::move(text));
}

SQL SQL::join(const QList<SQL>& parts, const SQL& separator)
{
    QString text;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator.m_text;
        text += parts[i].m_text;
    }
    return SQL(std::move(text));
}

SQLArgument::SQLArgument(const QUuid& uuid) : m_bound(uuid.toString(QUuid::WithoutBraces).toUpper()) {}

SQLArgument::SQLArgument(const QDateTime& date) : m_bound(double(date.toMSecsSinceEpoch()) / 1000.0) {}

SQLValue SQLRow::value(QStringView name) const
{
    for (auto it = m_columns.crbegin(); it != m_columns.crend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return {};
}

} // namespace DatabaseKit
