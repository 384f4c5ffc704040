#pragma once

// Records travel through their JSON form: keys in snake case are the column names, dates are
// seconds since 1970, UUIDs upper-case text, bytes Base64 text.

#include "DatabaseKit/sql.h"
#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QJsonObject>
#include <QStringList>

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

} // namespace DatabaseKit
