#include "SpeechEngines/SystemVoice/simple_voice.h"
#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"

#include "fake_synthesis_source.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

SimpleVoice voice(const char* id, const char* provider, const char* locale)
{
    return SimpleVoice(QString::fromUtf8(id), QString::fromUtf8(provider), vms::Locale(QString::fromUtf8(locale)));
}

TEST(SimpleVoiceTest, AnswersWithItsIdentifierAndPlainDefaults)
{
    const SimpleVoice v = voice("espeak-ng:gmw/en-US", "system", "en_US");
    EXPECT_EQ(v.voiceID(), v.simpleId());
    EXPECT_EQ(v.alternateVoiceID(), v.simpleId());
    EXPECT_EQ(v.name(), v.simpleId());
    EXPECT_EQ(v.provider(), QStringLiteral("system"));
    EXPECT_EQ(v.locale().identifier(), QStringLiteral("en_US"));
    EXPECT_EQ(v.gender(), vms::VMSVoiceGender::unspecified);
    EXPECT_EQ(v.sample().kind(), voicekit::VoiceRepresentableSample::Kind::missing);
    EXPECT_TRUE(v.tags().isEmpty());
    EXPECT_FALSE(v.description() || v.intrinsicWpm() || v.rating() || v.avatarURL() || v.avatarURL(QSizeF(8, 8)));
    EXPECT_FALSE(v.isPremium() || v.isDownloadable() || v.isCloned() || v.hasVerifiedBadge() || v.isDownloaded()
                 || v.supportsOffline());
    EXPECT_TRUE(v.isSafeForBooks());
}

TEST(SimpleVoiceTest, IsTheSameVoiceExactlyWhenAllThreeFieldsAgree)
{
    const SimpleVoice a = voice("x", "system", "en_US");
    const SimpleVoice same = voice("x", "system", "en_US");
    const SimpleVoice otherLocale = voice("x", "system", "fr_FR");
    const SimpleVoice otherProvider = voice("x", "vorela", "en_US");
    EXPECT_EQ(a, same);
    EXPECT_TRUE(a.isSameVoice(same));
    EXPECT_FALSE(a.isDifferentVoice(same));
    EXPECT_FALSE(a == otherLocale);
    EXPECT_TRUE(a.isDifferentVoice(otherLocale));
    EXPECT_FALSE(a.isSameVoice(otherProvider));
    const voicekit::VoiceRepresentable* none = nullptr;
    EXPECT_FALSE(a.isSameVoice(none));
    EXPECT_TRUE(a.isDifferentVoice(none));
}

TEST(SimpleVoiceTest, ABareIdentifierBecomesASystemOrServiceVoice)
{
    const QList<SystemVoiceInfo> installed{
        testing::systemVoice(QStringLiteral("roa/fr"), {QStringLiteral("fr-fr"), QStringLiteral("fr")}, {5, 5})};
    struct Case
    {
        QString identifier;
        QString provider;
        QString locale;
    };
    const Case cases[] = {
        {QStringLiteral("espeak-ng:roa/fr"), QStringLiteral("system"), QStringLiteral("fr_FR")},
        {QStringLiteral("espeak-ng:not/installed"), QStringLiteral("system"), QStringLiteral("en_US")},
        {QStringLiteral("acme-ann-en-us"), QStringLiteral("vorela"), QStringLiteral("en_US")},
        {QStringLiteral("roa/fr"), QStringLiteral("vorela"), QStringLiteral("en_US")},
        {QString(), QStringLiteral("vorela"), QStringLiteral("en_US")},
    };
    for (const Case& c : cases) {
        const SimpleVoice v = simpleVoiceForIdentifier(c.identifier, installed);
        EXPECT_EQ(v.simpleId(), c.identifier);
        EXPECT_EQ(v.provider().toStdString(), c.provider.toStdString()) << c.identifier.toStdString();
        EXPECT_EQ(v.locale().identifier().toStdString(), c.locale.toStdString()) << c.identifier.toStdString();
    }
}

TEST(CodePointStartsTest, MapsTheSynthesizersCodePointsToUtf16)
{
    struct Case
    {
        QString text;
        std::vector<qint64> starts;
    };
    const Case cases[] = {
        {QString(), {0}},
        {QStringLiteral("ab"), {0, 1, 2}},
        {QString::fromUtf8("a\xf0\x9f\x98\x80 b"), {0, 1, 3, 4, 5}}, // an emoji is two units
        {QStringLiteral("caf\u00e9 x"), {0, 1, 2, 3, 4, 5, 6}},
        {QString(QChar(0xD800)) + QStringLiteral("a"), {0, 1, 2}}, // a lone surrogate counts as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(codePointStarts(c.text), c.starts) << c.text.toStdString();
}

} // namespace
} // namespace vorela::speech
