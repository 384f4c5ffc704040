// The voice picker's list model: browse and search modes, de-duplication, language sections and
// their titles and order, the voice order inside a section, search folding and availability, and
// the speed titles.
#include "TextToSpeechFlow/voice_picker_sections.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace TextToSpeechFlow;

VoiceOption voice(const QString& id, const QString& language, const QString& locale = {})
{
    VoiceOption option;
    option.id = id;
    option.name = id;
    option.languageCode = language;
    option.localeDisplayName = locale;
    return option;
}

QStringList ids(const QList<VoiceOption>& voices)
{
    QStringList result;
    for (const VoiceOption& v : voices)
        result << v.id;
    return result;
}

QStringList keys(const QList<VoiceLanguageSection>& sections)
{
    QStringList result;
    for (const VoiceLanguageSection& s : sections)
        result << s.languageCode;
    return result;
}

// English names, the given preferred languages, language codes by the part before "-".
VoiceLocaleServices englishServices(QStringList preferred = {QStringLiteral("en-US")})
{
    VoiceLocaleServices services;
    services.preferredLanguages = [preferred] { return preferred; };
    services.languageCodeOf = [](const QString& id) {
        const QString code = id.section(u'-', 0, 0);
        return code.size() == 2 ? code.toLower() : QString();
    };
    services.languageName = [](const QString& code) -> std::optional<QString> {
        static const QHash<QString, QString> names{{QStringLiteral("en"), QStringLiteral("english")},
                                                   {QStringLiteral("de"), QStringLiteral("German")},
                                                   {QStringLiteral("fr"), QStringLiteral("French")},
                                                   {QStringLiteral("es"), QStringLiteral("Spanish")}};
        if (const auto found = names.find(code); found != names.end())
            return *found;
        return std::nullopt;
    };
    services.currentLocale = [] { return QStringLiteral("en_US"); };
    return services;
}

TEST(VoicePickerSectionsTest, BrowseModeShowsFeaturedOnceAndDefaultsWinOverFree)
{
    const auto services = englishServices();
    VoiceOption freeCopy = voice(QStringLiteral("d1"), QStringLiteral("en"));
    freeCopy.name = QStringLiteral("Other name");
    const VoicePickerContent content = voicePickerContent(
        {voice(QStringLiteral("f1"), QStringLiteral("en")), voice(QStringLiteral("f0"), QStringLiteral("en"))},
        {voice(QStringLiteral("d1"), QStringLiteral("en")), voice(QStringLiteral("f1"), QStringLiteral("en"))},
        {freeCopy, voice(QStringLiteral("x1"), QStringLiteral("fr"))}, QStringLiteral("  \n "), TTSEngine::vorelaCloud,
        services);
    EXPECT_FALSE(content.isSearching);
    EXPECT_EQ(ids(content.featured), (QStringList{"f1", "f0"}));
    ASSERT_EQ(keys(content.sections), (QStringList{"en", "fr"}));
    EXPECT_EQ(ids(content.sections[0].voices), QStringList{"d1"});
    EXPECT_EQ(content.sections[0].voices[0].name, QStringLiteral("d1"));

    const VoicePickerContent empty = voicePickerContent({}, {voice(QStringLiteral("d1"), QStringLiteral("en"))}, {}, {},
                                                        TTSEngine::vorelaCloud, services);
    EXPECT_TRUE(empty.featured.isEmpty());
    EXPECT_EQ(ids(empty.sections[0].voices), QStringList{"d1"});
}

TEST(VoicePickerSectionsTest, SearchModeListsAFeaturedVoiceOnceInItsSection)
{
    const auto services = englishServices();
    const VoicePickerContent content = voicePickerContent(
        {voice(QStringLiteral("ava"), QStringLiteral("en"))},
        {voice(QStringLiteral("ava"), QStringLiteral("en")), voice(QStringLiteral("bob"), QStringLiteral("en"))}, {},
        QStringLiteral(" ava "), TTSEngine::vorelaCloud, services);
    EXPECT_TRUE(content.isSearching);
    EXPECT_TRUE(content.featured.isEmpty());
    ASSERT_EQ(content.sections.size(), 1);
    EXPECT_EQ(ids(content.sections[0].voices), QStringList{"ava"});

    const VoicePickerContent none = voicePickerContent({voice(QStringLiteral("ava"), QStringLiteral("en"))}, {}, {},
                                                       QStringLiteral("zzz"), TTSEngine::vorelaCloud, services);
    EXPECT_TRUE(none.showsNoResults);
    EXPECT_TRUE(none.sections.isEmpty());
    EXPECT_TRUE(none.featured.isEmpty());
}

TEST(VoicePickerSectionsTest, SearchNeedsEveryWordIgnoringCaseAndAccents)
{
    VoiceOption helene = voice(QStringLiteral("v1"), QStringLiteral("fr"), QStringLiteral("French (Canada)"));
    helene.name = QString::fromUtf8("Hélène");
    helene.languageDisplayName = QStringLiteral("French");
    VoiceOption english = voice(QStringLiteral("v2"), QStringLiteral("en"), QStringLiteral("English (US)"));
    english.name = QStringLiteral("Ava");
    english.isPremium = true;
    VoiceOption system = voice(QStringLiteral("espeak-ng:en"), QStringLiteral("en"));
    system.isSystemVoice = true;
    VoiceOption local = voice(QStringLiteral("v4"), QStringLiteral("en"));
    local.supportsLocalVorela = true;
    const QList<VoiceOption> all{helene, english, system, local};

    struct Case
    {
        const char* query;
        TTSEngine engine;
        QStringList expected;
    };
    const Case cases[] = {
        {"helene", TTSEngine::vorelaCloud, {"v1"}},
        {"HÉLÈNE canada", TTSEngine::vorelaCloud, {"v1"}},
        {"eng", TTSEngine::vorelaCloud, {"v2"}},
        {"ava english", TTSEngine::vorelaCloud, {"v2"}},
        {"ava french", TTSEngine::vorelaCloud, {}},
        {"premium", TTSEngine::vorelaCloud, {"v2"}},
        {"system", TTSEngine::vorelaCloud, {"espeak-ng:en"}},
        {"cloud", TTSEngine::vorelaCloud, {}},
        {"cloud", TTSEngine::localML, {"v1", "v2"}},
        {"vorela", TTSEngine::localML, {"v1", "v2"}},
        // Words never match across two terms.
        {"ava english (us", TTSEngine::vorelaCloud, {"v2"}},
        {"v2ava", TTSEngine::vorelaCloud, {}},
        {"   ", TTSEngine::vorelaCloud, {"v1", "v2", "espeak-ng:en", "v4"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(searchVoices(all, QString::fromUtf8(c.query), c.engine)), c.expected) << c.query;

    EXPECT_EQ(voiceSearchTerms(english, TTSEngine::vorelaCloud).size(), 10);
    EXPECT_EQ(voiceAvailability(system, TTSEngine::localML), VoiceAvailability::available);
    EXPECT_EQ(voiceAvailability(english, TTSEngine::localML), VoiceAvailability::cloudOnly);
    EXPECT_EQ(voiceAvailability(english, TTSEngine::vorelaCloud), VoiceAvailability::available);
}

TEST(VoicePickerSectionsTest, SectionKeysAndTitlesFallBackInOrder)
{
    const auto services = englishServices();
    VoiceOption canadian = voice(QStringLiteral("c"), QString());
    canadian.localeIdentifier = QStringLiteral("fr-CA");
    EXPECT_EQ(languageSectionKey(canadian, services), QStringLiteral("fr"));
    EXPECT_EQ(languageSectionKey(voice(QStringLiteral("n"), QString()), services), QStringLiteral("#"));
    EXPECT_EQ(languageSectionKey(voice(QStringLiteral("t"), QStringLiteral("zh-Hant")), services),
              QStringLiteral("zh-Hant"));

    VoiceOption named = voice(QStringLiteral("a"), QStringLiteral("en"));
    VoiceOption namedToo = voice(QStringLiteral("b"), QStringLiteral("en"));
    namedToo.languageDisplayName = QStringLiteral("Englisch");
    VoiceOption later = voice(QStringLiteral("c"), QStringLiteral("en"));
    later.languageDisplayName = QStringLiteral("Inglés");
    EXPECT_EQ(languageSectionTitle(QStringLiteral("en"), {named, namedToo, later}, services),
              QStringLiteral("Englisch"));
    // The locale's name, capitalised; the key upper-cased when the locale has none.
    EXPECT_EQ(languageSectionTitle(QStringLiteral("en"), {named}, services), QStringLiteral("English"));
    EXPECT_EQ(languageSectionTitle(QStringLiteral("qq"), {named}, services), QStringLiteral("QQ"));
    EXPECT_EQ(languageSectionTitle(QStringLiteral("#"), {named}, services), QStringLiteral("#"));
}

TEST(VoicePickerSectionsTest, PreferredSectionsComeFirstThenByTitle)
{
    const auto services = englishServices({QStringLiteral("de-DE"), QStringLiteral("en")});
    const QSet<QString> preferred = preferredLanguageCodes(services.preferredLanguages(), services);
    EXPECT_EQ(preferred, (QSet<QString>{"de", "en"}));
    EXPECT_EQ(preferredLanguageCodes({QStringLiteral("x-private"), QStringLiteral("-"), QString()}, services),
              (QSet<QString>{"x"}));

    const QList<VoiceLanguageSection> sections = makeVoiceLanguageSections(
        {voice(QStringLiteral("s"), QStringLiteral("es")), voice(QStringLiteral("e"), QStringLiteral("en")),
         voice(QStringLiteral("f"), QStringLiteral("fr")), voice(QStringLiteral("d"), QStringLiteral("de"))},
        preferred, services);
    EXPECT_EQ(keys(sections), (QStringList{"en", "de", "fr", "es"}));
}

TEST(VoicePickerSectionsTest, SystemVoicesFollowTheOthersThenLocaleTextThenName)
{
    const auto services = englishServices();
    VoiceOption systemFirst = voice(QStringLiteral("Aaron"), QStringLiteral("en"), QStringLiteral("American"));
    systemFirst.isSystemVoice = true;
    VoiceOption zed = voice(QStringLiteral("zed"), QStringLiteral("en"), QStringLiteral("british"));
    VoiceOption amy = voice(QStringLiteral("Amy"), QStringLiteral("en"), QStringLiteral("British"));
    VoiceOption byIdentifier = voice(QStringLiteral("Kim"), QStringLiteral("en"));
    byIdentifier.localeIdentifier = QStringLiteral("en-AU");
    const QList<VoiceLanguageSection> sections = makeVoiceLanguageSections({systemFirst, zed, amy, byIdentifier}, {},
                                                                           services);
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(ids(sections[0].voices), (QStringList{"Amy", "zed", "Kim", "Aaron"}));
}

TEST(VoicePickerSectionsTest, SystemServicesNameLanguagesInTheUsersLocale)
{
    const VoiceLocaleServices& services = VoiceLocaleServices::system();
    EXPECT_EQ(services.languageCodeOf(QStringLiteral("fr-CA")), QStringLiteral("fr"));
    EXPECT_TRUE(services.languageName(QStringLiteral("de")).has_value());
    EXPECT_FALSE(services.languageName(QStringLiteral("qqq")).has_value());
    EXPECT_EQ(foldForSearch(QString::fromUtf8("ÉCOLE Ñandú")), QStringLiteral("ecole nandu"));
}

TEST(SpeedTitleTest, WordsPerMinuteAndMultipliers)
{
    const auto english = englishServices();
    struct Case
    {
        float speed;
        const char* wpm;
        const char* multiplier;
    };
    for (const Case& c : {Case{1.0F, "200 WPM", "1\u00D7"}, Case{0.75F, "150 WPM", "0.75\u00D7"},
                          Case{2.0F, "400 WPM", "2\u00D7"}, Case{1.25F, "250 WPM", "1.25\u00D7"},
                          Case{0.8F, "160 WPM", "0.8\u00D7"}, Case{1.5F, "300 WPM", "1.5\u00D7"}}) {
        EXPECT_EQ(speedTitle(c.speed, true, english), QString::fromUtf8(c.wpm));
        EXPECT_EQ(speedTitle(c.speed, false, english), QString::fromUtf8(c.multiplier));
    }
    VoiceLocaleServices german = english;
    german.currentLocale = [] { return QStringLiteral("de_DE"); };
    EXPECT_EQ(speedTitle(1.5F, false, german), QString::fromUtf8("1,5\u00D7"));
    EXPECT_EQ(speedTitle(std::numeric_limits<float>::quiet_NaN(), false, english), QString());
    EXPECT_EQ(speedTitle(std::numeric_limits<float>::infinity(), true, english), QString());
    EXPECT_EQ(speedTitle(std::numeric_limits<float>::max(), true, english), QString());
}

TEST(DisplaySpeedsTest, TheCurrentSpeedTakesItsPlaceUnlessOneIsWithinATolerance)
{
    const QList<float> available{1.0F, 1.1F, 1.2F};
    EXPECT_EQ(displaySpeeds(available, 1.15F), (QList<float>{1.0F, 1.1F, 1.15F, 1.2F}));
    EXPECT_EQ(displaySpeeds(available, 1.1004F), available);
    EXPECT_EQ(displaySpeeds(available, std::numeric_limits<float>::quiet_NaN()), available);
    EXPECT_EQ(displaySpeeds(available, std::numeric_limits<float>::infinity()), available);
}

} // namespace
