#include "VMSCore/voice.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vms {
namespace {

const char* const kVoice = R"({
  "slug":"amelia","provider":"vorela","name":"Amelia","gender":"female","locale":"en-US",
  "avatarUrl":"https://cdn.example/avatars/a.webp","description":"Warm","intrinsicWpm":160,
  "previews":[{"previewUrl":"https://cdn.example/p/en.mp3","language":"en","context":"intro"}],
  "tags":["accent:american-neutral","timbre:deep","label:real-person"],
  "statistics":{"avgRatings":4.5,"numRatings":12,"numListens":300},"unknown":"ignored"})";

QJsonObject voiceObject()
{
    return QJsonDocument::fromJson(kVoice).object();
}

VMSVoice decodeObject(const QJsonObject& object)
{
    return fdn::JsonDecoder().fromValue<VMSVoice>(object);
}

VMSVoice roundTrip(const VMSVoice& voice)
{
    return fdn::JsonDecoder().decode<VMSVoice>(fdn::JsonEncoder().encode(voice));
}

QJsonObject with(const char* key, const QJsonValue& value)
{
    QJsonObject object = voiceObject();
    object.insert(QString::fromLatin1(key), value);
    return object;
}

QJsonObject without(const char* key)
{
    QJsonObject object = voiceObject();
    object.remove(QString::fromLatin1(key));
    return object;
}

TEST(VoiceTest, ReadsEveryField)
{
    const VMSVoice voice = decodeObject(voiceObject());
    EXPECT_EQ(voice.id, QStringLiteral("amelia"));
    EXPECT_EQ(voice.gender, VMSVoice::Gender::female);
    EXPECT_EQ(voice.locale().identifier(), QStringLiteral("en_US"));
    EXPECT_EQ(voice.avatarURL, QUrl(QStringLiteral("https://cdn.example/avatars/a.webp")));
    EXPECT_EQ(voice.intrinsicWpm, 160);
    EXPECT_EQ(voice.averageRating(), 4.5);
    EXPECT_EQ(voice.previews.at(0).name, QStringLiteral("intro"));
    EXPECT_TRUE(voice.isRealPerson());
    EXPECT_EQ(voice.comesFromPersonalScopeFlag, std::nullopt);
    EXPECT_FALSE(voice.comesFromPersonalScope());
    EXPECT_EQ(roundTrip(voice), voice);
}

TEST(VoiceTest, PersonalScopeFlagHasThreeStates)
{
    const VMSVoice absent = decodeObject(voiceObject());
    EXPECT_FALSE(
        QJsonDocument::fromJson(fdn::JsonEncoder().encode(absent)).object().contains(QStringLiteral("isCloned")));

    const VMSVoice falseFlag = decodeObject(with("isCloned", false));
    EXPECT_EQ(falseFlag.comesFromPersonalScopeFlag, false);
    EXPECT_NE(falseFlag, absent);
    EXPECT_EQ(QJsonDocument::fromJson(fdn::JsonEncoder().encode(falseFlag)).object().value(QStringLiteral("isCloned")),
              QJsonValue(false));

    VMSVoice personal = absent;
    personal.setComesFromPersonalScope(true);
    EXPECT_TRUE(personal.comesFromPersonalScope());
    EXPECT_NE(personal, absent);
    EXPECT_EQ(roundTrip(personal), personal);
    EXPECT_EQ(decodeObject(with("isCloned", QJsonValue::Null)), absent);
}

TEST(VoiceTest, LenientFieldsBecomeAbsentAndAreWrittenAsNull)
{
    struct Case
    {
        const char* key;
        QJsonValue value;
    };
    const Case cases[] = {
        {"avatarUrl", QString()},
        {"avatarUrl", 5},
        {"intrinsicWpm", QStringLiteral("fast")},
        {"statistics", QStringLiteral("none")},
        {"description", 3},
    };
    for (const auto& c : cases) {
        const VMSVoice voice = decodeObject(with(c.key, c.value));
        const QJsonObject written = QJsonDocument::fromJson(fdn::JsonEncoder().encode(voice)).object();
        EXPECT_TRUE(written.contains(QString::fromLatin1(c.key)) && written.value(QString::fromLatin1(c.key)).isNull())
            << c.key;
    }
    for (const char* key : {"statistics", "description", "intrinsicWpm", "avatarUrl"}) {
        const VMSVoice voice = decodeObject(without(key));
        const QJsonObject written = QJsonDocument::fromJson(fdn::JsonEncoder().encode(voice)).object();
        EXPECT_TRUE(written.value(QString::fromLatin1(key)).isNull() && written.contains(QString::fromLatin1(key)))
            << key;
    }
}

TEST(VoiceTest, HostileAnswersFailWithTypedErrorsAndNothingHalfBuilt)
{
    struct Case
    {
        const char* name;
        QByteArray json;
    };
    const auto text = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    const Case decodingErrors[] = {
        {"not JSON", "{\"slug\": \"amelia\", "},
        {"not an object", "[1,2]"},
        {"missing previews", text(without("previews"))},
        {"missing tags", text(without("tags"))},
        {"missing slug", text(without("slug"))},
        {"null name", text(with("name", QJsonValue::Null))},
        {"numeric provider", text(with("provider", 7))},
        {"unknown gender", text(with("gender", QStringLiteral("other")))},
        {"isCloned text", text(with("isCloned", QStringLiteral("yes")))},
        {"isCloned number", text(with("isCloned", 1))},
        {"tag not a string", text(with("tags", QJsonArray{1}))},
        {"preview without url",
         text(with("previews", QJsonArray{QJsonObject{{QStringLiteral("language"), QStringLiteral("en")}}}))},
    };
    for (const auto& c : decodingErrors)
        EXPECT_THROW(fdn::JsonDecoder().decode<VMSVoice>(c.json), fdn::DecodingError) << c.name;

    try {
        fdn::JsonDecoder().decode<VMSVoice>(text(with("locale", QStringLiteral("xq-QX"))));
        ADD_FAILURE() << "read an invalid locale";
    } catch (const InvalidLocaleIdentifierError& error) {
        EXPECT_EQ(error.identifier(), QStringLiteral("xq-QX"));
    }

    // One bad voice fails the whole list.
    const QByteArray list = "[" + text(voiceObject()) + "," + text(without("slug")) + "]";
    EXPECT_THROW(fdn::JsonDecoder().decode<QList<VMSVoice>>(list), fdn::DecodingError);
    try {
        fdn::JsonDecoder().decode<VMSVoice>(text(without("slug")));
        ADD_FAILURE() << "read a voice without a slug";
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.codingPath(), QStringList{QStringLiteral("slug")});
    }
}

TEST(VoiceTest, EqualDecodingsHashAlike)
{
    const VMSVoice first = decodeObject(voiceObject());
    const VMSVoice second = decodeObject(voiceObject());
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first, 11), qHash(second, 11));
    VMSVoice personal = second;
    personal.setComesFromPersonalScope(true);
    EXPECT_NE(qHash(first, 11), qHash(personal, 11));
}

TEST(VoiceTest, AliasedLocaleIsWrittenInBcp47)
{
    const VMSVoice voice = decodeObject(with("locale", QStringLiteral("zh_CN")));
    EXPECT_EQ(voice.locale().identifier(), QStringLiteral("zh_Hans_CN"));
    EXPECT_EQ(
        QJsonDocument::fromJson(fdn::JsonEncoder().encode(voice)).object().value(QStringLiteral("locale")).toString(),
        QStringLiteral("zh-Hans-CN"));
    EXPECT_EQ(roundTrip(voice), voice);
}

TEST(VoiceTest, SizedAvatarUrl)
{
    VMSVoice voice = decodeObject(voiceObject());
    EXPECT_EQ(voice.sizedAvatarURL(120.7, 80),
              QUrl(QStringLiteral("https://cdn.example/avatars/a.webp?width=120&height=80")));
    voice.avatarURL.reset();
    EXPECT_EQ(voice.sizedAvatarURL(120, 80), std::nullopt);
}

TEST(VoiceTest, SampleVoiceIsComplete)
{
    const VMSVoice sample = VMSVoice::sample();
    EXPECT_EQ(sample.provider, QStringLiteral("vorela"));
    EXPECT_EQ(sample.name.toLower(), sample.id);
    EXPECT_EQ(sample.gender, VMSVoice::Gender::male);
    EXPECT_EQ(sample.locale().identifier(), QStringLiteral("en_US"));
    ASSERT_EQ(sample.previews.size(), 3);
    EXPECT_EQ(sample.previews[1].language.id(), QStringLiteral("fr"));
    EXPECT_TRUE(sample.previews[2].url.path().endsWith(QStringLiteral("/es.mp3")));
    EXPECT_TRUE(sample.avatarURL->path().startsWith(QStringLiteral("/avatars/")));
    EXPECT_EQ(sample.tags.size(), 10);
    EXPECT_EQ(sample.accent(), VMSVoice::Tag::Accent::americanNeutral);
    EXPECT_EQ(sample.timbres().size(), 4);
    EXPECT_EQ(sample.useCases().size(), 4);
    EXPECT_EQ(sample.description, std::nullopt);
    EXPECT_EQ(sample.comesFromPersonalScopeFlag, std::nullopt);
    EXPECT_EQ(roundTrip(sample), sample);
}

} // namespace
} // namespace vms
