#pragma once

// Every failed onboarding sign-in becomes one AuthenticationError: the message the sign-in
// screen shows (none for a cancellation) and a short label for reports. Errors without a rule
// of their own are reported to the crash reporter so they show up. Main thread.

#include "Telemetry/CrashReporting/sentry_service.h"

#include <QString>

#include <exception>
#include <memory>
#include <string>

namespace vorela {

class AuthenticationError final : public std::exception
{
public:
    enum class Case {
        authenticationFailed,
        authenticationTimedOut,
        unexpectedError,
        externalAuthProviderCancelled,
        authenticationTaskCancelled
    };

    static AuthenticationError authenticationFailed(QString description);
    static AuthenticationError authenticationTimedOut(QString description);
    static AuthenticationError unexpectedError(QString description);
    static AuthenticationError externalAuthProviderCancelled();
    static AuthenticationError authenticationTaskCancelled();

    Case errorCase() const { return m_case; }
    // What the screen shows; empty for the two cancellations.
    const QString& errorDescription() const { return m_description; }
    // "authentication_failed", ...
    QString classification() const;
    bool isCancellation() const
    {
        return m_case == Case::externalAuthProviderCancelled || m_case == Case::authenticationTaskCancelled;
    }
    // The description, as the sign-in screen reads a failure's text.
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const AuthenticationError& a, const AuthenticationError& b)
    {
        return a.m_case == b.m_case && a.m_description == b.m_description;
    }

private:
    AuthenticationError(Case errorCase, QString description);

    Case m_case;
    QString m_description;
    std::string m_what;
};

// The text of a sign-in message key in the application's string table ("vorela").
QString signInErrorText(const QString& key);

class AuthenticationErrorProcessor
{
public:
    virtual ~AuthenticationErrorProcessor() = default;
    // Never fails; leaves one breadcrumb and at most one crash report.
    virtual AuthenticationError process(const std::exception& error) = 0;
};

class AuthenticationFlowErrorProcessor final : public AuthenticationErrorProcessor
{
public:
    explicit AuthenticationFlowErrorProcessor(std::shared_ptr<SentryServicing> sentryService);

    AuthenticationError process(const std::exception& error) override;

private:
    void breadcrumb(const QString& message, const SentryTags& data);
    AuthenticationError classified(const QString& provider, const QString& typeName, AuthenticationError result);

    std::shared_ptr<SentryServicing> m_sentryService;
};

} // namespace vorela
