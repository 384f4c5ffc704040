#pragma once
// Builders of records for the tests.

#include "HomeFlow/home_session_records.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

namespace HomeFlow::tests {

inline QUuid uuidOf(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QDateTime utc(int y, int m, int d, int h = 12, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

inline HomeDictationSession dictation(int n, QDateTime startedAt, std::optional<QString> text = QStringLiteral("hello"))
{
    HomeDictationSessionFields f;
    f.id = uuidOf(n);
    f.startedAt = std::move(startedAt);
    f.transcriptionText = std::move(text);
    f.transcriptionState = HomeTranscriptionState::available;
    return HomeDictationSession(std::move(f));
}

inline HomeTTSSession listening(int n, QDateTime startedAt, QString text = QStringLiteral("read aloud"))
{
    return HomeTTSSession(uuidOf(n), std::move(startedAt), std::move(text));
}

} // namespace HomeFlow::tests
