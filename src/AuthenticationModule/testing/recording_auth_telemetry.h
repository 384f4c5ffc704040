#pragma once

// Test double of the authentication telemetry: keeps every breadcrumb and captured error.

#include "AuthenticationModule/auth_telemetry.h"

#include <mutex>
#include <vector>

namespace AuthenticationModule {

class RecordingAuthTelemetry final : public AuthTelemetry
{
public:
    struct Breadcrumb
    {
        QString category;
        QString message;
        AuthTelemetryData data;
    };
    struct CapturedError
    {
        ErrorDescription error;
        QString what;
        AuthTelemetryData tags;
        AuthTelemetryData extras;
    };

    using AuthTelemetry::breadcrumb;
    using AuthTelemetry::captureError;

    void breadcrumb(const QString& category, const QString& message, const AuthTelemetryData& data) override
    {
        std::lock_guard lock(m_mutex);
        m_breadcrumbs.push_back({category, message, data});
    }
    void captureError(const std::exception& error, const AuthTelemetryData& tags,
                      const AuthTelemetryData& extras) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back({describeError(error), QString::fromUtf8(error.what()), tags, extras});
    }

    std::vector<Breadcrumb> breadcrumbs() const
    {
        std::lock_guard lock(m_mutex);
        return m_breadcrumbs;
    }
    std::vector<QString> messages() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<QString> out;
        for (const Breadcrumb& b : m_breadcrumbs)
            out.push_back(b.message);
        return out;
    }
    std::vector<CapturedError> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_breadcrumbs.clear();
        m_errors.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Breadcrumb> m_breadcrumbs;
    std::vector<CapturedError> m_errors;
};

} // namespace AuthenticationModule
