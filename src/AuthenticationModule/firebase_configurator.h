#pragma once

// Configures an identity client once, at start-up, from the identity service's options. The
// options that the design reads from a property list in the application bundle
// ("GoogleService-Info-Prod") are build-configuration keys here:
//     "API_KEY"    IDENTITY_API_KEY      (empty: no key is sent)
//     "PROJECT_ID" IDENTITY_PROJECT_ID
//     "CLIENT_ID"  IDENTITY_CLIENT_ID
//     and where the service is: IDENTITY_TOOLKIT_URL, IDENTITY_SECURE_TOKEN_URL.
// The keychain access group is KEYCHAIN_ACCESS_GROUP_ID prefixed with KEYCHAIN_TEAM_ID and
// "." (no prefix when the team id is empty); it names the group of applications whose
// session secrets the client shares in the Secret Service.

#include "AuthenticationModule/auth_telemetry.h"

#include "OnlineServices/Identity/rest_identity_auth.h"

#include <QString>

#include <memory>
#include <optional>

namespace Platform {
class IdentityApp;
}

namespace AuthenticationModule {

class FirebaseConfiguratorError final : public AuthError
{
public:
    enum class Case {
        missingPlist, // the service options are not in the build configuration
        invalidPlist, // they are, but no client can be made from them
    };
    FirebaseConfiguratorError(Case errorCase, QString name);

    Case errorCase() const { return m_case; }
    const QString& name() const { return m_name; }

    QString typeName() const override;
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override;

private:
    Case m_case;
    QString m_name;
};

class FirebaseConfigurator
{
public:
    // The name the design gives the service options.
    static const QString servicePropertyListName;

    // Configures `identity`; its client keeps the session with `environment`'s secret store,
    // defaults and clock (nullopt: the Secret Service and the standard defaults).
    explicit FirebaseConfigurator(std::shared_ptr<Platform::IdentityApp> identity,
                                  std::optional<Platform::RestIdentityAuthEnvironment> environment = std::nullopt);
    FirebaseConfigurator(const FirebaseConfigurator&) = delete;
    FirebaseConfigurator& operator=(const FirebaseConfigurator&) = delete;

    // The first call configures; every later one only reports that it was done. Never throws:
    // failures are logged and captured on `telemetry`, and start-up goes on. On the main thread.
    void configure(AuthTelemetry& telemetry);

    // An entry of the service options ("CLIENT_ID", "PROJECT_ID", "API_KEY"); empty when absent.
    static QString serviceOption(const QString& entry);

private:
    void setupSharedUserIfNeeded(AuthTelemetry& telemetry);

    const std::shared_ptr<Platform::IdentityApp> m_identity;
    const std::optional<Platform::RestIdentityAuthEnvironment> m_environment;
    // Plain: only the main thread configures.
    bool m_configured = false;
};

} // namespace AuthenticationModule
