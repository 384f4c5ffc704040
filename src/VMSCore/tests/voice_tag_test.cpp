#include "VMSCore/voice_tag.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

using Tag = VMSVoiceTag;

struct Tagged : VMSTagsContaining<Tagged>
{
    QList<Tag> tags;
};

Tagged tagged(std::initializer_list<const char*> texts)
{
    Tagged result;
    for (const char* text : texts)
        result.tags.append(Tag::fromRawValue(QString::fromUtf8(text)));
    return result;
}

struct ReadCase
{
    const char* text;
    Tag::Kind kind;
    const char* payload; // the payload's raw text, or the whole text for `other`
    const char* written;
};

TEST(VoiceTagTest, ReadsAndWritesTagTexts)
{
    const ReadCase cases[] = {
        {"accent:british", Tag::Kind::accent, "british", "accent:british"},
        {"use-case:e-learning", Tag::Kind::useCase, "e-learning", "use-case:e-learning"},
        {"Accent:british", Tag::Kind::other, "Accent:british", "Accent:british"},
        {"  accent  :\n british ", Tag::Kind::accent, "british", "accent:british"},
        {" age : teen", Tag::Kind::age, "teen", "age:teen"},
        {"accent:", Tag::Kind::other, "accent:", "accent:"},
        {":british", Tag::Kind::other, ":british", ":british"},
        {"", Tag::Kind::other, "", ""},
        {"accent:british:indian", Tag::Kind::accent, "british:indian", "accent:british:indian"},
        {"accent::x", Tag::Kind::accent, ":x", "accent::x"},
        {"::label:founder", Tag::Kind::label, "founder", "label:founder"},
        {"style:cheerful", Tag::Kind::style, "cheerful", "style:cheerful"},
        {"content-type:news", Tag::Kind::contentType, "news", "content-type:news"},
        {"real-person", Tag::Kind::other, "real-person", "real-person"},
        {"mood : calm", Tag::Kind::other, "mood : calm", "mood : calm"},
    };
    for (const auto& c : cases) {
        const Tag tag = Tag::fromRawValue(QString::fromUtf8(c.text));
        EXPECT_EQ(tag.kind(), c.kind) << c.text;
        const QString payload = std::visit(
            [](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
                return value;
            else
                return value.rawValue;
            },
            tag.value());
        EXPECT_EQ(payload, QString::fromUtf8(c.payload)) << c.text;
        EXPECT_EQ(tag.identifier(), QString::fromUtf8(c.written)) << c.text;
    }
}

TEST(VoiceTagTest, EqualityAndHashFollowTheIdentifier)
{
    const Tag otherText = Tag::other(QStringLiteral("label:real-person"));
    EXPECT_EQ(otherText, Tag(Tag::Label::realPerson));
    EXPECT_EQ(qHash(otherText, 7), qHash(Tag(Tag::Label::realPerson), 7));
    EXPECT_NE(Tag(Tag::Style{QStringLiteral("cheerful")}), Tag(Tag::Timbre::cheerful));
    EXPECT_EQ(Tag(Tag::UseCase::eLearning).identifier(), QStringLiteral("use-case:e-learning"));
}

TEST(VoiceTagTest, ListsRoundTripThroughJson)
{
    const QByteArray json = R"(["age:senior","real-person"])";
    const auto tags = fdn::JsonDecoder().decode<QList<Tag>>(json);
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0].kind(), Tag::Kind::age);
    EXPECT_EQ(tags[1].kind(), Tag::Kind::other);
    EXPECT_EQ(fdn::JsonEncoder().encode(tags), json);
    EXPECT_THROW(fdn::JsonDecoder().decode<QList<Tag>>(R"(["age:senior",3])"), fdn::DecodingError);
}

TEST(VoiceTagTest, LabelQueries)
{
    EXPECT_FALSE(tagged({"real-person"}).isRealPerson());
    EXPECT_TRUE(tagged({"label:real-person"}).isRealPerson());
    Tagged viaOther;
    viaOther.tags = {Tag::other(QStringLiteral("label:new-voice"))};
    EXPECT_TRUE(viaOther.isNewVoice());
    EXPECT_EQ(viaOther.labels().size(), 0); // only label tags give payloads

    EXPECT_EQ(tagged({"label:real-person", "label:narrator", "label:founder"}).roleLabel(), Tag::Label::narrator);
    EXPECT_EQ(tagged({"label:real-person"}).roleLabel(), std::nullopt);
}

TEST(VoiceTagTest, KindQueriesKeepTagOrder)
{
    const auto voice = tagged({"accent:british", "timbre:deep", "accent:indian", "age:teen", "timbre:bright",
                               "use-case:animation", "style:calm", "content-type:news"});
    EXPECT_EQ(voice.accent(), Tag::Accent::british);
    EXPECT_EQ(voice.age(), Tag::Age::teen);
    EXPECT_EQ(voice.timbres(), (QList<Tag::Timbre>{Tag::Timbre::deep, Tag::Timbre::bright}));
    EXPECT_EQ(voice.useCases(), QList<Tag::UseCase>{Tag::UseCase::animation});
    EXPECT_EQ(voice.styles(), QList<Tag::Style>{{QStringLiteral("calm")}});
    EXPECT_EQ(voice.contentTypes(), QList<Tag::ContentType>{{QStringLiteral("news")}});

    const auto picked = voice.timbre();
    ASSERT_TRUE(picked);
    EXPECT_TRUE(voice.timbres().contains(*picked));
    EXPECT_EQ(tagged({"accent:british", "timbre:deep", "accent:indian", "age:teen", "timbre:bright",
                      "use-case:animation", "style:calm", "content-type:news"})
                  .timbre(),
              picked);
    EXPECT_EQ(tagged({"accent:british"}).timbre(), std::nullopt);
}

} // namespace
} // namespace vms
