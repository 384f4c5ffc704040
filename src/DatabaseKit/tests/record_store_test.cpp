#include "record_store_fixture.h"

namespace DatabaseKitTests {
namespace {

TEST_F(RecordStoreTest, RecordRoundTripsThroughItsRow)
{
    Sample sample = makeSample(QStringLiteral("first"), 42);
    sample.createdAt = QDateTime::fromMSecsSinceEpoch(1712345678901, Qt::UTC);
    run(m_samples->insert(sample));

    EXPECT_EQ(run(m_samples->fetch(sample.id)), sample);
    const StringRow raw = rawRow(sample.id,
                                 "id, typeof(count) AS ct, CAST(created_at AS TEXT) AS c, "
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
    const auto rows = run(
        m_manager->fetchStringRows("SELECT flag_text, typeof(flag_real) AS fr, CAST(flag_real AS TEXT) AS frv, "
                                   "typeof(number_text) AS nt, CAST(fraction AS TEXT) AS f, "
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
    const auto text = run(
        m_manager->fetchStringRows("SELECT flag_text, number_text FROM mixed WHERE id = ?"_sql, {one.id}));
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

} // namespace
} // namespace DatabaseKitTests
