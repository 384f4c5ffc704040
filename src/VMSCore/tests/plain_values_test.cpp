#include "VMSCore/plain_values.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

template<typename T>
T decodeValue(const QByteArray& json)
{
    return fdn::JsonDecoder().decode<T>(json);
}

template<typename T>
QByteArray encodeValue(const T& value)
{
    return fdn::JsonEncoder().encode(value);
}

TEST(PlainLocaleTest, ReadsKnownLocalesAndWritesBcp47)
{
    const auto locale = decodeValue<PlainLocale>("\"en-US\"");
    EXPECT_EQ(locale.locale().identifier(), QStringLiteral("en_US"));
    EXPECT_EQ(encodeValue(locale), QByteArray("\"en-US\""));
}

TEST(PlainLocaleTest, ScriptlessIdentifiersGoThroughTheAliases)
{
    ASSERT_FALSE(isAvailableLocaleIdentifier(QStringLiteral("zh_CN")));
    for (const char* text : {"\"zh_CN\"", "\"zh-CN\""}) {
        const auto locale = decodeValue<PlainLocale>(text);
        EXPECT_EQ(locale.locale().identifier(), QStringLiteral("zh_Hans_CN")) << text;
        EXPECT_EQ(encodeValue(locale), QByteArray("\"zh-Hans-CN\""));
    }
    EXPECT_EQ(PlainLocale::identifierAliases().size(), 44);
    EXPECT_EQ(PlainLocale::identifierAliases().value(QStringLiteral("zh_MO")), QStringLiteral("zh_Hans_MO"));
}

TEST(PlainLocaleTest, UnknownLocaleFailsWithTheTextAsGiven)
{
    try {
        decodeValue<PlainLocale>("\"xq-QX\"");
        FAIL() << "read an unknown locale";
    } catch (const InvalidLocaleIdentifierError& error) {
        EXPECT_EQ(error.identifier(), QStringLiteral("xq-QX"));
    }
    EXPECT_THROW(decodeValue<PlainLocale>("12"), fdn::DecodingError);
}

TEST(PlainLocaleTest, BuiltInCodeKeepsALocaleThatFailsTheCheck)
{
    const PlainLocale kept(Locale(QStringLiteral("xq_QX")));
    EXPECT_EQ(kept.locale().identifier(), QStringLiteral("xq_QX"));
    EXPECT_EQ(encodeValue(kept), QByteArray("\"xq-QX\""));
    EXPECT_EQ(PlainLocale(Locale(QStringLiteral("en-US"))).locale().identifier(), QStringLiteral("en_US"));
}

TEST(PlainLanguageTest, KeepsTheLanguageCodeOnly)
{
    const auto read = decodeValue<PlainLanguage>("\"en-US\"");
    EXPECT_EQ(read.id(), QStringLiteral("en"));
    EXPECT_EQ(read, decodeValue<PlainLanguage>("\"en\""));
    EXPECT_EQ(decodeValue<PlainLanguage>("\"zh-Hant-TW\"").id(), QStringLiteral("zh"));
    EXPECT_EQ(encodeValue(read), QByteArray("\"en\""));
    EXPECT_THROW(decodeValue<PlainLanguage>("null"), fdn::DecodingError);
}

TEST(PlainLanguageTest, WhatIsReadIsWrittenAsTheSameLanguage)
{
    // "-Cp" names only a region ICU has no likely language for; ICU reads the language of
    // "x-zh_CN" as "x-zh", which it then reads as no language at all.
    for (const char* json : {"\"en-US\"", "\"zh-Hant-TW\"", "\"-Cp\"", "\"-CER\"", "\"\"", "\"x-zh_CN\"", "\"x-zh\""}) {
        const auto read = decodeValue<PlainLanguage>(json);
        EXPECT_EQ(decodeValue<PlainLanguage>(encodeValue(read)), read) << json;
    }
}

TEST(NullCodableTest, WhatDoesNotReadIsAbsent)
{
    EXPECT_EQ(decodeValue<NullCodable<int>>("12").wrappedValue, 12);
    for (const char* text : {"12.5", "\"12\"", "{}", "null"})
        EXPECT_EQ(decodeValue<NullCodable<int>>(text).wrappedValue, std::nullopt) << text;
    EXPECT_EQ(decodeValue<NullCodable<QUrl>>("\"\"").wrappedValue, std::nullopt);
    EXPECT_EQ(decodeValue<NullCodable<PlainLocale>>("\"xq-QX\"").wrappedValue, std::nullopt);
    EXPECT_EQ(encodeValue(NullCodable<int>{}), QByteArray("null"));
    EXPECT_EQ(encodeValue(NullCodable<int>{7}), QByteArray("7"));
}

} // namespace
} // namespace vms
