#include "Database/testing/seeded_sessions.h"

namespace vorela::testing {

using namespace DatabaseKit;

QString seededSessionText()
{
    return QStringLiteral("Please move the meeting to Thursday afternoon and send the notes to everyone who could "
                          "not join today, thanks.");
}

double seededStartedAt(int index, double historyStart)
{
    return historyStart + double((qint64(index) * 7919) % seededSessionCount) * 60.0;
}

bool isSeededListening(int index)
{
    return index % 5 == 4;
}

QList<QUuid> insertSeededSessions(SQLiteWriteContext& context, int count, double historyStart)
{
    const QString text = seededSessionText();
    QList<QUuid> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QUuid id = QUuid::createUuid();
        ids.append(id);
        if (isSeededListening(i)) {
            context.execute("INSERT INTO tts_sessions (id, started_at, text) VALUES (?, ?, ?)"_sql,
                            {id, seededStartedAt(i, historyStart), text});
        } else {
            context.execute("INSERT INTO dictation_sessions (id, started_at, status, chunks_json, transcription_text, "
                            "duration, target_app_name) VALUES (?, ?, ?, '[]', ?, 6.2, 'Text Editor')"_sql,
                            {id, seededStartedAt(i, historyStart), i % 50 == 0 ? "failed" : "succeeded", text});
        }
    }
    return ids;
}

} // namespace vorela::testing
