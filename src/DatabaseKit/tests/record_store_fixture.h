#pragma once

// Records with awkward columns and the fixture shared by the record store tests.

#include "test_records.h"

namespace DatabaseKitTests {

// Refuses to encode a record named "bad", to show a batch failing part-way.
struct Picky
{
    QUuid id;
    QString name;
    static QString tableName() { return QStringLiteral("picky"); }
    static void defineSchema(TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("name"), ColumnType::text);
    }
};

// Booleans and numbers in columns of every type.
struct Mixed
{
    QUuid id;
    bool flagText = false;
    bool flagReal = false;
    double numberText = 0;
    double fraction = 0;
    QString textInteger;
    QString notBase64;
    static QString tableName() { return QStringLiteral("mixed"); }
    static void defineSchema(TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("flag_text"), ColumnType::text)
            .column(QStringLiteral("flag_real"), ColumnType::real)
            .column(QStringLiteral("number_text"), ColumnType::text, {.nullable = true})
            .column(QStringLiteral("fraction"), ColumnType::integer)
            .column(QStringLiteral("text_integer"), ColumnType::integer, {.nullable = true})
            .column(QStringLiteral("not_base64"), ColumnType::blob, {.nullable = true});
    }
};
FDN_JSON_FIELDS(Mixed, id, flagText, flagReal, numberText, fraction, textInteger, notBase64)

} // namespace DatabaseKitTests

template<>
struct fdn::JsonCoding<DatabaseKitTests::Picky>
{
    static QJsonValue encode(const DatabaseKitTests::Picky& v, const JsonEncoder&)
    {
        if (v.name == QLatin1String("bad"))
            throw EncodingError(QStringLiteral("bad name"));
        return QJsonObject{{QStringLiteral("id"), v.id.toString(QUuid::WithoutBraces).toUpper()},
                           {QStringLiteral("name"), v.name}};
    }
    static DatabaseKitTests::Picky decode(const QJsonValue& v, const JsonDecoder&)
    {
        return {QUuid::fromString(v[QStringLiteral("id")].toString()), v[QStringLiteral("name")].toString()};
    }
};

namespace DatabaseKitTests {

class RecordStoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        m_manager = openManager(
            configuration({}, {recordType<Sample>(), recordType<OnlyId>(), recordType<Picky>(), recordType<Mixed>()}));
        m_samples = run(m_manager->store<Sample>());
    }

    StringRow rawRow(const QUuid& id, SQL columns)
    {
        const auto rows = run(
            m_manager->fetchStringRows("SELECT "_sql + columns + " FROM samples WHERE id = ?"_sql, {id}));
        return rows.value(0);
    }

    std::shared_ptr<SQLiteDatabaseManager> m_manager;
    std::shared_ptr<DatabaseStore<Sample>> m_samples;
};

} // namespace DatabaseKitTests
