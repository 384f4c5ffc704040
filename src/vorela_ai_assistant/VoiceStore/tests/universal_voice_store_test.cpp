#include "VoiceStore/tests/test_catalogue.h"
#include "VoiceStore/universal_voice_store.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorela::voices {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using voicekit::VoiceLookupError;

class UniversalVoiceStoreTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<FakeCatalogueStore> catalogue = std::make_shared<FakeCatalogueStore>();
    std::shared_ptr<FakeSystemVoices> system = std::make_shared<FakeSystemVoices>();
    std::shared_ptr<UniversalVoiceStore> store;

    void SetUp() override
    {
        system->byLanguage.insert(QStringLiteral("fr-FR"),
                                  FakeSystemVoices::record(QStringLiteral("sys:fr"), QStringLiteral("fr-FR")));
    }

    void TearDown() override
    {
        // The first reads end at their limit at the latest.
        clock.advance(30s);
        runUntilIdle();
        // A catalogue that never starts keeps its waiting readers, and they keep it, for ever.
        catalogue->finishInitializing();
        runUntilIdle();
    }

    UniversalVoiceStoreSetup setup()
    {
        UniversalVoiceStoreSetup s;
        s.makeCatalogueStore = [c = catalogue](std::shared_ptr<VMSNetworking::TokenProviding>) { return c; };
        s.systemVoices = system;
        s.freeVoicesBackground = [](std::function<void()> job) { job(); };
        s.clock = &clock;
        s.fallbackLocale = [] { return vms::Locale(QStringLiteral("en_US")); };
        return s;
    }

    // A store whose catalogue holds `main` and `featured` and has started.
    std::shared_ptr<UniversalVoiceStore> readyStore(const QList<vms::VMSVoice>& main,
                                                    const QList<vms::VMSVoice>& featured = {})
    {
        catalogue->setVoices(main, vms::VMSScope::defaultScope());
        catalogue->setVoices(featured, vms::VMSScope::recommended());
        catalogue->finishInitializing();
        store = UniversalVoiceStore::create(setup());
        runUntilIdle();
        EXPECT_TRUE(store->isReady());
        return store;
    }

    static VoiceLookupError lookupError(const std::function<void()>& lookup)
    {
        try {
            lookup();
        } catch (const VoiceLookupError& error) {
            return error;
        }
        ADD_FAILURE() << "no look-up error";
        return VoiceLookupError::voiceNotFound({});
    }
};

TEST_F(UniversalVoiceStoreTest, LooksUpDefaultThenFreeByEitherIdentifier)
{
    auto shadow = catalogueVoice(alexID);
    auto ann = catalogueVoice(QStringLiteral("ann"));
    ann.name = QStringLiteral("Ann");
    readyStore({ann, shadow, catalogueVoice(QStringLiteral("amelie"), QStringLiteral("fr_FR"))},
               {catalogueVoice(QStringLiteral("featured-only"))});

    EXPECT_EQ(store->voice(alexID)->provider(), QStringLiteral("Acme"));
    EXPECT_EQ(store->voice(QStringLiteral("acme-ann-en-us"))->voiceID(), QStringLiteral("ann"));
    EXPECT_EQ(store->voice(QStringLiteral("sys:fr"), QStringLiteral("menu"))->provider(), QStringLiteral("system"));
    EXPECT_EQ(store->voice(QStringLiteral("featured-only"), VoiceDomain::featured)->voiceID(),
              QStringLiteral("featured-only"));

    const auto missing = lookupError([&] { store->voice(QStringLiteral("featured-only")); });
    EXPECT_EQ(missing.kind(), VoiceLookupError::Kind::voiceNotFound);
    EXPECT_EQ(missing.id(), QStringLiteral("featured-only"));
    EXPECT_EQ(lookupError([&] { store->voice(QStringLiteral("ann"), QList<VoiceDomain>{}); }).kind(),
              VoiceLookupError::Kind::voiceNotFound);
    EXPECT_EQ(store->catalogLocales(),
              (QList<vms::Locale>{vms::Locale(QStringLiteral("en_US")), vms::Locale(QStringLiteral("fr_FR"))}));
}

TEST_F(UniversalVoiceStoreTest, ASavedVoiceTheCatalogueLacksPlaysAsTheDefaultAndNothingChanges)
{
    readyStore({catalogueVoice(QStringLiteral("first")), catalogueVoice(QStringLiteral("second"))});
    const auto before = store->storedVoices(VoiceDomain::defaultDomain);
    EXPECT_EQ(store->voiceOrDefault(QStringLiteral("gone"))->voiceID(), QStringLiteral("first"));
    EXPECT_EQ(store->voiceOrDefault(QStringLiteral("featured-only"), QStringLiteral("menu"))->voiceID(),
              QStringLiteral("first"));
    EXPECT_TRUE(areSameVoices(store->storedVoices(VoiceDomain::defaultDomain), before));
}

TEST_F(UniversalVoiceStoreTest, BeforeAPartIsReadLookupsSayItIsNotReady)
{
    store = UniversalVoiceStore::create(setup());
    runUntilIdle();
    EXPECT_FALSE(store->isReady());
    const auto single = lookupError([&] { store->voice(QStringLiteral("sys:fr")); });
    EXPECT_EQ(single.kind(), VoiceLookupError::Kind::domainNotReady);
    EXPECT_EQ(single.id(), QStringLiteral("default"));
    EXPECT_EQ(single.voiceID(), QStringLiteral("sys:fr"));
    const auto batch = lookupError([&] { store->voices(VoiceDomain::featured); });
    EXPECT_EQ(batch.id(), QStringLiteral("featured"));
    EXPECT_EQ(batch.voiceID(), QStringLiteral("<batch>"));
    // No catalogue yet: the premium default is the catalogue's sample voice.
    EXPECT_EQ(store->voiceOrDefault(QStringLiteral("sys:fr"))->voiceID(), vms::VMSVoice::sample().id);
}

TEST_F(UniversalVoiceStoreTest, AStartThatNeverEndsCostsEachCataloguePartItsLimitAndNoMore)
{
    store = UniversalVoiceStore::create(setup());
    bool ready = false;
    auto wait = [&]() -> QCoro::Task<void> {
        co_await store->waitUntilReady();
        ready = true;
    };
    auto waiting = wait();
    runUntilIdle();
    clock.advance(9999ms);
    runUntilIdle();
    EXPECT_FALSE(store->isReady());
    EXPECT_EQ(lookupError([&] { store->voice(QStringLiteral("x")); }).kind(), VoiceLookupError::Kind::domainNotReady);

    clock.advance(1ms);
    runUntilIdle();
    EXPECT_TRUE(store->voices(VoiceDomain::defaultDomain).isEmpty());
    EXPECT_FALSE(ready);
    clock.advance(10s);
    runUntilIdle();
    EXPECT_TRUE(ready);
    EXPECT_EQ(store->voice(alexID)->voiceID(), alexID);

    // A catalogue that starts late still reaches the store.
    catalogue->setVoices({catalogueVoice(QStringLiteral("late"))}, vms::VMSScope::defaultScope());
    catalogue->setVoices({catalogueVoice(QStringLiteral("late-featured"))}, vms::VMSScope::recommended());
    catalogue->finishInitializing();
    runUntilIdle();
    EXPECT_EQ(store->voice(QStringLiteral("late"))->voiceID(), QStringLiteral("late"));
    EXPECT_EQ(store->voices(VoiceDomain::featured).size(), 1);
}

TEST_F(UniversalVoiceStoreTest, LaterListsReplaceTheStoredOnesAndEqualListsSendNoSignal)
{
    readyStore({catalogueVoice(QStringLiteral("a"))});
    int signals = 0;
    auto subscription = store->voicesDidChangePublisher()([&] { ++signals; });
    EXPECT_EQ(signals, 1);

    catalogue->setVoices({catalogueVoice(QStringLiteral("a")), catalogueVoice(QStringLiteral("b"))},
                         vms::VMSScope::defaultScope());
    runUntilIdle();
    EXPECT_EQ(signals, 2);
    EXPECT_EQ(store->voice(QStringLiteral("b"))->voiceID(), QStringLiteral("b"));

    catalogue->setVoices({catalogueVoice(QStringLiteral("a")), catalogueVoice(QStringLiteral("b"))},
                         vms::VMSScope::defaultScope());
    catalogue->setVoices({}, vms::personalScope());
    runUntilIdle();
    EXPECT_EQ(signals, 2);
}

TEST_F(UniversalVoiceStoreTest, ChangesAreDebouncedOnTheMainExecutor)
{
    readyStore({catalogueVoice(QStringLiteral("a"))});
    int signals = 0;
    auto subscription = store->changesPublisher()([&] { ++signals; });
    runUntilIdle();
    EXPECT_EQ(signals, 0);

    catalogue->setVoices({catalogueVoice(QStringLiteral("b"))}, vms::VMSScope::defaultScope());
    runUntilIdle();
    clock.advance(50ms);
    runUntilIdle();
    catalogue->setVoices({catalogueVoice(QStringLiteral("c"))}, vms::VMSScope::defaultScope());
    runUntilIdle();
    clock.advance(199ms);
    runUntilIdle();
    EXPECT_EQ(signals, 0);
    clock.advance(1ms);
    runUntilIdle();
    EXPECT_EQ(signals, 1);

    subscription.cancel();
    catalogue->setVoices({catalogueVoice(QStringLiteral("d"))}, vms::VMSScope::defaultScope());
    runUntilIdle();
    clock.advance(1s);
    runUntilIdle();
    EXPECT_EQ(signals, 1);
}

TEST_F(UniversalVoiceStoreTest, ReadySignalReachesEarlyAndLateSubscribers)
{
    store = UniversalVoiceStore::create(setup());
    auto ready = store->voicesReadyPublisher();
    int early = 0;
    auto earlySubscription = ready([&] { ++early; });
    runUntilIdle();
    EXPECT_EQ(early, 0);
    catalogue->finishInitializing();
    runUntilIdle();
    EXPECT_EQ(early, 1);
    int late = 0;
    auto lateSubscription = ready([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST_F(UniversalVoiceStoreTest, SimilarVoicesShareLocaleGenderAndTagsMostSharedFirst)
{
    const auto tagged = [](const QString& id, QStringList tags, const char* locale = "en_US") {
        auto voice = catalogueVoice(id, QString::fromLatin1(locale));
        voice.gender = vms::VMSVoiceGender::female;
        for (const QString& tag : tags)
            voice.tags.append(vms::VMSVoiceTag::fromRawValue(tag));
        return voice;
    };
    const QString deep = QStringLiteral("timbre:deep");
    const QString calm = QStringLiteral("timbre:calm");
    QList<vms::VMSVoice> main{tagged(QStringLiteral("ref"), {deep, calm}), tagged(QStringLiteral("bare"), {})};
    for (int i = 0; i < 12; ++i)
        main.append(tagged(QStringLiteral("one%1").arg(i), {deep}));
    main.append(tagged(QStringLiteral("two"), {calm, deep}));
    main.append(tagged(QStringLiteral("french"), {deep, calm}, "fr_FR"));
    auto male = tagged(QStringLiteral("male"), {deep, calm});
    male.gender = vms::VMSVoiceGender::male;
    main.append(male);
    readyStore(main);

    const QList<Voice> similar = store->similarVoices(QStringLiteral("ref"));
    ASSERT_EQ(similar.size(), 10);
    EXPECT_EQ(similar[0]->voiceID(), QStringLiteral("two"));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(similar[i]->voiceID(), QStringLiteral("one%1").arg(i - 1));
    EXPECT_TRUE(store->similarVoices(QStringLiteral("bare")).isEmpty());
    EXPECT_TRUE(store->similarVoices(QStringLiteral("nobody")).isEmpty());
}

TEST_F(UniversalVoiceStoreTest, OfflineSubstituteKeepsLocaleThenLanguageThenTheFallbackLanguage)
{
    system->byLanguage.insert(QStringLiteral("en-GB"),
                              FakeSystemVoices::record(QStringLiteral("sys:gb"), QStringLiteral("en-GB")));
    const auto french = catalogueVoice(QStringLiteral("french"), QStringLiteral("fr-FR"));
    const auto canadian = catalogueVoice(QStringLiteral("canadian"), QStringLiteral("fr_CA"));
    const auto british = catalogueVoice(QStringLiteral("british"), QStringLiteral("en_GB"));
    const auto german = catalogueVoice(QStringLiteral("german"), QStringLiteral("de_DE"));
    readyStore({french, canadian, british, german});

    EXPECT_EQ(store->offlineVoice(QStringLiteral("sys:fr"), {})->voiceID(), QStringLiteral("sys:fr"));
    // The free voices follow the catalogue's locales: fr-FR, en-GB, then the well-known voice.
    EXPECT_EQ(store->offlineVoice(QStringLiteral("french"), {})->voiceID(), QStringLiteral("sys:fr"));
    EXPECT_EQ(store->offlineVoice(QStringLiteral("canadian"), {})->voiceID(), QStringLiteral("sys:fr"));
    EXPECT_EQ(store->offlineVoice(QStringLiteral("british"), {})->voiceID(), QStringLiteral("sys:gb"));
    EXPECT_EQ(store->offlineVoice(QStringLiteral("german"), {})->voiceID(), QStringLiteral("sys:gb"));
}

TEST_F(UniversalVoiceStoreTest, ADefaultFreeVoiceAskedBeforeTheCatalogueKeepsTheProviderWithoutLocales)
{
    store = UniversalVoiceStore::create(setup());
    EXPECT_EQ(store->defaultFreeVoice()->voiceID(), alexID);
    catalogue->setVoices({catalogueVoice(QStringLiteral("f"), QStringLiteral("fr_FR"))}, vms::VMSScope::defaultScope());
    catalogue->finishInitializing();
    runUntilIdle();
    EXPECT_TRUE(store->freeVoicesProvider()->locales().isEmpty());
    EXPECT_EQ(store->voices(VoiceDomain::free).size(), 1);
}

TEST_F(UniversalVoiceStoreTest, HostileCatalogueDataIsStoredAndFoundExactly)
{
    auto nameless = catalogueVoice(QStringLiteral("nameless"), QStringLiteral("xx_YY"));
    nameless.name.clear();
    auto duplicate = catalogueVoice(QStringLiteral("dup"));
    duplicate.name = QStringLiteral("second");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x8e\xa4-voice");
    QList<vms::VMSVoice> main{catalogueVoice(QStringLiteral("dup")),
                              duplicate,
                              nameless,
                              catalogueVoice(QStringLiteral(".*")),
                              catalogueVoice(QStringLiteral("[a-z]+")),
                              catalogueVoice(emoji)};
    for (int i = 0; i < 10000; ++i)
        main.append(catalogueVoice(QStringLiteral("bulk-%1").arg(i)));
    readyStore(main);

    struct Case
    {
        QString asked;
        std::optional<QString> foundName;
    };
    const Case cases[] = {
        {QStringLiteral("dup"), QStringLiteral("dup")},
        {QStringLiteral("acme-second-en-us"), QStringLiteral("second")},
        {QStringLiteral("nameless"), QString()},
        {QStringLiteral(".*"), QStringLiteral(".*")},
        {QStringLiteral("anything"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {emoji, emoji},
        {QStringLiteral("bulk-9999"), QStringLiteral("bulk-9999")},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.foundName) {
            EXPECT_EQ(store->voice(c.asked)->name(), *c.foundName) << c.asked.toStdString();
        } else {
            EXPECT_EQ(lookupError([&] { store->voice(c.asked); }).kind(), VoiceLookupError::Kind::voiceNotFound)
                << c.asked.toStdString();
        }
    }
    EXPECT_EQ(store->catalogLocales(),
              (QList<vms::Locale>{vms::Locale(QStringLiteral("en_US")), vms::Locale(QStringLiteral("xx_YY"))}));
}

QStringList idsOf(const voicekit::VoiceList& voices)
{
    QStringList ids;
    for (const auto& voice : voices)
        ids.append(voice->voiceID());
    return ids;
}

TEST_F(UniversalVoiceStoreTest, ObservablesComeOnceEveryPartIsReadWithTheDisplayableVoices)
{
    catalogue->setVoices({catalogueVoice(QStringLiteral("a")),
                          catalogueVoice(QStringLiteral("faceless"), QStringLiteral("en_US"), false)},
                         vms::VMSScope::defaultScope());
    catalogue->setVoices({catalogueVoice(QStringLiteral("f"))}, vms::VMSScope::recommended());
    store = UniversalVoiceStore::create(setup());
    std::shared_ptr<voicekit::VoiceObservable> observable;
    auto make = [&]() -> QCoro::Task<void> { observable = co_await store->voiceObservable(); };
    auto making = make();
    runUntilIdle();
    EXPECT_EQ(observable, nullptr);
    catalogue->finishInitializing();
    runUntilIdle();
    ASSERT_NE(observable, nullptr);
    EXPECT_EQ(observable->itemID(), QStringLiteral("*"));
    EXPECT_EQ(idsOf(observable->voices()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(idsOf(observable->featuredVoices()), QStringList{QStringLiteral("f")});
    EXPECT_EQ(idsOf(observable->freeVoices()), QStringList{alexID});
    EXPECT_TRUE(observable->recentVoices().isEmpty());
    // Stored and found, only not shown.
    EXPECT_EQ(store->voice(QStringLiteral("faceless"))->voiceID(), QStringLiteral("faceless"));
}

TEST_F(UniversalVoiceStoreTest, ObservablesFollowChangesWhileHeldAndAreForgottenWhenReleased)
{
    readyStore({catalogueVoice(QStringLiteral("a")), catalogueVoice(QStringLiteral("b"))});
    int filtered = 0;
    voicekit::VoiceFilter notB = [&filtered](const voicekit::VoiceRepresentable& voice) {
        ++filtered;
        return voice.voiceID() != QStringLiteral("b");
    };
    auto observable = fdn::testing::runTask(store->voiceObservable(QStringLiteral("menu"), notB));
    EXPECT_EQ(observable->itemID(), QStringLiteral("menu"));
    EXPECT_EQ(idsOf(observable->voices()), QStringList{QStringLiteral("a")});
    int announced = 0;
    auto announcements = observable->objectWillChange([&] { ++announced; });

    catalogue->setVoices({catalogueVoice(QStringLiteral("a")), catalogueVoice(QStringLiteral("c"))},
                         vms::VMSScope::defaultScope());
    runUntilIdle();
    EXPECT_EQ(idsOf(observable->voices()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // Only the list that changed is assigned.
    EXPECT_EQ(announced, 1);

    announcements.cancel();
    observable.reset();
    const int before = filtered;
    catalogue->setVoices({catalogueVoice(QStringLiteral("d"))}, vms::VMSScope::defaultScope());
    runUntilIdle();
    EXPECT_EQ(filtered, before);
}

TEST_F(UniversalVoiceStoreTest, SectionsObservablesAreFilledLikePlainOnes)
{
    UniversalVoiceStoreSetup s = setup();
    s.sectionsExecutor = &fdn::mainExecutor();
    catalogue->setVoices({catalogueVoice(QStringLiteral("a"))}, vms::VMSScope::defaultScope());
    catalogue->finishInitializing();
    store = UniversalVoiceStore::create(s);
    runUntilIdle();
    auto sections = fdn::testing::runTask(store->voiceSectionsObservable(
        QStringLiteral("settings"), {voicekit::VoiceCollection{voicekit::VoiceCollection::Kind::defaultVoices, {}}},
        vms::Language(QStringLiteral("fr")), std::nullopt));
    runUntilIdle();
    EXPECT_EQ(sections->itemID(), QStringLiteral("settings"));
    EXPECT_EQ(sections->priorityLanguage(), vms::Language(QStringLiteral("fr")));
    EXPECT_EQ(idsOf(sections->voices()), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(sections->languageSections().isEmpty());
}

} // namespace
} // namespace vorela::voices
