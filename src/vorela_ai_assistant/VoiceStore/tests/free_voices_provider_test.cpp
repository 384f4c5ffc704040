#include "VoiceStore/free_voices_provider.h"
#include "VoiceStore/tests/test_catalogue.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorela::voices {
namespace {

using fdn::testing::runTask;
using testing::alexID;
using testing::FakeSystemVoices;

// Jobs wait until the test runs them.
struct ManualBackground
{
    std::shared_ptr<std::deque<std::function<void()>>> jobs = std::make_shared<std::deque<std::function<void()>>>();
    FreeVoicesProvider::Background queue() const
    {
        return [jobs = jobs](std::function<void()> job) { jobs->push_back(std::move(job)); };
    }
    void runAll() const
    {
        while (!jobs->empty()) {
            auto job = std::move(jobs->front());
            jobs->pop_front();
            job();
        }
    }
};

QList<vms::Locale> locales(std::initializer_list<const char*> identifiers)
{
    QList<vms::Locale> list;
    for (const char* identifier : identifiers)
        list.append(vms::Locale(QString::fromLatin1(identifier)));
    return list;
}

QStringList ids(const VoiceList& voices)
{
    QStringList list;
    for (const Voice& voice : voices)
        list.append(voice->voiceID());
    return list;
}

class FreeVoicesProviderTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeSystemVoices> system = std::make_shared<FakeSystemVoices>();
    ManualBackground background;

    std::shared_ptr<FreeVoicesProvider> provider(QList<vms::Locale> list, QHash<QString, QString> prompts = {})
    {
        return std::make_shared<FreeVoicesProvider>(std::move(list), std::move(prompts), system, background.queue());
    }

    // The one list the `free` publisher delivers, and whether it finished.
    static std::pair<VoiceList, bool> collect(const ListPublisher<VoiceList>& publisher, fdn::Subscription& keep,
                                              VoiceList& out, bool& finished)
    {
        keep = publisher.subscribe([&out](const VoiceList& list) { out = list; }, [&finished] { finished = true; });
        return {out, finished};
    }
};

TEST_F(FreeVoicesProviderTest, ListsLocaleVoicesInOrderThenTheWellKnownVoiceEachOnce)
{
    system->byLanguage.insert(QStringLiteral("fr-FR"),
                              FakeSystemVoices::record(QStringLiteral("sys:fr"), QStringLiteral("fr-FR")));
    system->byLanguage.insert(QStringLiteral("fr-CA"),
                              FakeSystemVoices::record(QStringLiteral("sys:fr"), QStringLiteral("fr-FR")));
    system->byLanguage.insert(QStringLiteral("en-US"), FakeSystemVoices::record(alexID, QStringLiteral("en-US")));
    struct Case
    {
        QList<vms::Locale> locales;
        bool hasAlex;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, true, {alexID}},
        {{}, false, {}},
        {locales({"fr_FR", "de_DE", "fr_CA"}), true, {QStringLiteral("sys:fr"), alexID}},
        {locales({"en_US", "fr_FR"}), true, {alexID, QStringLiteral("sys:fr")}},
    };
    for (const Case& c : cases) {
        system->hasAlex = c.hasAlex;
        EXPECT_EQ(ids(provider(c.locales)->listVoices()), c.expected);
    }
}

TEST_F(FreeVoicesProviderTest, TheFreeListIsListedInTheBackgroundAndKeptForLateSubscribers)
{
    auto free = provider(locales({"fr_FR"}));
    system->byLanguage.insert(QStringLiteral("fr-FR"),
                              FakeSystemVoices::record(QStringLiteral("sys:fr"), QStringLiteral("fr-FR")));
    const auto publisher = runTask(free->voicesPublisher(VoiceDomain::free));

    VoiceList early;
    bool earlyFinished = false;
    fdn::Subscription earlySubscription;
    collect(publisher, earlySubscription, early, earlyFinished);
    EXPECT_FALSE(earlyFinished);
    background.runAll();
    EXPECT_TRUE(earlyFinished);
    EXPECT_EQ(ids(early), (QStringList{QStringLiteral("sys:fr"), alexID}));

    VoiceList late;
    bool lateFinished = false;
    fdn::Subscription lateSubscription;
    collect(publisher, lateSubscription, late, lateFinished);
    EXPECT_TRUE(lateFinished);
    EXPECT_TRUE(areSameVoices(early, late));
}

TEST_F(FreeVoicesProviderTest, AProviderGoneBeforeItsListingDeliversOneEmptyList)
{
    auto free = provider({});
    const auto publisher = runTask(free->voicesPublisher(VoiceDomain::free));
    free.reset();
    background.runAll();
    VoiceList list{FreeVoicesProvider(QList<vms::Locale>{}, {}, system).defaultFreeVoice()};
    bool finished = false;
    fdn::Subscription subscription;
    collect(publisher, subscription, list, finished);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(FreeVoicesProviderTest, OtherPartsAreOneEmptyList)
{
    auto free = provider(locales({"en_US"}));
    for (VoiceDomain domain : {VoiceDomain::defaultDomain, VoiceDomain::featured}) {
        VoiceList list{free->defaultFreeVoice()};
        bool finished = false;
        fdn::Subscription subscription;
        collect(runTask(free->voicesPublisher(domain)), subscription, list, finished);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_TRUE(finished);
    }
    EXPECT_TRUE(background.jobs->empty());
}

TEST_F(FreeVoicesProviderTest, SamplePromptComesFromTheMostSpecificEntry)
{
    const QHash<QString, QString> prompts{{QStringLiteral("fr-FR"), QStringLiteral("France {{ name }}")},
                                          {QStringLiteral("fr"), QStringLiteral("French {{ name }} {{ name }}")},
                                          {QStringLiteral("*"), QStringLiteral("Any")}};
    struct Case
    {
        const char* locale;
        bool withWildcard;
        const char* expected;
    };
    const Case cases[] = {
        {"fr-FR", true, "France VOICE"},
        {"fr-CA", true, "French VOICE VOICE"},
        {"de-DE", true, "Any"},
        {"de-DE", false, "Hi, my name is VOICE. Welcome to Vorela!"},
    };
    for (const Case& c : cases) {
        QHash<QString, QString> table = prompts;
        if (!c.withWildcard)
            table.remove(QStringLiteral("*"));
        system->byLanguage.clear();
        system->byLanguage.insert(QString::fromLatin1(c.locale),
                                  SystemVoiceRecord{QStringLiteral("sys:v"), QStringLiteral("VOICE"),
                                                    QString::fromLatin1(c.locale), vms::VMSVoiceGender::unspecified});
        system->hasAlex = false;
        const auto voices = provider({vms::Locale(QString::fromLatin1(c.locale))}, table)->listVoices();
        ASSERT_EQ(voices.size(), 1);
        EXPECT_EQ(voices.front()->sample(), voicekit::VoiceRepresentableSample::text(QString::fromLatin1(c.expected)))
            << c.locale;
    }
}

TEST_F(FreeVoicesProviderTest, DefaultFreeVoiceFallsBackAndAlwaysTakesTheBuiltInPrompt)
{
    auto free = provider({}, {{QStringLiteral("*"), QStringLiteral("Any")}});
    EXPECT_EQ(free->defaultFreeVoice()->voiceID(), alexID);
    EXPECT_EQ(free->defaultFreeVoice()->sample(),
              voicekit::VoiceRepresentableSample::text(QStringLiteral("Hi, my name is SYS:ALEX. Welcome to Vorela!")));
    system->hasAlex = false;
    system->byLanguage.insert(QStringLiteral("en-US"),
                              FakeSystemVoices::record(QStringLiteral("sys:us"), QStringLiteral("en-US")));
    EXPECT_EQ(free->defaultFreeVoice()->voiceID(), QStringLiteral("sys:us"));
    system->byLanguage.clear();
    EXPECT_EQ(free->defaultFreeVoice()->voiceID(), QStringLiteral("sys:default"));
}

TEST_F(FreeVoicesProviderTest, SystemVoicesAreFreeOfflineVoicesIdentifiedByEveryProperty)
{
    const SystemVoice voice(
        FakeSystemVoices::record(QStringLiteral("sys:a"), QStringLiteral("en-US"), vms::VMSVoiceGender::female),
        QStringLiteral("text"));
    EXPECT_EQ(voice.provider(), QStringLiteral("system"));
    EXPECT_EQ(voice.alternateVoiceID(), QStringLiteral("sys:a"));
    EXPECT_EQ(voice.locale(), vms::Locale(QStringLiteral("en-US")));
    EXPECT_EQ(voice.gender(), vms::VMSVoiceGender::female);
    EXPECT_TRUE(voice.supportsOffline());
    EXPECT_TRUE(voice.isSafeForBooks());
    EXPECT_FALSE(voice.isPremium() || voice.isCloned() || voice.hasVerifiedBadge() || voice.isDownloadable());
    EXPECT_EQ(voice.avatarURL(QSizeF(10, 10)), std::nullopt);
    EXPECT_TRUE(voice.isSameVoice(SystemVoice(
        FakeSystemVoices::record(QStringLiteral("sys:a"), QStringLiteral("en-US"), vms::VMSVoiceGender::female),
        QStringLiteral("text"))));
    EXPECT_TRUE(voice.isDifferentVoice(SystemVoice(
        FakeSystemVoices::record(QStringLiteral("sys:a"), QStringLiteral("en-US"), vms::VMSVoiceGender::female),
        QStringLiteral("other text"))));
}

TEST(EspeakSystemVoicesTest, TheWellKnownVoiceIsAmericanEnglishAndLanguagesFindTheirVoice)
{
    const auto espeak = makeEspeakSystemVoices();
    auto free = std::make_shared<FreeVoicesProvider>(locales({"fr_FR", "xx_ZZ", "en_US"}), QHash<QString, QString>{},
                                                     espeak, [](std::function<void()> job) { job(); });
    const Voice alex = free->defaultFreeVoice();
    EXPECT_EQ(alex->voiceID(), QStringLiteral("espeak-ng:gmw/en-US"));
    EXPECT_EQ(alex->locale().bcp47Identifier(), QStringLiteral("en-US"));
    EXPECT_FALSE(alex->name().contains(u'_'));

    const VoiceList voices = free->listVoices();
    ASSERT_EQ(voices.size(), 2);
    EXPECT_TRUE(voices[0]->voiceID().startsWith(QStringLiteral("espeak-ng:")));
    EXPECT_EQ(vms::languageCode(voices[0]->locale().language()), QStringLiteral("fr"));
    EXPECT_EQ(voices[1]->voiceID(), alex->voiceID());
    EXPECT_EQ(espeak->voiceForIdentifier(QStringLiteral("gmw/en-US")), std::nullopt);
}

} // namespace
} // namespace vorela::voices
