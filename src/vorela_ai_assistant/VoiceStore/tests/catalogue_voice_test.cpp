#include "VoiceStore/catalogue_voice.h"
#include "VoiceStore/tests/test_catalogue.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorela::voices {
namespace {

using namespace testing;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

vms::VMSVoicePreview preview(const char* language)
{
    vms::VMSVoicePreview p;
    p.url = QUrl(QStringLiteral("https://cdn.example/") + QString::fromLatin1(language) + QStringLiteral(".mp3"));
    p.language = vms::PlainLanguage{vms::Language(QString::fromLatin1(language))};
    return p;
}

TEST(CatalogueVoiceTest, AnswersTheVoiceContractFromTheRecord)
{
    vms::VMSVoice record = catalogueVoice(QStringLiteral("ann"));
    record.name = QStringLiteral("Ann");
    record.gender = vms::VMSVoiceGender::female;
    record.description = QStringLiteral("warm");
    record.intrinsicWpm = 170;
    record.stats = vms::VMSVoiceStats{4.5, 10, 20};
    const CatalogueVoice voice(record);

    EXPECT_EQ(voice.voiceID(), QStringLiteral("ann"));
    EXPECT_EQ(voice.alternateVoiceID(), QStringLiteral("acme-ann-en-us"));
    EXPECT_EQ(voice.name(), QStringLiteral("Ann"));
    EXPECT_EQ(voice.provider(), QStringLiteral("Acme"));
    EXPECT_EQ(voice.gender(), vms::VMSVoiceGender::female);
    EXPECT_EQ(voice.rating(), 4.5);
    EXPECT_EQ(voice.intrinsicWpm(), 170);
    EXPECT_EQ(voice.description(), QStringLiteral("warm"));
    EXPECT_TRUE(voice.isPremium());
    EXPECT_FALSE(voice.isDownloadable() || voice.isDownloaded() || voice.supportsOffline());
    EXPECT_TRUE(voice.isSameVoice(CatalogueVoice(record)));
    record.intrinsicWpm = 171;
    EXPECT_TRUE(voice.isDifferentVoice(CatalogueVoice(record)));
}

TEST(CatalogueVoiceTest, PersonalAndRealPersonFlags)
{
    struct Case
    {
        std::optional<bool> personal;
        bool realPerson;
        bool cloned;
        bool safeForBooks;
    };
    const Case cases[] = {
        {std::nullopt, false, false, true}, {std::nullopt, true, false, false}, {false, false, false, true},
        {true, false, true, false},         {true, true, true, false},
    };
    for (const Case& c : cases) {
        vms::VMSVoice record = catalogueVoice(QStringLiteral("v"));
        record.comesFromPersonalScopeFlag = c.personal;
        if (c.realPerson)
            record = withLabel(record, QStringLiteral("real-person"));
        const CatalogueVoice voice(record);
        EXPECT_EQ(voice.isCloned(), c.cloned);
        EXPECT_EQ(voice.isSafeForBooks(), c.safeForBooks);
    }
}

TEST(CatalogueVoiceTest, VerifiedBadgeComesFromTheFounderOrPartnerLabel)
{
    const vms::VMSVoice plain = catalogueVoice(QStringLiteral("v"));
    EXPECT_FALSE(CatalogueVoice(withLabel(plain, QStringLiteral("real-person"))).hasVerifiedBadge());
    EXPECT_TRUE(CatalogueVoice(withLabel(plain, QStringLiteral("founder"))).hasVerifiedBadge());
    EXPECT_TRUE(CatalogueVoice(withLabel(plain, QStringLiteral("partner"))).hasVerifiedBadge());
    vms::VMSVoice otherText = plain;
    otherText.tags.append(vms::VMSVoiceTag::other(QStringLiteral("founder")));
    EXPECT_FALSE(CatalogueVoice(otherText).hasVerifiedBadge());
}

TEST(CatalogueVoiceTest, SampleIsThePreviewInTheVoicesLanguageElseTheFirst)
{
    struct Case
    {
        QList<vms::VMSVoicePreview> previews;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {{preview("fr"), preview("en")}, QStringLiteral("https://cdn.example/en.mp3")},
        {{preview("fr")}, QStringLiteral("https://cdn.example/fr.mp3")},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        vms::VMSVoice record = catalogueVoice(QStringLiteral("v"));
        record.previews = c.previews;
        const auto sample = CatalogueVoice(record).sample();
        if (c.url) {
            EXPECT_EQ(sample.kind(), voicekit::VoiceRepresentableSample::Kind::remote);
            EXPECT_EQ(sample.url(), QUrl(*c.url));
        } else {
            EXPECT_EQ(sample.kind(), voicekit::VoiceRepresentableSample::Kind::missing);
        }
    }
}

TEST(CatalogueVoiceTest, SizedAvatarKeepsItsQueryAndAppendsTruncatedSizes)
{
    vms::VMSVoice record = catalogueVoice(QStringLiteral("v"));
    record.avatarURL = QUrl(QStringLiteral("https://cdn.example/a.webp?v=2"));
    const CatalogueVoice voice(record);
    EXPECT_EQ(voice.avatarURL(QSizeF(64.9, 32)),
              QUrl(QStringLiteral("https://cdn.example/a.webp?v=2&width=64&height=32")));
    EXPECT_EQ(voice.avatarURL(QSizeF(NAN, 32)), std::nullopt);
    EXPECT_EQ(voice.avatarURL(QSizeF(1e300, 32)), std::nullopt);
    record.avatarURL.reset();
    EXPECT_EQ(CatalogueVoice(record).avatarURL(QSizeF(10, 10)), std::nullopt);
}

class CatalogueStoreAdapterTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeCatalogueStore> store = std::make_shared<FakeCatalogueStore>();
    CatalogueStoreAdapter adapter{store};
};

TEST_F(CatalogueStoreAdapterTest, PremiumDefaultsOverTheMainList)
{
    EXPECT_EQ(adapter.defaultPremiumVoice(), vms::VMSVoice::sample());
    EXPECT_EQ(adapter.defaultBookSafeVoice(), vms::VMSVoice::sample());
    EXPECT_EQ(adapter.celebrityVoice(), std::nullopt);
    EXPECT_EQ(adapter.signatureVoice(), std::nullopt);

    const auto real = withLabel(catalogueVoice(QStringLiteral("real")), QStringLiteral("real-person"));
    const auto mine = personal(catalogueVoice(QStringLiteral("mine")));
    store->setVoices({real, mine}, vms::VMSScope::defaultScope());
    EXPECT_EQ(adapter.defaultPremiumVoice(), real);
    EXPECT_EQ(adapter.defaultBookSafeVoice(), vms::VMSVoice::sample());

    auto celebrity = catalogueVoice(QStringLiteral("c"));
    celebrity.name = QStringLiteral("Ilvessa Tarrowin");
    auto lowerCase = catalogueVoice(QStringLiteral("s0"));
    lowerCase.name = QStringLiteral("brevard harkavel");
    auto signature = catalogueVoice(QStringLiteral("s"));
    signature.name = QStringLiteral("Brevard Harkavel");
    const auto safe = catalogueVoice(QStringLiteral("safe"));
    store->setVoices({real, mine, safe, lowerCase, celebrity, signature}, vms::VMSScope::defaultScope());
    EXPECT_EQ(adapter.defaultBookSafeVoice(), safe);
    EXPECT_EQ(adapter.celebrityVoice(), celebrity);
    EXPECT_EQ(adapter.signatureVoice(), signature);
}

TEST_F(CatalogueStoreAdapterTest, PublishersWaitForTheStoreThenFollowTheirScope)
{
    bool returned = false;
    std::optional<ListPublisher<QList<vms::VMSVoice>>> publisher;
    auto wait = [&]() -> QCoro::Task<void> {
        publisher = co_await adapter.voicesPublisher(VoiceDomain::featured);
        returned = true;
    };
    auto task = wait();
    runUntilIdle();
    EXPECT_FALSE(returned);
    store->finishInitializing();
    runUntilIdle();
    ASSERT_TRUE(returned);

    std::vector<qsizetype> sizes;
    auto subscription = publisher->subscribe([&](const QList<vms::VMSVoice>& list) { sizes.push_back(list.size()); });
    store->setVoices({catalogueVoice(QStringLiteral("f"))}, vms::VMSScope::recommended());
    store->setVoices({catalogueVoice(QStringLiteral("d"))}, vms::VMSScope::defaultScope());
    EXPECT_EQ(sizes, (std::vector<qsizetype>{0, 1}));

    auto free = runTask(adapter.voicesPublisher(VoiceDomain::free));
    int values = 0;
    bool finished = false;
    auto freeSubscription = free.subscribe(
        [&](const QList<vms::VMSVoice>& list) { values += list.isEmpty() ? 1 : 100; }, [&] { finished = true; });
    EXPECT_EQ(values, 1);
    EXPECT_TRUE(finished);
}

TEST_F(CatalogueStoreAdapterTest, EditAndRemovalFindThePersonalVoiceFirst)
{
    const auto mine = personal(catalogueVoice(QStringLiteral("mine")));
    const auto featured = catalogueVoice(QStringLiteral("featured"));
    store->setVoices({featured}, vms::VMSScope::recommended());

    const auto expectUnavailable = [&](QCoro::Task<void> task) {
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "no error";
        } catch (const VMSNetworking::URLError& error) {
            EXPECT_EQ(error.code(), VMSNetworking::URLError::Code::resourceUnavailable);
        }
    };
    expectUnavailable(adapter.removePersonalVoice(QStringLiteral("mine")));
    store->setVoices({}, vms::personalScope());
    expectUnavailable(adapter.removePersonalVoice(QStringLiteral("mine")));
    store->setVoices({mine}, vms::personalScope());
    expectUnavailable(adapter.removePersonalVoice(QStringLiteral("featured")));
    auto editMissing = [&]() -> QCoro::Task<void> {
        co_await adapter.editPersonalVoice(QStringLiteral("featured"), vms::VMSEditVoiceRequest{});
    };
    expectUnavailable(editMissing());
    EXPECT_TRUE(store->removed.empty());
    EXPECT_TRUE(store->edited.empty());

    EXPECT_EQ(runTask(adapter.editPersonalVoice(QStringLiteral("mine"), vms::VMSEditVoiceRequest{})), mine);
    runTask(adapter.removePersonalVoice(QStringLiteral("mine")));
    ASSERT_EQ(store->removed.size(), 1u);
    EXPECT_EQ(store->removed.front(), mine);
    EXPECT_TRUE(runTask(adapter.createPersonalVoice(vms::VMSCreateVoiceRequest{})).comesFromPersonalScope());
    EXPECT_EQ(store->createCalls, 1);
}

} // namespace
} // namespace vorela::voices
