// The bridge itself: registration, the current user, its stream and the stream's breadcrumb.

#include "account_session_test_support.h"

#include "Platform/Secrets/in_memory_secret_store.h"

#include "Foundation/user_defaults.h"

#include <QUuid>

namespace vorela::account_testing {
namespace {

std::vector<UserPtr> drain(fdn::AsyncStream<UserPtr>& stream, fdn::FakeClock& clock)
{
    std::vector<UserPtr> values;
    fdn::testing::runUntilIdle(clock);
    for (;;) {
        auto next = stream.next();
        if (!next.await_ready())
            break;
        auto value = next.await_resume();
        if (!value)
            break;
        values.push_back(*value);
    }
    return values;
}

using CurrentUserTest = AccountSessionTest;

TEST_F(CurrentUserTest, AMadeBridgeSaysOnceItWasConfigured)
{
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started);
        bridge.reset();
        databaseAccessor.reset();
        sentry->clear();
        sentry->started = started;

        const auto made = AuthenticationModuleIntegration::create(dependencies());
        const auto configured = sentry->breadcrumbs(QStringLiteral("auth.module.configured"));
        ASSERT_EQ(configured.size(), started ? 1u : 0u);
        if (started) {
            EXPECT_EQ(configured[0].category, QStringLiteral("auth.module"));
            EXPECT_EQ(configured[0].data, (SentryTags{{QStringLiteral("has_firebase_app"), QStringLiteral("false")}}));
        }
        run(made->awaitUserDefaultsReady());
    }
}

TEST_F(CurrentUserTest, TheConfiguredBreadcrumbTellsOfTheIdentityClientItWasHanded)
{
    sentry->started = true;
    Platform::IdentityOptions options;
    options.identityToolkitUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    options.secureTokenUrl = options.identityToolkitUrl;
    options.projectId = QStringLiteral("vorela-test");
    Platform::RestIdentityAuthEnvironment environment;
    environment.secrets = std::make_shared<Platform::InMemorySecretStore>();
    environment.defaults = fdn::UserDefaults::suite(QStringLiteral("current-user-")
                                                    + QUuid::createUuid().toString(QUuid::Id128));
    environment.clock = &clock;
    identity->configure(options, environment);
    makeBridge();
    const auto configured = sentry->breadcrumbs(QStringLiteral("auth.module.configured"));
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0].data, (SentryTags{{QStringLiteral("has_firebase_app"), QStringLiteral("true")}}));
}

TEST_F(CurrentUserTest, StreamsStartWithThePresentUserAndPassEveryValueOn)
{
    const UserPtr ada = makeUser(QStringLiteral("uid-ada"), std::make_shared<ScriptedTokenSource>(), false,
                                 QStringLiteral("ada@example.com"));
    interactor->signIn(ada);
    makeBridge();
    EXPECT_EQ(bridge->currentUser(), ada);
    EXPECT_EQ(bridge->currentUserId(), QStringLiteral("uid-ada"));
    EXPECT_EQ(bridge->currentUserEmail(), QStringLiteral("ada@example.com"));

    auto first = bridge->currentUserStream();
    auto second = bridge->currentUserStream();
    EXPECT_EQ(drain(first, clock), std::vector<UserPtr>{ada});

    interactor->signIn(ada); // a repeat is passed on too
    interactor->signIn(nullptr);
    EXPECT_EQ(drain(first, clock), (std::vector<UserPtr>{ada, nullptr}));
    EXPECT_EQ(drain(second, clock), (std::vector<UserPtr>{ada, ada, nullptr}));
    EXPECT_EQ(bridge->currentUser(), nullptr);
    EXPECT_EQ(bridge->currentUserId(), std::nullopt);
    EXPECT_EQ(bridge->currentUserEmail(), std::nullopt);
}

TEST_F(CurrentUserTest, UserWithoutEmailHasNone)
{
    interactor->signIn(makeUser(QStringLiteral("uid-ada")));
    makeBridge();
    EXPECT_EQ(bridge->currentUserId(), QStringLiteral("uid-ada"));
    EXPECT_EQ(bridge->currentUserEmail(), std::nullopt);
}

TEST_F(CurrentUserTest, StreamBreadcrumbMarksOnlyChangesBetweenSignedInAndOut)
{
    const UserPtr a = makeUser(QStringLiteral("uid-a"));
    interactor->signIn(a);
    makeBridge();
    interactor->signIn(makeUser(QStringLiteral("uid-a")));
    interactor->signIn(makeUser(QStringLiteral("uid-b")));
    interactor->signIn(nullptr);
    interactor->signIn(nullptr);
    interactor->signIn(makeUser(QStringLiteral("uid-c")));
    waitUntil([&] { return bridge->currentSettingsUserId() == QStringLiteral("uid-c"); });

    std::vector<SentryTags> data;
    for (const auto& crumb : sentry->breadcrumbs(QStringLiteral("auth.user_stream.emitted"))) {
        EXPECT_EQ(crumb.category, QStringLiteral("auth.user_stream"));
        data.push_back(crumb.data);
    }
    const auto tags = [](const char* signedIn) {
        return SentryTags{{QStringLiteral("signed_in"), QString::fromLatin1(signedIn)},
                          {QStringLiteral("is_anonymous"), QStringLiteral("false")}};
    };
    EXPECT_EQ(data, (std::vector<SentryTags>{tags("true"), tags("false"), tags("true")}));
}

TEST_F(CurrentUserTest, AnonymousUserCountsAsSignedIn)
{
    interactor->signIn(makeUser(QStringLiteral("uid-guest"), std::make_shared<ScriptedTokenSource>(), true));
    makeBridge();
    const auto crumbs = sentry->breadcrumbs(QStringLiteral("auth.user_stream.emitted"));
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].data,
              (SentryTags{{QStringLiteral("signed_in"), QStringLiteral("true")},
                          {QStringLiteral("is_anonymous"), QStringLiteral("true")}}));
}

TEST_F(CurrentUserTest, UserMatchRule)
{
    makeBridge();
    const std::optional<QString> none;
    EXPECT_TRUE(bridge->isSignedInUser(none));
    EXPECT_FALSE(bridge->isSignedInUser(QStringLiteral("uid-a")));
    interactor->signIn(makeUser(QStringLiteral("uid-a")));
    EXPECT_FALSE(bridge->isSignedInUser(none));
    EXPECT_TRUE(bridge->isSignedInUser(QStringLiteral("uid-a")));
    EXPECT_FALSE(bridge->isSignedInUser(QStringLiteral("uid-A")));
    EXPECT_FALSE(bridge->isSignedInUser(QString()));
}

TEST_F(CurrentUserTest, ReleasingTheBridgeEndsItsSettingsTask)
{
    makeBridge();
    const fdn::AnyTask task = bridge->settingsObservationTask();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(task.isFinished());
    bridge.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(task.isFinished());
    // Nothing follows the user any more.
    interactor->signIn(makeUser(QStringLiteral("uid-a")));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(rows->owners, std::vector<QString>{QStringLiteral("anonymous")});
}

} // namespace
} // namespace vorela::account_testing
