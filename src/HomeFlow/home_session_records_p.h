#pragma once
// The shared storage of the records and the texts derived from them once.

#include "HomeFlow/home_session_records.h"

#include <QString>

#include <cstdint>
#include <mutex>

namespace HomeFlow {

// A record's start as local-day and time texts, valid for one generation of the local settings
// (time zone and locale).
struct HomeLocalTimeTexts
{
    std::uint64_t generation = 0;
    QString dayKey;
    QString timeText;
    qint64 localDayNumber = 0; // Julian day of the local date
};

struct HomeDerivedTexts
{
    std::once_flag prefixOnce;
    QString prefix;
    std::mutex localMutex;
    HomeLocalTimeTexts local;
};

struct HomeDictationSession::Data
{
    HomeDictationSessionFields f;
    std::int64_t schemaVersion = HomeDictationSession::currentSchemaVersion;
    QString idText;
    qint64 startedAtMSecs = 0;
    bool hasTranscriptText = false;
    mutable HomeDerivedTexts derived;
};

struct HomeTTSSession::Data
{
    QUuid id;
    QDateTime startedAt;
    QString text;
    std::optional<QString> targetAppName;
    std::optional<QString> targetAppBundleId;
    QString idText;
    qint64 startedAtMSecs = 0;
    mutable HomeDerivedTexts derived;
};

// Text equality by characters: canonically equivalent texts are equal.
bool sameText(const QString& a, const QString& b);
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace HomeFlow
