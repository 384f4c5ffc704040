#include "Telemetry/telemetry_event.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vorela {
namespace {

TEST(TelemetryEventTest, LengthBucketsCountUserPerceivedCharacters)
{
    const struct
    {
        qsizetype length;
        const char* bucket;
    } cases[] = {
        {0, "0"},         {1, "1_128"},      {128, "1_128"},     {129, "129_512"},
        {512, "129_512"}, {513, "513_2048"}, {2048, "513_2048"}, {2049, "2049_plus"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textLengthBucket(QString(c.length, QLatin1Char('x'))), QLatin1String(c.bucket)) << c.length;

    // A family emoji (several code points joined) and a letter with two combining marks.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(textLengthBucket(family), QStringLiteral("1_128"));
    EXPECT_EQ(userPerceivedLength(family), 1);
    EXPECT_EQ(userPerceivedLength(QString::fromUtf8("e\u0301\u0323")), 1);
    // 129 emoji are 129 characters even though far more UTF-16 units.
    QString emoji;
    for (int i = 0; i < 129; ++i)
        emoji += family;
    EXPECT_EQ(textLengthBucket(emoji), QStringLiteral("129_512"));
    // Around the last bound with characters of many units each, and a megabyte of text.
    const QString heavy = QString::fromUtf8("e\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308");
    EXPECT_EQ(textLengthBucket(heavy.repeated(2048)), QStringLiteral("513_2048"));
    EXPECT_EQ(textLengthBucket(heavy.repeated(2049)), QStringLiteral("2049_plus"));
    EXPECT_EQ(textLengthBucket(family.repeated(2048) + QStringLiteral("x")), QStringLiteral("2049_plus"));
    EXPECT_EQ(textLengthBucket(QString(1 << 20, QLatin1Char('x'))), QStringLiteral("2049_plus"));
}

TEST(TelemetryEventTest, DescriptionsOfEveryCase)
{
    const QDateTime instant(QDate(2025, 1, 31), QTime(9, 5, 7, 250), Qt::UTC);
    const struct
    {
        TelemetryValue value;
        const char* text;
    } cases[] = {
        {TelemetryValue("plain text"), "plain text"},
        {TelemetryValue(-42), "-42"},
        {TelemetryValue(2.0), "2.0"},
        {TelemetryValue(0.25), "0.25"},
        {TelemetryValue(0.00001), "1e-05"},
        {TelemetryValue(123456789.5), "123456789.5"},
        {TelemetryValue(false), "false"},
        {TelemetryValue(true), "true"},
        {TelemetryValue(instant), "2025-01-31T09:05:07Z"},
        {TelemetryValue(QStringList{"a", "b"}), "a, b"},
        {TelemetryValue(QStringList{}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.description(), QString::fromUtf8(c.text)) << qPrintable(c.value.caseName());
}

TEST(TelemetryEventTest, DateTextIsUtcWithoutFraction)
{
    const QDateTime local(QDate(2025, 1, 31), QTime(10, 5, 7, 999), QTimeZone(3600));
    EXPECT_EQ(telemetryDateText(local), QStringLiteral("2025-01-31T09:05:07Z"));
}

TEST(TelemetryEventTest, ValueEqualityComparesCaseAndPayload)
{
    EXPECT_NE(TelemetryValue(1), TelemetryValue(1.0));
    EXPECT_NE(TelemetryValue("true"), TelemetryValue(true));
    EXPECT_EQ(TelemetryValue(0.0), TelemetryValue(-0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(TelemetryValue(nan), TelemetryValue(nan));
    EXPECT_EQ(TelemetryValue(QStringList{"a", "b"}), TelemetryValue(QStringList{"a", "b"}));
    EXPECT_NE(TelemetryValue(QStringList{"a", "b"}), TelemetryValue(QStringList{"b", "a"}));
    EXPECT_EQ(TelemetryValue(7).valueCase(), TelemetryValue::Case::int_);
    EXPECT_EQ(TelemetryValue(qint64(1) << 40).valueCase(), TelemetryValue::Case::int_);
}

TEST(TelemetryEventTest, RawValuesAreExactCaseNames)
{
    EXPECT_EQ(fromRawValue<TelemetrySeverity>(u"error"), TelemetrySeverity::error);
    EXPECT_EQ(fromRawValue<TelemetrySeverity>(u"Error"), std::nullopt);
    EXPECT_LT(TelemetrySeverity::info, TelemetrySeverity::warning);
    EXPECT_LT(TelemetrySeverity::warning, TelemetrySeverity::error);

    for (const char* name :
         {"textInsertion", "grammarPolishing", "screenshotOCR", "miniPlayer", "browserHighlighting"}) {
        const auto area = fromRawValue<TelemetryFeatureArea>(QString::fromLatin1(name));
        ASSERT_TRUE(area.has_value()) << name;
        EXPECT_EQ(rawValue(*area), QLatin1String(name));
    }
    EXPECT_EQ(allCases<TelemetryFeatureArea>().size(), 18u);
    EXPECT_EQ(allCases<TelemetryRoute>().back(), TelemetryRoute::drop);
    EXPECT_EQ(rawValue(TelemetryRoute::supportBundleOnly), QStringLiteral("supportBundleOnly"));
    EXPECT_EQ(fromRawValue<TelemetryRoute>(u"cloud_signal"), std::nullopt);
    EXPECT_EQ(fromRawValue<TelemetryPrivacyClass>(u"prohibited"), TelemetryPrivacyClass::prohibited);
    EXPECT_EQ(fromRawValue<TelemetryCardinality>(u"unbounded"), TelemetryCardinality::unbounded);
}

TelemetryValue readValue(const char* json)
{
    return fdn::JsonDecoder().decode<TelemetryValue>(QByteArray(json));
}

TEST(TelemetryEventTest, JsonFormOfEveryCase)
{
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(qint64(fdn::kReferenceDateOffset) + 100, Qt::UTC);
    const struct
    {
        TelemetryValue value;
        const char* json;
    } cases[] = {
        {TelemetryValue("some text"), R"({"string":{"_0":"some text"}})"},
        {TelemetryValue(42), R"({"int":{"_0":42}})"},
        {TelemetryValue(0.25), R"({"double":{"_0":0.25}})"},
        {TelemetryValue(true), R"({"bool":{"_0":true}})"},
        {TelemetryValue(instant), R"({"date":{"_0":100}})"},
        {TelemetryValue(QStringList{"a", "b"}), R"({"stringArray":{"_0":["a","b"]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fdn::JsonEncoder().encode(c.value), QByteArray(c.json));
        EXPECT_EQ(readValue(c.json), c.value) << c.json;
    }
    const TelemetryValue big(std::numeric_limits<qint64>::min());
    EXPECT_EQ(fdn::JsonDecoder().decode<TelemetryValue>(fdn::JsonEncoder().encode(big)), big);
    const TelemetryValue fraction(1.0 / 3.0);
    EXPECT_EQ(fdn::JsonDecoder().decode<TelemetryValue>(fdn::JsonEncoder().encode(fraction)), fraction);
}

TEST(TelemetryEventTest, JsonReadingFailures)
{
    using Kind = fdn::DecodingError::Kind;
    EXPECT_EQ(readValue(R"({"int":{"_0":7}})"), TelemetryValue(7));
    EXPECT_EQ(readValue(R"({"int":{"_0":7},"extra":1})"), TelemetryValue(7));
    const struct
    {
        const char* json;
        Kind kind;
    } failures[] = {
        {R"({"int":{"_0":7},"bool":{"_0":true}})", Kind::typeMismatch},
        {R"({})", Kind::typeMismatch},
        {R"({"int":{"value":7}})", Kind::keyNotFound},
        {R"({"int":{"_0":"7"}})", Kind::typeMismatch},
        {R"({"stringArray":{"_0":["a",1]}})", Kind::typeMismatch},
    };
    for (const auto& f : failures) {
        try {
            readValue(f.json);
            ADD_FAILURE() << "read " << f.json;
        } catch (const fdn::DecodingError& error) {
            EXPECT_EQ(error.kind(), f.kind) << f.json;
        }
    }
    try {
        readValue(R"({"int":{"_0":7},"bool":{"_0":true}})");
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid number of keys found, expected one."));
    }
}

TEST(TelemetryEventTest, NonFiniteDoublesCannotBeWritten)
{
    EXPECT_THROW(fdn::JsonEncoder().encode(TelemetryValue(std::numeric_limits<double>::infinity())),
                 fdn::EncodingError);
    EXPECT_THROW(fdn::JsonEncoder().encode(TelemetryValue(std::numeric_limits<double>::quiet_NaN())),
                 fdn::EncodingError);
}

TEST(TelemetryEventTest, EnumerationsInJsonAreRawValues)
{
    EXPECT_EQ(fdn::JsonEncoder().encode(std::vector<TelemetryFeatureArea>{TelemetryFeatureArea::screenshotOCR}),
              QByteArray(R"(["screenshotOCR"])"));
    EXPECT_EQ(fdn::JsonDecoder().decode<TelemetryRoute>(QByteArray(R"("drop")")), TelemetryRoute::drop);
    try {
        fdn::JsonDecoder().decode<TelemetrySeverity>(QByteArray(R"("Error")"));
        ADD_FAILURE() << "read a severity in the wrong case";
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::dataCorrupted);
    }
}

TEST(TelemetryEventTest, NamesCompareExactly)
{
    EXPECT_NE(TelemetryEventName("app.launch.ready"), TelemetryEventName("App.launch.ready"));
    EXPECT_EQ(TelemetryAttributeKey("error.type"), TelemetryAttributeKey(QStringLiteral("error.type")));
}

TEST(TelemetryEventTest, EventKeepsItsFieldsAndConstructionTime)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QUuid session = QUuid::createUuid();
    const TelemetryEvent event("dictation.started", TelemetrySeverity::warning, TelemetryRoute::localDiagnostic,
                               TelemetryPrivacyClass::sensitive, TelemetryCardinality::medium,
                               TelemetryFeatureArea::dictation, session, {{"flow.stage", "capture"}});
    EXPECT_EQ(event.name().rawValue, QStringLiteral("dictation.started"));
    EXPECT_GE(event.timestamp(), before);
    EXPECT_LE(event.timestamp(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(event.sessionId(), session);
    EXPECT_EQ(event.attributes().at("flow.stage"), TelemetryValue("capture"));
}

} // namespace
} // namespace vorela
