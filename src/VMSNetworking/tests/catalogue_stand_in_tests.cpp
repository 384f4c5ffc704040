// The client against the stand-in the desktop tests point the application at: what the stand-in
// serves must decode as the service's own answers do.
#include "VMSNetworking/vms_api.h"

#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/LocalServices/local_services.h"
#include "OnlineServiceStandIns/voice_catalogue_service_fake.h"

#include <gtest/gtest.h>

using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceCatalogueServiceFake;
using VMSNetworking::VMSAPI;

namespace {

class CatalogueStandInTest : public ::testing::Test
{
protected:
    CatalogueStandInTest()
    {
        standIn.setVoices(vms::VMSScope::defaultScope().rawValue(),
                          {{QStringLiteral("amelia"),
                            QStringLiteral("Amelia"),
                            QStringLiteral("en-US"),
                            QStringLiteral("female"),
                            QUrl(QStringLiteral("http://127.0.0.1:1/avatars/amelia.png")),
                            {QUrl(QStringLiteral("http://127.0.0.1:1/samples/amelia.mp3"))}},
                           {QStringLiteral("bruno"),
                            QStringLiteral("Bruno"),
                            QStringLiteral("de-DE"),
                            QStringLiteral("male"),
                            std::nullopt,
                            {}}});
    }

    VoiceCatalogueServiceFake standIn;
    fdn::HttpClient client;
    VMSAPI api{standIn.baseUrl(), &client, nullptr};
};

TEST_F(CatalogueStandInTest, AScopesVoicesDecodeWithTheirSamplesAndPictures)
{
    const QList<vms::VMSVoice> voices = runTask(api.voices(vms::VMSScope::defaultScope()));
    ASSERT_EQ(voices.size(), 2);
    EXPECT_EQ(voices[0].id, QStringLiteral("amelia"));
    EXPECT_EQ(voices[0].name, QStringLiteral("Amelia"));
    EXPECT_EQ(voices[0].gender, vms::VMSVoiceGender::female);
    EXPECT_EQ(voices[0].locale().bcp47Identifier(), QStringLiteral("en-US"));
    EXPECT_EQ(voices[0].avatarURL, QUrl(QStringLiteral("http://127.0.0.1:1/avatars/amelia.png")));
    ASSERT_EQ(voices[0].previews.size(), 1);
    EXPECT_EQ(voices[0].previews[0].url, QUrl(QStringLiteral("http://127.0.0.1:1/samples/amelia.mp3")));
    EXPECT_EQ(voices[0].previews[0].language.id(), QStringLiteral("en"));
    EXPECT_EQ(voices[1].gender, vms::VMSVoiceGender::male);
    EXPECT_FALSE(voices[1].avatarURL);
    EXPECT_TRUE(voices[1].previews.isEmpty());
    EXPECT_EQ(standIn.requests().at(0).query.queryItemValue(QStringLiteral("scope")),
              vms::VMSScope::defaultScope().rawValue());
}

TEST_F(CatalogueStandInTest, EveryScopeAskedForIsAnsweredAndAnUnsetOneIsEmpty)
{
    const auto byScope = runTask(
        api.voices(QList<vms::VMSScope>{vms::VMSScope::defaultScope(), vms::VMSScope::recommended()}));
    ASSERT_EQ(byScope.size(), 2);
    EXPECT_EQ(byScope.value(vms::VMSScope::defaultScope()).size(), 2);
    ASSERT_TRUE(byScope.contains(vms::VMSScope::recommended()));
    EXPECT_TRUE(byScope.value(vms::VMSScope::recommended()).isEmpty());
}

// vorela-local-services' catalogue (the on-device voices and the system's English voices) as the
// client reads it: the client reads a list whole, so one record it cannot read (a voice variant's
// "variant" locale) loses every voice, and the voice steps offer only their sample voice.
TEST(LocalCatalogue, EveryVoiceOfTheLocalProgramsCatalogueDecodes)
{
    namespace local = Platform::ServiceFakes::LocalServices;
    VoiceCatalogueServiceFake standIn;
    QList<VoiceCatalogueServiceFake::Voice> records;
    for (const local::CatalogueVoice& voice : local::catalogueVoices()) {
        VoiceCatalogueServiceFake::Voice record;
        record.slug = voice.slug;
        record.provider = voice.provider;
        record.name = voice.name;
        record.locale = voice.locale;
        record.gender = voice.gender;
        records.append(record);
    }
    ASSERT_FALSE(records.isEmpty());
    standIn.setVoices(vms::VMSScope::defaultScope().rawValue(), records);
    fdn::HttpClient client;
    const VMSAPI api{standIn.baseUrl(), &client, nullptr};
    QList<vms::VMSVoice> voices;
    try {
        voices = runTask(api.voices(vms::VMSScope::defaultScope()));
    } catch (const std::exception& error) {
        FAIL() << "the catalogue does not decode: " << error.what();
    }
    EXPECT_EQ(voices.size(), records.size());
}

} // namespace
