#pragma once
// Reading back what a report sent: an analytics property as text and a telemetry attribute, each
// with a visible stand-in when it is absent.

#include "Analytics/analytics_service.h"
#include "Telemetry/telemetry_event.h"

#include <QString>

namespace vorela::report_testing {

inline QString text(const AnalyticsProperties& properties, const QString& key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return QStringLiteral("<absent>");
    const auto* value = std::get_if<QString>(&found->second.storage());
    return value ? *value : QStringLiteral("<not a text>");
}

inline TelemetryValue attribute(const TelemetryAttributes& attributes, const char* key)
{
    const auto found = attributes.find(TelemetryAttributeKey(key));
    return found == attributes.end() ? TelemetryValue(QStringLiteral("<absent>")) : found->second;
}

} // namespace vorela::report_testing
