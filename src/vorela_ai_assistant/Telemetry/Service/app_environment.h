#pragma once

// How the running installation is described: version and build, operating-system version,
// hardware model, identifier and install id. Read once when a consumer is built.

#include "Telemetry/app_environment_context.h"
#include "Telemetry/telemetry_event.h"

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

// The context of this installation; fields whose source gives nothing hold "unknown".
AppEnvironmentContext currentAppEnvironment(const QString& installId, const AppBundleInfo& bundle,
                                            Platform::ProcessInfoSource& process);
AppEnvironmentContext currentAppEnvironment(const QString& installId);

// Exactly "app_version", "build", "os_version" and "hardware_class", as text.
TelemetryAttributes environmentTelemetryAttributes(const AppEnvironmentContext& context);

std::optional<QString> readAppVersion(const AppBundleInfo& bundle);
// "1.4.2 (871)"; the version or the build alone when the other is empty.
QString readVersionAndBuild(const AppBundleInfo& bundle);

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
