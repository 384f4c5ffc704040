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
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true}).column(QStringLiteral("name"), ColumnType::text);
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
namespace {

class RecordStoreTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        m_manager = openManager(configuration({}, {recordType<Sample>(), recordType<OnlyId>(), recordType<Picky>(),
                                                   recordType<Mixed>()}));
        m_samples = run(m_manager->store<Sample>());
    }

    StringRow rawRow(const QUuid& id, SQL columns)
    {
        const auto rows = run(m_manager->fetchStringRows("SELECT "_sql + columns + " FROM samples WHERE id = ?"_sql, {id}));
        return rows.value(0);
    }

    std::shared_ptr<SQLiteDatabaseManager> m_manager;
    std::shared_ptr<DatabaseStore<Sample>> m_samples;
};

TEST_F(RecordStoreTest, RecordRoundTripsThroughItsRow)
{
    Sample sample = makeSample(QStringLiteral("first"), 42);
    sample.createdAt = QDateTime::fromMSecsSinceEpoch(1712345678901, Qt::UTC);
    run(m_samples->insert(sample));

    EXPECT_EQ(run(m_samples->fetch(sample.id)), sample);
    const StringRow raw = rawRow(sample.id, "id, typeof(count) AS ct, CAST(created_at AS TEXT) AS c, "
                                            "typeof(payload) AS pt, hex(payload) AS p, typeof(note) AS nt"_sql);
    EXPECT_EQ(raw.value(QStringLiteral("id")), sample.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(raw.value(QStringLiteral("ct")), QStringLiteral("integer"));
    EXPECT_EQ(raw.value(QStringLiteral("c")), QStringLiteral("1712345678.901"));
    EXPECT_EQ(raw.value(QStringLiteral("pt")), QStringLiteral("blob"));
    EXPECT_EQ(raw.value(QStringLiteral("p")), QStringLiteral("0001FE"));
    EXPECT_EQ(raw.value(QStringLiteral("nt")), QStringLiteral("null"));
}

TEST_F(RecordStoreTest, NestedValuesAreStoredAsNull)
{
    Sample sample = makeSample(QStringLiteral("tagged"));
    sample.tags = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    run(m_samples->insert(sample));
    EXPECT_EQ(rawRow(sample.id, "typeof(tags) AS t"_sql).value(QStringLiteral("t")), QStringLiteral("null"));
    EXPECT_EQ(run(m_samples->fetch(sample.id))->tags, std::nullopt);
}

TEST_F(RecordStoreTest, ValuesConvertByColumnType)
{
    auto store = run(m_manager->store<Mixed>());
    Mixed mixed{QUuid::createUuid(), true, true, 7.0, 3.75, QStringLiteral("12"), QStringLiteral("%%%")};
    run(store->insert(mixed));
    const auto rows = run(m_manager->fetchStringRows(
        "SELECT flag_text, typeof(flag_real) AS fr, CAST(flag_real AS TEXT) AS frv, typeof(number_text) AS nt, CAST(fraction AS TEXT) AS f, "
        "typeof(text_integer) AS ti, typeof(not_base64) AS nb FROM mixed"_sql));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("flag_text")), QStringLiteral("true"));
    EXPECT_EQ(rows[0].value(QStringLiteral("fr")), QStringLiteral("real"));
    EXPECT_EQ(rows[0].value(QStringLiteral("frv")), QStringLiteral("1.0"));
    EXPECT_EQ(rows[0].value(QStringLiteral("nt")), QStringLiteral("null"));
    EXPECT_EQ(rows[0].value(QStringLiteral("f")), QStringLiteral("3"));
    EXPECT_EQ(rows[0].value(QStringLiteral("ti")), QStringLiteral("null"));
    EXPECT_EQ(rows[0].value(QStringLiteral("nb")), QStringLiteral("null"));

    // A number that is exactly 0 or 1 counts as a boolean in a TEXT column.
    Mixed one{QUuid::createUuid(), false, false, 1.0, 0, QString(), QString()};
    run(store->insert(one));
    const auto text = run(m_manager->fetchStringRows("SELECT flag_text, number_text FROM mixed WHERE id = ?"_sql, {one.id}));
    EXPECT_EQ(text.value(0).value(QStringLiteral("flag_text")), QStringLiteral("false"));
    EXPECT_EQ(text.value(0).value(QStringLiteral("number_text")), QStringLiteral("true"));
}

TEST_F(RecordStoreTest, InsertOfAStoredIdFailsAndUpsertReplaces)
{
    Sample sample = makeSample(QStringLiteral("a"), 1);
    run(m_samples->insert(sample));
    const auto error = errorOf(m_samples->insert(sample));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::queryFailed);
    EXPECT_TRUE(error->subject().startsWith(QStringLiteral(R"(INSERT INTO "samples" ("id", "name", "count")")));
    EXPECT_TRUE(error->description().contains(QStringLiteral("UNIQUE constraint failed")));

    sample.name = QStringLiteral("b");
    sample.count = 9;
    run(m_samples->upsert(sample));
    Sample fresh = makeSample(QStringLiteral("new"));
    run(m_samples->upsert(fresh));
    EXPECT_EQ(run(m_samples->count()), 2);
    EXPECT_EQ(run(m_samples->fetch(sample.id)), sample);
    EXPECT_EQ(run(m_samples->fetch(fresh.id)), fresh);
}

TEST_F(RecordStoreTest, UpdateChangesEverythingButTheId)
{
    Sample sample = makeSample(QStringLiteral("a"));
    run(m_samples->insert(sample));
    sample.name = QStringLiteral("renamed");
    sample.note = QStringLiteral("n");
    run(m_samples->update(sample));
    EXPECT_EQ(run(m_samples->fetch(sample.id)), sample);

    run(m_samples->update(makeSample(QStringLiteral("not stored"))));
    EXPECT_EQ(run(m_samples->count()), 1);

    auto onlyId = run(m_manager->store<OnlyId>());
    const auto error = errorOf(onlyId->update(OnlyId{QUuid::createUuid()}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::queryFailed);
}

TEST_F(RecordStoreTest, BulkInsertSkipsDuplicatesAndIsAllOrNothing)
{
    run(m_samples->bulkInsert({}));
    Sample a = makeSample(QStringLiteral("a"));
    Sample again = a;
    again.name = QStringLiteral("second");
    run(m_samples->bulkInsert({a, again, makeSample(QStringLiteral("c"))}));
    EXPECT_EQ(run(m_samples->count()), 2);
    EXPECT_EQ(run(m_samples->fetch(a.id))->name, QStringLiteral("a"));

    auto picky = run(m_manager->store<Picky>());
    const auto error = errorOf(picky->bulkInsert(
        {Picky{QUuid::createUuid(), QStringLiteral("ok")}, Picky{QUuid::createUuid(), QStringLiteral("bad")}}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::encodingFailed);
    EXPECT_EQ(error->description(), QStringLiteral("Failed to encode Picky: bad name"));
    EXPECT_EQ(run(picky->count()), 0);
}

TEST_F(RecordStoreTest, EncodingFailureStopsBeforeAnyStatement)
{
    auto picky = run(m_manager->store<Picky>());
    const auto error = errorOf(picky->insert(Picky{QUuid::createUuid(), QStringLiteral("bad")}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::encodingFailed);
    EXPECT_EQ(run(picky->count()), 0);
}

TEST_F(RecordStoreTest, FetchesCountsAndDeletesByCondition)
{
    EXPECT_EQ(run(m_samples->count()), 0);
    EXPECT_EQ(run(m_samples->fetch(QUuid::createUuid())), std::nullopt);
    run(m_samples->delete_(QUuid::createUuid()));

    for (int i = 1; i <= 5; ++i)
        run(m_samples->insert(makeSample(QStringLiteral("n%1").arg(i), i)));

    const auto ascending = run(m_samples->fetchAll(QStringLiteral("count"), true));
    ASSERT_EQ(ascending.size(), 5);
    EXPECT_EQ(ascending.first().count, 1);
    EXPECT_EQ(run(m_samples->fetchAll(QStringLiteral("count"), false)).first().count, 5);
    EXPECT_EQ(run(m_samples->fetchAll()).size(), 5);

    const auto big = run(m_samples->fetchWhere("count >= ? ORDER BY count DESC LIMIT 2"_sql, {3}));
    ASSERT_EQ(big.size(), 2);
    EXPECT_EQ(big[0].count, 5);
    EXPECT_EQ(run(m_samples->countWhere("name LIKE ?"_sql, {QStringLiteral("n%")})), 5);

    run(m_samples->deleteWhere("count < ?"_sql, {3}));
    EXPECT_EQ(run(m_samples->count()), 3);
    run(m_samples->delete_(big[0].id));
    EXPECT_EQ(run(m_samples->count()), 2);
}

TEST_F(RecordStoreTest, OrderingColumnIsQuoted)
{
    const auto error = errorOf(m_samples->fetchAll(QStringLiteral("na\"me"), true));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->subject(), QStringLiteral(R"(SELECT * FROM "samples" ORDER BY "na""me" ASC)"));
}

TEST_F(RecordStoreTest, RowThatCannotBeDecodedFailsTheFetch)
{
    run(m_samples->insert(makeSample(QStringLiteral("fine"))));
    run(m_manager->writeInTransaction([](SQLiteWriteContext& context) {
        context.execute("INSERT INTO samples (id, name, count, score, created_at) VALUES (?, 'x', 'abc', 1, 0)"_sql,
                        {QUuid::createUuid()});
    }));
    const auto error = errorOf(m_samples->fetchAll());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::decodingFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Failed to decode Sample: ")));
}

TEST_F(RecordStoreTest, ConditionErrorsAreReportedWithTheStatement)
{
    const auto error = errorOf(m_samples->countWhere("no_such_column = ?"_sql, {1}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->subject(), QStringLiteral(R"(SELECT COUNT(*) FROM "samples" WHERE no_such_column = ?)"));
    const auto deleteError = errorOf(m_samples->deleteWhere("name = ?"_sql, {}));
    ASSERT_TRUE(deleteError);
    EXPECT_EQ(deleteError->kind(), DatabaseKitError::Kind::queryFailed);
}

TEST_F(RecordStoreTest, StoreOfAClosedManagerFails)
{
    run(m_manager->closeDatabase());
    EXPECT_THROW(run(m_samples->count()), DatabaseKitError);
    EXPECT_THROW(run(m_samples->insert(makeSample(QStringLiteral("late")))), DatabaseKitError);
}

} // namespace
} // namespace DatabaseKitTests
