#include "Foundation/testing/run.h"
#include "VoiceKit/empty_voice_observable_provider.h"
#include "VoiceKit/voice_sections_observable.h"
#include "list_voices.h"

#include <gtest/gtest.h>

using namespace voicekit;
using voicekit::testing::idsOf;
using voicekit::testing::ListVoice;
using voicekit::testing::listVoice;

namespace {

VoiceCollection kind(VoiceCollection::Kind k)
{
    return VoiceCollection{k, QString()};
}

VoiceCollection custom(const char* id)
{
    return VoiceCollection{VoiceCollection::Kind::custom, QString::fromLatin1(id)};
}

QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

std::shared_ptr<VoiceSectionsObservable> make(QList<VoiceCollection> collections, const char* priority = "en")
{
    return VoiceSectionsObservable::create(QStringLiteral("picker"), std::move(collections),
                                           vms::Language(QString::fromLatin1(priority)), std::nullopt,
                                           fdn::mainExecutor());
}

QStringList sectionCodes(const LanguageSectionList& sections)
{
    QStringList codes;
    for (const auto& section : sections)
        codes.append(section->language().identifier());
    return codes;
}

} // namespace

TEST(VoiceSectionsObservable, WithoutCollectionsNothingIsDerived)
{
    auto observable = make({});
    fdn::testing::runUntilIdle();
    observable->setVoices({listVoice(QStringLiteral("a"))});
    observable->setFreeVoices({listVoice(QStringLiteral("f"))});
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(observable->languageSections().isEmpty());
    EXPECT_TRUE(observable->collectionSections().isEmpty());
    EXPECT_TRUE(observable->preferredLanguages().isEmpty());
    EXPECT_TRUE(observable->otherLanguages().isEmpty());
    EXPECT_FALSE(observable->hasFreeVoices());
    EXPECT_TRUE(observable->genders().isEmpty());
}

TEST(VoiceSectionsObservable, MergedListKeepsTheFirstOfEachVoice)
{
    auto observable = make({kind(VoiceCollection::Kind::featured), kind(VoiceCollection::Kind::defaultVoices)});
    const auto shared = listVoice(QStringLiteral("s"), QStringLiteral("de_DE"));
    observable->setVoices({listVoice(QStringLiteral("a"), QStringLiteral("de")), shared});
    observable->setFeaturedVoices({listVoice(QStringLiteral("f"), QStringLiteral("de")), shared});
    fdn::testing::runUntilIdle();

    EXPECT_EQ(idsOf(observable->lastKnownVoices()), split("f,s,a"));
    ASSERT_EQ(observable->languageSections().size(), 1);
    EXPECT_EQ(observable->languageSections()[0]->sectionID(), QStringLiteral("language::de::f:s:a"));

    observable->setVoices({listVoice(QStringLiteral("b"), QStringLiteral("ja_JP"))});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(sectionCodes(observable->languageSections()).size(), 2);
    EXPECT_EQ(idsOf(observable->lastKnownVoices()), split("f,s,b"));
}

TEST(VoiceSectionsObservable, EqualListsQueueNoRebuild)
{
    auto observable = make({kind(VoiceCollection::Kind::defaultVoices)});
    int publications = 0;
    auto counting = observable->languageSectionsPublisher()([&](const LanguageSectionList&) { ++publications; });
    const auto a = listVoice(QStringLiteral("a"));
    observable->setVoices({a});
    fdn::testing::runUntilIdle();
    const int afterFirst = publications;

    observable->setVoices({listVoice(QStringLiteral("a"))});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(publications, afterFirst);
}

TEST(VoiceSectionsObservable, CustomCollectionsFollowTheirEntries)
{
    auto observable = make({custom("kids"), custom("absent")});
    fdn::testing::runUntilIdle();
    observable->setCollections(
        {{QStringLiteral("kids"), {listVoice(QStringLiteral("k1")), listVoice(QStringLiteral("k2"))}},
         {QStringLiteral("other"), {listVoice(QStringLiteral("o"))}}});
    fdn::testing::runUntilIdle();

    EXPECT_EQ(observable->involvedCollections(), split("kids,absent"));
    EXPECT_TRUE(observable->languageSections().isEmpty());
    EXPECT_TRUE(observable->lastKnownVoices().isEmpty());
    const CollectionSectionList sections = observable->collectionSections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0]->sectionID(), QStringLiteral("collection::kids::k1:k2"));
    EXPECT_EQ(sections[1]->sectionID(), QStringLiteral("collection::absent::"));
}

TEST(VoiceSectionsObservable, NewPriorityLanguageRegroupsTheLastList)
{
    auto observable = make({kind(VoiceCollection::Kind::defaultVoices)}, "en");
    observable->setVoices({listVoice(QStringLiteral("e"), QStringLiteral("en_US")),
                           listVoice(QStringLiteral("z"), QStringLiteral("zu_ZA"))});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(sectionCodes(observable->languageSections()).first(), QStringLiteral("en"));

    int publications = 0;
    auto counting = observable->languageSectionsPublisher()([&](const LanguageSectionList&) { ++publications; });
    observable->setPriorityLanguage(vms::Language(QStringLiteral("en")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(publications, 1);

    observable->setPriorityLanguage(vms::Language(QStringLiteral("zu")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(sectionCodes(observable->languageSections()), split("zu,en"));
}

TEST(VoiceSectionsObservable, FacetsCoverShownVoicesAndTheirOwnLists)
{
    auto observable = make({kind(VoiceCollection::Kind::defaultVoices), custom("kids")});
    fdn::testing::runUntilIdle();

    auto deep = listVoice(QStringLiteral("deep"));
    deep->voiceGender = vms::VMSVoiceGender::male;
    deep->voiceTags = {vms::VMSVoiceTag(vms::VMSVoiceTag::Timbre::deep),
                       vms::VMSVoiceTag(vms::VMSVoiceTag::Age::senior)};
    auto alsoDeep = listVoice(QStringLiteral("also"));
    alsoDeep->voiceGender = vms::VMSVoiceGender::female;
    alsoDeep->voiceTags = {vms::VMSVoiceTag(vms::VMSVoiceTag::Timbre::deep),
                           vms::VMSVoiceTag(vms::VMSVoiceTag::Timbre::bright)};
    auto star = listVoice(QStringLiteral("star"));
    star->verified = true;
    observable->setVoices({deep, alsoDeep});
    observable->setCollections({{QStringLiteral("kids"), {star}}});
    // Lists no collection shows: only their own flags follow them.
    observable->setPersonalVoices({listVoice(QStringLiteral("mine"))});
    observable->setFavoriteVoices({listVoice(QStringLiteral("fav"))});
    fdn::testing::runUntilIdle();
    observable->setFreeVoices({});
    observable->setVoices({deep, alsoDeep, listVoice(QStringLiteral("other"))});
    fdn::testing::runUntilIdle();

    EXPECT_TRUE(observable->hasCelebrityVoices());
    EXPECT_TRUE(observable->hasClonedVoices());
    EXPECT_TRUE(observable->hasFavoriteVoices());
    EXPECT_FALSE(observable->hasFreeVoices());
    QStringList timbres;
    for (const auto& timbre : observable->timbres())
        timbres.append(timbre.rawValue);
    EXPECT_EQ(timbres, split("bright,deep"));
    ASSERT_EQ(observable->ages().size(), 1);
    EXPECT_EQ(observable->ages()[0].rawValue, QStringLiteral("senior"));
    EXPECT_EQ(observable->genders(),
              (QList<vms::VMSVoiceGender>{vms::VMSVoiceGender::female, vms::VMSVoiceGender::male,
                                          vms::VMSVoiceGender::unspecified}));
}

TEST(VoiceSectionsObservable, PlaceholderIsForNoItemInEnglish)
{
    const auto observable = VoiceSectionsObservable::placeholder();
    EXPECT_EQ(observable->itemID(), QStringLiteral("*"));
    EXPECT_EQ(observable->priorityLanguage().identifier(), QStringLiteral("en"));
    EXPECT_TRUE(observable->involvedVoiceCollections().isEmpty());
}

TEST(VoiceSectionsObservable, GroupsOnItsQueueThreadAndPublishesOnTheMainThread)
{
    fdn::EventLoopThread thread(QStringLiteral("test.sections"));
    auto observable = VoiceSectionsObservable::create(
        QStringLiteral("picker"), {kind(VoiceCollection::Kind::defaultVoices)}, vms::Language(QStringLiteral("en")),
        std::nullopt, thread.executor());
    bool onMain = false;
    auto watch = observable->languageSectionsPublisher()([&](const LanguageSectionList& sections) {
        if (!sections.isEmpty())
            onMain = fdn::Executor::current() == &fdn::mainExecutor();
    });
    observable->setVoices({listVoice(QStringLiteral("a"), QStringLiteral("fr_FR"))});
    fdn::testing::detail::pumpUntil([&] { return !observable->languageSections().isEmpty(); }, {});
    EXPECT_TRUE(onMain);
    EXPECT_EQ(sectionCodes(observable->languageSections()), split("fr"));
}

TEST(VoiceSectionsObservable, RebuildAfterTheObjectIsGonePublishesNothing)
{
    auto observable = make({kind(VoiceCollection::Kind::defaultVoices)});
    fdn::testing::runUntilIdle();
    observable->setVoices({listVoice(QStringLiteral("a"))});
    const std::weak_ptr<VoiceSectionsObservable> weak = observable;
    observable.reset();
    EXPECT_TRUE(weak.expired());
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST(EmptyVoiceObservableProvider, IgnoresItsArgumentsAndNeverFills)
{
    EmptyVoiceObservableProvider provider;
    const auto plain = fdn::testing::runTask(
        provider.voiceObservable(QStringLiteral("settings"), [](const VoiceRepresentable&) { return false; }));
    EXPECT_EQ(plain->itemID(), QStringLiteral("*"));
    EXPECT_FALSE(plain->filter().has_value());

    const auto sections = fdn::testing::runTask(provider.voiceSectionsObservable(
        QStringLiteral("settings"),
        {VoiceCollection{VoiceCollection::Kind::custom, QStringLiteral("kids")}, VoiceCollection{}},
        vms::Language(QStringLiteral("de")), std::nullopt));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(sections->itemID(), QStringLiteral("*"));
    EXPECT_EQ(sections->priorityLanguage().identifier(), QStringLiteral("en"));
    EXPECT_TRUE(sections->involvedVoiceCollections().isEmpty());
    EXPECT_TRUE(sections->collectionSections().isEmpty());
    EXPECT_TRUE(sections->languageSections().isEmpty());
}
