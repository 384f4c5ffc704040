#pragma once

// One listening (read-aloud) session as stored in the user's history.

#include "DatabaseKit/table_schema_builder.h"
#include "Foundation/json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

struct TTSSession
{
    QUuid id;
    QDateTime startedAt;
    QString text;
    std::optional<QString> targetAppName;
    std::optional<QString> targetAppBundleId;

    static QString tableName() { return QStringLiteral("tts_sessions"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t);

    friend bool operator==(const TTSSession&, const TTSSession&) = default;
};
FDN_JSON_FIELDS(TTSSession, id, startedAt, text, targetAppName, targetAppBundleId)

} // namespace vorela
