#pragma once

// One entry of the user's custom dictation dictionary.

#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

struct DictionaryEntryRecord
{
    QUuid id;
    QString word;
    std::optional<QString> replacement;
    QDateTime createdAt;

    static QString tableName() { return QStringLiteral("dictation_dictionary_entries"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), DatabaseKit::ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("word"), DatabaseKit::ColumnType::text, {.unique = true})
            .column(QStringLiteral("replacement"), DatabaseKit::ColumnType::text, {.nullable = true})
            .column(QStringLiteral("created_at"), DatabaseKit::ColumnType::real);
    }

    friend bool operator==(const DictionaryEntryRecord&, const DictionaryEntryRecord&) = default;
};
FDN_JSON_FIELDS(DictionaryEntryRecord, id, word, replacement, createdAt)

} // namespace vorela
