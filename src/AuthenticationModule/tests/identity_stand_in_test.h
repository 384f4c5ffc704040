#pragma once

// The authentication module against the loopback identity stand-in, on a fake clock: its log
// lines and telemetry captured, the browser a stand-in, and the test assembly's identity client
// configured from test build values; the build values and logging are undone afterwards.

#include "AuthenticationModule/firebase_configurator.h"
#include "AuthenticationModule/module_assembly.h"
#include "AuthenticationModule/testing/recording_auth_telemetry.h"

#include "Platform/Browser/fake_web_browser.h"
#include "Platform/Secrets/in_memory_secret_store.h"
#include "OnlineServiceStandIns/identity_service_fake.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace AuthenticationModule {

class IdentityStandInTest : public fdn::testing::FakeClockTest
{
protected:
    // The stand-in asks for `apiKey` when it is not empty.
    explicit IdentityStandInTest(const QString& apiKey = {}) : identity(QStringLiteral("vorela-test"), apiKey)
    {
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap([captured = captured](const QString&) {
            return std::make_unique<fdn::testing::CapturingLogHandler>(captured);
        });
        Assembly::Dependencies dependencies;
        dependencies.telemetry = [telemetry = telemetry] { return std::static_pointer_cast<AuthTelemetry>(telemetry); };
        Platform::RestIdentityAuthEnvironment environment;
        environment.secrets = secrets;
        environment.defaults = fdn::UserDefaults::suite(QStringLiteral("identity-test-")
                                                        + QUuid::createUuid().toString(QUuid::Id128));
        environment.clock = &clock;
        dependencies.identityEnvironment = environment;
        dependencies.webBrowser = browser;
        authentication = std::make_unique<Assembly>(std::move(dependencies));
        identity.setClock([this] { return clock.wallNow(); });
        const QString base = identity.baseUrl().toString();
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_TOOLKIT_URL"), base);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), base);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_PROJECT_ID"), QStringLiteral("vorela-test"));
        if (!apiKey.isEmpty())
            fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_API_KEY"), apiKey);
    }
    ~IdentityStandInTest() override
    {
        fdn::testing::runUntilIdle(clock);
        // The module's clients go while the stand-in still answers.
        authentication.reset();
        fdn::Bundle::resetConfigForTesting();
        fdn::LoggingSystem::resetForTesting();
    }

    // Every text that left the module: log lines, breadcrumbs, captured errors.
    QStringList everythingReported() const
    {
        QStringList texts = captured->lines();
        for (const auto& crumb : telemetry->breadcrumbs()) {
            texts << crumb.category << crumb.message;
            for (auto it = crumb.data.begin(); it != crumb.data.end(); ++it)
                texts << it.key() << it.value();
        }
        for (const auto& error : telemetry->errors()) {
            texts << error.what << error.error.typeName << error.error.domain;
            for (const auto* map : {&error.tags, &error.extras})
                for (auto it = map->begin(); it != map->end(); ++it)
                    texts << it.key() << it.value();
        }
        return texts;
    }

    // The assembly's identity client, as the application configures its own at start-up.
    void configure() { authentication->firebaseConfigurator()->configure(*authentication->authTelemetry()); }

    std::shared_ptr<fdn::testing::CapturedLogLines> captured = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<RecordingAuthTelemetry> telemetry = std::make_shared<RecordingAuthTelemetry>();
    std::shared_ptr<Platform::InMemorySecretStore> secrets = std::make_shared<Platform::InMemorySecretStore>();
    // Where the module opens its pages: each page kept and handed to the test's `onOpen`.
    std::shared_ptr<Platform::FakeWebBrowser> browser = std::make_shared<Platform::FakeWebBrowser>();
    std::unique_ptr<Assembly> authentication;
    Platform::ServiceFakes::IdentityServiceFake identity;
};

} // namespace AuthenticationModule
