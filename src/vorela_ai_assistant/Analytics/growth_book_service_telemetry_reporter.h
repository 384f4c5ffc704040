#pragma once

// Short records of how remote flags were resolved and which experiment variant the user got,
// passed on only when the outcome for a flag or an experiment differs from the last one passed
// on. The system's sink writes them to the log.

#include "Foundation/log.h"
#include "Telemetry/raw_value_names.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace vorela {

enum class GrowthBookServiceTelemetryLevel { info, warning, error };
constexpr std::array<std::string_view, 3> fdnRawValues(const GrowthBookServiceTelemetryLevel*)
{
    return {"info", "warning", "error"};
}

struct GrowthBookFeatureResolutionSnapshot
{
    enum class ValueSource { remote, default_, defaultTypeMismatch };

    QString featureKey;
    // The name of the flag's declared value type.
    QString featureType;
    ValueSource valueSource = ValueSource::default_;
    // The kind of the value the client answered: "number", "string", "bool", "array",
    // "dictionary", "null" or "unknown".
    QString remoteValueKind;
    bool sticky = false;

    friend bool operator==(const GrowthBookFeatureResolutionSnapshot&,
                           const GrowthBookFeatureResolutionSnapshot&) = default;
};

constexpr std::array<std::string_view, 3> fdnRawValues(const GrowthBookFeatureResolutionSnapshot::ValueSource*)
{
    return {"remote", "default", "default_type_mismatch"};
}

size_t qHash(const GrowthBookFeatureResolutionSnapshot& snapshot, size_t seed = 0);

struct GrowthBookServiceTelemetryRecord
{
    GrowthBookServiceTelemetryLevel level = GrowthBookServiceTelemetryLevel::info;
    QString message;
    std::map<QString, QString> attributes;

    friend bool operator==(const GrowthBookServiceTelemetryRecord&, const GrowthBookServiceTelemetryRecord&) = default;
};

class GrowthBookServiceTelemetryReporter
{
public:
    using Sink = std::function<void(const GrowthBookServiceTelemetryRecord&)>;

    // Without a sink, records go to the log (logSink over the service's logger).
    explicit GrowthBookServiceTelemetryReporter(Sink sink = {});

    // Both may be called from any thread; the sink runs on the caller's thread, outside the lock.
    void reportFeatureResolution(const GrowthBookFeatureResolutionSnapshot& snapshot);
    void reportExperimentAssignment(const QString& experimentKey, const std::optional<QString>& variant);

    // Straight to the sink, without de-duplication.
    void sink(const GrowthBookServiceTelemetryRecord& record) const { m_sink(record); }

    // Writes "<message> key=value key=value" (keys in ascending order) at info, notice (for
    // warnings) or error, when the logger lets that level through.
    static Sink logSink(fdn::Logger logger);

private:
    const Sink m_sink;
    std::mutex m_lock;
    QHash<QString, GrowthBookFeatureResolutionSnapshot> m_lastResolutionByFeatureKey;
    QHash<QString, QString> m_lastAssignmentByExperimentKey;
};

} // namespace vorela
