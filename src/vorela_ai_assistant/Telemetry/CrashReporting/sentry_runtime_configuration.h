#pragma once

// Every setting of crash reporting with the place it came from, resolved once when the
// crash-reporting service is made: runtime override (outside production), remote flag, build
// value, fixed fallback.

#include "Telemetry/raw_value_names.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace fdn {
class UserDefaults;
}

namespace vorela {

// Lowest to highest, so the built-in comparison is the level order.
enum class SentryOperationalLogLevel { debug, info, warning, error, fatal };
constexpr std::array<std::string_view, 5> fdnRawValues(const SentryOperationalLogLevel*)
{
    return {"debug", "info", "warning", "error", "fatal"};
}

struct SentryRuntimeConfiguration
{
    enum class ConfigurationSource { runtimeOverride, growthBookCache, xcconfigDefault, fallback };

    std::optional<QString> dsn;
    QString environment;
    bool allowsRuntimeOverrides = false;
    bool logsEnabled = true;
    ConfigurationSource logsEnabledSource = ConfigurationSource::fallback;
    bool debugEnabled = false;
    bool crashHandlerEnabled = false;
    bool autoSessionTrackingEnabled = true;
    bool appHangTrackingEnabled = true;
    double appHangTimeoutInterval = 5.0;
    bool dropSystemOnlyNonFatalAppHangs = false;
    double tracesSampleRate = 0;
    ConfigurationSource tracesSampleRateSource = ConfigurationSource::fallback;
    bool tracesSampleRateCapApplied = false;
    std::optional<SentryOperationalLogLevel> logsMinLevel;
    ConfigurationSource logsMinLevelSource = ConfigurationSource::fallback;
    QStringList logDropPrefixes;
    ConfigurationSource logDropPrefixesSource = ConfigurationSource::fallback;

    friend bool operator==(const SentryRuntimeConfiguration&, const SentryRuntimeConfiguration&) = default;

    using PropertyList = QJsonObject;
    using Environment = QHash<QString, QString>;

    // Pure: never fails; reads the user defaults only when runtime overrides are allowed.
    static SentryRuntimeConfiguration resolve(const PropertyList& propertyList, const Environment& environment,
                                              const fdn::UserDefaults& userDefaults,
                                              std::optional<double> remoteTracesSampleRate,
                                              std::optional<QString> remoteLogsEnabled,
                                              std::optional<QString> remoteLogsMinLevel,
                                              std::optional<QStringList> remoteLogDropPrefixes);
};

constexpr std::array<std::string_view, 4> fdnRawValues(const SentryRuntimeConfiguration::ConfigurationSource*)
{
    return {"runtime_override", "growthbook_cache", "xcconfig_default", "fallback"};
}

} // namespace vorela
