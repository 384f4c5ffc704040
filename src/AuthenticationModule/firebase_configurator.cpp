#include "AuthenticationModule/firebase_configurator.h"

#include "OnlineServices/Identity/identity_app.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"

#include <QHash>

namespace AuthenticationModule {

namespace {

// Made on each use: configuring happens once, and the logger then follows the logging system
// in place at that moment.
fdn::Logger logger()
{
    return fdn::Logger(QStringLiteral("com.vorela.ai-assistant.FirebaseConfigurator"));
}

const QString kAccessGroupKey = QStringLiteral("KEYCHAIN_ACCESS_GROUP_ID");
const QString kAccessGroupPlaceholder = QStringLiteral("$(KEYCHAIN_ACCESS_GROUP_ID)");
const QString kTeamIdKey = QStringLiteral("KEYCHAIN_TEAM_ID");
const QString kToolkitUrlKey = QStringLiteral("IDENTITY_TOOLKIT_URL");
const QString kSecureTokenUrlKey = QStringLiteral("IDENTITY_SECURE_TOKEN_URL");

QString buildKeyOf(const QString& entry)
{
    static const QHash<QString, QString> keys{{QStringLiteral("API_KEY"), QStringLiteral("IDENTITY_API_KEY")},
                                              {QStringLiteral("PROJECT_ID"), QStringLiteral("IDENTITY_PROJECT_ID")},
                                              {QStringLiteral("CLIENT_ID"), QStringLiteral("IDENTITY_CLIENT_ID")}};
    return keys.value(entry);
}

QStringList serviceOptionKeys()
{
    return {kToolkitUrlKey, kSecureTokenUrlKey, buildKeyOf(QStringLiteral("API_KEY")),
            buildKeyOf(QStringLiteral("PROJECT_ID")), buildKeyOf(QStringLiteral("CLIENT_ID"))};
}

AuthTelemetryData failureTags(const QString& code)
{
    return {{QStringLiteral("auth_stage"), QStringLiteral("firebase_configure")},
            {QStringLiteral("auth_error_type"), QStringLiteral("FirebaseConfiguratorError")},
            {QStringLiteral("auth_error_code"), code},
            {QStringLiteral("is_cancellation"), QStringLiteral("false")}};
}

} // namespace

const QString FirebaseConfigurator::servicePropertyListName = QStringLiteral("GoogleService-Info-Prod");

FirebaseConfigurator::FirebaseConfigurator(std::shared_ptr<Platform::IdentityApp> identity,
                                           std::optional<Platform::RestIdentityAuthEnvironment> environment)
    : m_identity(std::move(identity))
    , m_environment(std::move(environment))
{
}

FirebaseConfiguratorError::FirebaseConfiguratorError(Case errorCase, QString name)
    : AuthError(errorCase == Case::missingPlist ? "FirebaseConfiguratorError.missing_plist"
                                                : "FirebaseConfiguratorError.invalid_plist")
    , m_case(errorCase)
    , m_name(std::move(name))
{
}

QString FirebaseConfiguratorError::typeName() const
{
    return QStringLiteral("FirebaseConfiguratorError");
}

QString FirebaseConfiguratorError::telemetryCode() const
{
    return m_case == Case::missingPlist ? QStringLiteral("missing_plist") : QStringLiteral("invalid_plist");
}

QString FirebaseConfigurator::serviceOption(const QString& entry)
{
    const QString key = buildKeyOf(entry);
    return key.isEmpty() ? QString() : fdn::Bundle::optionalConfigValue(key).value_or(QString());
}

void FirebaseConfigurator::configure(AuthTelemetry& telemetry)
{
    if (m_configured) {
        logger().debug("Firebase already configured, skipping");
        telemetry.breadcrumb(AuthTelemetryCategory::firebase,
                             QStringLiteral("Firebase configure called when already configured"),
                             {{QStringLiteral("auth_stage"), QStringLiteral("firebase_configure")},
                              {QStringLiteral("already_configured"), QStringLiteral("true")}});
        return;
    }
    // Set before anything is tried: a failed attempt is not tried again.
    m_configured = true;
    telemetry.breadcrumb(AuthTelemetryCategory::firebase, QStringLiteral("Firebase configure started"),
                         {{QStringLiteral("auth_stage"), QStringLiteral("firebase_configure")},
                          {QStringLiteral("service_plist_name"), servicePropertyListName}});
    const AuthTelemetryData extras{{QStringLiteral("service_plist_name"), servicePropertyListName}};

    // The options are missing when the build configuration has none of their keys.
    bool anyPresent = false;
    for (const QString& key : serviceOptionKeys())
        anyPresent = anyPresent || fdn::Bundle::optionalConfigValue(key).has_value();
    if (!anyPresent) {
        logger().error(QStringLiteral("Failed to find GoogleService-Info.plist with name: ") + servicePropertyListName);
        telemetry.captureError(
            FirebaseConfiguratorError(FirebaseConfiguratorError::Case::missingPlist, servicePropertyListName),
            failureTags(QStringLiteral("missing_plist")), extras);
        return;
    }

    Platform::IdentityOptions options;
    options.identityToolkitUrl = QUrl(fdn::Bundle::optionalConfigValue(kToolkitUrlKey).value_or(QString()));
    options.secureTokenUrl = QUrl(fdn::Bundle::optionalConfigValue(kSecureTokenUrlKey).value_or(QString()));
    options.apiKey = serviceOption(QStringLiteral("API_KEY"));
    options.projectId = serviceOption(QStringLiteral("PROJECT_ID"));
    if (const auto problem = options.problem()) {
        // The "path" of the options is the build configuration; the problem never holds the key.
        logger().error(QStringLiteral("Failed to create FirebaseOptions from plist at path: build configuration (")
                       + *problem + QStringLiteral(")"));
        telemetry.captureError(
            FirebaseConfiguratorError(FirebaseConfiguratorError::Case::invalidPlist, servicePropertyListName),
            failureTags(QStringLiteral("invalid_plist")), extras);
        return;
    }

    if (m_environment)
        m_identity->configure(options, *m_environment);
    else
        m_identity->configure(options);
    logger().info("Firebase configured successfully");
    telemetry.breadcrumb(AuthTelemetryCategory::module, QStringLiteral("AuthenticationModule bootstrapped"),
                         {{QStringLiteral("auth_stage"), QStringLiteral("module_init")},
                          {QStringLiteral("service_plist_name"), servicePropertyListName}});
    setupSharedUserIfNeeded(telemetry);
}

void FirebaseConfigurator::setupSharedUserIfNeeded(AuthTelemetry& telemetry)
{
    // The design first turns on sharing the signed-in state across the user's devices through
    // the keychain; the Secret Service has no such thing, so there is nothing to turn on.
    const auto value = fdn::Bundle::optionalConfigValue(kAccessGroupKey);
    if (!value || value->isEmpty() || *value == kAccessGroupPlaceholder)
        return;
    const QString teamId = fdn::Bundle::optionalConfigValue(kTeamIdKey).value_or(QString());
    const QString group = teamId.isEmpty() ? *value : teamId + QLatin1Char('.') + *value;
    try {
        m_identity->auth()->useAccessGroup(group);
    } catch (const std::exception& error) {
        const ErrorDescription description = describeError(error);
        logger().error(QStringLiteral("Failed to set keychain access group: ") + QString::fromUtf8(error.what()));
        telemetry.captureError(error,
                               {{QStringLiteral("auth_stage"), QStringLiteral("firebase_configure")},
                                {QStringLiteral("auth_error_type"), description.typeName},
                                {QStringLiteral("auth_error_code"), QStringLiteral("keychain_access_group_failed")},
                                {QStringLiteral("is_cancellation"), QStringLiteral("false")}},
                               {{QStringLiteral("ns_error_domain"), description.domain},
                                {QStringLiteral("ns_error_code"), QString::number(description.code)}});
        return;
    }
    logger().debug(QStringLiteral("Using keychain access group: ") + group);
    telemetry.breadcrumb(AuthTelemetryCategory::firebase, QStringLiteral("Firebase keychain access group configured"),
                         {{QStringLiteral("auth_stage"), QStringLiteral("firebase_configure")}});
}

} // namespace AuthenticationModule
