#pragma once

// Records travel through their JSON form: keys in snake case are the column names, dates are
// seconds since 1970, UUIDs upper-case text, bytes Base64 text. A record of listed fields is
// written from its fields without building that form, to the very values it would give.

#include "DatabaseKit/sql.h"
#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <tuple>
#include <type_traits>
#include <typeinfo>

namespace DatabaseKit {

// The values of one record for the schema's columns, in schema order.
struct RecordRow
{
    QStringList columns;
    SQLArguments values;
};

fdn::JsonEncoder recordEncoder();
fdn::JsonDecoder recordDecoder();

// The unqualified name of a C++ type, e.g. "TTSStatsRecord".
QString typeName(const std::type_info& type);

// Maps an encoded record onto the schema's columns (missing keys and nulls give NULL, keys that
// are not columns are ignored). Throws encodingFailed when `encoded` is not an object.
RecordRow rowFromJson(const QJsonValue& encoded, const QList<TableColumn>& schemaColumns, const QString& typeName);

// One JSON entry per non-NULL column; a later column of the same name wins.
QJsonObject jsonFromRow(const SQLRow& row);

// What a column of `type` stores for one value of a record's JSON form.
SQLArgument columnValue(const QJsonValue& value, ColumnType type);
// The same for text and identifiers, without their JSON form: a string of it is an allocation
// per value, and a bulk write makes ten thousand.
SQLArgument columnValue(const QString& text, ColumnType type);
SQLArgument columnValue(const QUuid& id, ColumnType type);

// The schema column of each field a record lists, by the field's JSON key; -1 for one that has
// no column.
template<typename R>
requires fdn::json_detail::HasJsonFields<R> QList<qsizetype> fieldColumns(const QList<TableColumn>& schemaColumns,
                                                                          const fdn::JsonEncoder& encoder)
{
    QList<qsizetype> columns;
    std::apply(
        [&](const auto&... field) {
        (([&] {
             const QString key = encoder.fieldKey(field.name);
             qsizetype found = -1;
             for (qsizetype i = 0; i < schemaColumns.size() && found < 0; ++i) {
                 if (schemaColumns[i].name == key)
                     found = i;
             }
             columns.append(found);
         }()),
         ...);
        },
        fdnJsonFields(static_cast<const R*>(nullptr)));
    return columns;
}

namespace detail {
template<typename M>
SQLArgument fieldValue(const M& member, ColumnType type, const fdn::JsonEncoder& encoder)
{
    if constexpr (std::is_same_v<M, QString> || std::is_same_v<M, QUuid>)
        return columnValue(member, type);
    else
        return columnValue(fdn::JsonCoding<M>::encode(member, encoder), type);
}
} // namespace detail

// The values rowFromJson gives for the record's JSON form, read from its fields one by one: a
// field left out of that form (an empty optional) leaves its column NULL or to an earlier field
// of the same key, and a field without a column is still encoded, so it fails as it would there.
template<typename R>
requires fdn::json_detail::HasJsonFields<R> SQLArguments valuesFromFields(const R& record,
                                                                          const QList<qsizetype>& fieldColumns,
                                                                          const QList<TableColumn>& schemaColumns,
                                                                          const fdn::JsonEncoder& encoder)
{
    SQLArguments values(schemaColumns.size(), SQLArgument::null());
    qsizetype index = 0;
    std::apply(
        [&](const auto&... field) {
        (([&] {
             const qsizetype column = fieldColumns[index++];
             const auto& member = record.*(field.member);
             using M = std::decay_t<decltype(member)>;
             if (column < 0) {
                 fdn::JsonCoding<M>::encode(member, encoder);
                 return;
             }
             const ColumnType type = schemaColumns[column].type;
             if constexpr (fdn::json_detail::IsOptional<M>::value) {
                 if (member)
                     values[column] = detail::fieldValue(*member, type, encoder);
             } else {
                 values[column] = detail::fieldValue(member, type, encoder);
             }
         }()),
         ...);
        },
        fdnJsonFields(static_cast<const R*>(nullptr)));
    return values;
}

} // namespace DatabaseKit
