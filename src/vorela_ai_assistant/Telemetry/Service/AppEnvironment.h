#pragma once

// The running installation: version and build, operating-system version, hardware model,
// identifier and install id. Read once when a consumer is built; travels by value.

#include "Telemetry/TelemetryEvent.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace Platform {
class ProcessInfoSource;
}

namespace vorela {

// What the program knows about its own package: the information entries (version under
// "CFBundleShortVersionString", build under "CFBundleVersion") and its identifier.
struct AppBundleInfo
{
    std::optional<QVariantMap> infoDictionary;
    std::optional<QString> identifier;

    // This program, from the build's own identity.
    static AppBundleInfo main();
};

struct AppEnvironmentContext
{
    QString appVersion;
    QString buildNumber;
    // Major, minor and patch joined with "." (for example 12.0.0).
    QString macosVersion;
    QString hardwareClass;
    QString bundleId;
    QString installId;

    // Fields whose source gives nothing hold "unknown".
    static AppEnvironmentContext current(const QString& installId, const AppBundleInfo& bundle,
                                         Platform::ProcessInfoSource& process);
    static AppEnvironmentContext current(const QString& installId);

    // Exactly "app_version", "build", "os_version" and "hardware_class", as text.
    TelemetryAttributes telemetryAttributes() const;

    static std::optional<QString> readAppVersion(const AppBundleInfo& bundle);
    // "1.4.2 (871)"; the version or the build alone when the other is empty.
    static QString readVersionAndBuild(const AppBundleInfo& bundle);

    friend bool operator==(const AppEnvironmentContext&, const AppEnvironmentContext&) = default;
};

// One kind of telemetry event with its default classification; features keep these as constants.
struct ObservabilityEventSpec
{
    TelemetryEventName name;
    TelemetrySeverity severity;
    TelemetryRoute routeHint;
    TelemetryPrivacyClass privacyClass;
    TelemetryCardinality cardinality;
};

} // namespace vorela
