#include "DatabaseKit/sql.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <type_traits>

using namespace DatabaseKit;

namespace {

// Statement text can only be made from literals and safe pieces: no run-time text converts.
static_assert(!std::is_constructible_v<SQL, QString>);
static_assert(!std::is_constructible_v<SQL, const char*>);
static_assert(!std::is_constructible_v<SQL, std::string>);

TEST(SQLTest, BuildsFromLiteralsIdentifiersAndNumbers)
{
    const SQL sql = "SELECT * FROM "_sql + SQL::identifier(u"we\"ird") + " LIMIT "_sql + SQL::integer(500);
    EXPECT_EQ(sql.text(), QStringLiteral(R"(SELECT * FROM "we""ird" LIMIT 500)"));
    EXPECT_EQ(SQL::placeholders(3).text(), QStringLiteral("?, ?, ?"));
    EXPECT_EQ(SQL::placeholders(0).text(), QString());
    EXPECT_EQ(SQL::join({"a"_sql, "b"_sql}, ", "_sql).text(), QStringLiteral("a, b"));
}

TEST(SQLArgumentTest, BindsEachKindAsStored)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(SQLArgument(uuid).bound(), SQLArgument::Bound(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")));
    EXPECT_EQ(SQLArgument(QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)).bound(), SQLArgument::Bound(1.5));
    EXPECT_EQ(SQLArgument(true).bound(), SQLArgument::Bound(qint64(1)));
    EXPECT_EQ(SQLArgument(false).bound(), SQLArgument::Bound(qint64(0)));
    EXPECT_EQ(SQLArgument(7).bound(), SQLArgument::Bound(qint64(7)));
    EXPECT_EQ(SQLArgument(qint64(1) << 40).bound(), SQLArgument::Bound(qint64(1) << 40));
    EXPECT_EQ(SQLArgument(0.25).bound(), SQLArgument::Bound(0.25));
    EXPECT_EQ(SQLArgument("text").bound(), SQLArgument::Bound(QStringLiteral("text")));
    EXPECT_EQ(SQLArgument(QVariant(QUrl(QStringLiteral("https://x.test/")))).bound(),
              SQLArgument::Bound(QStringLiteral("https://x.test/")));
}

} // namespace
