#include "DatabaseKit/table_schema_builder.h"

#include <gtest/gtest.h>

using namespace DatabaseKit;

namespace {

struct ColumnCase
{
    TableColumn column;
    const char* expected;
};

class ColumnDefinitionTest : public ::testing::TestWithParam<ColumnCase>
{
};

TEST_P(ColumnDefinitionTest, WritesConstraintsInFixedOrder)
{
    EXPECT_EQ(SchemaSQL::columnDefinition(GetParam().column).text(), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnDefinitionTest,
    ::testing::Values(ColumnCase{{QStringLiteral("note"), ColumnType::text, false, true, false, std::nullopt},
                                 R"("note" TEXT)"},
                      ColumnCase{{QStringLiteral("id"), ColumnType::text, true, false, false, std::nullopt},
                                 R"("id" TEXT PRIMARY KEY NOT NULL)"},
                      ColumnCase{{QStringLiteral("count"), ColumnType::integer, false, false, false, "0"_sql},
                                 R"("count" INTEGER NOT NULL DEFAULT 0)"},
                      ColumnCase{{QStringLiteral("k"), ColumnType::blob, true, false, true, "'x'"_sql},
                                 R"("k" BLOB PRIMARY KEY NOT NULL UNIQUE DEFAULT 'x')"},
                      ColumnCase{{QStringLiteral("we\"ird"), ColumnType::real, false, true, true, std::nullopt},
                                 R"("we""ird" REAL UNIQUE)"}));

TEST(TableSchemaBuilderTest, KeepsDeclarationOrderAndDefaults)
{
    TableSchemaBuilder builder;
    builder.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
        .column(QStringLiteral("note"), ColumnType::text, {.nullable = true})
        .index(QStringLiteral("note"))
        .index(QStringList{QStringLiteral("id"), QStringLiteral("note")}, true);

    ASSERT_EQ(builder.columns().size(), 2);
    EXPECT_EQ(builder.columns()[0].name, QStringLiteral("id"));
    EXPECT_FALSE(builder.columns()[0].isNullable);
    EXPECT_TRUE(builder.columns()[1].isNullable);
    ASSERT_EQ(builder.indexes().size(), 2);
    EXPECT_EQ(builder.indexes()[0], (TableIndex{{QStringLiteral("note")}, false}));
    EXPECT_EQ(builder.indexes()[1], (TableIndex{{QStringLiteral("id"), QStringLiteral("note")}, true}));
}

TEST(SchemaSQLTest, StatementTexts)
{
    const QList<TableColumn> columns{{QStringLiteral("id"), ColumnType::text, true, false, false, std::nullopt},
                                     {QStringLiteral("n"), ColumnType::integer, false, true, false, std::nullopt}};
    EXPECT_EQ(SchemaSQL::createTable(QStringLiteral("t\"x"), columns).text(),
              QStringLiteral(R"(CREATE TABLE "t""x" ("id" TEXT PRIMARY KEY NOT NULL, "n" INTEGER))"));
    EXPECT_EQ(SchemaSQL::createTable(QStringLiteral("empty"), {}).text(), QStringLiteral(R"(CREATE TABLE "empty" ())"));

    EXPECT_EQ(
        SchemaSQL::indexName(QStringLiteral("stats"), {QStringLiteral("word_count"), QStringLiteral("created_at")}),
        QStringLiteral("idx_stats_word_count_created_at"));
    EXPECT_EQ(SchemaSQL::createIndex(QStringLiteral("t"), TableIndex{{QStringLiteral("a"), QStringLiteral("b")}, true})
                  .text(),
              QStringLiteral(R"(CREATE UNIQUE INDEX IF NOT EXISTS "idx_t_a_b" ON "t" ("a", "b"))"));
    EXPECT_EQ(SchemaSQL::createIndex(QStringLiteral("q\"t"), TableIndex{{QStringLiteral("a")}, false}).text(),
              QStringLiteral(R"(CREATE INDEX IF NOT EXISTS "idx_q""t_a" ON "q""t" ("a"))"));

    EXPECT_EQ(
        SchemaSQL::addColumn(QStringLiteral("t"), QStringLiteral("c"), ColumnType::text, true, std::nullopt).text(),
        QStringLiteral(R"(ALTER TABLE "t" ADD COLUMN "c" TEXT)"));
    EXPECT_EQ(
        SchemaSQL::addColumn(QStringLiteral("t"), QStringLiteral("s"), ColumnType::text, false, "'processedSTT'"_sql)
            .text(),
        QStringLiteral(R"(ALTER TABLE "t" ADD COLUMN "s" TEXT NOT NULL DEFAULT 'processedSTT')"));
    EXPECT_EQ(SchemaSQL::dropTableIfExists(QStringLiteral("a\"b")).text(),
              QStringLiteral(R"(DROP TABLE IF EXISTS "a""b")"));
}

TEST(ColumnTypeTest, RawValuesAreExactAndCaseSensitive)
{
    for (ColumnType type : {ColumnType::text, ColumnType::integer, ColumnType::real, ColumnType::blob})
        EXPECT_EQ(columnTypeFromRawValue(rawValue(type)), type);
    EXPECT_EQ(rawValue(ColumnType::integer), QStringLiteral("INTEGER"));
    EXPECT_EQ(columnTypeFromRawValue(u"text"), std::nullopt);
    EXPECT_EQ(columnTypeFromRawValue(u"VARCHAR"), std::nullopt);
}

} // namespace
