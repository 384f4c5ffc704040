#include "VMSCore/voice.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

template<typename T>
T decodeValue(const QByteArray& json)
{
    return fdn::JsonDecoder().decode<T>(json);
}

QJsonObject encodeObject(const auto& value)
{
    return fdn::JsonEncoder().toValue(value).toObject();
}

TEST(VoiceGenderTest, OnlyTheExactRawTextsRead)
{
    EXPECT_EQ(decodeValue<VMSVoiceGender>("\"unspecified\""), VMSVoiceGender::unspecified);
    for (const char* text : {"\"Male\"", "\"other\""}) {
        try {
            decodeValue<VMSVoiceGender>(text);
            ADD_FAILURE() << text;
        } catch (const fdn::DecodingError& error) {
            EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::dataCorrupted) << text;
        }
    }
}

TEST(VoicePreviewTest, ReadsPlainLanguageAndTolerantName)
{
    const auto preview = decodeValue<VMSVoicePreview>(
        R"({"previewUrl":"https://cdn.example/p/en.mp3","language":"en-US","context":null,"extra":1})");
    EXPECT_EQ(preview.language.id(), QStringLiteral("en"));
    EXPECT_EQ(preview.name, std::nullopt);
    EXPECT_EQ(preview.id(), QStringLiteral("en--https://cdn.example/p/en.mp3"));
    const QJsonObject written = encodeObject(preview);
    EXPECT_TRUE(written.contains(QStringLiteral("context")));
    EXPECT_TRUE(written.value(QStringLiteral("context")).isNull());
    EXPECT_EQ(decodeValue<VMSVoicePreview>(fdn::JsonWriter().write(written)), preview);
}

TEST(VoicePreviewTest, RequiredFieldsFailThePreview)
{
    const char* cases[] = {
        R"({"language":"en"})",
        R"({"previewUrl":"https://cdn.example/p.mp3"})",
        R"({"previewUrl":"","language":"en"})",
        R"({"previewUrl":"https://cdn.example/p.mp3","language":null})",
    };
    for (const char* json : cases)
        EXPECT_THROW(decodeValue<VMSVoicePreview>(json), fdn::DecodingError) << json;
}

TEST(VoiceSpeechmarksTest, TimesAndNestedChunks)
{
    const auto marks = decodeValue<VMSVoiceSpeechmarks>(
        R"({"startTime":1500,"endTime":1750,"start":0,"end":5,"value":"Hello",
            "chunks":[{"startTime":1500,"endTime":1600,"start":0,"end":2,"value":"He","chunks":[]}]})");
    EXPECT_DOUBLE_EQ(marks.startTime(), 1.5);
    EXPECT_DOUBLE_EQ(marks.endTime(), 1.75);
    ASSERT_TRUE(marks.chunks);
    ASSERT_EQ(marks.chunks->size(), 1u);
    EXPECT_EQ(marks.chunks->front().chunks, std::vector<VMSVoiceSpeechmarks>{});

    VMSVoiceSpeechmarks withoutChunks = marks.chunks->front();
    withoutChunks.chunks.reset();
    EXPECT_NE(withoutChunks, marks.chunks->front());
    EXPECT_FALSE(encodeObject(withoutChunks).contains(QStringLiteral("chunks")));
    EXPECT_EQ(encodeObject(marks.chunks->front()).value(QStringLiteral("chunks")).toArray().size(), 0);

    EXPECT_THROW(
        decodeValue<VMSVoiceSpeechmarks>(R"({"startTime":1,"endTime":2,"start":0,"end":1,"value":"a","chunks":"no"})"),
        fdn::DecodingError);
}

TEST(VoiceStatsTest, EveryFieldIsTolerant)
{
    const auto empty = decodeValue<VMSVoiceStats>("{}");
    EXPECT_EQ(empty, VMSVoiceStats{});
    EXPECT_EQ(fdn::JsonEncoder().encode(empty),
              QByteArray(R"({"avgRatings":null,"numListens":null,"numRatings":null})"));
    for (const char* json : {R"({"numRatings":12.5})", R"({"numRatings":"12"})"})
        EXPECT_EQ(decodeValue<VMSVoiceStats>(json).numberOfRatings, std::nullopt) << json;
    const auto full = decodeValue<VMSVoiceStats>(R"({"avgRatings":"4.5","numRatings":12,"numListens":300})");
    EXPECT_EQ(full.averageRating, std::nullopt);
    EXPECT_EQ(full.numberOfRatings, 12);
    EXPECT_EQ(full.numberOfListeners, 300);
}

const QByteArray kDetails = R"({
  "slug":"amelia","provider":"vorela","name":"Amelia","gender":"female","locale":"en_GB",
  "tags":["accent:british","label:narrator"],"longDescription":"Long","statistics":{"avgRatings":4.5},
  "defaultVersion":{"slug":"v1","previews":[{"previewUrl":"https://cdn.example/v1.mp3","language":"en"}]},
  "alternateVersions":[]})";

TEST(VoiceDetailsTest, RoundTripsAndAnswersTagQueries)
{
    const auto details = decodeValue<VMSVoiceDetails>(kDetails);
    EXPECT_EQ(details.locale().identifier(), QStringLiteral("en_GB"));
    EXPECT_EQ(details.roleLabel(), VMSVoiceTag::Label::narrator);
    EXPECT_EQ(details.defaultVersion.previews.size(), 1);
    EXPECT_EQ(details.description, std::nullopt);
    const auto again = decodeValue<VMSVoiceDetails>(fdn::JsonEncoder().encode(details));
    EXPECT_EQ(again, details);
    EXPECT_EQ(qHash(again, 3), qHash(details, 3));
}

TEST(VoiceDetailsTest, MissingVersionsOrPreviewsFail)
{
    QJsonObject noAlternates = QJsonDocument::fromJson(kDetails).object();
    noAlternates.remove(QStringLiteral("alternateVersions"));
    QJsonObject versionWithoutPreviews = QJsonDocument::fromJson(kDetails).object();
    versionWithoutPreviews.insert(QStringLiteral("alternateVersions"),
                                  QJsonArray{QJsonObject{{QStringLiteral("slug"), QStringLiteral("v2")}}});
    for (const auto& object : {noAlternates, versionWithoutPreviews})
        EXPECT_THROW(fdn::JsonDecoder().fromValue<VMSVoiceDetails>(object), fdn::DecodingError);
}

} // namespace
} // namespace vms
