// The module assembly and the one-time configuration of the identity client.

#include "AuthenticationModule/current_user_interactor_integration.h"
#include "AuthenticationModule/firebase_configurator.h"
#include "AuthenticationModule/module_assembly.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"

#include "OnlineServices/Identity/identity_app.h"
#include "OnlineServices/Identity/fake_identity_auth.h"
#include "Platform/Browser/fake_web_browser.h"
#include "Platform/Secrets/in_memory_secret_store.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

const QStringList kIdentityKeys{"IDENTITY_TOOLKIT_URL", "IDENTITY_SECURE_TOKEN_URL", "IDENTITY_API_KEY",
                                "IDENTITY_PROJECT_ID", "IDENTITY_CLIENT_ID"};

class ModuleBootstrapTest : public fdn::testing::FakeClockTest
{
protected:
    ModuleBootstrapTest()
    {
        environment.secrets = secrets;
        environment.defaults = defaults;
        environment.clock = &clock;
        authentication = make(environment);
        setConfig("IDENTITY_TOOLKIT_URL", "http://127.0.0.1:9/");
        setConfig("IDENTITY_SECURE_TOKEN_URL", "http://127.0.0.1:9/");
        setConfig("IDENTITY_API_KEY", "");
        setConfig("IDENTITY_PROJECT_ID", "vorela-test");
        setConfig("KEYCHAIN_ACCESS_GROUP_ID", "");
        setConfig("KEYCHAIN_TEAM_ID", "");
    }
    ~ModuleBootstrapTest() override
    {
        fdn::testing::runUntilIdle(clock);
        authentication.reset();
        fdn::Bundle::resetConfigForTesting();
    }

    // An assembly as the fixture's: recording telemetry, its client keeping the session with
    // `identityEnvironment`'s secret store, defaults and clock.
    std::unique_ptr<Assembly> make(const Platform::RestIdentityAuthEnvironment& identityEnvironment) const
    {
        Assembly::Dependencies dependencies;
        dependencies.telemetry = [telemetry = telemetry] { return std::static_pointer_cast<AuthTelemetry>(telemetry); };
        dependencies.identityEnvironment = identityEnvironment;
        return std::make_unique<Assembly>(std::move(dependencies));
    }
    static void configure(Assembly& assembly) { assembly.firebaseConfigurator()->configure(*assembly.authTelemetry()); }

    static void setConfig(const QString& key, std::optional<QString> value)
    {
        fdn::Bundle::setConfigValueForTesting(key, std::move(value));
    }
    static void setConfig(const QString& key, const char* value) { setConfig(key, QString::fromUtf8(value)); }

    int count(const QString& message) const
    {
        const auto messages = telemetry->messages();
        return static_cast<int>(std::count(messages.begin(), messages.end(), message));
    }

    // A session kept by an earlier run, in this access group.
    void keepSessionOf(const QString& uid, const QString& accessGroup)
    {
        defaults->set(Platform::RestIdentityAuth::signedInUserKey,
                      QJsonObject{{"uid", uid}, {"projectId", "vorela-test"}, {"accessGroup", accessGroup}});
    }

    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
    std::shared_ptr<Platform::InMemorySecretStore> secrets = std::make_shared<Platform::InMemorySecretStore>();
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("bootstrap-") + QUuid::createUuid().toString(QUuid::Id128));
    Platform::RestIdentityAuthEnvironment environment;
    std::unique_ptr<Assembly> authentication;
};

TEST_F(ModuleBootstrapTest, ParametersAreEmptyUntilGivenThenTheLastGiven)
{
    const AuthenticationModuleParameters empty = authentication->parameters();
    EXPECT_TRUE(empty.googleClientId.isEmpty() && empty.appleSignInURL.isEmpty() && empty.authServiceURL.isEmpty()
                && empty.projectID.isEmpty());

    // The strategy factory made before the application gives its parameters reads them afterwards.
    ASSERT_TRUE(authentication->authenticationOperationStrategyFactory());
    authentication->useParameters(
        AuthenticationModuleParameters{QStringLiteral("client"), QStringLiteral("https://web.example/authenticate"),
                                       QStringLiteral("https://api.example"), QStringLiteral("project")});
    EXPECT_EQ(authentication->parameters().googleClientId, QStringLiteral("client"));
    EXPECT_EQ(authentication->parameters().projectID, QStringLiteral("project"));
    authentication->useParameters(AuthenticationModuleParameters{QStringLiteral("other"), {}, {}, {}});
    EXPECT_EQ(authentication->parameters().googleClientId, QStringLiteral("other"));
    EXPECT_TRUE(authentication->parameters().projectID.isEmpty());
}

TEST(ModuleTelemetryTest, TheDefaultSinkDropsEverythingAndShortFormsPassEmptyData)
{
    Assembly authentication;
    EXPECT_TRUE(dynamic_cast<NoopAuthTelemetry*>(authentication.authTelemetry().get()));
    authentication.authTelemetry()->breadcrumb(AuthTelemetryCategory::module, QStringLiteral("dropped"));

    RecordingAuthTelemetry recording;
    AuthTelemetry& sink = recording;
    sink.captureError(std::runtime_error("x"));
    sink.breadcrumb(AuthTelemetryCategory::user, QStringLiteral("m"));
    ASSERT_EQ(recording.errors().size(), 1u);
    EXPECT_TRUE(recording.errors()[0].tags.isEmpty());
    EXPECT_TRUE(recording.errors()[0].extras.isEmpty());
    EXPECT_EQ(recording.errors()[0].error.typeName, QStringLiteral("std::runtime_error"));
    EXPECT_TRUE(recording.breadcrumbs()[0].data.isEmpty());
}

TEST(ModuleAssemblyTest, HandsOutThePartsGivenItAndMakesTheTelemetryOnceAtItsFirstUse)
{
    const auto telemetry = std::make_shared<RecordingAuthTelemetry>();
    int asked = 0;
    const auto users = std::make_shared<FakeCurrentUserInteractor>();
    const auto browser = std::make_shared<Platform::FakeWebBrowser>();
    Assembly::Dependencies dependencies;
    dependencies.telemetry = [&asked, telemetry] {
        ++asked;
        return std::static_pointer_cast<AuthTelemetry>(telemetry);
    };
    dependencies.currentUserInteractor = users;
    dependencies.webBrowser = browser;
    Assembly given(std::move(dependencies));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(given.currentUserInteractor(), users);
    EXPECT_EQ(given.webBrowser(), browser);
    EXPECT_EQ(given.authTelemetry(), telemetry);
    EXPECT_EQ(given.authTelemetry(), telemetry);
    EXPECT_EQ(asked, 1);

    // What one assembly was given stays there.
    Assembly own;
    EXPECT_NE(own.currentUserInteractor(), users);
    EXPECT_NE(own.webBrowser(), browser);
    EXPECT_TRUE(dynamic_cast<NoopAuthTelemetry*>(own.authTelemetry().get()));
}

TEST_F(ModuleBootstrapTest, EveryPartUsesTheOneIdentityClient)
{
    const auto interactor = authentication->currentUserInteractor();
    const auto reset = authentication->resetPasswordService();
    const auto service = authentication->firebaseAuthService();
    EXPECT_EQ(reset.get(), static_cast<ResetPasswordService*>(service.get()));
    EXPECT_EQ(authentication->firebaseAuthService(), service);
    EXPECT_EQ(authentication->currentUserInteractor(), interactor);

    // The interactor follows that same client.
    service->currentUserSubject().send(
        FirebaseUserInfo{Platform::FakeIdentityAuth::makeUser(QStringLiteral("u9")), false});
    ASSERT_TRUE(interactor->currentUser());
    EXPECT_EQ(interactor->currentUser()->uid(), QStringLiteral("u9"));
    // Components were made with the registered sink.
    EXPECT_GE(count(QStringLiteral("User stream emitted")), 1);
}

TEST_F(ModuleBootstrapTest, ConfiguresOnceAndReportsLaterCalls)
{
    const auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
    fdn::LoggingSystem::resetForTesting();
    fdn::LoggingSystem::bootstrap(
        [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); });
    const auto skipped = [&] {
        return captured->lines().filter(QStringLiteral("Firebase already configured, skipping"));
    };
    const auto identity = authentication->identityApp();
    EXPECT_FALSE(identity->isConfigured());
    configure(*authentication);
    EXPECT_TRUE(identity->isConfigured());
    const auto crumbs = telemetry->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.firebase"));
    EXPECT_EQ(crumbs[0].message, QStringLiteral("Firebase configure started"));
    EXPECT_EQ(
        crumbs[0].data,
        (AuthTelemetryData{{"auth_stage", "firebase_configure"}, {"service_plist_name", "GoogleService-Info-Prod"}}));
    EXPECT_EQ(crumbs[1].category, QStringLiteral("auth.module"));
    EXPECT_EQ(crumbs[1].message, QStringLiteral("AuthenticationModule bootstrapped"));
    EXPECT_EQ(crumbs[1].data,
              (AuthTelemetryData{{"auth_stage", "module_init"}, {"service_plist_name", "GoogleService-Info-Prod"}}));
    const auto client = identity->auth();
    EXPECT_TRUE(skipped().isEmpty());

    configure(*authentication);
    EXPECT_EQ(identity->auth(), client);
    ASSERT_EQ(telemetry->breadcrumbs().size(), 3u);
    EXPECT_EQ(telemetry->breadcrumbs()[2].message, QStringLiteral("Firebase configure called when already configured"));
    EXPECT_EQ(telemetry->breadcrumbs()[2].data,
              (AuthTelemetryData{{"auth_stage", "firebase_configure"}, {"already_configured", "true"}}));
    EXPECT_TRUE(telemetry->errors().empty());
    EXPECT_EQ(skipped().size(), 1);
    fdn::LoggingSystem::resetForTesting();
}

TEST_F(ModuleBootstrapTest, EachAssemblyConfiguresAndUsesItsOwnIdentityClient)
{
    keepSessionOf(QStringLiteral("u1"), QString());
    // Another assembly whose client keeps its session elsewhere, where none is kept.
    Platform::RestIdentityAuthEnvironment elsewhere = environment;
    elsewhere.secrets = std::make_shared<Platform::InMemorySecretStore>();
    elsewhere.defaults = fdn::UserDefaults::suite(QStringLiteral("bootstrap-other-")
                                                  + QUuid::createUuid().toString(QUuid::Id128));
    const std::unique_ptr<Assembly> other = make(elsewhere);

    configure(*authentication);
    // One assembly's configuration leaves the other's client as it was, and its configurator
    // still to run.
    EXPECT_TRUE(authentication->identityApp()->isConfigured());
    EXPECT_FALSE(other->identityApp()->isConfigured());
    EXPECT_THROW(
        fdn::testing::runTask(
            other->identityApp()->auth()->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock),
        Platform::IdentityError);

    telemetry->clear();
    configure(*other);
    EXPECT_EQ(count(QStringLiteral("Firebase configure started")), 1);
    EXPECT_EQ(count(QStringLiteral("Firebase configure called when already configured")), 0);
    ASSERT_TRUE(other->identityApp()->isConfigured());
    EXPECT_NE(other->identityApp()->auth(), authentication->identityApp()->auth());
    // Each assembly's parts follow its own client: the kept session is only the first's.
    ASSERT_TRUE(authentication->currentUserInteractor()->currentUser());
    EXPECT_EQ(authentication->currentUserInteractor()->currentUser()->uid(), QStringLiteral("u1"));
    EXPECT_FALSE(other->currentUserInteractor()->currentUser());
    fdn::testing::runUntilIdle(clock);
}

TEST_F(ModuleBootstrapTest, MissingOrUnusableOptionsLeaveTheClientUnconfigured)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* code;
    };
    const std::vector<Case> cases{
        {"no options at all",
         [] {
        for (const QString& key : kIdentityKeys)
            setConfig(key, std::nullopt);
         },
         "missing_plist"},
        {"key sent in the clear", [] { setConfig("IDENTITY_TOOLKIT_URL", "http://identity.example.net/"); },
         "invalid_plist"},
        {"no project", [] { setConfig("IDENTITY_PROJECT_ID", ""); }, "invalid_plist"},
        {"a URL missing", [] { setConfig("IDENTITY_SECURE_TOKEN_URL", std::nullopt); }, "invalid_plist"},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Assembly> assembly = make(environment);
        telemetry->clear();
        c.arrange();
        configure(*assembly);
        EXPECT_FALSE(assembly->identityApp()->isConfigured());
        EXPECT_EQ(count(QStringLiteral("AuthenticationModule bootstrapped")), 0);
        const auto errors = telemetry->errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].error.typeName, QStringLiteral("FirebaseConfiguratorError"));
        EXPECT_EQ(errors[0].tags,
                  (AuthTelemetryData{{"auth_stage", "firebase_configure"},
                                     {"auth_error_type", "FirebaseConfiguratorError"},
                                     {"auth_error_code", c.code},
                                     {"is_cancellation", "false"}}));
        EXPECT_EQ(errors[0].extras, (AuthTelemetryData{{"service_plist_name", "GoogleService-Info-Prod"}}));
        // Not tried again.
        configure(*assembly);
        EXPECT_EQ(count(QStringLiteral("Firebase configure called when already configured")), 1);
        EXPECT_EQ(telemetry->errors().size(), 1u);
        // The unconfigured client signs nobody in.
        EXPECT_THROW(
            fdn::testing::runTask(
                assembly->identityApp()->auth()->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw")), clock),
            Platform::IdentityError);
        fdn::Bundle::resetConfigForTesting();
        setConfig("IDENTITY_TOOLKIT_URL", "http://127.0.0.1:9/");
        setConfig("IDENTITY_SECURE_TOKEN_URL", "http://127.0.0.1:9/");
        setConfig("IDENTITY_PROJECT_ID", "vorela-test");
    }
}

TEST_F(ModuleBootstrapTest, NoAccessGroupIsAppliedWithoutAUsableValue)
{
    keepSessionOf(QStringLiteral("u1"), QString());
    for (const std::optional<QString>& value :
         {std::optional<QString>(), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("$(KEYCHAIN_ACCESS_GROUP_ID)"))}) {
        SCOPED_TRACE(value.value_or(QStringLiteral("<absent>")).toStdString());
        const std::unique_ptr<Assembly> assembly = make(environment);
        telemetry->clear();
        setConfig("KEYCHAIN_ACCESS_GROUP_ID", value);
        configure(*assembly);
        EXPECT_EQ(telemetry->breadcrumbs().size(), 2u);
        EXPECT_TRUE(telemetry->errors().empty());
        // The session kept without a group is the one taken up.
        const auto client = assembly->identityApp()->auth();
        ASSERT_TRUE(client->currentUser());
        EXPECT_EQ(client->currentUser()->uid(), QStringLiteral("u1"));
    }
}

TEST_F(ModuleBootstrapTest, TheAccessGroupIsTheTeamPrefixAndTheValue)
{
    keepSessionOf(QStringLiteral("shared-user"), QStringLiteral("ABCDE12345.com.vorela.shared"));
    setConfig("KEYCHAIN_TEAM_ID", "ABCDE12345");
    setConfig("KEYCHAIN_ACCESS_GROUP_ID", "com.vorela.shared");
    configure(*authentication);
    EXPECT_EQ(telemetry->breadcrumbs().back().message, QStringLiteral("Firebase keychain access group configured"));
    EXPECT_EQ(telemetry->breadcrumbs().back().data, (AuthTelemetryData{{"auth_stage", "firebase_configure"}}));
    const auto client = authentication->identityApp()->auth();
    ASSERT_TRUE(client->currentUser());
    EXPECT_EQ(client->currentUser()->uid(), QStringLiteral("shared-user"));
}

TEST_F(ModuleBootstrapTest, ARefusedAccessGroupIsCapturedAndTheClientStaysConfigured)
{
    setConfig("KEYCHAIN_ACCESS_GROUP_ID", "not a group/");
    configure(*authentication);
    EXPECT_TRUE(authentication->identityApp()->isConfigured());
    EXPECT_EQ(count(QStringLiteral("Firebase keychain access group configured")), 0);
    const auto errors = telemetry->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].tags,
              (AuthTelemetryData{{"auth_stage", "firebase_configure"},
                                 {"auth_error_type", "IdentityError"},
                                 {"auth_error_code", "keychain_access_group_failed"},
                                 {"is_cancellation", "false"}}));
    EXPECT_EQ(errors[0].extras,
              (AuthTelemetryData{{"ns_error_domain", "IdentityServiceErrorDomain"}, {"ns_error_code", "17995"}}));
}

} // namespace
} // namespace AuthenticationModule
