#pragma once

// Rows of the usage statistics: one per finished dictation, one per listening interval.

#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace vorela {

struct DictationStatsRecord
{
    QUuid id;
    std::optional<QUuid> sessionId;
    qint64 wordCount = 0;
    double durationSeconds = 0;
    QDateTime recordedAt;

    static QString tableName() { return QStringLiteral("dictation_stats"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t);

    friend bool operator==(const DictationStatsRecord&, const DictationStatsRecord&) = default;
};
FDN_JSON_FIELDS(DictationStatsRecord, id, sessionId, wordCount, durationSeconds, recordedAt)

struct TTSStatsRecord
{
    QUuid id;
    std::optional<QUuid> sessionId;
    qint64 wordCount = 0;
    double wallClockDurationSeconds = 0;
    double speedRate = 1.0;
    QDateTime recordedAt;

    static QString tableName() { return QStringLiteral("tts_stats"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t);

    friend bool operator==(const TTSStatsRecord&, const TTSStatsRecord&) = default;
};
FDN_JSON_FIELDS(TTSStatsRecord, id, sessionId, wordCount, wallClockDurationSeconds, speedRate, recordedAt)

} // namespace vorela
