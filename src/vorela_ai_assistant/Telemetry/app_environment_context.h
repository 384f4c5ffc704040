#pragma once

// The environment every telemetry record and crash report is tagged with.

#include <QString>

namespace vorela {

struct AppEnvironmentContext
{
    QString appVersion;
    QString buildNumber;
    QString macosVersion; // the operating system's version
    QString hardwareClass;
    QString bundleId;
    QString installId;

    friend bool operator==(const AppEnvironmentContext&, const AppEnvironmentContext&) = default;
};

} // namespace vorela
