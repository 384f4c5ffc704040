#include "Foundation/json.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstdlib>

namespace fdn {
namespace json_test {

enum class Mode { fast, careful };
FDN_JSON_ENUM(Mode, fast, careful)

struct Sample
{
    QUuid id;
    QString text;
    std::optional<QDateTime> createdAt;
    std::vector<int> counts;
    std::optional<QString> note;
    double ratio = 0;
    Mode mode = Mode::fast;
};
FDN_JSON_FIELDS(Sample, id, text, createdAt, counts, note, ratio, mode)

struct Outer
{
    QString name;
    std::vector<Sample> samples;
};
FDN_JSON_FIELDS(Outer, name, samples)

} // namespace json_test

namespace {

using json_test::Mode;
using json_test::Outer;
using json_test::Sample;

QJsonValue parsed(const char* text)
{
    const auto value = parseJson(QByteArray(text));
    EXPECT_TRUE(value) << text;
    return value.value_or(QJsonValue());
}

struct WriterCase
{
    const char* input;
    const char* expected;
};

class JsonWriterCompact : public ::testing::TestWithParam<WriterCase>
{
};

TEST_P(JsonWriterCompact, WritesExactText)
{
    EXPECT_EQ(JsonWriter().write(parsed(GetParam().input)), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterCompact,
    ::testing::Values(
        WriterCase{R"({"b": 1, "a": "x/y", "C": true})", R"({"C":true,"a":"x\/y","b":1})"},
        WriterCase{R"({"z": {"y": null, "x": []}, "a": {}})", R"({"a":{},"z":{"x":[],"y":null}})"},
        WriterCase{R"("line\nfeed\t\"q\"\\ \u0001 \u001f")", R"("line\nfeed\t\"q\"\\ \u0001 \u001f")"},
        WriterCase{R"("\b\f\r")", R"("\b\f\r")"},
        WriterCase{"\"caf\xc3\xa9 \xe2\x9c\x93\"", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
        WriterCase{"[1.0, 0.1, -2.5, 42, 0]", "[1,0.1,-2.5,42,0]"},
        WriterCase{"[1e-5, 0.0001, 1e20, 1e15, 123456789.125]", "[1e-05,0.0001,1e+20,1000000000000000,123456789.125]"},
        WriterCase{"[9223372036854775807, -9223372036854775807]", "[9223372036854775807,-9223372036854775807]"},
        WriterCase{"[1718000000.123456, 5e-324, 1.7976931348623157e308]",
                   "[1718000000.123456,5e-324,1.7976931348623157e+308]"},
        WriterCase{"[true, false, null]", "[true,false,null]"}));

TEST(JsonWriter, PrettyPrintingAndUnescapedSlashes)
{
    const QJsonValue value = parsed(R"({"b": {}, "a": [1, "p/q"]})");
    EXPECT_EQ(JsonWriter(JsonWriterOptions{.prettyPrinted = true}).write(value),
              QByteArray("{\n  \"a\" : [\n    1,\n    \"p\\/q\"\n  ],\n  \"b\" : {}\n}"));
    EXPECT_EQ(JsonWriter(JsonWriterOptions{.escapeSlashes = false}).write(value),
              QByteArray(R"({"a":[1,"p/q"],"b":{}})"));
}

TEST(JsonWriter, SurrogatesAsQStringEncodesThem)
{
    // A pair becomes one four-byte sequence; an unpaired half becomes '?', as in QString::toUtf8.
    const char16_t units[] = {u'a', 0xd83d, 0xde00, 0xd800, u'b', 0xdc00, 0xd83d};
    const QString text(reinterpret_cast<const QChar*>(units), std::size(units));
    EXPECT_EQ(JsonWriter().write(QJsonArray{text}), QByteArray("[\"a\xf0\x9f\x98\x80?b??\"]"));
}

TEST(JsonWriter, ByteOrderMarksAreEscapedSoTheyReadBack)
{
    // Qt's reader drops the character raw at the start of a string (found by fuzzing).
    const QJsonValue value = parsed(R"(["\ufeffx", "a\ufeff", {"\ufeffk": "v"}])");
    const QByteArray written = JsonWriter().write(value);
    EXPECT_EQ(written, QByteArray(R"(["\ufeffx","a\ufeff",{"\ufeffk":"v"}])"));
    EXPECT_EQ(parsed(written), value);
}

TEST(JsonWriter, KeysWithUnpairedSurrogatesAreOrderedAsWrittenAndWrittenOnce)
{
    // "\ud800b" is written "?b": it sorts there, and after the key that is "?b" already.
    EXPECT_EQ(JsonWriter().write(parsed(R"({"\ud800b": 1, "?c": 2, "?b": 3, "a": 4})")),
              QByteArray(R"({"?b":3,"?c":2,"a":4})"));
    // Found by fuzzing: the written text read back and written again is the same text.
    const QByteArray found = R"({";a":1,"\\;":1,"\\\\\\\\a":1,"\\\\\ud83f\|\\\a":1,"\\\\b":"x\/y"})";
    const QByteArray written = JsonWriter().write(parsed(found));
    EXPECT_EQ(JsonWriter().write(parsed(written)), written);
}

TEST(JsonWriter, LongStringsKeepEveryEscape)
{
    // Long enough to be escaped in several pieces, with escapes and multi-byte characters on
    // every offset around the piece boundaries.
    QString text;
    QByteArray expected("\"");
    for (int i = 0; i < 3000; ++i) {
        switch (i % 5) {
        case 0:
            text += QLatin1Char('x');
            expected += 'x';
            break;
        case 1:
            text += QLatin1Char('/');
            expected += "\\/";
            break;
        case 2:
            text += QChar(0x01);
            expected += "\\u0001";
            break;
        case 3:
            text += QChar(0x2026);
            expected += "\xe2\x80\xa6";
            break;
        default:
            text += QStringLiteral("\U0001F600");
            expected += "\xf0\x9f\x98\x80";
            break;
        }
    }
    expected += '"';
    EXPECT_EQ(JsonWriter().write(QJsonValue(text)), expected);
}

TEST(JsonWriter, SurrogatePairsStayWholeAtAnyOffset)
{
    for (int offset = 0; offset < 2100; ++offset) {
        const QString text = QString(offset, QLatin1Char('x')) + QStringLiteral("\U0001F600")
            + QString(1100, QLatin1Char('y'));
        const QByteArray expected = '"' + QByteArray(offset, 'x') + "\xf0\x9f\x98\x80" + QByteArray(1100, 'y') + '"';
        ASSERT_EQ(JsonWriter().write(QJsonValue(text)), expected) << offset;
    }
}

TEST(JsonWriter, NonFiniteDoublesBecomeNull)
{
    EXPECT_EQ(JsonWriter().write(QJsonArray{std::numeric_limits<double>::infinity()}), QByteArray("[null]"));
}

TEST(JsonDouble, ShortestRoundTrip)
{
    for (const double d : {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-7, 123.456, 9007199254740993.0, 6.02214076e23}) {
        EXPECT_EQ(formatJsonDouble(d).toDouble(), d) << formatJsonDouble(d).toStdString();
    }
    EXPECT_EQ(formatJsonDouble(1.0 / 3.0), QStringLiteral("0.3333333333333333"));
}

TEST(JsonKeys, SnakeCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"userId", "user_id"},
        {"URLString", "url_string"},
        {"createdAt", "created_at"},
        {"already_snake", "already_snake"},
        {"_privateValue", "_private_value"},
        {"HTTPResponseCode", "http_response_code"},
        {"a", "a"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(toSnakeCase(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    const std::pair<const char*, const char*> back[] = {
        {"created_at", "createdAt"},
        {"_user_id_", "_userId_"},
        {"url", "url"},
        {"ALL_CAPS", "allCaps"},
    };
    for (const auto& [in, out] : back)
        EXPECT_EQ(fromSnakeCase(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(JsonParse, ScalarsAndErrors)
{
    EXPECT_EQ(parseJson("42")->toInt(), 42);
    EXPECT_EQ(parseJson(" \"x\" ")->toString(), QStringLiteral("x"));
    QString error;
    EXPECT_FALSE(parseJson("{\"a\":", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(parseJson("1 2"));
}

Sample sample()
{
    Sample s;
    s.id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    s.text = QStringLiteral("a/b");
    s.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    s.counts = {1, 2};
    s.ratio = 0.5;
    s.mode = Mode::careful;
    return s;
}

TEST(JsonCodable, EncodesWithDefaultStrategies)
{
    EXPECT_EQ(
        JsonEncoder().encode(sample()),
        QByteArray(
            R"({"counts":[1,2],"createdAt":0,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","mode":"careful","ratio":0.5,"text":"a\/b"})"));
}

TEST(JsonCodable, DateAndKeyStrategies)
{
    struct Case
    {
        JsonDateStrategy strategy;
        const char* expected;
    };
    const Case cases[] = {
        {JsonDateStrategy::secondsSinceReferenceDate, "0"},
        {JsonDateStrategy::secondsSince1970, "978307200"},
        {JsonDateStrategy::millisecondsSince1970, "978307200000"},
        {JsonDateStrategy::iso8601, "\"2001-01-01T00:00:00Z\""},
    };
    for (const auto& c : cases) {
        JsonEncoder encoder;
        encoder.dateStrategy = c.strategy;
        encoder.keyStrategy = JsonKeyStrategy::snakeCase;
        const QByteArray json = encoder.encode(sample());
        EXPECT_TRUE(json.contains(QByteArray(QByteArray("\"created_at\":") + c.expected))) << json.constData();

        JsonDecoder decoder;
        decoder.dateStrategy = c.strategy;
        decoder.keyStrategy = JsonKeyStrategy::snakeCase;
        const Sample back = decoder.decode<Sample>(json);
        EXPECT_EQ(back.createdAt, sample().createdAt);
        EXPECT_EQ(back.id, sample().id);
        EXPECT_EQ(back.text, sample().text);
        EXPECT_EQ(back.counts, sample().counts);
        EXPECT_EQ(back.mode, Mode::careful);
        EXPECT_FALSE(back.note);
    }
}

TEST(JsonCodable, FractionalReferenceDateKeepsMilliseconds)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1718000000123, QTimeZone::utc());
    const QByteArray json = JsonEncoder().encode(date);
    EXPECT_EQ(json, QByteArray("739692800.123"));
    EXPECT_EQ(JsonDecoder().decode<QDateTime>(json), date);
}

// Numbers past any real date are refused, not wrapped around into another date.
TEST(JsonCodable, DateNumbersOutOfRangeAreRefused)
{
    const struct
    {
        JsonDateStrategy strategy;
        const char* json;
        bool accepted;
    } cases[] = {
        {JsonDateStrategy::secondsSince1970, "8640000000000", true},
        {JsonDateStrategy::secondsSince1970, "-8640000000000", true},
        {JsonDateStrategy::secondsSince1970, "8640000000001", false},
        {JsonDateStrategy::millisecondsSince1970, "-8640000000000001", false},
        {JsonDateStrategy::secondsSinceReferenceDate, "9.2233720368547e15", false},
        {JsonDateStrategy::secondsSinceReferenceDate, "1e300", false},
    };
    for (const auto& c : cases) {
        JsonDecoder decoder;
        decoder.dateStrategy = c.strategy;
        if (c.accepted) {
            EXPECT_EQ(std::abs(decoder.decode<QDateTime>(QByteArray(c.json)).toMSecsSinceEpoch()), 8640000000000000)
                << c.json;
            continue;
        }
        try {
            (void)decoder.decode<QDateTime>(QByteArray(c.json));
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << c.json;
        }
    }
}

// A service's timestamps carry milliseconds: reading keeps them, though we write whole seconds.
TEST(JsonCodable, Iso8601DatesKeepTheirFractionWhenRead)
{
    JsonDecoder decoder;
    decoder.dateStrategy = JsonDateStrategy::iso8601;
    const struct
    {
        const char* json;
        qint64 msecs;
    } cases[] = {
        {R"("2001-01-01T00:00:00.50Z")", 978307200500},
        {R"("1969-12-31T23:59:59.250Z")", -750},
        {R"("2020-02-29T12:30:45.999+02:00")", 1582972245999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoder.decode<QDateTime>(QByteArray(c.json)).toMSecsSinceEpoch(), c.msecs) << c.json;
}

TEST(JsonCodable, DecodingErrorsAreTypedWithPath)
{
    struct Case
    {
        const char* json;
        DecodingError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {R"({"name":"n"})", DecodingError::Kind::keyNotFound, ""},
        {R"({"name":"n","samples":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","counts":["x"],"ratio":1,"mode":"fast"}]})",
         DecodingError::Kind::typeMismatch, "samples.Index 0.counts.Index 0"},
        {R"({"name":"n","samples":[{"id":"not-a-uuid","text":"t","counts":[],"ratio":1,"mode":"fast"}]})",
         DecodingError::Kind::dataCorrupted, "samples.Index 0.id"},
        {R"({"name":"n","samples":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":null,"counts":[],"ratio":1,"mode":"fast"}]})",
         DecodingError::Kind::valueNotFound, "samples.Index 0.text"},
        {R"({"name":"n","samples":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","counts":[],"ratio":1,"mode":"slow"}]})",
         DecodingError::Kind::dataCorrupted, "samples.Index 0.mode"},
        {R"({"name":)", DecodingError::Kind::dataCorrupted, ""},
    };
    for (const auto& c : cases) {
        try {
            JsonDecoder().decode<Outer>(QByteArray(c.json));
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json;
            EXPECT_EQ(e.codingPath().join(QLatin1Char('.')), QString::fromLatin1(c.path)) << c.json;
            EXPECT_FALSE(e.description().isEmpty());
        }
    }
}

TEST(JsonCodable, EnumRawValuesAreTheCaseNames)
{
    EXPECT_EQ(rawValue(Mode::careful), QStringLiteral("careful"));
    EXPECT_EQ(fromRawValue<Mode>(u"fast"), Mode::fast);
    EXPECT_EQ(fromRawValue<Mode>(u"Fast"), std::nullopt);
    EXPECT_EQ(allCases<Mode>(), (std::array{Mode::fast, Mode::careful}));
    // A value outside the cases has no text to write rather than one that cannot be read back.
    EXPECT_THROW(JsonEncoder().toValue(static_cast<Mode>(7)), EncodingError);
}

TEST(JsonCodable, IntegersOutOfRangeAreRejected)
{
    EXPECT_THROW(JsonDecoder().decode<qint8>("300"), DecodingError);
    EXPECT_THROW(JsonDecoder().decode<int>("1.5"), DecodingError);
    EXPECT_THROW(JsonDecoder().decode<unsigned>("-1"), DecodingError);
    EXPECT_EQ(JsonDecoder().decode<qint64>("9223372036854775807"), std::numeric_limits<qint64>::max());
}

// Values built in code (a database row read as JSON, say) can hold infinities and NaN.
TEST(JsonCodable, NonFiniteNumbersOutsideJsonText)
{
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatJsonDouble(infinity), QStringLiteral("inf"));
    EXPECT_EQ(formatJsonDouble(-infinity), QStringLiteral("-inf"));
    EXPECT_EQ(formatJsonDouble(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
    try {
        JsonDecoder().fromValue<qint64>(QJsonValue(infinity));
        ADD_FAILURE() << "decoded an infinity as an integer";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Parsed JSON number <inf> does not fit."));
    }
    EXPECT_THROW(JsonDecoder().fromValue<quint64>(QJsonValue(-infinity)), DecodingError);
    EXPECT_EQ(JsonDecoder().fromValue<double>(QJsonValue(infinity)), infinity);
    EXPECT_EQ(JsonDecoder().fromValue<float>(QJsonValue(-infinity)), -std::numeric_limits<float>::infinity());
}

TEST(JsonCodable, FloatsBeyondTheirRangeAreRejected)
{
    // Read as an infinity it would be written as null, which does not read back.
    EXPECT_THROW(JsonDecoder().decode<float>("1e300"), DecodingError);
    EXPECT_THROW(JsonDecoder().decode<float>("-3.5e38"), DecodingError);
    EXPECT_EQ(JsonDecoder().decode<float>("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(JsonDecoder().decode<double>("1e300"), 1e300);
}

TEST(JsonCodable, UrlsReadBackAsTheyAreWritten)
{
    // Qt keeps a second '#' in the fragment but writes it as "%23".
    for (const char* text : {R"("a#b#c")", R"("http#://example.com/a?q=1#f")", R"("https://example.com/p?q=1#top")"}) {
        const QUrl decoded = JsonDecoder().decode<QUrl>(QByteArray(text));
        const QByteArray written = JsonEncoder().encode(decoded);
        EXPECT_EQ(JsonDecoder().decode<QUrl>(written), decoded) << text;
        EXPECT_EQ(JsonEncoder().encode(JsonDecoder().decode<QUrl>(written)), written) << text;
    }
}

} // namespace
} // namespace fdn
