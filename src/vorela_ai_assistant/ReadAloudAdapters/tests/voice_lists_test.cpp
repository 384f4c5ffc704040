// The voice lists and the on-device substitution rules over small voice tables and an on-device
// catalogue of our own.
#include "ReadAloudAdapters/on_device_voice_substitution.h"
#include "ReadAloudAdapters/text_to_speech_voice_lists.h"

#include "AppUI/voice_avatar_cache.h"
#include "Foundation/testing/run.h"
#include "VoiceKit/testing/test_voices.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using vms::VMSVoiceGender;
using voicekit::testing::TestVoice;
using voicekit::testing::TestVoiceValues;
using S = OnDeviceVoiceSubstitution;

voicekit::VoiceRef voice(const QString& id, const QString& locale = QStringLiteral("en-US"),
                         VMSVoiceGender gender = VMSVoiceGender::unspecified,
                         const QString& provider = QStringLiteral("vorela"), const QString& name = QString())
{
    return std::make_shared<TestVoice>(
        TestVoiceValues{.id = id, .name = name, .provider = provider, .locale = vms::Locale(locale), .gender = gender});
}

voicekit::VoiceRef system(const QString& id, const QString& locale)
{
    return voice(id, locale, VMSVoiceGender::unspecified, voicekit::systemVoiceProvider());
}

QStringList ids(const voicekit::VoiceList& voices)
{
    QStringList out;
    for (const auto& v : voices)
        out << v->id() + u'/' + v->provider();
    return out;
}

speech::MLVoiceCatalogMap catalog(const QStringList& ids)
{
    speech::MLVoiceCatalogMap map;
    for (const QString& id : ids) {
        speech::OfflineMLRawVoice entry;
        entry.id = id;
        entry.synthesizerSources = {QUrl(QStringLiteral("https://models.test/a.onnx"))};
        entry.vocoderSources = {QUrl(QStringLiteral("https://models.test/v.onnx"))};
        map.insert(id, entry);
    }
    return map;
}

TEST(TextToSpeechVoiceLists, MakeMovesFeaturedVoicesOutOfTheDefaultListAndPassesFreeVoicesThrough)
{
    voicekit::VoiceObservable observable(QStringLiteral("*"), {}, std::nullopt);
    observable.setFeaturedVoices({voice("ava", "en-US", VMSVoiceGender::female, "featured")});
    observable.setVoices({voice("ben"), voice("ava", "en-US", VMSVoiceGender::female, "all"), voice("cleo")});
    observable.setFreeVoices({voice("ben", "en-US", VMSVoiceGender::unspecified, "free"), voice("dora")});
    const TextToSpeechVoiceLists lists = TextToSpeechVoiceLists::make(observable);
    EXPECT_EQ(ids(lists.featured), QStringList{"ava/featured"});
    EXPECT_EQ(ids(lists.defaultVoices), (QStringList{"ben/vorela", "cleo/vorela"}));
    EXPECT_EQ(ids(lists.free), (QStringList{"ben/free", "dora/vorela"}));
    EXPECT_EQ(lists.voice("ben")->provider(), "vorela");
    EXPECT_EQ(lists.voice("gone"), nullptr);

    voicekit::VoiceObservable noFeatured(QStringLiteral("*"), {}, std::nullopt);
    noFeatured.setVoices({voice("ben"), voice("cleo")});
    EXPECT_EQ(ids(TextToSpeechVoiceLists::make(noFeatured).defaultVoices), (QStringList{"ben/vorela", "cleo/vorela"}));
}

TEST(TextToSpeechVoiceLists, UniqueVoicesKeepsTheFirstOccurrenceInOrder)
{
    const auto a = voice("a"), b = voice("b"), c = voice("c");
    const auto b2 = voice("b", "fr-FR"), a2 = voice("a", "de-DE");
    EXPECT_EQ(TextToSpeechVoiceLists::uniqueVoices({{a, b}, {b2, c}, {a2}}), (voicekit::VoiceList{a, b, c}));
}

TEST(TextToSpeechVoiceLists, OnDevicePlayableVoicesAreFreeSystemAndCatalogueVoices)
{
    TextToSpeechVoiceLists lists;
    lists.featured = {voice("brevard"), voice("cloudy")};
    lists.defaultVoices = {voice("siri-ish", "en-US", VMSVoiceGender::male, "SyStem"),
                           voice(voicekit::systemVoicePrefix() + "gmw/en-US"), voice(" Maelis")};
    lists.free = {voice("freebie")};
    EXPECT_EQ(TextToSpeechVoiceLists::onDevicePlayableVoiceIds(lists, {}),
              (QSet<QString>{"siri-ish", voicekit::systemVoicePrefix() + "gmw/en-US", "freebie"}));
    // " Maelis" folds to a catalogue id, so the engine speaks it though the catalogue has no such key.
    EXPECT_EQ(
        TextToSpeechVoiceLists::onDevicePlayableVoiceIds(lists, catalog({"brevard", "maelis"})),
        (QSet<QString>{"brevard", " Maelis", "siri-ish", voicekit::systemVoicePrefix() + "gmw/en-US", "freebie"}));
}

TEST(TextToSpeechVoiceLists, FallbacksAndLanguageCodes)
{
    EXPECT_EQ(TextToSpeechVoiceLists::fallbackVoiceIds(nullptr), (QStringList{"velindra", "brevard"}));
    EXPECT_EQ(TextToSpeechVoiceLists::fallbackVoiceIds(voice("m", "en", VMSVoiceGender::male).get()),
              (QStringList{"brevard", "velindra"}));
    EXPECT_EQ(TextToSpeechVoiceLists::fallbackVoiceIds(voice("f", "en", VMSVoiceGender::female).get()),
              (QStringList{"velindra", "brevard"}));
    EXPECT_EQ(TextToSpeechVoiceLists::preferredFallbackVoiceId(*voice("m", "en", VMSVoiceGender::male)), "brevard");
    EXPECT_EQ(TextToSpeechVoiceLists::preferredFallbackVoiceId(*voice("f", "en", VMSVoiceGender::female)), "velindra");
    EXPECT_EQ(TextToSpeechVoiceLists::preferredFallbackVoiceId(*voice("u")), std::nullopt);

    const std::vector<std::pair<QString, QString>> cases{
        {"en_US", "en"}, {"fr-CA", "fr"}, {"PT-br", "pt"}, {"", ""}, {"_-_", ""}};
    for (const auto& [locale, code] : cases)
        EXPECT_EQ(TextToSpeechVoiceLists::voiceLanguageCode(*voice("v", locale)), code) << locale.toStdString();
}

TEST(TextToSpeechVoiceLists, PreloadAvatarLoadsTheFirstVoiceOfThatIdAt64Pixels)
{
    QList<QUrl> asked;
    AppUI::VoiceAvatarCache cache([&asked](QUrl url) -> QCoro::Task<std::optional<QIcon>> {
        asked.append(url);
        co_return std::nullopt;
    });
    const auto withAvatar = [](const QString& id, const QString& host) {
        return std::make_shared<TestVoice>(
            TestVoiceValues{.id = id, .avatar = QUrl(QStringLiteral("https://%1/a.png").arg(host))});
    };
    TextToSpeechVoiceLists lists;
    lists.defaultVoices = {withAvatar("ava", "default.test")};
    lists.free = {withAvatar("ava", "free.test"), voice("plain")};
    TextToSpeechVoiceLists::preloadAvatar("ava", lists, cache);
    TextToSpeechVoiceLists::preloadAvatar("plain", lists, cache);
    TextToSpeechVoiceLists::preloadAvatar("gone", lists, cache);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(asked, QList<QUrl>{QUrl("https://default.test/a.png?w=64")});
}

// The on-device voices of the tests: two built-in fallbacks and two French voices.
class OnDeviceSubstitutionTest : public ::testing::Test
{
protected:
    speech::MLVoiceCatalogMap onDevice = catalog({"brevard", "velindra", "remy", "margaux", "ilse"});
};

TEST_F(OnDeviceSubstitutionTest, SystemAndCatalogueVoicesPlayOnDeviceWithoutSubstitute)
{
    const TextToSpeechVoiceLists lists{{voice("cloudy")}, {}, {}};
    for (const QString& id : QStringList{voicekit::systemVoicePrefix() + "roa/fr", QStringLiteral("remy")}) {
        EXPECT_TRUE(S::isPlayableOnDevice(id, nullptr, lists, onDevice)) << id.toStdString();
        EXPECT_EQ(S::onDeviceSubstituteId(id, nullptr, lists, onDevice), std::nullopt);
    }
    // The current voice tells its provider when the lists do not hold it.
    EXPECT_TRUE(S::isPlayableOnDevice("x", system("x", "en-US"), lists, onDevice));
}

TEST_F(OnDeviceSubstitutionTest, AnEnglishCloudVoicePrefersTheFallbackOfItsGenderBeforeAnyLocalePass)
{
    const TextToSpeechVoiceLists lists{{voice("cloud-male", "en-US", VMSVoiceGender::male)},
                                       {voice("ilse", "en-US", VMSVoiceGender::male), voice("brevard", "en-GB")},
                                       {}};
    EXPECT_FALSE(S::isPlayableOnDevice("cloud-male", nullptr, lists, onDevice));
    EXPECT_EQ(S::onDeviceSubstituteId("cloud-male", nullptr, lists, onDevice), "brevard");
    EXPECT_EQ(S::onDeviceSubstitute("cloud-male", nullptr, lists, onDevice)->id(), "brevard");
}

TEST_F(OnDeviceSubstitutionTest, LocalePassesPreferGenderThenLocaleThenLanguage)
{
    const auto cloud = voice("cloud-fr", "fr-FR", VMSVoiceGender::female);
    const auto remy = voice("remy", "fr_FR", VMSVoiceGender::male);
    const auto margaux = voice("margaux", "fr-fr", VMSVoiceGender::female);
    const auto canadian = voice("margaux", "fr-CA", VMSVoiceGender::female);
    const auto freeFr = system("free-fr", "fr-FR");
    const auto freeCa = system("free-ca", "fr-CA");

    struct Case
    {
        const char* name;
        TextToSpeechVoiceLists lists;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"same locale and gender wins over an earlier voice", {{cloud}, {remy, margaux}, {freeFr}}, "margaux"},
        {"same locale without the gender", {{cloud}, {remy}, {freeFr}}, "remy"},
        {"same language", {{cloud}, {canadian}, {freeFr}}, "margaux"},
        {"no French on-device voice: the system voice of the locale", {{cloud}, {}, {freeCa, freeFr}}, "free-fr"},
        {"then of the language", {{cloud}, {}, {freeCa}}, "free-ca"},
        {"nothing at all", {{cloud}, {voice("brevard", "en-US")}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S::onDeviceSubstituteId("cloud-fr", nullptr, c.lists, onDevice), c.expected) << c.name;
        EXPECT_FALSE(S::isPlayableOnDevice("cloud-fr", nullptr, c.lists, onDevice)) << c.name;
    }
}

TEST_F(OnDeviceSubstitutionTest, AnUnknownVoiceWithoutCurrentVoiceTakesTheBuiltInFallbacks)
{
    const auto velindra = voice("velindra", "en-US", VMSVoiceGender::female);
    const auto brevard = voice("brevard", "en-US", VMSVoiceGender::male);
    EXPECT_EQ(S::onDeviceSubstituteId("gone", nullptr, {{}, {brevard, velindra}, {}}, onDevice), "velindra");
    EXPECT_EQ(S::onDeviceSubstituteId("gone", nullptr, {{}, {brevard}, {}}, onDevice), "brevard");
    EXPECT_EQ(S::onDeviceSubstituteId("gone", nullptr, {{voice("cloudy")}, {}, {}}, onDevice), std::nullopt);
    EXPECT_FALSE(S::isPlayableOnDevice("gone", nullptr, {{}, {brevard}, {}}, onDevice));
}

TEST_F(OnDeviceSubstitutionTest, AFreeVoiceIsNeverAFallbackOrPassResult)
{
    // "brevard" in the free list is a free voice, not an on-device catalogue voice.
    const auto cloud = voice("cloud-male", "en-US", VMSVoiceGender::male);
    const TextToSpeechVoiceLists lists{{cloud}, {}, {voice("brevard", "en-US", VMSVoiceGender::male)}};
    EXPECT_EQ(S::onDeviceSubstituteId("cloud-male", nullptr, lists, onDevice), "brevard");
    EXPECT_EQ(S::firstOnDeviceVoice({"brevard"}, lists.all(), lists.freeIds(), onDevice), nullptr);
    const TextToSpeechVoiceLists noSystem{{cloud}, {}, {voice("brevard", "de-DE", VMSVoiceGender::male)}};
    EXPECT_EQ(S::onDeviceSubstituteId("cloud-male", nullptr, noSystem, onDevice), std::nullopt);
}

TEST_F(OnDeviceSubstitutionTest, ATwinByKeyOrByNameProviderAndLocaleCountsAsPlayable)
{
    const auto cloud = voice("cloud-remy", "fr-FR", VMSVoiceGender::male, "Vorela", "Rémy");
    const auto twin = voice("remy", "fr_fr", VMSVoiceGender::male, " vorela ", "rémy ");
    const TextToSpeechVoiceLists lists{{cloud}, {twin}, {}};
    EXPECT_TRUE(S::isPlayableOnDevice("cloud-remy", nullptr, lists, onDevice));
    EXPECT_EQ(S::onDeviceSubstituteId("cloud-remy", nullptr, lists, onDevice), std::nullopt);
    EXPECT_EQ(S::onDeviceTwin(cloud, "cloud-remy", lists.all(), {}, onDevice), twin);
    // The voice key of a voice names it as well as its id.
    EXPECT_EQ(S::voice(cloud->alternateVoiceID(), lists), cloud);
}

TEST_F(OnDeviceSubstitutionTest, TheStandInIsNullForAPlayableVoiceAndTheSubstituteOtherwise)
{
    const auto cloud = voice("cloud-male", "en-US", VMSVoiceGender::male);
    const auto brevard = voice("brevard", "en-US", VMSVoiceGender::male);
    const TextToSpeechVoiceLists lists{{cloud}, {brevard}, {}};
    EXPECT_EQ(S::standIn("cloud-male", cloud, lists, onDevice), brevard);
    EXPECT_EQ(S::standIn("brevard", brevard, lists, onDevice), nullptr);
    // No stand-in at all: the user's voice stays.
    EXPECT_EQ(S::standIn("cloud-male", cloud, {{cloud}, {}, {}}, onDevice), nullptr);
}

} // namespace
} // namespace vorela
