// The account session over the real identity client against its loopback stand-in: sign-in,
// settings bound to the user, tokens, sign-out, a session the service revoked, a start without
// network; and not one token in any log line, breadcrumb, crash report or telemetry event.

#include "account_session_test_support.h"

#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/firebase_configurator.h"
#include "OnlineServices/CrashReporting/testing/envelope_collector.h"
#include "Platform/Secrets/in_memory_secret_store.h"
#include "OnlineServiceStandIns/identity_service_fake.h"
#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"

#include "Foundation/bundle.h"
#include "Foundation/user_defaults.h"

#include <QUuid>

namespace vorela::account_testing {
namespace {

using namespace std::chrono_literals;
using AuthenticationModule::Assembly;

const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("pw-Correct-Horse-42");
const QString kWrongPassword = QStringLiteral("pw-wrong-guess-17");
const QString kApiKey = QStringLiteral("AIzaTestKey-9f8e7d6c5b4a");

// Keeps every envelope the crash-reporting client hands over; nothing leaves the machine.
class CapturingTransport final : public Platform::SentryTransport
{
public:
    void send(QByteArray envelope) override
    {
        std::lock_guard lock(m_mutex);
        m_envelopes.append(QString::fromUtf8(envelope));
    }
    bool flush(std::chrono::milliseconds) override { return true; }
    QCoro::Task<void> shutdown() override { co_return; }
    QStringList envelopes() const
    {
        std::lock_guard lock(m_mutex);
        return m_envelopes;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_envelopes;
};

class AccountSessionFlowTest : public fdn::testing::FakeClockTest
{
protected:
    AccountSessionFlowTest()
    {
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap([lines = m_lines, mutex = m_linesMutex](const QString& label) {
            return std::make_unique<CapturingLogHandler>(label, lines, mutex);
        });
        SentryRuntimeConfiguration configuration;
        configuration.dsn = QStringLiteral("https://publickey@127.0.0.1/42");
        configuration.environment = QStringLiteral("development");
        sentry = std::make_shared<SentryService>(
            AppEnvironmentContext{"1.4.0", "812", "6.1", "x86_64", "com.vorela.ai-assistant", "install"}, configuration,
            Platform::SentryClient::create(transport, [] { return 0.0; }));
        sentry->start();

        environment.secrets = secrets;
        environment.defaults = fdn::UserDefaults::suite(QStringLiteral("flow-")
                                                        + QUuid::createUuid().toString(QUuid::Id128));
        environment.clock = &clock;
        const QString base = service.baseUrl().toString();
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_TOOLKIT_URL"), base);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), base);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_API_KEY"), kApiKey);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_PROJECT_ID"), QStringLiteral("vorela-test"));
        service.setClock([this] { return clock.wallNow(); });
        uid = service.addUser(kEmail, kPassword, QStringLiteral("Ada"));
        start();
    }
    ~AccountSessionFlowTest() override
    {
        stop();
        fdn::Bundle::resetConfigForTesting();
        fdn::LoggingSystem::resetForTesting();
    }

    // As at launch: the module configured with the crash reporter as its telemetry, then the
    // bridge made over it.
    void start()
    {
        Assembly::Dependencies module;
        module.telemetry = [sentry = sentry]() -> std::shared_ptr<AuthenticationModule::AuthTelemetry> {
            return std::make_shared<SentryAuthTelemetry>(sentry);
        };
        module.identityEnvironment = environment;
        authentication = std::make_shared<Assembly>(std::move(module));
        authentication->firebaseConfigurator()->configure(*authentication->authTelemetry());
        AuthenticationModuleIntegration::Dependencies dependencies;
        dependencies.module = {[module = authentication] { return module->currentUserInteractor(); },
                               authentication->identityApp()};
        dependencies.databaseAccessor = [module = authentication] {
            return std::make_shared<DatabaseAccessor>(module->currentUserInteractor());
        };
        dependencies.observability = [observability = std::make_shared<DefaultAppObservability>(telemetry)] {
            return std::static_pointer_cast<AppObservability>(observability);
        };
        dependencies.sentryService = [sentry = sentry] { return std::static_pointer_cast<SentryServicing>(sentry); };
        dependencies.center = std::make_shared<fdn::NotificationCenter>();
        dependencies.clock = &clock;
        bridge = AuthenticationModuleIntegration::create(std::move(dependencies));
    }
    void stop()
    {
        bridge.reset();
        fdn::testing::runUntilIdle(clock);
        authentication.reset();
    }

    template<typename R>
    R run(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task), fdn::testing::Guard{5000ms, false, &clock});
    }
    void waitUntil(const std::function<bool()>& done, std::source_location where = std::source_location::current())
    {
        SCOPED_TRACE(where.line());
        fdn::testing::detail::pumpUntil(done, fdn::testing::Guard{5000ms, false, &clock});
        fdn::testing::runUntilIdle(clock);
    }
    void waitForSettingsOf(const std::optional<QString>& userId)
    {
        waitUntil([&] { return bridge->hasActivatedSettingsAccessor() && bridge->currentSettingsUserId() == userId; });
    }
    void signIn()
    {
        run(authentication->firebaseAuthService()->signIn(kEmail, kPassword));
        waitForSettingsOf(uid);
    }

    // Every text that left the session: log lines, the crash reporter's breadcrumbs and
    // envelopes, telemetry events.
    QStringList everythingReported() const
    {
        QStringList texts;
        {
            std::lock_guard lock(*m_linesMutex);
            for (const LogLine& line : *m_lines)
                texts << line.label + QLatin1Char(' ') + line.message;
        }
        sentry->client().configureScope([&](Platform::SentryScope& scope) {
            for (const auto& crumb : scope.breadcrumbs()) {
                texts << crumb.category << crumb.message;
                for (const auto& [key, value] : crumb.data)
                    texts << key + QLatin1Char('=') + value;
            }
        });
        texts << transport->envelopes();
        for (const TelemetryEvent& event : telemetry->events) {
            texts << event.name().rawValue;
            for (const auto& [key, value] : event.attributes())
                texts << key.rawValue + QLatin1Char('=') + value.description();
        }
        return texts;
    }
    void expectNoSecretIn(const QStringList& reported)
    {
        QStringList secretsSeen = service.issuedIdTokens() + service.issuedRefreshTokens();
        ASSERT_FALSE(service.issuedIdTokens().isEmpty());
        secretsSeen << kApiKey << kPassword << kWrongPassword;
        for (const QString& secret : secretsSeen) {
            // Any long piece of a token gives it away as well as the whole.
            const QString piece = secret.right(std::min<qsizetype>(secret.size(), 24));
            for (const QString& text : reported)
                EXPECT_FALSE(text.contains(piece)) << "reported: " << text.toStdString();
        }
        for (const QString& text : reported)
            EXPECT_FALSE(text.contains(QStringLiteral("eyJ"))) << "a token's header in: " << text.toStdString();
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    Platform::ServiceFakes::IdentityServiceFake service{QStringLiteral("vorela-test"), kApiKey};
    QString uid;
    std::shared_ptr<Platform::InMemorySecretStore> secrets = std::make_shared<Platform::InMemorySecretStore>();
    Platform::RestIdentityAuthEnvironment environment;
    std::shared_ptr<CapturingTransport> transport = std::make_shared<CapturingTransport>();
    std::shared_ptr<SentryService> sentry;
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<Assembly> authentication;
    std::shared_ptr<AuthenticationModuleIntegration> bridge;

private:
    std::shared_ptr<std::vector<LogLine>> m_lines = std::make_shared<std::vector<LogLine>>();
    std::shared_ptr<std::mutex> m_linesMutex = std::make_shared<std::mutex>();
};

TEST_F(AccountSessionFlowTest, SignInTokensSettingsAndSignOutWithoutATokenInAnyReport)
{
    waitForSettingsOf(std::nullopt);
    EXPECT_EQ(bridge->currentUser(), nullptr);

    // A wrong password first: the module reports it to the crash reporter.
    EXPECT_THROW(run(authentication->firebaseAuthService()->signIn(kEmail, kWrongPassword)),
                 AuthenticationModule::FirebaseAuthServiceError);
    signIn();
    EXPECT_EQ(bridge->currentUser()->uid(), uid);
    EXPECT_EQ(bridge->currentUserEmail(), kEmail);
    EXPECT_EQ(bridge->userDefaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.") + uid);
    EXPECT_TRUE(run(bridge->mutateUserPreferences({QStringLiteral("en"), QStringLiteral("pt-BR")}, uid)));

    const QString token = run(bridge->fetchIdToken());
    EXPECT_EQ(service.verify(token)->value(QStringLiteral("sub")).toString(), uid);
    EXPECT_EQ(run(bridge->fetchIdToken(uid)), token); // the client's kept token, still fresh
    clock.advance(1s);
    const QString refreshed = run(bridge->forceRefreshIdToken());
    EXPECT_NE(refreshed, token);
    EXPECT_EQ(refreshed, service.issuedIdTokens().last());

    bridge->signOut();
    waitForSettingsOf(std::nullopt);
    EXPECT_EQ(bridge->currentUser(), nullptr);
    EXPECT_EQ(bridge->userDefaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.anonymous"));
    EXPECT_EQ(bridge->preferencesInteractor()->dictation()->selectedLanguageCodes->value(), std::vector<QString>{});
    EXPECT_THROW(run(bridge->fetchIdToken()), AuthenticationModuleIntegrationError);

    // Signed in again, the languages are the user's own once more.
    signIn();
    EXPECT_TRUE(run(bridge->waitForUserSettings(uid)));
    EXPECT_EQ(bridge->preferencesInteractor()->dictation()->selectedLanguageCodes->value(),
              (std::vector<QString>{QStringLiteral("en"), QStringLiteral("pt-BR")}));

    const QStringList reported = everythingReported();
    // Not an empty check: every channel said plenty.
    for (const char* expected :
         {"auth.token_fetch.succeeded", "auth.token_refresh.succeeded", "auth.sign_out.requested",
          "auth.token_fetch.failed", "Created settings accessor for user", "Firebase signIn(email) succeeded"}) {
        EXPECT_FALSE(reported.filter(QString::fromLatin1(expected)).isEmpty()) << expected;
    }
    // Expected token failures never reach the service; the wrong password does.
    EXPECT_EQ(transport->envelopes().filter(QStringLiteral("wrong_password")).size(), 1);
    expectNoSecretIn(reported);
}

TEST_F(AccountSessionFlowTest, ASessionTheServiceRevokedSignsTheUserOutAndTheSettingsFollow)
{
    signIn();
    service.revokeRefreshTokens(uid);
    EXPECT_THROW(run(bridge->forceRefreshIdToken()), AuthenticationModule::FirebaseAuthServiceError);
    // The identity client ends the session; the bridge only follows the user stream.
    waitForSettingsOf(std::nullopt);
    EXPECT_EQ(bridge->currentUser(), nullptr);
    EXPECT_EQ(telemetry->named(QStringLiteral("auth.token_refresh.failed")).size(), 1u);
    EXPECT_THROW(run(bridge->fetchIdToken(uid)), fdn::CancellationError);
    expectNoSecretIn(everythingReported());
}

TEST_F(AccountSessionFlowTest, AStartWithoutNetworkHasTheKeptUserAtOnce)
{
    signIn();
    EXPECT_TRUE(run(bridge->mutateUserPreferences({QStringLiteral("de")}, uid)));
    const QString token = run(bridge->fetchIdToken());
    stop();

    service.setUnavailable(true);
    const std::size_t refreshesBefore = std::size_t(service.refreshCount());
    start();
    // Before the event loop ran once: the user kept from the last run.
    ASSERT_NE(bridge->currentUser(), nullptr);
    EXPECT_EQ(bridge->currentUser()->uid(), uid);
    EXPECT_EQ(bridge->currentUserId(), uid);
    EXPECT_TRUE(run(bridge->waitForUserSettings(uid)));
    EXPECT_EQ(bridge->preferencesInteractor()->dictation()->selectedLanguageCodes->value(),
              std::vector<QString>{QStringLiteral("de")});
    // The kept token is still fresh: handed out without the service.
    EXPECT_EQ(run(bridge->fetchIdToken()), token);
    EXPECT_EQ(std::size_t(service.refreshCount()), refreshesBefore);
}

} // namespace
} // namespace vorela::account_testing
