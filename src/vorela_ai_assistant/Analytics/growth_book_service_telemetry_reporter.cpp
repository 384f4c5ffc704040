#include "Analytics/growth_book_service_telemetry_reporter.h"

#include "LoggingSupport/logging_bootstrap.h"

#include <QHashFunctions>
#include <QStringList>

namespace vorela {

using ValueSource = GrowthBookFeatureResolutionSnapshot::ValueSource;
using Level = GrowthBookServiceTelemetryLevel;

size_t qHash(const GrowthBookFeatureResolutionSnapshot& snapshot, size_t seed)
{
    return qHashMulti(seed, snapshot.featureKey, snapshot.featureType, rawValueLatin1(snapshot.valueSource),
                      snapshot.remoteValueKind, snapshot.sticky);
}

GrowthBookServiceTelemetryReporter::GrowthBookServiceTelemetryReporter(Sink sink)
    : m_sink(sink ? std::move(sink)
                  : logSink(fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("GrowthBookService")))))
{
}

void GrowthBookServiceTelemetryReporter::reportFeatureResolution(const GrowthBookFeatureResolutionSnapshot& snapshot)
{
    {
        std::lock_guard lock(m_lock);
        const auto last = m_lastResolutionByFeatureKey.constFind(snapshot.featureKey);
        if (last != m_lastResolutionByFeatureKey.constEnd() && *last == snapshot)
            return;
        m_lastResolutionByFeatureKey.insert(snapshot.featureKey, snapshot);
    }
    const bool remote = snapshot.valueSource == ValueSource::remote;
    GrowthBookServiceTelemetryRecord record;
    record.level = remote ? Level::info : Level::warning;
    record.message = remote ? QStringLiteral("GrowthBook feature resolved")
                            : QStringLiteral("GrowthBook feature fell back to default");
    record.attributes = {
        {QStringLiteral("feature_key"), snapshot.featureKey},
        {QStringLiteral("feature_type"), snapshot.featureType},
        {QStringLiteral("remote_value_kind"), snapshot.remoteValueKind},
        {QStringLiteral("sticky"), snapshot.sticky ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("value_source"), rawValue(snapshot.valueSource)},
    };
    m_sink(record);
}

void GrowthBookServiceTelemetryReporter::reportExperimentAssignment(const QString& experimentKey,
                                                                    const std::optional<QString>& variant)
{
    const QString value = variant.value_or(QString());
    {
        std::lock_guard lock(m_lock);
        const auto last = m_lastAssignmentByExperimentKey.constFind(experimentKey);
        if (last != m_lastAssignmentByExperimentKey.constEnd() && *last == value)
            return;
        m_lastAssignmentByExperimentKey.insert(experimentKey, value);
    }
    GrowthBookServiceTelemetryRecord record;
    record.level = Level::info;
    record.message = QStringLiteral("GrowthBook experiment assigned");
    record.attributes.emplace(QStringLiteral("experiment_key"), experimentKey);
    if (!value.isEmpty())
        record.attributes.emplace(QStringLiteral("variant"), value);
    m_sink(record);
}

GrowthBookServiceTelemetryReporter::Sink GrowthBookServiceTelemetryReporter::logSink(fdn::Logger logger)
{
    return [logger = std::move(logger)](const GrowthBookServiceTelemetryRecord& record) {
        fdn::LogLevel level = fdn::LogLevel::info;
        switch (record.level) {
        case Level::info:
            level = fdn::LogLevel::info;
            break;
        case Level::warning:
            level = fdn::LogLevel::notice;
            break;
        case Level::error:
            level = fdn::LogLevel::error;
            break;
        }
        if (!logger.isEnabled(level))
            return;
        QStringList pairs;
        for (const auto& [key, value] : record.attributes)
            pairs.append(key + QLatin1Char('=') + value);
        logger.log(level, QString(record.message + QLatin1Char(' ') + pairs.join(QLatin1Char(' '))));
    };
}

} // namespace vorela
