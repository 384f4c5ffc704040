#include "VMS/store_remote.h"

#include "Foundation/testing/run.h"
#include "VMSNetworking/tests/catalogue_service_fake.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using fdn::testing::runTask;
using vms::VMSScope;
using vms::VMSVoice;
using VMSNetworking::HTTPService;
using VMSNetworking::VMSAPI;
using VMSNetworking::testing::CatalogueServiceFake;

namespace {

class FixedToken final : public VMSNetworking::TokenProviding
{
public:
    QCoro::Task<QString> fetchToken() override
    {
        const QString token = QStringLiteral("t");
        co_return token;
    }
};

class RecordingLogger final : public vms::VMSStoreLogging
{
public:
    std::vector<std::pair<QString, QVariantMap>> errors;
    int infos = 0;
    void info(const QString&, const QVariantMap&, const std::optional<QString>&, const QString&) override { ++infos; }
    void error(const QString& message, const QVariantMap& metadata, const std::optional<QString>&,
               const QString&) override
    {
        errors.emplace_back(message, metadata);
    }
};

QByteArray invalidLocaleList()
{
    QJsonObject voice = fdn::JsonEncoder().toValue(VMSVoice::sample()).toObject();
    voice.insert(QStringLiteral("locale"), QStringLiteral("not a locale"));
    return fdn::JsonWriter().write(QJsonArray{voice});
}

QByteArray voicesJson(const QList<VMSVoice>& voices)
{
    return fdn::JsonEncoder().encode(voices);
}

class StoreRemoteTest : public ::testing::Test
{
protected:
    CatalogueServiceFake fake;
    fdn::HttpClient client;
    VMSAPI api{fake.baseUrl(), &client, std::make_shared<FixedToken>()};
    RecordingLogger logger;
    vms::VMSStoreRemote remote{&api, &logger};
    QList<VMSVoice> sample{VMSVoice::sample()};
};

TEST_F(StoreRemoteTest, OneScopeLoadsFromItsEndpoint)
{
    fake.enqueue({200, voicesJson(sample)});
    fake.enqueue({200, QByteArray(R"({"data":)") + voicesJson(sample) + '}'});
    EXPECT_EQ(runTask(remote.loadFromRemote(VMSScope::recommended(), false)), sample);
    EXPECT_FALSE(runTask(remote.loadFromRemote(vms::personalScope(), false)).has_value());
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(runTask(remote.loadFromRemote(vms::personalScope(), true)), sample);
    EXPECT_EQ(fake.rawPaths().at(1), QStringLiteral("/personal-voices"));
    EXPECT_TRUE(logger.errors.empty());
}

TEST_F(StoreRemoteTest, HostileAnswersBecomeNothingWithOneReport)
{
    struct Case
    {
        const char* what;
        int status;
        QByteArray body;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"not found", 404, "", "Failed to load data from remote"},
        {"server error", 500, "boom", "Failed to load data from remote"},
        {"non-UTF-8 error body", 500, QByteArray("\xff\xfe", 2), "Failed to load data from remote"},
        {"bad JSON", 200, "[{", "Failed to decode data from remote"},
        {"10 MB", 200, QByteArray(10 * 1024 * 1024, ' '), "Failed to decode data from remote"},
        {"invalid locale", 200, invalidLocaleList(), "Failed to decode data from remote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logger.errors.clear();
        fake.enqueue({c.status, c.body});
        EXPECT_FALSE(runTask(remote.loadFromRemote(VMSScope::defaultScope(), false)).has_value());
        ASSERT_EQ(logger.errors.size(), 1u);
        EXPECT_EQ(logger.errors[0].first, QString::fromUtf8(c.message));
        EXPECT_EQ(
            logger.errors[0].second.keys(),
            (QStringList{QStringLiteral("error"), QStringLiteral("errorDescription"), QStringLiteral("scopeID")}));
        EXPECT_EQ(logger.errors[0].second.value(QStringLiteral("scopeID")).toString(), QStringLiteral("reader-app"));
    }
}

TEST_F(StoreRemoteTest, SeveralScopesAskThePublicOnesTogetherThenThePersonalOne)
{
    QJsonObject byScope;
    byScope.insert(QStringLiteral("reader-app"), fdn::JsonEncoder().toValue(sample));
    fake.enqueue({200, fdn::JsonWriter().write(byScope)});
    fake.enqueue({200, R"({"data":[]})"});
    const auto lists = runTask(
        remote.loadFromRemote(QList{VMSScope::defaultScope(), vms::personalScope(), VMSScope::recommended()}, true));
    EXPECT_EQ(lists.size(), 2);
    EXPECT_EQ(lists.value(VMSScope::defaultScope()), sample);
    ASSERT_TRUE(lists.contains(vms::personalScope()));
    EXPECT_TRUE(lists.value(vms::personalScope()).isEmpty());
    EXPECT_EQ(fake.requests().at(0).body, R"({"scopes":["reader-app","reader-app:recommended"]})");
    EXPECT_EQ(fake.rawPaths().at(1), QStringLiteral("/personal-voices"));
}

TEST_F(StoreRemoteTest, FailedSeveralScopeLoadIsReportedThenPassedOn)
{
    fake.enqueue({503, "down"});
    const QList scopes{VMSScope::defaultScope(), VMSScope::recommended(), vms::personalScope()};
    EXPECT_THROW(runTask(remote.loadFromRemote(scopes, true)), HTTPService::RequestError);
    ASSERT_EQ(logger.errors.size(), 1u);
    EXPECT_EQ(logger.errors[0].first, QStringLiteral("Failed to load data from remote"));
    EXPECT_EQ(logger.errors[0].second.value(QStringLiteral("scopeIDs")).toString(),
              QStringLiteral(R"("reader-app", "reader-app:recommended", "reader-app:personal")"));
    EXPECT_EQ(fake.requests().size(), 1u);

    fake.enqueue({200, "not json"});
    EXPECT_FALSE(runTask(remote.loadFromRemoteOrNil(scopes, true)).has_value());
    EXPECT_EQ(logger.errors.back().first, QStringLiteral("Failed to decode data from remote"));
}

} // namespace
