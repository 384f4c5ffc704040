#pragma once

// The contract of a record kept in a local database: JSON-codable (fdn::JsonCoding), identified
// by a UUID `id`, with a table name and a declared schema whose column names are the record's
// JSON keys in snake case. The "id" column must be the primary key. A record listed with
// FDN_JSON_FIELDS is written field by field with its fields' codings, so it takes no JsonCoding
// of its own.
//
//     struct Note {
//         QUuid id;
//         QString text;
//         static QString tableName() { return QStringLiteral("notes"); }
//         static void defineSchema(DatabaseKit::TableSchemaBuilder& t);
//     };
//     FDN_JSON_FIELDS(Note, id, text)

#include "DatabaseKit/record_coding.h"
#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QString>
#include <QUuid>

#include <concepts>
#include <functional>
#include <typeinfo>

namespace DatabaseKit {

template<typename R>
concept StorableRecord = requires(const R& record, TableSchemaBuilder& builder, const QJsonValue& json,
                                  const fdn::JsonEncoder& encoder, const fdn::JsonDecoder& decoder)
{
    {
        record.id
        } -> std::convertible_to<QUuid>;
    {
        R::tableName()
        } -> std::convertible_to<QString>;
    R::defineSchema(builder);
    {
        fdn::JsonCoding<R>::encode(record, encoder)
        } -> std::convertible_to<QJsonValue>;
    {
        fdn::JsonCoding<R>::decode(json, decoder)
        } -> std::convertible_to<R>;
};

// A record type as a value, for configurations that list the tables to create.
struct RecordType
{
    QString typeName;
    QString tableName;
    std::function<void(TableSchemaBuilder&)> defineSchema;
};

template<StorableRecord R>
RecordType recordType()
{
    return RecordType{typeName(typeid(R)), R::tableName(),
                      [](TableSchemaBuilder& builder) { R::defineSchema(builder); }};
}

} // namespace DatabaseKit
