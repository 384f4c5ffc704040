#include "VMSNetworking/vms_api.h"

#include "Foundation/testing/run.h"
#include "catalogue_service_fake.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using fdn::testing::runTask;
using VMSNetworking::HTTPService;
using VMSNetworking::URLError;
using VMSNetworking::VMSAPI;
using VMSNetworking::testing::CatalogueServiceFake;
using VMSNetworking::testing::parseMultipart;

namespace {

class FixedToken final : public VMSNetworking::TokenProviding
{
public:
    QCoro::Task<QString> fetchToken() override
    {
        const QString token = QStringLiteral("raw-id-token");
        co_return token;
    }
};

vms::VMSVoiceDetails detailsOf(const vms::VMSVoice& voice)
{
    vms::VMSVoiceDetails details;
    details.id = voice.id;
    details.provider = voice.provider;
    details.name = voice.name;
    details.gender = voice.gender;
    details.tags = voice.tags;
    details.defaultVersion.id = QStringLiteral("v1");
    details.defaultVersion.previews = voice.previews;
    details.plainLocale = voice.plainLocale;
    return details;
}

QByteArray json(const QJsonValue& value)
{
    return fdn::JsonWriter().write(value);
}

class VmsApiTest : public ::testing::Test
{
protected:
    CatalogueServiceFake fake;
    fdn::HttpClient client;
    VMSAPI api{fake.baseUrl(), &client, std::make_shared<FixedToken>()};
    VMSAPI anonymous{fake.baseUrl(), &client, nullptr};
    vms::VMSVoice voice = [] {
        vms::VMSVoice v = vms::VMSVoice::sample();
        v.id = QStringLiteral("my voice/1");
        v.setComesFromPersonalScope(true);
        return v;
    }();
};

TEST_F(VmsApiTest, PersonalListIsTheDataOfItsEnvelope)
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("data"), QJsonArray{fdn::JsonEncoder().toValue(voice)});
    fake.enqueue({200, json(envelope)});
    const auto voices = runTask(api.personal().voices());
    ASSERT_EQ(voices.size(), 1);
    EXPECT_EQ(voices[0], voice);
    const auto request = fake.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/personal-voices"));
    EXPECT_EQ(request.headers.value("authorization"), "raw-id-token");
}

TEST_F(VmsApiTest, PersonalOperationsWithoutATokenProviderSendNothing)
{
    EXPECT_THROW(runTask(anonymous.personal().voices()), HTTPService::RequestError);
    EXPECT_THROW(runTask(anonymous.personal().remove(voice)), HTTPService::RequestError);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(VmsApiTest, RemoveSendsDeleteToTheVoiceWithoutABody)
{
    fake.enqueue({200, R"({"message":"deleted"})"});
    runTask(api.personal().remove(voice));
    const auto request = fake.requests().at(0);
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/personal-voices/my%20voice%2F1"));
    EXPECT_EQ(request.headers.value("content-type"), "text/plain;charset=UTF-8");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(VmsApiTest, HostileAnswersToPersonalOperationsAreTypedErrors)
{
    struct Case
    {
        const char* what;
        int status;
        QByteArray body;
        bool requestFailed;
    };
    const std::vector<Case> cases = {
        {"not found", 404, "", true},
        {"server error", 500, R"({"detail":{"statusCode":503,"error":"x","message":"Try later"}})", true},
        {"short", 200, R"({"data":[{"slug":"a")", false},
        {"10 MB", 200, QByteArray(10 * 1024 * 1024, '['), false},
        {"envelope without data", 200, R"({"voices":[]})", false},
        {"voice lacking a required key", 200, R"({"data":[{"slug":"a"}]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.enqueue({c.status, c.body});
        if (c.requestFailed)
            EXPECT_THROW(runTask(api.personal().voices()), HTTPService::RequestError);
        else
            EXPECT_THROW(runTask(api.personal().voices()), fdn::DecodingError);
    }
    // The removal answer must carry its message.
    fake.enqueue({200, "{}"});
    EXPECT_THROW(runTask(api.personal().remove(voice)), fdn::DecodingError);
}

TEST_F(VmsApiTest, PublicListsAreAskedByScopeWithoutAToken)
{
    const QJsonValue sample = fdn::JsonEncoder().toValue(vms::VMSVoice::sample());
    fake.enqueue({200, json(QJsonArray{sample})});
    fake.enqueue({200, json(QJsonArray{})});
    EXPECT_EQ(runTask(api.voices(vms::VMSScope::defaultScope())), QList<vms::VMSVoice>{vms::VMSVoice::sample()});
    EXPECT_TRUE(runTask(api.voices(vms::VMSScope::custom(QStringLiteral("reader-app:kids")))).isEmpty());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/public-voices"));
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("scope")), QStringLiteral("reader-app"));
    EXPECT_EQ(requests[1].query.queryItemValue(QStringLiteral("scope")), QStringLiteral("reader-app:kids"));
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
}

TEST_F(VmsApiTest, ListsOfSeveralScopesHoldWhatTheServiceAnswered)
{
    EXPECT_TRUE(runTask(api.voices(QList<vms::VMSScope>{})).isEmpty());
    EXPECT_TRUE(fake.requests().empty());

    QJsonObject byScope;
    byScope.insert(QStringLiteral("reader-app"), QJsonArray{fdn::JsonEncoder().toValue(vms::VMSVoice::sample())});
    byScope.insert(QStringLiteral("reader-app:personal"), QJsonArray{});
    fake.enqueue({200, json(byScope)});
    const auto lists = runTask(api.voices(QList{vms::VMSScope::defaultScope(), vms::VMSScope::recommended()}));
    EXPECT_EQ(lists.size(), 2);
    EXPECT_EQ(lists.value(vms::VMSScope::defaultScope()), QList<vms::VMSVoice>{vms::VMSVoice::sample()});
    EXPECT_FALSE(lists.contains(vms::VMSScope::recommended()));
    const auto personal = lists.constFind(vms::VMSScope::custom(QStringLiteral("reader-app:personal")));
    ASSERT_NE(personal, lists.constEnd());
    EXPECT_EQ(personal.key().kind(), vms::VMSScope::Kind::custom);
    const auto request = fake.requests().at(0);
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/public-voices/get-by-scopes"));
    EXPECT_EQ(request.body, R"({"scopes":["reader-app","reader-app:recommended"]})");
}

TEST_F(VmsApiTest, CreateAndEditUploadMultipartBodiesWithFreshBoundaries)
{
    vms::VMSCreateVoiceRequest create;
    create.name = QStringLiteral("Morning");
    create.locale = vms::Locale(QStringLiteral("en_US"));
    create.gender = vms::VMSVoiceGender::female;
    create.previews = {{vms::Language(QStringLiteral("en")), QStringLiteral("Hi"), std::nullopt}};
    create.maxAvatarSize = QSizeF(400, 400);
    create.sample = QByteArray("ID3\x00mp3", 7);
    create.consent = {QStringLiteral("a@example.test"), QStringLiteral("Ada A")};
    const QByteArray answer = json(fdn::JsonEncoder().toValue(voice));
    fake.enqueue({200, answer});
    fake.enqueue({200, answer});
    EXPECT_EQ(runTask(api.personal().create(create)), voice);
    EXPECT_EQ(runTask(api.personal().create(create)), voice);
    vms::VMSEditVoiceRequest edit;
    edit.name = QStringLiteral("Evening");
    fake.enqueue({200, answer});
    EXPECT_EQ(runTask(api.personal().edit(voice, edit)), voice);

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    QList<QByteArray> boundaries;
    for (const auto& request : requests) {
        const QByteArray type = request.headers.value("content-type");
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
        boundaries.append(type.mid(30));
        EXPECT_EQ(request.headers.value("authorization"), "raw-id-token");
    }
    EXPECT_NE(boundaries[0], boundaries[1]);
    EXPECT_EQ(boundaries[0].size(), 36);

    const auto created = parseMultipart(requests[0].body, boundaries[0]);
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front().name, QStringLiteral("name"));
    EXPECT_EQ(created.back().name, QStringLiteral("sampleFile"));
    EXPECT_EQ(created.back().data, QByteArray("ID3\x00mp3", 7));
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/personal-voices"));

    const auto edited = parseMultipart(requests[2].body, boundaries[2]);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].name, QStringLiteral("name"));
    EXPECT_EQ(edited[0].data, "Evening");
    EXPECT_EQ(requests[2].method, "PATCH");
    EXPECT_EQ(fake.rawPaths().at(2), QStringLiteral("/personal-voices/my%20voice%2F1"));
}

TEST_F(VmsApiTest, DetailsAreLookedUpBySlug)
{
    EXPECT_TRUE(runTask(api.details(QStringList{})).isEmpty());
    EXPECT_TRUE(fake.requests().empty());

    const auto sample = detailsOf(vms::VMSVoice::sample());
    QJsonObject bySlug;
    bySlug.insert(sample.id, fdn::JsonEncoder().toValue(sample));
    fake.enqueue({200, json(bySlug)});
    const auto found = runTask(api.details(QStringList{sample.id, QStringLiteral("gone")}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], sample);
    const auto request = fake.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(fake.rawPaths().at(0), QStringLiteral("/public-voices/get-by-slugs"));
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("slugs")).toArray(),
              (QJsonArray{sample.id, QStringLiteral("gone")}));

    fake.enqueue({200, "{}"});
    try {
        runTask(api.details(QStringLiteral("gone")));
        FAIL() << "expected cannotParseResponse";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotParseResponse);
    }
}

} // namespace
