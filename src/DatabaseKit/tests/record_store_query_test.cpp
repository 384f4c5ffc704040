#include "record_store_fixture.h"

namespace DatabaseKitTests {
namespace {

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

TEST_F(RecordStoreTest, InfiniteNumberInAnIntegerColumnFailsTheFetchByName)
{
    // SQLite keeps 9e999 as an infinite REAL even in an INTEGER column.
    run(m_manager->writeInTransaction([](SQLiteWriteContext& context) {
        context.execute("INSERT INTO samples (id, name, count, score, created_at) VALUES (?, 'x', 9e999, 1, 0)"_sql,
                        {QUuid::createUuid()});
    }));
    const auto error = errorOf(m_samples->fetchAll());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DatabaseKitError::Kind::decodingFailed);
    EXPECT_TRUE(error->description().contains(QStringLiteral("<inf> does not fit")))
        << error->description().toStdString();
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
