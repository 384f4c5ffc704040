// A record of listed fields is written from its fields one by one; the values must be the ones
// its JSON form has always given, whatever the pairing of field and column type.
#include "DatabaseKit/record_coding.h"

#include "record_store_fixture.h"

#include <gtest/gtest.h>

namespace DatabaseKitTests {

enum class Shade { light, dark };
FDN_JSON_ENUM(Shade, light, dark)

// Values in columns of types they do not match, two fields of one key ("userID" and "userId"
// are both "user_id"), a field with no column and a column with no field.
struct Awkward
{
    QUuid id;
    QString userID;
    std::optional<QString> userId;
    QString textAsBlob;
    QUuid idAsBlob;
    QUuid idAsInteger;
    QByteArray bytesAsText;
    QDateTime at;
    std::optional<QDateTime> maybeAt;
    std::optional<std::optional<qint64>> nested;
    Shade shade = Shade::light;
    Shade unstored = Shade::light;
    float ratio = 0;
    quint64 big = 0;

    static QString tableName() { return QStringLiteral("awkward"); }
    static void defineSchema(TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("user_id"), ColumnType::text, {.nullable = true})
            .column(QStringLiteral("text_as_blob"), ColumnType::blob, {.nullable = true})
            .column(QStringLiteral("id_as_blob"), ColumnType::blob, {.nullable = true})
            .column(QStringLiteral("id_as_integer"), ColumnType::integer, {.nullable = true})
            .column(QStringLiteral("bytes_as_text"), ColumnType::text, {.nullable = true})
            .column(QStringLiteral("at"), ColumnType::real, {.nullable = true})
            .column(QStringLiteral("maybe_at"), ColumnType::integer, {.nullable = true})
            .column(QStringLiteral("nested"), ColumnType::integer, {.nullable = true})
            .column(QStringLiteral("shade"), ColumnType::text)
            .column(QStringLiteral("ratio"), ColumnType::text, {.nullable = true})
            .column(QStringLiteral("big"), ColumnType::integer, {.nullable = true})
            .column(QStringLiteral("no_field"), ColumnType::text, {.nullable = true});
    }
};
FDN_JSON_FIELDS(Awkward, id, userID, userId, textAsBlob, idAsBlob, idAsInteger, bytesAsText, at, maybeAt, nested, shade,
                unstored, ratio, big)

namespace {

template<typename R>
QList<TableColumn> columnsOf()
{
    TableSchemaBuilder builder;
    R::defineSchema(builder);
    return builder.columns();
}

template<typename R>
SQLArguments byFields(const R& record)
{
    const QList<TableColumn> columns = columnsOf<R>();
    return valuesFromFields(record, fieldColumns<R>(columns, recordEncoder()), columns, recordEncoder());
}

template<typename R>
SQLArguments byJson(const R& record)
{
    return rowFromJson(fdn::JsonCoding<R>::encode(record, recordEncoder()), columnsOf<R>(), QStringLiteral("R")).values;
}

Awkward awkward()
{
    Awkward a;
    a.id = QUuid::fromString(QStringLiteral("{6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5}"));
    a.userID = QStringLiteral("first");
    a.textAsBlob = QStringLiteral("AAH+");
    a.idAsBlob = a.id;
    a.idAsInteger = a.id;
    a.bytesAsText = QByteArray("\x00/\xff", 3);
    a.at = QDateTime::fromMSecsSinceEpoch(1712345678901, Qt::UTC);
    a.ratio = 0.1f;
    a.big = std::numeric_limits<quint64>::max();
    return a;
}

struct AwkwardCase
{
    const char* name;
    Awkward record;
};

std::vector<AwkwardCase> awkwardCases()
{
    std::vector<AwkwardCase> cases;
    auto add = [&](const char* name, auto change) {
        Awkward a = awkward();
        change(a);
        cases.push_back({name, a});
    };
    add("plain", [](Awkward&) {});
    add("laterFieldOfTheSameKeyWins", [](Awkward& a) { a.userId = QStringLiteral("second"); });
    add("emptyLaterFieldKeepsTheEarlier", [](Awkward& a) { a.userId = std::nullopt; });
    add("nullAndEmptyTexts", [](Awkward& a) {
        a.userID = QString();
        a.userId = QLatin1String("");
        a.textAsBlob = QString();
    });
    add("textThatIsNotBase64", [](Awkward& a) { a.textAsBlob = QStringLiteral("%%%"); });
    add("nonAsciiText", [](Awkward& a) { a.userID = QStringLiteral("café 東京 😀"); });
    add("nullIdentifier", [](Awkward& a) { a.id = QUuid(); });
    add("datesAtZeroAndOneSecondCountAsBooleans", [](Awkward& a) {
        a.at = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        a.maybeAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    });
    add("invalidDate", [](Awkward& a) { a.at = QDateTime(); });
    add("fractionInAnIntegerColumn", [](Awkward& a) { a.maybeAt = QDateTime::fromMSecsSinceEpoch(2500, Qt::UTC); });
    add("emptyInnerOptional", [](Awkward& a) { a.nested = std::optional<qint64>(); });
    add("fullInnerOptional", [](Awkward& a) { a.nested = std::optional<qint64>(-7); });
    add("enumAndNumbers", [](Awkward& a) {
        a.shade = Shade::dark;
        a.ratio = 1.0f;
        a.big = 42;
    });
    return cases;
}

class AwkwardFieldRowTest : public ::testing::TestWithParam<AwkwardCase>
{
};

TEST_P(AwkwardFieldRowTest, GivesTheValuesOfTheJsonForm)
{
    EXPECT_EQ(byFields(GetParam().record), byJson(GetParam().record));
}

INSTANTIATE_TEST_SUITE_P(Records, AwkwardFieldRowTest, ::testing::ValuesIn(awkwardCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FieldRowTest, TheStoresRecordsGiveTheValuesOfTheirJsonForm)
{
    Sample sample = makeSample(QStringLiteral("name"), -3);
    EXPECT_EQ(byFields(sample), byJson(sample));
    sample.note = QStringLiteral("n");
    sample.tags = QStringList{QStringLiteral("a")};
    EXPECT_EQ(byFields(sample), byJson(sample));

    for (const Mixed& mixed : {Mixed{QUuid::createUuid(), true, false, 7.0, 3.75, QStringLiteral("12"), QString()},
                               Mixed{QUuid::createUuid(), false, true, 1.0, 0, QString(), QStringLiteral("AA==")}})
        EXPECT_EQ(byFields(mixed), byJson(mixed));
}

TEST(FieldRowTest, AFieldWithoutAColumnStillFailsToEncode)
{
    Awkward a = awkward();
    a.unstored = static_cast<Shade>(7);
    EXPECT_THROW(byJson(a), fdn::EncodingError);
    EXPECT_THROW(byFields(a), fdn::EncodingError);
}

class AwkwardStoreTest : public DatabaseTest
{
};

TEST_F(AwkwardStoreTest, AnAwkwardRecordIsStoredAsItsJsonFormIs)
{
    // Through the store: the values reach the file by type and by text as the JSON form gave them.
    auto manager = openManager(configuration({}, {recordType<Awkward>()}));
    auto store = run(manager->store<Awkward>());
    Awkward a = awkward();
    a.userId = QStringLiteral("second");
    a.maybeAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    run(store->insert(a));
    const auto rows = run(manager->fetchStringRows(
        "SELECT user_id, hex(text_as_blob) AS b, typeof(id_as_blob) AS ib, typeof(id_as_integer) AS ii, "
        "bytes_as_text, typeof(maybe_at) AS mt, maybe_at, shade, typeof(big) AS bt, big FROM awkward"_sql));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("user_id")), QStringLiteral("second"));
    EXPECT_EQ(rows[0].value(QStringLiteral("b")), QStringLiteral("0001FE"));
    EXPECT_EQ(rows[0].value(QStringLiteral("ib")), QStringLiteral("null"));
    EXPECT_EQ(rows[0].value(QStringLiteral("ii")), QStringLiteral("null"));
    EXPECT_EQ(rows[0].value(QStringLiteral("bytes_as_text")), QStringLiteral("AC//"));
    EXPECT_EQ(rows[0].value(QStringLiteral("mt")), QStringLiteral("integer"));
    EXPECT_EQ(rows[0].value(QStringLiteral("maybe_at")), QStringLiteral("1"));
    EXPECT_EQ(rows[0].value(QStringLiteral("shade")), QStringLiteral("light"));
    EXPECT_EQ(rows[0].value(QStringLiteral("bt")), QStringLiteral("integer"));
    EXPECT_EQ(rows[0].value(QStringLiteral("big")), QStringLiteral("9223372036854775807"));
}

} // namespace
} // namespace DatabaseKitTests
