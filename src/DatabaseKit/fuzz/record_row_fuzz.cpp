// Any bytes become a result row (columns of any name, repeated ones too, each NULL, INTEGER,
// REAL, TEXT or BLOB) read as the store reads a record. A record it accepts goes
// through its column values and reads back as the same record; a row it refuses is refused with
// fdn::DecodingError only. Written field by field, it gives the values its JSON form gives.
#include "DatabaseKit/record_coding.h"
#include "DatabaseKit/table_schema_builder.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace fuzzing {

struct Stored
{
    QUuid id;
    QString name;
    qint64 count = 0;
    double score = 0;
    QDateTime createdAt;
    std::optional<QByteArray> payload;
    std::optional<QString> note;
    std::optional<int> rating;
    std::optional<QDateTime> deletedAt;

    friend bool operator==(const Stored&, const Stored&) = default;
};
FDN_JSON_FIELDS(Stored, id, name, count, score, createdAt, payload, note, rating, deletedAt)

} // namespace fuzzing

namespace {

using namespace DatabaseKit;

const QList<TableColumn>& schemaColumns()
{
    static const QList<TableColumn> columns = [] {
        TableSchemaBuilder t;
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("name"), ColumnType::text)
            .column(QStringLiteral("count"), ColumnType::integer)
            .column(QStringLiteral("score"), ColumnType::real)
            .column(QStringLiteral("created_at"), ColumnType::real)
            .column(QStringLiteral("payload"), ColumnType::blob, {.nullable = true})
            .column(QStringLiteral("note"), ColumnType::text, {.nullable = true})
            .column(QStringLiteral("rating"), ColumnType::integer, {.nullable = true})
            .column(QStringLiteral("deleted_at"), ColumnType::real, {.nullable = true});
        return t.columns();
    }();
    return columns;
}

[[noreturn]] void fail(const char* what, const QJsonObject& json)
{
    fdn::fuzz::fail(what, fdn::JsonWriter().write(json));
}

// One column a line: its kind ('n' NULL, 'i' INTEGER, 'r' REAL, 't' TEXT, 'b' BLOB), its name,
// '=', its value as text (a BLOB's bytes as they stand).
SQLRow rowFromBytes(const QByteArray& input)
{
    SQLRow row;
    for (const QByteArray& line : input.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (line.isEmpty() || equals < 0)
            continue;
        const QString name = QString::fromUtf8(line.mid(1, equals - 1));
        const QByteArray value = line.mid(equals + 1);
        switch (line[0]) {
        case 'i':
            row.append(name, SQLValue(value.toLongLong()));
            break;
        case 'r':
            // SQLite stores NaN as NULL, so a row never holds one.
            if (const double real = value.toDouble(); std::isnan(real))
                row.append(name, SQLValue());
            else
                row.append(name, SQLValue(real));
            break;
        case 't':
            row.append(name, SQLValue(QString::fromUtf8(value)));
            break;
        case 'b':
            row.append(name, SQLValue(value));
            break;
        default:
            row.append(name, SQLValue());
            break;
        }
    }
    return row;
}

// What the store's statement would read back for the values it binds.
SQLRow rowFromArguments(const RecordRow& written)
{
    SQLRow row;
    for (qsizetype i = 0; i < written.columns.size(); ++i) {
        SQLValue value = std::visit(
            [](const auto& bound) {
            if constexpr (std::is_same_v<std::decay_t<decltype(bound)>, std::monostate>)
                return SQLValue();
            else
                return SQLValue(bound);
            },
            written.values[i].bound());
        row.append(written.columns[i], std::move(value));
    }
    return row;
}

RecordRow encodeRow(const fuzzing::Stored& record)
{
    return rowFromJson(fdn::JsonCoding<fuzzing::Stored>::encode(record, recordEncoder()), schemaColumns(),
                       QStringLiteral("Stored"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonObject json = jsonFromRow(rowFromBytes(input));
    fuzzing::Stored record;
    try {
        record = fdn::JsonCoding<fuzzing::Stored>::decode(json, recordDecoder());
    } catch (const fdn::DecodingError& error) {
        if (error.description().isEmpty())
            fail("refused without a description", json);
        return 0;
    }
    const RecordRow written = encodeRow(record);
    const QList<qsizetype> fields = fieldColumns<fuzzing::Stored>(schemaColumns(), recordEncoder());
    if (!(valuesFromFields(record, fields, schemaColumns(), recordEncoder()) == written.values))
        fail("field by field gives other values than the JSON form", json);
    const QJsonObject again = jsonFromRow(rowFromArguments(written));
    fuzzing::Stored reread;
    try {
        reread = fdn::JsonCoding<fuzzing::Stored>::decode(again, recordDecoder());
    } catch (const fdn::DecodingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.fullDescription()));
        fail("written row does not read back", again);
    }
    if (!(reread == record))
        fail("round trip changed the record", again);
    if (!(encodeRow(reread).values == written.values))
        fail("written row is not stable", again);
    return 0;
}
