#include "VMS/store.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"
#include "VMS/tests/store_test_support.h"
#include "VMSNetworking/tests/catalogue_service_fake.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using fdn::testing::runTask;
using vms::VMSScope;
using vms::VMSStore;
using vms::VMSVoice;
using vms::testing::invalidLocaleList;
using vms::testing::readFile;
using vms::testing::writeFile;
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

VMSVoice voiceNamed(const QString& id)
{
    VMSVoice voice = VMSVoice::sample();
    voice.id = id;
    return voice;
}

QList<VMSVoice> voicesNamed(const QString& prefix, int count)
{
    QList<VMSVoice> voices;
    for (int i = 0; i < count; ++i)
        voices.append(voiceNamed(prefix + QString::number(i)));
    return voices;
}

class RecordingLogger final : public vms::VMSStoreLogging
{
public:
    std::vector<std::pair<QString, QVariantMap>> infos;
    void info(const QString& message, const QVariantMap& metadata, const std::optional<QString>&,
              const QString&) override
    {
        infos.emplace_back(message, metadata);
    }
    void error(const QString&, const QVariantMap&, const std::optional<QString>&, const QString&) override {}
};

using Outcome = VMSStore::RefreshOutcome;

class StoreTest : public ::testing::Test
{
protected:
    std::shared_ptr<VMSStore> makeStore(QList<VMSScope> scopes)
    {
        VMSStore::Setup setup;
        setup.baseURL = fake.baseUrl();
        setup.session = &client;
        setup.tokenProvider = std::make_shared<FixedToken>();
        setup.scopes = std::move(scopes);
        setup.now = [this] { return clock; };
        setup.bundleFolder = bundle;
        setup.logger = &logger;
        return VMSStore::create(std::move(setup));
    }
    QString cacheFile(const QString& component) const
    {
        return root.path() + QStringLiteral("/data/Vorela/VMSStore/voices--") + component;
    }
    static QByteArray listJson(const QList<VMSVoice>& voices) { return fdn::JsonEncoder().encode(voices); }
    static QByteArray byScopeJson(const QString& scope, const QList<VMSVoice>& voices)
    {
        QJsonObject object;
        object.insert(scope, fdn::JsonEncoder().toValue(voices));
        return fdn::JsonWriter().write(object);
    }

    // Starts a store whose start-up sync takes these lists.
    std::shared_ptr<VMSStore> startedStore(const QList<VMSVoice>& main, const QList<VMSVoice>& featured)
    {
        fake.enqueue({200, listJson(main)});
        fake.enqueue({200, byScopeJson(QStringLiteral("reader-app:recommended"), featured)});
        auto store = makeStore({VMSScope::recommended()});
        runTask(store->onceInSyncWithRemote());
        return store;
    }
    static QByteArray bothScopesJson(const QList<VMSVoice>& main, const QList<VMSVoice>& featured)
    {
        QJsonObject object;
        object.insert(QStringLiteral("reader-app"), fdn::JsonEncoder().toValue(main));
        object.insert(QStringLiteral("reader-app:recommended"), fdn::JsonEncoder().toValue(featured));
        return fdn::JsonWriter().write(object);
    }

    RecordingLogger logger;
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    QString bundle = root.path() + QStringLiteral("/VMS_VMS.bundle");
    CatalogueServiceFake fake;
    fdn::HttpClient client;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};

TEST_F(StoreTest, StartsFromTheCacheThenTakesOnlyChangedListsFromTheService)
{
    const QList<VMSVoice> cached{voiceNamed(QStringLiteral("cached"))};
    // Written in another layout than the store's, so a rewrite would show.
    const QByteArray cachedBytes = QJsonDocument::fromJson(listJson(cached)).toJson(QJsonDocument::Indented);
    writeFile(cacheFile(QStringLiteral("reader-app")), cachedBytes);
    const QList<VMSVoice> featured{voiceNamed(QStringLiteral("featured"))};
    fake.enqueue({200, listJson(cached)});
    fake.enqueue({200, byScopeJson(QStringLiteral("reader-app:recommended"), featured)});

    const auto store = makeStore({VMSScope::recommended()});
    EXPECT_FALSE(store->isInitialized());
    EXPECT_FALSE(store->isInSyncWithRemote());
    EXPECT_TRUE(store->observable().voices.value().isEmpty());

    runTask(store->onceInitialized());
    EXPECT_EQ(store->observable().voices.value(), cached);
    EXPECT_TRUE(store->voices().contains(VMSScope::recommended()));
    EXPECT_TRUE(store->observable().isInitialized.value());

    runTask(store->onceInSyncWithRemote());
    EXPECT_TRUE(store->observable().isInSyncWithRemote.value());
    EXPECT_EQ(store->observable().featuredVoices.value(), featured);
    EXPECT_EQ(readFile(cacheFile(QStringLiteral("reader-app"))), cachedBytes);
    EXPECT_EQ(fdn::JsonDecoder().decode<QList<VMSVoice>>(readFile(cacheFile(QStringLiteral("reader-app-recommended")))),
              featured);
    EXPECT_EQ(store->lastPublicCatalogRefreshSuccess(), clock);
    EXPECT_FALSE(store->lastPublicCatalogRefreshFailure().has_value());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("scope")), QStringLiteral("reader-app"));
    EXPECT_EQ(fake.rawPaths().at(1), QStringLiteral("/public-voices/get-by-scopes"));
}

TEST_F(StoreTest, HostileAnswersKeepTheLocalListsAndTheCache)
{
    const QList<VMSVoice> shipped{voiceNamed(QStringLiteral("shipped"))};
    writeFile(bundle + QStringLiteral("/voices--reader-app.json"), listJson(shipped));
    // A cache file that does not decode: the shipped list stands in and the file stays.
    writeFile(cacheFile(QStringLiteral("reader-app-recommended")), invalidLocaleList());
    struct Case
    {
        const char* what;
        int status;
        QByteArray body;
    };
    const std::vector<Case> cases = {
        {"not found", 404, ""},
        {"server error", 500, "down"},
        {"non-UTF-8 error", 500, QByteArray("\xff\xfe", 2)},
        {"short", 200, "[{\"slug\""},
        {"bad JSON", 200, "<html>"},
        {"10 MB", 200, QByteArray(10 * 1024 * 1024, 'x')},
        {"invalid locale", 200, invalidLocaleList()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.enqueue({c.status, c.body});
        fake.enqueue({c.status, c.body});
        const auto store = makeStore({VMSScope::recommended()});
        runTask(store->onceInSyncWithRemote());
        EXPECT_EQ(store->observable().voices.value(), shipped);
        EXPECT_TRUE(store->observable().featuredVoices.value().isEmpty());
        EXPECT_EQ(store->voices().value(VMSScope::defaultScope()), shipped);
        EXPECT_EQ(store->lastPublicCatalogRefreshFailure(), clock);
        EXPECT_FALSE(store->lastPublicCatalogRefreshSuccess().has_value());
        EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("reader-app"))));
        EXPECT_EQ(readFile(cacheFile(QStringLiteral("reader-app-recommended"))), invalidLocaleList());
    }
}

TEST_F(StoreTest, AnswerLackingARequestedScopeIsAppliedButCountsAsFailed)
{
    const QList<VMSVoice> main{voiceNamed(QStringLiteral("main"))};
    const QList<VMSVoice> kids{voiceNamed(QStringLiteral("kids"))};
    fake.enqueue({200, listJson(main)});
    fake.enqueue({200, byScopeJson(QStringLiteral("reader-app:kids"), kids)});
    const auto store = makeStore({VMSScope::recommended()});
    runTask(store->onceInSyncWithRemote());
    EXPECT_EQ(store->observable().voices.value(), main);
    EXPECT_EQ(store->observable().otherVoices.value().value(VMSScope::custom(QStringLiteral("reader-app:kids"))), kids);
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("reader-app-kids"))));
    EXPECT_EQ(store->lastPublicCatalogRefreshFailure(), clock);
}

TEST_F(StoreTest, PersonalVoicesFollowTheSignedInUser)
{
    fake.enqueue({200, "[]"});
    fake.enqueue({200, byScopeJson(QStringLiteral("reader-app:recommended"), {})});
    const auto store = makeStore({VMSScope::recommended(), vms::personalScope()});
    runTask(store->onceInSyncWithRemote());
    EXPECT_EQ(fake.requests().size(), 2u);

    const QList<VMSVoice> mine{voiceNamed(QStringLiteral("mine"))};
    fake.enqueue({200, QByteArray(R"({"data":)") + listJson(mine) + '}'});
    store->setCurrentUserID(QStringLiteral("user-1"));
    EXPECT_FALSE(store->isInSyncWithRemote());
    runTask(store->onceInSyncWithRemote());
    const auto published = store->observable().personalVoices.value();
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published[0].comesFromPersonalScope());
    EXPECT_EQ(fdn::JsonDecoder().decode<QList<VMSVoice>>(readFile(cacheFile(QStringLiteral("reader-app-personal")))),
              mine);

    store->setCurrentUserID(QStringLiteral("user-1"));
    EXPECT_TRUE(store->isInSyncWithRemote());

    store->setCurrentUserID(std::nullopt);
    runTask(store->onceInSyncWithRemote());
    EXPECT_FALSE(store->voices().contains(vms::personalScope()));
    EXPECT_TRUE(store->observable().personalVoices.value().isEmpty());
    EXPECT_EQ(readFile(cacheFile(QStringLiteral("reader-app-personal"))), "[]");
    EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(StoreTest, NewerPersonalSyncCancelsTheOlderOne)
{
    fake.enqueue({200, "[]"});
    fake.enqueue({200, byScopeJson(QStringLiteral("reader-app:recommended"), {})});
    const auto store = makeStore({VMSScope::recommended(), vms::personalScope()});
    runTask(store->onceInSyncWithRemote());
    const VMSVoice older = voiceNamed(QStringLiteral("older"));
    const VMSVoice newer = voiceNamed(QStringLiteral("newer"));
    fake.enqueue({200, QByteArray(R"({"data":)") + listJson({older}) + '}'});
    fake.enqueue({200, QByteArray(R"({"data":)") + listJson({newer}) + '}'});
    store->setCurrentUserID(QStringLiteral("user-1"));
    store->setCurrentUserID(QStringLiteral("user-2"));
    runTask(store->onceInSyncWithRemote());
    EXPECT_TRUE(store->isInSyncWithRemote());
    const auto personal = store->voices().value(vms::personalScope());
    ASSERT_EQ(personal.size(), 1);
    EXPECT_EQ(personal[0].id, QStringLiteral("newer"));
    EXPECT_EQ(fake.requests().size(), 4u);
}

TEST_F(StoreTest, WithoutThePersonalScopeTheUserIsOnlyRecorded)
{
    fake.enqueue({200, "[]"});
    const auto store = makeStore({});
    runTask(store->onceInSyncWithRemote());
    store->setCurrentUserID(QStringLiteral("user-1"));
    EXPECT_TRUE(store->isInSyncWithRemote());
    EXPECT_EQ(store->currentUserID(), QStringLiteral("user-1"));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(StoreTest, WaitersResumeInArrivalOrder)
{
    fake.enqueue({200, "[]"});
    fake.enqueue({200, "{}"});
    const auto store = makeStore({VMSScope::recommended()});
    std::vector<int> resumed;
    auto waiter = [](std::shared_ptr<VMSStore> s, std::vector<int>* order, int id) -> QCoro::Task<void> {
        co_await s->onceInSyncWithRemote();
        order->push_back(id);
    };
    auto first = waiter(store, &resumed, 1);
    auto second = waiter(store, &resumed, 2);
    auto initialized = [](std::shared_ptr<VMSStore> s, std::vector<int>* order) -> QCoro::Task<void> {
        co_await s->onceInitialized();
        order->push_back(0);
    };
    auto third = initialized(store, &resumed);
    runTask(std::move(second));
    runTask(std::move(first));
    runTask(std::move(third));
    EXPECT_EQ(resumed, (std::vector<int>{0, 1, 2}));
}

TEST_F(StoreTest, RefreshWaitsForTheStartupSync)
{
    fake.enqueue({200, "[]"});
    fake.enqueue({200, "{}"});
    const auto store = makeStore({VMSScope::recommended()});
    EXPECT_EQ(runTask(store->refreshPublicCatalogIfNeeded(0)), Outcome::of(Outcome::Case::skippedStartupSync));
    // The start-up task holds the store, the fake and the logger of this test: let it end here.
    runTask(store->onceInSyncWithRemote());
}

TEST_F(StoreTest, RefreshIsThrottledByTheLastSuccessAndTheLastFailure)
{
    const QDateTime start = clock;
    const auto fresh = startedStore({}, {});
    clock = start.addSecs(599);
    EXPECT_EQ(runTask(fresh->refreshPublicCatalogIfNeeded(600)), Outcome::of(Outcome::Case::skippedFresh));
    clock = start.addSecs(600);
    fake.enqueue({200, bothScopesJson({}, {})});
    EXPECT_EQ(runTask(fresh->refreshPublicCatalogIfNeeded(600)), Outcome::of(Outcome::Case::unchanged));
    EXPECT_EQ(fresh->lastPublicCatalogRefreshSuccess(), clock);
    EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("reader-app"))));

    clock = start;
    fake.enqueue({500, "down"});
    fake.enqueue({500, "down"});
    const auto failing = makeStore({VMSScope::recommended()});
    runTask(failing->onceInSyncWithRemote());
    clock = start.addSecs(59);
    EXPECT_EQ(runTask(failing->refreshPublicCatalogIfNeeded(600)), Outcome::of(Outcome::Case::skippedBackoff));
    clock = start.addSecs(60);
    fake.enqueue({500, "down"});
    Outcome failed = Outcome::of(Outcome::Case::failed);
    failed.errorType = QStringLiteral("VMSNetworking::HTTPService::RequestError");
    EXPECT_EQ(runTask(failing->refreshPublicCatalogIfNeeded(600)), failed);
    EXPECT_EQ(failing->lastPublicCatalogRefreshFailure(), clock);
}

TEST_F(StoreTest, RefreshAppliesAndSavesOnlyChangedLists)
{
    const auto store = startedStore(voicesNamed(QStringLiteral("m"), 10), voicesNamed(QStringLiteral("f"), 5));
    QFile::remove(cacheFile(QStringLiteral("reader-app")));
    QFile::remove(cacheFile(QStringLiteral("reader-app-recommended")));
    fake.enqueue({200, bothScopesJson(voicesNamed(QStringLiteral("m"), 12), voicesNamed(QStringLiteral("f"), 4))});
    Outcome updated = Outcome::of(Outcome::Case::updated);
    updated.changedScopes = 2;
    updated.voiceCountDelta = 1;
    EXPECT_EQ(runTask(store->refreshPublicCatalogIfNeeded(0)), updated);
    EXPECT_EQ(store->observable().voices.value().size(), 12);
    EXPECT_EQ(store->observable().featuredVoices.value().size(), 4);
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("reader-app"))));
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("reader-app-recommended"))));

    // Same voices in another order count as a change.
    QList<VMSVoice> reordered = voicesNamed(QStringLiteral("f"), 4);
    std::reverse(reordered.begin(), reordered.end());
    fake.enqueue({200, bothScopesJson(voicesNamed(QStringLiteral("m"), 12), reordered)});
    updated.changedScopes = 1;
    updated.voiceCountDelta = 0;
    EXPECT_EQ(runTask(store->refreshPublicCatalogIfNeeded(0)), updated);
}

TEST_F(StoreTest, IncompleteRefreshKeepsEverythingAndBacksOff)
{
    const QList<VMSVoice> main = voicesNamed(QStringLiteral("m"), 2);
    const auto store = startedStore(main, {});
    const QByteArray cached = readFile(cacheFile(QStringLiteral("reader-app")));
    fake.enqueue({200, byScopeJson(QStringLiteral("reader-app"), voicesNamed(QStringLiteral("x"), 3))});
    Outcome incomplete = Outcome::of(Outcome::Case::failed);
    incomplete.errorType = QStringLiteral("IncompleteScopeResponse");
    EXPECT_EQ(runTask(store->refreshPublicCatalogIfNeeded(0)), incomplete);
    EXPECT_EQ(store->observable().voices.value(), main);
    EXPECT_EQ(readFile(cacheFile(QStringLiteral("reader-app"))), cached);
    clock = clock.addSecs(30);
    EXPECT_EQ(runTask(store->refreshPublicCatalogIfNeeded(0)), Outcome::of(Outcome::Case::skippedBackoff));
}

TEST_F(StoreTest, ConcurrentRefreshesShareOneRequest)
{
    const auto store = startedStore({}, {});
    fake.enqueue({200, bothScopesJson(voicesNamed(QStringLiteral("m"), 1), {})});
    auto first = store->refreshPublicCatalogIfNeeded(0);
    auto second = store->refreshPublicCatalogIfNeeded(0);
    Outcome updated = Outcome::of(Outcome::Case::updated);
    updated.changedScopes = 1;
    updated.voiceCountDelta = 1;
    EXPECT_EQ(runTask(std::move(first)), updated);
    EXPECT_EQ(runTask(std::move(second)), Outcome::of(Outcome::Case::joinedInFlight));
    EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(StoreTest, PersonalChangesNeedAUserAndReturnAfterTheReload)
{
    fake.enqueue({200, "[]"});
    fake.enqueue({200, byScopeJson(QStringLiteral("reader-app:recommended"), {})});
    const auto store = makeStore({VMSScope::recommended(), vms::personalScope()});
    runTask(store->onceInSyncWithRemote());
    vms::VMSCreateVoiceRequest request;
    request.name = QStringLiteral("Mine");
    request.locale = vms::Locale(QStringLiteral("en_US"));
    logger.infos.clear(); // the start-up's notes about missing cache files
    try {
        runTask(store->createPersonalVoice(request));
        FAIL() << "expected userAuthenticationRequired";
    } catch (const VMSNetworking::URLError& error) {
        EXPECT_EQ(error.code(), VMSNetworking::URLError::Code::userAuthenticationRequired);
    }
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_TRUE(logger.infos.empty());

    fake.enqueue({200, R"({"data":[]})"});
    store->updateCurrentUserID(QStringLiteral("user-1"));
    EXPECT_FALSE(store->currentUserID().has_value());
    fdn::testing::runUntilIdle();
    EXPECT_EQ(store->currentUserID(), QStringLiteral("user-1"));
    runTask(store->onceInSyncWithRemote());

    VMSVoice created = voiceNamed(QStringLiteral("mine"));
    created.name = QStringLiteral("Mine");
    created.comesFromPersonalScopeFlag = false;
    fake.enqueue({200, fdn::JsonEncoder().encode(created)});
    fake.enqueue({200, QByteArray(R"({"data":)") + listJson({created}) + '}'});
    const VMSVoice returned = runTask(store->createPersonalVoice(request));
    EXPECT_TRUE(returned.comesFromPersonalScope());
    ASSERT_EQ(store->voices().value(vms::personalScope()).size(), 1);
    EXPECT_TRUE(store->voices().value(vms::personalScope())[0].comesFromPersonalScope());
    EXPECT_EQ(logger.infos.back().first, QStringLiteral("Personal voice created successfully"));

    VMSVoice renamed = created;
    renamed.name = QStringLiteral("Renamed");
    fake.enqueue({200, fdn::JsonEncoder().encode(renamed)});
    fake.enqueue({200, QByteArray(R"({"data":)") + listJson({renamed}) + '}'});
    vms::VMSEditVoiceRequest edit;
    edit.name = QStringLiteral("Renamed");
    EXPECT_TRUE(runTask(store->editPersonalVoice(created, edit)).comesFromPersonalScope());
    EXPECT_EQ(store->observable().personalVoices.value().at(0).name, QStringLiteral("Renamed"));
    EXPECT_EQ(logger.infos.back().first, QStringLiteral("Personal voice edited successfully"));

    fake.enqueue({200, R"({"message":"gone"})"});
    fake.enqueue({200, R"({"data":[]})"});
    runTask(store->removePersonalVoice(created));
    EXPECT_TRUE(store->voices().value(vms::personalScope()).isEmpty());
    EXPECT_EQ(logger.infos.back().first, QStringLiteral("Personal voice removed successfully"));
    EXPECT_EQ(logger.infos.back().second.value(QStringLiteral("name")).toString(), QStringLiteral("Mine"));

    // A failed service call changes nothing and starts no sync.
    const std::size_t sent = fake.requests().size();
    fake.enqueue({500, "down"});
    EXPECT_THROW(runTask(store->removePersonalVoice(created)), VMSNetworking::HTTPService::RequestError);
    EXPECT_EQ(fake.requests().size(), sent + 1);
    EXPECT_TRUE(store->isInSyncWithRemote());
}

} // namespace
