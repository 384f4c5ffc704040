#include "Settings/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vorela::JSONValue;

namespace {

JSONValue parse(const char* text)
{
    return fdn::JsonDecoder{}.decode<JSONValue>(QByteArray(text));
}

TEST(JSONValueTest, DecodingTakesTheFirstMatchingReading)
{
    EXPECT_EQ(parse("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(parse("1"), JSONValue(1.0));
    EXPECT_EQ(parse("1").kind(), JSONValue::Kind::number);
    EXPECT_EQ(parse("\"1\""), JSONValue("1"));
    EXPECT_EQ(parse("{}"), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(parse("[]"), JSONValue(JSONValue::Array{}));
    EXPECT_EQ(parse("null").kind(), JSONValue::Kind::null);
    EXPECT_NE(parse("true"), JSONValue(1));
}

TEST(JSONValueTest, EqualityAndHashFollowJsonMeaning)
{
    const JSONValue a = parse(R"({"x": [1, "a", null], "y": {"z": false}})");
    const JSONValue b = parse(R"({"y": {"z": false}, "x": [1.0, "a", null]})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hashValue(), JSONValue(-0.0).hashValue());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(JSONValue(nan), JSONValue(nan));
    EXPECT_NE(parse("[1, 2]"), parse("[2, 1]"));
    EXPECT_NE(JSONValue("true"), JSONValue(true));
}

TEST(JSONValueTest, EncodingWritesEachCaseAsItsJsonForm)
{
    const JSONValue value(JSONValue::Object{{"a", JSONValue(JSONValue::Array{1, true, "t", nullptr})}, {"b", 2.5}});
    EXPECT_EQ(fdn::JsonEncoder{}.encode(value), QByteArray(R"({"a":[1,true,"t",null],"b":2.5})"));
    EXPECT_EQ(parse(R"({"a":[1,true,"t",null],"b":2.5})"), value);
}

TEST(JSONValueTest, NonFiniteNumbersHaveNoJsonForm)
{
    EXPECT_THROW(JSONValue(std::numeric_limits<double>::infinity()).toQJsonValue(), fdn::EncodingError);
}

TEST(JSONValueTest, UndefinedIsUnsupported)
{
    try {
        JSONValue::fromQJsonValue(QJsonValue(QJsonValue::Undefined));
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& e) {
        EXPECT_EQ(e.kind(), fdn::DecodingError::Kind::typeMismatch);
        EXPECT_EQ(e.description(), QStringLiteral("Unsupported JSON value type"));
    }
}

} // namespace
