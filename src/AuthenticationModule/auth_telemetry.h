#pragma once

// The authentication module's own telemetry: breadcrumbs of each step and captured errors. The
// module never calls the application's telemetry; the application makes the module's assembly
// with its adapter over crash reporting.
//
// Implementations return at once, may drop what they get, and are called from any thread.

#include <QMap>
#include <QString>

#include <exception>
#include <string>

namespace AuthenticationModule {

// Keys and values are texts; flags "true"/"false"; numbers in decimal.
using AuthTelemetryData = QMap<QString, QString>;

class AuthTelemetry
{
public:
    virtual ~AuthTelemetry() = default;

    virtual void breadcrumb(const QString& category, const QString& message, const AuthTelemetryData& data) = 0;
    virtual void captureError(const std::exception& error, const AuthTelemetryData& tags,
                              const AuthTelemetryData& extras) = 0;

    void breadcrumb(const QString& category, const QString& message) { breadcrumb(category, message, {}); }
    void captureError(const std::exception& error, const AuthTelemetryData& tags) { captureError(error, tags, {}); }
    void captureError(const std::exception& error) { captureError(error, {}, {}); }
};

// The module assembly's default: drops everything.
class NoopAuthTelemetry final : public AuthTelemetry
{
public:
    using AuthTelemetry::breadcrumb;
    using AuthTelemetry::captureError;
    void breadcrumb(const QString&, const QString&, const AuthTelemetryData&) override {}
    void captureError(const std::exception&, const AuthTelemetryData&, const AuthTelemetryData&) override {}
};

namespace AuthTelemetryCategory {
inline const QString module = QStringLiteral("auth.module");
inline const QString firebase = QStringLiteral("auth.firebase");
inline const QString providerApple = QStringLiteral("auth.provider.apple");
inline const QString providerGoogle = QStringLiteral("auth.provider.google");
inline const QString providerWebApple = QStringLiteral("auth.provider.web_apple");
inline const QString strategy = QStringLiteral("auth.strategy");
inline const QString user = QStringLiteral("auth.user");
inline const QString token = QStringLiteral("auth.token");
} // namespace AuthTelemetryCategory

// The errors of this module say what they are the way error reports want it.
class AuthError : public std::exception
{
public:
    // `what`: the type's name and the case, never a token or an address.
    explicit AuthError(std::string what) : m_what(std::move(what)) {}

    // The type's name, such as "FirebaseAuthServiceError".
    virtual QString typeName() const = 0;
    // "AuthenticationModule." followed by the type's name unless the type says otherwise.
    virtual QString domain() const;
    // The case's number within its type.
    virtual qint64 code() const = 0;
    // The snake-case reason written as "auth_error_code".
    virtual QString telemetryCode() const = 0;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// Type name, domain and code of any error, as error reports write them: this module's errors
// and the identity client's errors say their own; any other error gives its C++ type's name as
// both name and domain, and code 0.
struct ErrorDescription
{
    QString typeName;
    QString domain;
    qint64 code = 0;
};
ErrorDescription describeError(const std::exception& error);

} // namespace AuthenticationModule
